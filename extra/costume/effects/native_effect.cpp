/*
 * Builds and looks after the host's native costume effects from the plug-in side. Effect keys come
 * from recorded identifier data, or from test data when set. FindEffectWorkPack asks the host's
 * bank for a key's record and work pack and returns the pack only when BankLayoutMatches accepts
 * the bytes read. An effect's record is set up by SetUpEffectInstance before LinkEffectRecord
 * publishes it on the actor list; DiscardEffectRecord is for records that never got there.
 * DrawWithCopiedContext points the host's effect system pointer at a stack copy for one draw and
 * always restores it afterwards.
 */
#include "extra/costume/effects/native_effect.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "extra/costume/effects/effect_host_calls.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

namespace Host = CostumeFxHost;

// The host data the keys stand for; the supported build's bytes are not recorded
// (docs/host-data.md, "costume effect keys").
constexpr EffectKeyData kSchoolgirlEffect{};
constexpr EffectKeyData kCostumePiecesEffect{};

// Test overrides for the two keys' data; null makes KeyOf use the built-in data. They are loaded
// on each key request, so a swap takes effect on the next call.
std::atomic<const EffectKeyData*> g_testSchoolgirl{nullptr};
std::atomic<const EffectKeyData*> g_testPieces{nullptr};

// The ones land at indices 0, 5, 10 and 15 of the 16 floats.
constexpr uint32_t kIdentityStep = 5;  // a 4x4 identity has a one every fifth value
// The four position floats fill indices 12..15, so m[15] takes position[3] rather than the
// identity's 1.
constexpr uint32_t kPositionRow = 12;

// 0 when the address cannot be expressed as a 4-byte host pointer; every caller treats 0 as
// failure.
uint32_t HostWordOf(const void* ours) {
  uint32_t word = 0;
  return ToHostPointer(reinterpret_cast<uintptr_t>(ours), &word) ? word : 0;
}

// memcpy avoids unaligned loads. There is no bounds check here: callers make sure offset + 4 fits
// in bytes.
uint32_t WordIn(std::span<const uint8_t> bytes, uint32_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// A rule whose word would run past the bytes fails instead of being read. An empty rule list
// matches.
bool WordsMatch(std::span<const uint8_t> bytes, uint32_t base, std::span<const WordRule> rules) {
  for (const WordRule& rule : rules) {
    if (base + rule.offset + sizeof(uint32_t) > bytes.size()) return false;
    if (WordIn(bytes, base + rule.offset) != rule.value) return false;
  }
  return true;
}

// Compares eight bytes; a tag that would run past the end fails.
bool TagAt(std::span<const uint8_t> bytes, uint32_t offset, const uint8_t (&tag)[8]) {
  return offset + sizeof tag <= bytes.size() && std::memcmp(bytes.data() + offset, tag, sizeof tag) == 0;
}

// One draw over a copied effect context, as InvokeRestoring runs it.
struct ContextDraw {
  // Shared between DrawOverCopy and PutContextBack through the void pointer InvokeRestoring
  // passes. result stays 0 from value-initialisation when the draw does not finish.
  uintptr_t slot;   // GameEffectSystemPtr
  uint32_t saved;   // its value before the draw
  // The copy lives inside this struct on DrawWithCopiedContext's stack, so this is the only
  // address the host can be given for it.
  uint32_t local;   // the copy's host address
  uint32_t instance;
  uintptr_t argument;
  void (*adjust)(uint8_t* context);
  uint32_t result;
  alignas(16) uint8_t context[kEffectContextBytes];
};

// The copy is prepared by spawn and then adjust before the system pointer is redirected, so
// GameEffectCall2 only ever sees a finished context. The call gets the address of the instance's
// first emitter field (+0x18).
void DrawOverCopy(void* data) {
  ContextDraw& d = *static_cast<ContextDraw*>(data);
  Host::HostEffectSpawn(reinterpret_cast<uintptr_t>(d.context));
  if (d.adjust != nullptr) d.adjust(d.context);
  PutEffectWordAt(d.slot, d.local);
  d.result = Host::HostEffectCall2(d.instance + kFieldFirstEmitter, d.argument);
}

// Without this, the host would keep a pointer to stack memory that is gone once
// DrawWithCopiedContext returns.
void PutContextBack(void* data) {
  const ContextDraw& d = *static_cast<const ContextDraw*>(data);
  PutEffectWordAt(d.slot, d.saved);
}

// Data counts as recorded when its check value or any one of its 20 identifier bytes is nonzero.
bool Recorded(const EffectKeyData& data) {
  return data.check != 0 ||
         std::any_of(std::begin(data.identifier), std::end(data.identifier), [](uint8_t b) { return b != 0; });
}

// Empty (identifier 0) while the data is not recorded.
EffectKey KeyOf(const EffectKeyData* test, const EffectKeyData& shipped) {
  const EffectKeyData& data = test != nullptr ? *test : shipped;
  // The identifier is the host address of the data's own bytes, so that data must stay alive while
  // the key is in use. If the address does not fit a host word, the identifier is 0 and the key is
  // refused like an empty one.
  return Recorded(data) ? EffectKey{HostWordOf(data.identifier), data.check} : EffectKey{};
}

}  // namespace

EffectKey SchoolgirlEffectKey() { return KeyOf(g_testSchoolgirl.load(), kSchoolgirlEffect); }

EffectKey CostumePiecesEffectKey() { return KeyOf(g_testPieces.load(), kCostumePiecesEffect); }

#ifdef VESK_TEST_SEAMS
// Only the pointers are stored; the caller keeps the data alive until it clears them with null.
void UseEffectKeysForTests(const EffectKeyData* schoolgirl, const EffectKeyData* pieces) {
  g_testSchoolgirl.store(schoolgirl);
  g_testPieces.store(pieces);
}
#endif

bool BankLayoutMatches(const EffectBankLayout& layout, std::span<const uint8_t> record,
                       std::span<const uint8_t> workPack) {
  // The size checks come first, so the fixed-offset reads below stay inside the spans. The work
  // pack's size word must equal the layout's byte count exactly.
  if (record.size() < kBankRecordBytes || workPack.size() < layout.workPackBytes) return false;
  if (!WordsMatch(record, 0, layout.recordWords)) return false;
  if (!TagAt(workPack, 0, kWorkPackTag) || WordIn(workPack, kWorkPackSizeWord) != layout.workPackBytes) return false;
  if (!WordsMatch(workPack, 0, layout.workPackWords)) return false;
  for (uint32_t pack : layout.bankPacks) {
    // Every listed bank pack offset needs both the tag and its word rules; one mismatch rejects
    // the whole bank.
    if (!TagAt(workPack, pack, kBankPackTag) || !WordsMatch(workPack, pack, layout.bankPackWords)) return false;
  }
  return true;
}

uint32_t FindEffectWorkPack(uint32_t model, const EffectKey& key, const EffectBankLayout& layout,
                            std::span<uint8_t, kLargestWorkPack> workPack) {
  // The host's bank would take an unrecorded key's zero bytes as a name to look up.
  if (key.identifier == 0) return 0;
  // The host receives the address of the 8-byte key itself.
  const uint32_t record = Host::HostEffectBankFind(model, reinterpret_cast<uintptr_t>(&key));
  std::array<uint8_t, kBankRecordBytes> recordBytes;
  // A null record or one not fully readable for kBankRecordBytes ends the lookup. So does a layout
  // asking for more bytes than the buffer holds.
  if (layout.workPackBytes > workPack.size() || !ReadHostBlock(record, recordBytes.data(), recordBytes.size()))
    return 0;
  const uint32_t pack = Host::HostEffectBankGet(record);
  if (!ReadHostBlock(pack, workPack.data(), layout.workPackBytes)) return 0;
  // Only the layout's byte count is checked. On any failure workPack may still hold partly read
  // bytes, but 0 is returned.
  if (!BankLayoutMatches(layout, recordBytes, workPack.first(layout.workPackBytes))) return 0;
  return pack;
}

bool ReadHostBlock(uint32_t address, uint8_t* out, size_t n) {
  // Address 0 is refused before the range check. The guarded read still covers memory that goes
  // away between the check and the copy.
  return address != 0 && RangeAccessible(HostPointer(address), n, false) && GuardedRead(out, HostPointer(address), n);
}

uint32_t PreparePrivateClass(PrivateClass& copy, uint32_t tableOffset, size_t words, std::span<const ClassSlot> slots) {
  // The address of words[1] is computed before the ready check, so the fast path can return it as
  // well.
  const uint32_t classPointer = HostWordOf(&copy.words[kClassPointerWord]);
  // This acquire pairs with the release at the end, so a caller seeing ready also sees the
  // finished words.
  if (copy.ready.load(std::memory_order_acquire) != 0) return classPointer;
  if (classPointer == 0 || words > kPrivateClassWords) return 0;
  uint32_t fresh[kPrivateClassWords] = {};
  // The table is read into a local array first, so a failed read or bad slot never leaves a
  // half-written copy in `copy`.
  if (!GuardedRead(fresh, CostumeFxAt(tableOffset), words * sizeof(uint32_t))) return 0;
  for (const ClassSlot& s : slots) {
    // Slots count from the class pointer word. For example, slot 2 goes to word 3 and needs words
    // to be at least 4.
    const size_t word = kClassPointerWord + s.slot;
    if (word >= words) return 0;
    fresh[word] = HostWordOf(s.function);
    if (fresh[word] == 0) return 0;
  }
  // All eight words are copied; those beyond `words` stay zero.
  std::memcpy(copy.words, fresh, sizeof fresh);
  copy.ready.store(1, std::memory_order_release);
  return classPointer;
}

std::optional<std::array<float, 16>> PlacementAt(const float (&position)[4]) {
  std::array<float, 16> m{};
  // For example, position {1, 2, 3, 1} gives the identity with m[12..15] = 1, 2, 3, 1.
  for (uint32_t i = 0; i < m.size(); i += kIdentityStep) m[i] = 1.0f;
  std::memcpy(&m[kPositionRow], position, sizeof position);
  for (float v : m) {
    // NaN and infinities fail isfinite, so an unwritten or garbage position yields no placement.
    if (!std::isfinite(v) || std::fabs(v) > kPlacementLimit) return std::nullopt;
  }
  return m;
}

void PlaceEffectAtActor(uint32_t instance, const ActorSnapshot& snapshot) {
  // Left as NaN, a position the host did not write moves nothing.
  float position[4] = {NAN, NAN, NAN, NAN};
  Host::HostActorNodePosition(reinterpret_cast<uintptr_t>(position), snapshot.actor, kPlacementNode);
  const auto placement = PlacementAt(position);
  if (!placement) return;
  // 64 bytes written at instance + 0x2C, the placement rows.
  GuardedWrite(HostPointer(instance) + kFieldPlacement, placement->data(), sizeof(*placement));
}

uint32_t DrawWithCopiedContext(uint32_t instance, uintptr_t argument, void (*adjust)(uint8_t* context)) {
  ContextDraw d{};
  d.slot = CostumeFxAt(GameEffectSystemPtr);
  // A null system pointer means there is no context to copy, so nothing is drawn and 0 is
  // returned.
  if (!GuardedReadU32(d.slot, &d.saved) || d.saved == 0) return 0;
  if (!GuardedRead(d.context, HostPointer(d.saved), sizeof d.context)) return 0;
  // The host keeps 4-byte pointers: a copy it cannot point at (the 64-bit tests' stack
  // above 4 GiB only) is not drawn.
  d.local = HostWordOf(d.context);
  if (d.local == 0) return 0;
  d.instance = instance;
  d.argument = argument;
  d.adjust = adjust;
  InvokeRestoring(DrawOverCopy, PutContextBack, &d);
  return d.result;
}

void SetUpEffectInstance(uint32_t instance, const ActorSnapshot& snapshot, uint32_t ownerObject,
                         uint32_t classPointer) {
  const uintptr_t at = HostPointer(instance);
  const NativeEffectInstance zero{};
  // The whole 216 bytes are zeroed before construction, so fields the constructor leaves alone,
  // such as wrappersAttached, start at 0.
  GuardedWrite(at, &zero, sizeof zero);
  Host::HostEffectConstruct(instance, snapshot.actor, ownerObject);
  // These words are written after the host constructor, so they hold whatever the constructor may
  // have stored there.
  PutEffectWordAt(at + kFieldResetCount, CostumeResetCount());
  PutEffectWordAt(at, classPointer);
  // Host base plus offset, narrowed to a 4-byte host word. The same table goes into both emitter
  // fields.
  const auto table = static_cast<uint32_t>(CostumeFxAt(Host::GameEffectClassTable));
  PutEffectWordAt(at + kFieldFirstEmitter, table);
  PutEffectWordAt(at + kFieldSecondEmitter, table);
}

bool EffectFromThisRound(uint32_t instance) {
  uint32_t count = 0;
  // A failed read counts as an older round.
  return GuardedReadU32(HostPointer(instance) + kFieldResetCount, &count) && count == CostumeResetCount();
}

void StopEffect(uint32_t instance) { PutEffectWordAt(HostPointer(instance) + kFieldAlive, 0); }

bool EffectHasLists(uint32_t instance) {
  return EffectWordAt(HostPointer(instance) + kFieldFirstList) != 0 ||
         EffectWordAt(HostPointer(instance) + kFieldSecondList) != 0;
}

bool LinkEffectRecord(uint32_t record) {
  const uintptr_t list = CostumeFxAt(CostumeFxHost::GameActorList);
  uint32_t head = 0;
  // The current head is read first, so it becomes the new record's next link.
  if (!GuardedReadU32(list, &head)) return false;
  const uintptr_t at = HostPointer(record);
  // All link fields are filled before the head is replaced, so the list never reaches a
  // half-filled record. instancePointer is the record's address plus 0x0C. If any store fails, the
  // list is left as it was.
  if (!PutEffectWordAt(at + offsetof(NativeEffectRecord, next), head) ||
      !PutEffectWordAt(at + offsetof(NativeEffectRecord, zero), 0) ||
      !PutEffectWordAt(at + offsetof(NativeEffectRecord, instancePointer),
                       record + static_cast<uint32_t>(offsetof(NativeEffectRecord, instance))))
    return false;
  return PutEffectWordAt(list, record);
}

void DiscardEffectRecord(uint32_t record) {
  // The instance lives inside the record, so it is destroyed first and the record freed after it.
  Host::HostEffectSlot0(record + static_cast<uint32_t>(offsetof(NativeEffectRecord, instance)));
  Host::HostFree(record);
}

uint32_t EffectWordAt(uintptr_t address) { return GuardedLoadU32(address); }

bool PutEffectWordAt(uintptr_t address, uint32_t value) { return GuardedStoreU32(address, value); }

// Plain addition to the costume host base, with no check on either value.
uintptr_t CostumeFxAt(uint32_t offset) { return CostumeHostBase() + offset; }

}  // namespace vesk::extra
