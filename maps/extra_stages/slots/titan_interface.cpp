/*
 * Builds the TITAN stage-interface table. It finds the native (or kind-copy) table that the TITAN
 * constructor copy names, copies its slots, and replaces chosen slots with this module's entry
 * points. It then rewrites the constructor copy so that it names the result. Each group of
 * replacements is guarded: Holds compares a slot with the host address of its expected native, so
 * a table that differs leaves that group untouched. The finished table lives in g_titanCopy, and
 * its address is written into code, so later slot edits on it reach the constructor without
 * another rewrite.
 */
#include "maps/extra_stages/slots/titan_interface.h"

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/host/dojo_class.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/installer/transaction/code_block.h"
#include "maps/extra_stages/slots/interface_slots.h"

namespace TarnMaps::ExtraStages {
namespace {

// This is static storage because the constructor copy keeps its address after
// InstallTitanInterface returns.
StageInterfaceCopy g_titanCopy = {};

template <typename Fn>
uint32_t EntryWord(Fn function) {
  // Turns one of this module's functions into the 32-bit word that a slot holds.
  return HostWordOf(reinterpret_cast<const void*>(function));
}

struct SlotNative {
  uint32_t slot;
  uint32_t native;
};
// Each of these pairs is checked before any Power Blow slot is replaced; the compared slot is
// checked but never replaced.
constexpr SlotNative kPowerBlowNatives[] = {
    {kPowerBlowReadySlot, 0x1333D0},     {kPowerBlowPlacementSlot, 0xD8F10}, {kPowerBlowTargetSlot, 0xF7E80},
    {kPowerBlowComparedSlot, 0x827490}, {kPowerBlowAngularSlot, 0x105A50},
};

void PlaceIfSet(StageInterfaceCopy& copy, uint32_t slot, const void* entry) {
  // A null entry leaves the slot as it was copied.
  if (entry != nullptr) copy.slots[slot] = HostWordOf(entry);
}

// Slots 9, 10 and 77 as the kind copy has them, 18 the breakables, 87 the wagon scene.
void PlaceTitanSlots(StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase, bool kindCopy,
                     const InterfaceSlotEntries& entries) {
  if (kindCopy) PlaceKindGroundSlots(copy, slotCount, hostBase, entries);
  copy.slots[kHitSlot] = EntryWord(&TitanBreakSlot);
  // This is reset first, so a table with fewer than 88 slots leaves 0 rather than a value from an
  // earlier install. Otherwise it keeps the native that the replacement displaces.
  KeptWagonSceneNative() = 0;
  if (slotCount >= kWagonSceneMinSlots) {
    KeptWagonSceneNative() = copy.slots[kWagonSceneSlot];
    copy.slots[kWagonSceneSlot] = EntryWord(&TitanWagonSceneSlot);
  }
  if (GimmickSwitch(EsKey::Gimmicks_TITAN_Walls)) PlaceSolidSlots(copy, slotCount, hostBase, kindCopy);
}

}  // namespace

bool Holds(const StageInterfaceCopy& copy, uint32_t slotCount, uint32_t slot, uint32_t native, uintptr_t hostBase) {
  // The bound check comes first, so a slot past the copied count is never read and counts as not
  // holding its native.
  return slot < slotCount && copy.slots[slot] == HostAddressOf(hostBase, native);
}

KindInterface FindKindInterface(uintptr_t hostBase, const uint8_t* constructorCopy, HostKind kind,
                                const InterfaceSlotEntries& entries) {
  KindInterface found;
  found.kindCopy = InterfaceCopyMade(kind);
  const uint32_t native = HostAddressOf(hostBase, GameStageInterfaceVtbl);
  // When a kind copy has been made, the constructor copy already names that copy's slots, so that
  // address is the one searched for; the native address still goes to the console audio check.
  const uint32_t named = found.kindCopy ? HostWordOf(InterfaceCopyOf(kind).slots) : native;
  found.reference = FindInterfaceReference(constructorCopy, named);
  found.slotCount = CopyInterfaceSlots(hostBase, &found.copy);
  // Exactly one reference is required, so the later rewrite at reference.position touches a
  // single, known spot.
  found.found = found.reference.count == 1 && found.slotCount >= kTitanMinSlots &&
                Holds(found.copy, found.slotCount, kHitSlot, kHitNative, hostBase);
  if (found.found && entries.consoleAudioSlotCheck != nullptr) {
    entries.consoleAudioSlotCheck(found.copy, native, found.slotCount, static_cast<uint32_t>(kind));
  }
  return found;
}

bool VolumesNative(const StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase) {
  return slotCount >= kVolumeMinSlots && Holds(copy, slotCount, kVolumeCountSlot, kCommonNative, hostBase) &&
         Holds(copy, slotCount, kVolumeSlot, kVolumeNative, hostBase);
}

void PlaceKindGroundSlots(StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase,
                          const InterfaceSlotEntries& entries) {
  PlaceIfSet(copy, kFloorHeightSlot, entries.groundHeight);
  PlaceIfSet(copy, kFloorNormalSlot, entries.groundNormal);
  if (slotCount >= kSurfaceKindMinSlots && Holds(copy, slotCount, kSurfaceKindSlot, kSurfaceKindNative, hostBase)) {
    PlaceIfSet(copy, kSurfaceKindSlot, entries.surfaceKind);
  }
}

void PlaceSolidSlots(StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase, bool kindCopy) {
  // Both slots are written together or neither is; a table too short to reach the centre slot is
  // left alone.
  if (slotCount <= kCentreSlot) return;
  copy.slots[kSolidSlot] = HostAddressOf(hostBase, GameSolidAnswer);
  copy.slots[kCentreSlot] = kindCopy ? EntryWord(&StageCentreSlot) : HostAddressOf(hostBase, GameCentreNative);
}


bool PlacePowerBlowSlots(StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase) {
  if (slotCount < kPowerBlowMinSlots) return false;
  // All five slots must match before any of them is written, so a partial match changes nothing.
  for (const SlotNative& expected : kPowerBlowNatives) {
    if (!Holds(copy, slotCount, expected.slot, expected.native, hostBase)) return false;
  }
  copy.slots[kPowerBlowReadySlot] = EntryWord(&PowerBlowReadySlot);
  copy.slots[kPowerBlowPlacementSlot] = EntryWord(&PowerBlowPlacementSlot);
  copy.slots[kPowerBlowTargetSlot] = EntryWord(&PowerBlowTargetSlot);
  copy.slots[kPowerBlowAngularSlot] = EntryWord(&PowerBlowAngularSlot);
  return true;
}

void InstallPowerBlowSlots(StageInterfaceCopy& copy, uint32_t slotCount) {
  PlacePowerBlowSlots(copy, slotCount, HostBase());
}

void InstallTitanInterface(InstallContext& context, uint8_t* constructorCopy, const InterfaceSlotEntries& entries) {
  const uintptr_t hostBase = context.hostBase;
  const KindInterface found = FindKindInterface(hostBase, constructorCopy, HostKind::Titan, entries);
  const uint32_t slotCount = found.slotCount;
  const InterfaceReference& reference = found.reference;
  if (!found.found) {
    EsLogf("TITAN: interface vtable not found (%u refs, %u slots), no breakables.", reference.count, slotCount);
    return;
  }
  StageInterfaceCopy copy = found.copy;
  const bool kindCopy = found.kindCopy;
  PlaceTitanSlots(copy, slotCount, hostBase, kindCopy, entries);
  // The table is copied into static storage before the reference is rewritten, so the address
  // written already holds the filled table.
  g_titanCopy = copy;
  PutCodeU32(constructorCopy + reference.position, HostWordOf(g_titanCopy.slots));
  // The check and the edits work on g_titanCopy directly, which the constructor copy already
  // names.
  if (VolumesNative(g_titanCopy, slotCount, hostBase)) {
    g_titanCopy.slots[kVolumeCountSlot] = EntryWord(&TitanVolumeCount);
    g_titanCopy.slots[kVolumeSlot] = EntryWord(&TitanVolume);
    EsLogf("TITAN: five native object interaction volumes on slots 40/41.");
  }
  if (PlacePowerBlowSlots(g_titanCopy, slotCount, hostBase)) EsLogf("TITAN: native Power Blow targeting on slots 84/86.");
  EsLogf("TITAN: breakables on slot 18 (%u slots, ctor +%#x)%s%s.", slotCount, reference.position,
         GimmickSwitch(EsKey::Gimmicks_TITAN_Break) ? "" : ", break off",
         GimmickSwitch(EsKey::Gimmicks_TITAN_Walls) ? ", walls on slots 14+23" : "");
}

const StageInterfaceCopy& TitanInterfaceCopy() { return g_titanCopy; }

}  // namespace TarnMaps::ExtraStages
