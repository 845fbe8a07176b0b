/*
 * Makes per-kind copies of the host's native stage-interface table and points a console
 * constructor copy at them. CloneStageInterface works out the kind from the node-name table and
 * copies the native slots. It stops unless the floor slots are native and the constructor copy
 * names the native table exactly once. A SlotPlacer then writes the overrides, several of them
 * only where the slot still holds the expected native. The finished copy goes into a per-kind
 * global whose address is patched into the constructor copy, and a per-kind flag marks it as made
 * until ForgetInterfaceCopies clears the flags.
 */
#include "maps/extra_stages/host/stage_interface.h"

#include <algorithm>
#include <iterator>

#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/host/dojo_class.h"
#include "maps/extra_stages/host/host_kinds.h"
#include "maps/extra_stages/installer/plan/host_sites.h"

namespace TarnMaps::ExtraStages {
namespace {

// The constructor copy keeps the address of g_copies[kind].slots, so the storage must outlive the
// call; a later call for the same kind overwrites it in place at the same address.
StageInterfaceCopy g_copies[kHostKinds] = {};
uint8_t g_copyMade[kHostKinds] = {};

constexpr EsKey kSolidSwitches[kHostKinds] = {EsKey::Gimmicks_TITAN_Solid, EsKey::Gimmicks_AZUCHI1_Solid,
                                              EsKey::Gimmicks_FIREWORKS_Solid};

// A copy, its slot count and the host base: slots replaced where the native is the
// expected one and the override exists.
class SlotPlacer {
 public:
  SlotPlacer(StageInterfaceCopy& copy, uint32_t slots, uintptr_t hostBase)
      : copy_(copy), slots_(slots), hostBase_(hostBase) {}

  StageInterfaceCopy& Copy() { return copy_; }
  uint32_t Slots() const { return slots_; }
  // Answers false for a slot at or past the copy's slot count, so PlaceOver never writes past the
  // copy's slots.
  bool Holds(uint32_t slot, uint32_t native) const { return slot < slots_ && copy_.slots[slot] == At(native); }
  void Set(uint32_t slot, uint32_t value) { copy_.slots[slot] = value; }
  // A null entry or an out-of-range slot leaves the slot as it is.
  void Place(uint32_t slot, const void* entry) {
    if (slot < slots_ && entry != nullptr) Set(slot, HostWordOf(entry));
  }
  void PlaceOver(uint32_t slot, uint32_t native, const void* entry) {
    if (Holds(slot, native)) Place(slot, entry);
  }
  uint32_t At(uint32_t offset) const { return HostAddressOf(hostBase_, offset); }

 private:
  StageInterfaceCopy& copy_;
  uint32_t slots_;
  uintptr_t hostBase_;
};

void PlaceFireworksSlots(SlotPlacer& placer, const InterfaceSlotEntries& entries) {
  // The volume count and volume slots change together or not at all: both natives must match and
  // both entries must exist.
  if (placer.Holds(kVolumeCountSlot, kCommonNative) && placer.Holds(kVolumeSlot, kVolumeNative) &&
      entries.fireworksVolumeCount != nullptr && entries.fireworksVolume != nullptr) {
    placer.Place(kVolumeCountSlot, entries.fireworksVolumeCount);
    placer.Place(kVolumeSlot, entries.fireworksVolume);
  }
  // Runs for every FIREWORKS copy, even when the volume slots were left native.
  if (entries.installPowerBlowSlots != nullptr) entries.installPowerBlowSlots(placer.Copy(), placer.Slots());
  placer.PlaceOver(kGroundMaterialSlot, kGroundMaterialNative, entries.fireworksGroundMaterial);
  placer.PlaceOver(kContactSlot, kContactNative, entries.fireworksContact);
  if (GimmickSwitch(EsKey::Gimmicks_FIREWORKS_Effects)) {
    placer.PlaceOver(kHitSlot, kHitNative, entries.fireworksHitReaction);
  }
}

// A solid stage answers its walls through GameSolidAnswer, which asks slot 23 for the
// centre: the two go in together or not at all.
void PlaceSolidSlots(SlotPlacer& placer, HostKind kind, const InterfaceSlotEntries& entries) {
  // Slot 14 is overwritten with GameSolidAnswer whatever it held, so both slots need to exist: a
  // copy of 20 slots skips the pair entirely.
  if (!GimmickSwitch(kSolidSwitches[static_cast<size_t>(kind)]) || placer.Slots() <= kCentreSlot ||
      entries.stageCentre == nullptr) {
    return;
  }
  placer.Set(kSolidSlot, placer.At(GameSolidAnswer));
  placer.Place(kCentreSlot, entries.stageCentre);
}

}  // namespace

InterfaceReference FindInterfaceReference(const uint8_t* constructorCopy, uint32_t table) {
  InterfaceReference reference;
  // Every byte offset is tried, not only aligned ones, and each reads four bytes from that offset.
  for (uint32_t position = 0; position < kCtorScanPositions; ++position) {
    if (CodeU32(constructorCopy + position) != table) continue;
    // The post-increment tests the old count, so only the first match sets position; later matches
    // only raise count.
    if (reference.count++ == 0) reference.position = position;
  }
  return reference;
}

void CloneStageInterface(uintptr_t hostBase, uint8_t* constructorCopy, uint32_t nodeNames,
                         const InterfaceSlotEntries& entries) {
  const std::optional<HostKind> kind = KindOfNames(nodeNames);
  if (!kind) return;
  StageInterfaceCopy copy;
  const uint32_t slots = CopyInterfaceSlots(hostBase, &copy);
  if (!FloorSlotsNative(copy, slots, hostBase)) return;
  const uint32_t native = HostAddressOf(hostBase, GameStageInterfaceVtbl);
  const InterfaceReference reference = FindInterfaceReference(constructorCopy, native);
  // With zero or several matches there is no single word to patch, so nothing is written.
  if (reference.count != 1) return;

  const auto index = static_cast<size_t>(*kind);
  if (entries.consoleAudioSlotCheck != nullptr) {
    // The audio check sees the raw copy before any placement; the kind is passed as its enum
    // index.
    entries.consoleAudioSlotCheck(copy, native, slots, static_cast<uint32_t>(index));
  }
  SlotPlacer placer(copy, slots, hostBase);
  // The FIREWORKS placements run before the floor, surface-kind and solid placements shared by
  // every kind.
  if (*kind == HostKind::Fireworks) PlaceFireworksSlots(placer, entries);
  placer.Place(kFloorHeightSlot, entries.groundHeight);
  placer.Place(kFloorNormalSlot, entries.groundNormal);
  placer.PlaceOver(kSurfaceKindSlot, kSurfaceKindNative, entries.surfaceKind);
  PlaceSolidSlots(placer, *kind, entries);

  // Stored first so the address patched below points at the global copy, not at the local one.
  g_copies[index] = copy;
  PutCodeU32(constructorCopy + reference.position, HostWordOf(g_copies[index].slots));
  g_copyMade[index] = 1;
}

bool InterfaceCopyMade(HostKind kind) { return g_copyMade[static_cast<size_t>(kind)] != 0; }

void ForgetInterfaceCopies() { std::fill(std::begin(g_copyMade), std::end(g_copyMade), uint8_t{0}); }

const StageInterfaceCopy& InterfaceCopyOf(HostKind kind) { return g_copies[static_cast<size_t>(kind)]; }

}  // namespace TarnMaps::ExtraStages
