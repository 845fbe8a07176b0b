/*
 * Builds the Schoolgirl spheres and ribbons as a native host effect and supplies that effect's
 * update and draw slots. CreateSchoolgirlParticles checks the switch, the common model, the host's
 * effect class and three host routines. It then fills the private class with our update and draw,
 * allocates and sets up a host record at the fighter, runs the twelve emitter channels and links
 * the record. Afterwards the host calls our slots: update runs the host's slot-1 routine,
 * re-attaches the sphere and ribbon draw wrappers to new children and keeps the effect at its
 * owner. Draw draws with a copied context whose material is set; both slots stop the effect when
 * the scope guard or round check fails.
 */
#include "extra/costume/effects/schoolgirl_particles.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "extra/costume/costume_tables.h"
#include "extra/costume/effects/child_draw.h"
#include "extra/costume/effects/effect_host_calls.h"
#include "extra/costume/events/online/costume_fx_scope.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

namespace Host = CostumeFxHost;
using Host::Routine;

constexpr size_t kEffectClassWords = 8;  // the host effect class table's 32 bytes
// The class slots that receive SchoolgirlEmitterUpdate and SchoolgirlEmitterDraw.
constexpr uint32_t kUpdateSlot = 1;
constexpr uint32_t kDrawSlot = 2;
constexpr uint32_t kChannelLine = 192;
// The layout of one node of the first emitter list: the next node's address at +0 and the child
// instance at +8.
constexpr uint32_t kNodeNext = 0;
constexpr uint32_t kNodeChild = 8;

// A single private class shared by every Schoolgirl effect; SchoolgirlClass hands out its host
// address, or 0.
PrivateClass g_schoolgirlClass;
// These count attach lines per kind; only counts 0 and 1 log (kAttachLinesPerKind is 2), later
// attaches still count but stay silent.
std::atomic<uint32_t> g_sphereAttachLines{0};
std::atomic<uint32_t> g_ribbonAttachLines{0};

uint32_t SchoolgirlClass() {
  const ClassSlot slots[] = {{kUpdateSlot, reinterpret_cast<const void*>(&SchoolgirlEmitterUpdate)},
                             {kDrawSlot, reinterpret_cast<const void*>(&SchoolgirlEmitterDraw)}};
  return PreparePrivateClass(g_schoolgirlClass, Host::GameEffectClass, kEffectClassWords, slots);
}

bool CommonModelUsable(uint32_t model) {
  // The model must be non-zero and readable over its first 0x170 bytes before its magic is read; a
  // failed guarded read also gives false.
  if (model == 0 || !RangeAccessible(HostPointer(model), kCommonModelBytes, false)) return false;
  uint8_t magic[sizeof kModelMagic];
  return GuardedRead(magic, HostPointer(model), sizeof magic) && std::memcmp(magic, kModelMagic, sizeof magic) == 0;
}

// The Schoolgirl effect in the common model, as tabled: its bank pack's address, or 0.
uint32_t FindSchoolgirlBankPack(uint32_t model) {
  // Zeroed scratch room large enough for any work pack the lookup may copy.
  std::array<uint8_t, kLargestWorkPack> pack{};
  const uint32_t workPack = FindEffectWorkPack(model, SchoolgirlEffectKey(), kSchoolgirlBank, pack);
  // The bank pack lies 0x60 past the work pack: a work pack at 0x01000000 gives 0x01000060.
  return workPack == 0 ? 0 : workPack + kSchoolgirlBankPacks[0];
}

// All three routines must be present before anything is allocated.
bool RoutinesReady() {
  return Host::HostRoutineReady(Routine::kChannelA) && Host::HostRoutineReady(Routine::kChannelB) &&
         Host::HostRoutineReady(Routine::kSlot1);
}

void LogChannel(uint32_t channel, uint32_t instance) {
  char line[kChannelLine];
  std::snprintf(line, sizeof line, "Schoolgirl sphere emitter channel=%u first_list=%08X second_list=%08X", channel,
                EffectWordAt(HostPointer(instance) + kFieldFirstList),
                EffectWordAt(HostPointer(instance) + kFieldSecondList));
  PushCostumeLog(line);
}

// The key names the emitter group, texture base 222, the model and the instance's first emitter
// field; the host builds the emitter list from the bank pack into the 16-byte-aligned description.
void RunChannels(uint32_t instance, uint32_t model, uint32_t bankPack) {
  EmitterKeyRecord key{};
  key.group = kEmitterGroup;
  key.textureBase = kSchoolgirlTextureBase;
  key.model = model;
  key.emitters = instance + kFieldFirstEmitter;
  alignas(16) uint8_t description[kEmitterDescriptionBytes] = {};
  const uint32_t list = Host::HostEffectEmitter(reinterpret_cast<uintptr_t>(description), bankPack);
  // No list: the channels would work on the bytes at address 0x2C0 on.
  if (list == 0) return;
  for (uint32_t channel = 0; channel < kSchoolgirlChannels; ++channel) {
    // Each channel gets its 0x70-byte slot and the list's start: channel 2 gets list + 0x2C0 +
    // 0xE0 = list + 0x3A0.
    const uint32_t pair[2] = {list + kSchoolgirlChannelStart + kSchoolgirlChannelBytes * channel, list};
    const auto run = SchoolgirlChannelOnRoutineA(channel) ? Host::HostSchoolgirlChannelA : Host::HostSchoolgirlChannelB;
    run(reinterpret_cast<uintptr_t>(&key), reinterpret_cast<uintptr_t>(pair), reinterpret_cast<uintptr_t>(description));
    // Only the routine-A channels (0 and 3) write a log line.
    if (SchoolgirlChannelOnRoutineA(channel)) LogChannel(channel, instance);
  }
}

void LogAttach(std::atomic<uint32_t>& lines, const char* text) {
  if (lines.fetch_add(1, std::memory_order_relaxed) < kAttachLinesPerKind) PushCostumeLog(text);
}

// The child's private class, when it is a sphere or (with the host's draw in place) a
// ribbon.
void AttachChild(uint32_t child) {
  if (child == 0) return;
  uint32_t classPointer = 0;
  // The child's first word is its class pointer; a matching one is overwritten with the wrapper
  // class at the same address.
  if (!GuardedReadU32(HostPointer(child), &classPointer)) return;
  if (classPointer == static_cast<uint32_t>(CostumeFxAt(Host::GameSphereClass))) {
    const uint32_t wrapper = SphereWrapperClass();
    if (wrapper == 0 || !PutEffectWordAt(HostPointer(child), wrapper)) return;
    LogAttach(g_sphereAttachLines, "Schoolgirl sphere camera-facing draw wrapper attached to native child instance.");
  } else if (classPointer == static_cast<uint32_t>(CostumeFxAt(Host::GameRibbonClass)) &&
             Host::HostRoutineReady(Routine::kSphereDraw)) {
    const uint32_t wrapper = RibbonWrapperClass();
    if (wrapper == 0 || !PutEffectWordAt(HostPointer(child), wrapper)) return;
    LogAttach(g_ribbonAttachLines, "Schoolgirl ribbon RGB balance attached to native child instance.");
  }
}

// Writes 0.2 into the copied context through memcpy, so no float alignment is assumed at that
// offset.
void SetMaterial(uint8_t* context) { std::memcpy(context + kContextMaterial, &kSchoolgirlMaterial, sizeof(float)); }

}  // namespace

bool SchoolgirlChannelOnRoutineA(uint32_t channel) { return channel == 0 || channel == 3; }

bool CreateSchoolgirlParticles(const ActorSnapshot& snapshot, uint32_t ownerObject, uint32_t commonModel) {
  // With the switch off nothing is checked or allocated.
  if (!RuntimeGlue::CurrentSwitches().originalSchoolgirlParticles) return false;
  if (!CommonModelUsable(commonModel)) return false;
  if (!RangeAccessible(CostumeFxAt(Host::GameEffectClass), kEffectClassWords * sizeof(uint32_t), false)) return false;
  const uint32_t bankPack = FindSchoolgirlBankPack(commonModel);
  if (bankPack == 0 || !RoutinesReady()) return false;
  // A copy of host data: made before the allocation, nothing to undo.
  const uint32_t classPointer = SchoolgirlClass();
  if (classPointer == 0) return false;
  // The instance sits inside the host-allocated record, at the offset of its instance field.
  const uint32_t record = Host::HostAlloc(sizeof(NativeEffectRecord));
  if (record == 0) return false;
  const uint32_t instance = record + static_cast<uint32_t>(offsetof(NativeEffectRecord, instance));
  SetUpEffectInstance(instance, snapshot, ownerObject, classPointer);
  PlaceEffectAtActor(instance, snapshot);
  RunChannels(instance, commonModel, bankPack);
  // The alive word is 1 only when the channels left the effect with emitter lists.
  PutEffectWordAt(HostPointer(instance) + kFieldAlive, EffectHasLists(instance) ? 1 : 0);
  // A first attach pass right away; each update runs it again for children that come later.
  AttachSchoolgirlDrawWrappers(instance);
  // When linking fails, the record is discarded and false returned.
  if (!LinkEffectRecord(record)) {
    DiscardEffectRecord(record);
    return false;
  }
  PushCostumeLog("Original Schoolgirl particles queued:12 channels; admitted online calls use isolated RNG.");
  return true;
}

void AttachSchoolgirlDrawWrappers(uint32_t instance) {
  const uintptr_t at = HostPointer(instance);
  uint32_t attached = 0;
  // A non-zero wrappers word means an earlier walk already finished; a failed read also ends the
  // call.
  if (!GuardedReadU32(at + kFieldWrappers, &attached) || attached != 0) return;
  uint32_t node = 0;
  if (!GuardedReadU32(at + kFieldFirstList, &node)) return;
  // The walk stops after 512 nodes; node is then non-zero, so the flag stays clear and the next
  // update walks again.
  for (uint32_t walked = 0; node != 0 && walked < kWrapperWalkLimit; ++walked) {
    uint32_t child = 0;
    uint32_t next = 0;
    // A failed read returns without setting the flag, so a later update retries the whole list.
    if (!GuardedReadU32(HostPointer(node) + kNodeChild, &child) || !GuardedReadU32(HostPointer(node) + kNodeNext, &next))
      return;
    AttachChild(child);
    node = next;
  }
  // More children may come while the second list still emits.
  if (node == 0 && EffectWordAt(at + kFieldSecondList) == 0) PutEffectWordAt(at + kFieldWrappers, 1);
}

// The scope is entered first and left on every path, so the host's routine and the placement run
// inside it.
uint32_t VESK_THISCALL SchoolgirlEmitterUpdate(uintptr_t instance, uintptr_t argument) {
  const auto self = static_cast<uint32_t>(instance);
  CostumeFxGuard guard;
  EnterCostumeFxScope(guard);
  uint32_t result = 0;
  ActorSnapshot owner{};
  // The effect is stopped when the guard failed, the effect belongs to an earlier round, or its
  // owner no longer passes the snapshot checks.
  if (guard.ok == 0 || !EffectFromThisRound(self) || !TakeActorSnapshot(EffectWordAt(instance + kFieldOwner), &owner)) {
    StopEffect(self);
  } else {
    result = Host::HostEffectSlot1(self, argument);
    AttachSchoolgirlDrawWrappers(self);
    PlaceEffectAtActor(self, owner);
  }
  LeaveCostumeFxScope(guard);
  return result;
}

uint32_t VESK_THISCALL SchoolgirlEmitterDraw(uintptr_t instance, uintptr_t argument) {
  const auto self = static_cast<uint32_t>(instance);
  CostumeFxGuard guard;
  EnterCostumeFxScope(guard);
  uint32_t result = 0;
  // Unlike update, draw does not check the owner.
  if (guard.ok == 0 || !EffectFromThisRound(self)) {
    StopEffect(self);
  } else {
    result = DrawWithCopiedContext(self, argument, SetMaterial);
  }
  LeaveCostumeFxScope(guard);
  return result;
}

#ifdef VESK_TEST_SEAMS
// Resets both log counters and the sphere call counts, so each test sees the first two attach
// lines again.
void ForgetAttachLinesForTests() {
  g_sphereAttachLines.store(0);
  g_ribbonAttachLines.store(0);
  ForgetSphereCallsForTests();
}
#endif

}  // namespace vesk::extra
