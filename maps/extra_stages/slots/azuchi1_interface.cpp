// The AZUCHI1 copy of the stage-interface table: each slot replaced only over the
// native it expects, the others left native with their line.
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/host/dojo_class.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/installer/transaction/code_block.h"
#include "maps/extra_stages/slots/azuchi1_interface.h"
#include "maps/extra_stages/slots/titan_interface.h"

namespace TarnMaps::ExtraStages {
namespace {

// Reaching slot i needs at least i + 1 slots: slot 92 needs 93, slot 82 needs 83 and slot 65 needs
// 66.
constexpr uint32_t kLevelSceneMinSlots = 93;
constexpr uint32_t kAnchorMinSlots = 83;
constexpr uint32_t kCeilingMinSlots = 66;

// The constructor copy is pointed at this table's slots, so the table lives at file scope and
// stays valid after the install returns.
StageInterfaceCopy g_azuchi1Copy = {};
// This holds the native landing slot saved before its replacement, and 0 when the table is too
// short to have one.
uint32_t g_keptLanding = 0;

template <typename Fn>
uint32_t EntryWord(Fn function) {
  return HostWordOf(reinterpret_cast<const void*>(function));
}

// Slots 6 and 92 together, when both natives are there.
void PlaceLevelAndScene(StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase) {
  // Slots 6 and 92 are replaced together or not at all.
  if (slotCount < kLevelSceneMinSlots || !Holds(copy, slotCount, kLevelSlot, kCommonNative, hostBase) ||
      !Holds(copy, slotCount, kSceneSlot, kBareReturnNative, hostBase)) {
    return;
  }
  copy.slots[kLevelSlot] = EntryWord(&Azuchi1LevelSlot);
  copy.slots[kSceneSlot] = EntryWord(&Azuchi1SceneSlot);
  EsLogf("AZUCHI1: level query and scene notification on slots 6/92.");
}

void PlaceCeiling(StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase) {
  if (slotCount < kCeilingMinSlots || !GimmickSwitch(EsKey::Gimmicks_AZUCHI1_Ceiling) ||
      !Holds(copy, slotCount, kCeilingSlot, kCeilingNative, hostBase)) {
    return;
  }
  copy.slots[kCeilingSlot] = EntryWord(&Azuchi1CeilingSlot);
  // The edge and ceiling-zone slots are tried only after the ceiling slot is placed. Each one is
  // replaced only over its expected native.
  if (Holds(copy, slotCount, kEdgeSlot, kBoundaryNative, hostBase)) {
    copy.slots[kEdgeSlot] = EntryWord(&Azuchi1EdgeSlot);
  } else {
    EsLogf("AZUCHI1 slot 7 differs, edge segments off.");
  }
  if (Holds(copy, slotCount, kCeilingZoneSlot, kCeilingZoneNative, hostBase)) {
    copy.slots[kCeilingZoneSlot] = EntryWord(&Azuchi1CeilingZoneSlot);
  } else {
    EsLogf("AZUCHI1 slot 33 differs, ceiling zone off.");
  }
  EsLogf("AZUCHI1: ceiling query on slot 65 (3 extra UNDD ceiling nodes).");
}

// The slots placed after the copy is named: volumes, anchors, ceiling, angular targets.
void PlaceAnswerSlots(StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase) {
  if (VolumesNative(copy, slotCount, hostBase)) {
    copy.slots[kVolumeCountSlot] = EntryWord(&Azuchi1VolumeCount);
    copy.slots[kVolumeSlot] = EntryWord(&Azuchi1Volume);
    EsLogf("AZUCHI1: eight native interaction volumes on slots 40/41.");
  }
  if (slotCount >= kAnchorMinSlots && Holds(copy, slotCount, kAnchorSlot, kAnchorNative, hostBase)) {
    copy.slots[kAnchorSlot] = EntryWord(&Azuchi1AnchorSlot);
    EsLogf("AZUCHI1: fourteen native placement anchors on slot 82.");
  }
  PlaceCeiling(copy, slotCount, hostBase);
  if (slotCount >= kPowerBlowMinSlots && Holds(copy, slotCount, kAngularSlot, kAngularNative, hostBase)) {
    copy.slots[kAngularSlot] = EntryWord(&Azuchi1AngularSlot);
    EsLogf("AZUCHI1: sixteen native targets and angular selection on slot 86.");
  }
}

}  // namespace

void InstallAzuchi1Interface(InstallContext& context, uint8_t* constructorCopy, const InterfaceSlotEntries& entries) {
  const uintptr_t hostBase = context.hostBase;
  const KindInterface found = FindKindInterface(hostBase, constructorCopy, HostKind::Azuchi1, entries);
  const uint32_t slotCount = found.slotCount;
  const InterfaceReference& reference = found.reference;
  if (!found.found) {
    EsLogf("AZUCHI1: interface vtable not found (%u refs, %u slots), no floor break.", reference.count, slotCount);
    return;
  }
  StageInterfaceCopy copy = found.copy;
  const bool kindCopy = found.kindCopy;
  if (kindCopy) PlaceKindGroundSlots(copy, slotCount, hostBase, entries);
  // Once the table is found, slot 18 is always replaced, with no native check.
  copy.slots[kHitSlot] = EntryWord(&Azuchi1FloorSlot);
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI1_Solid)) PlaceSolidSlots(copy, slotCount, hostBase, kindCopy);
  // This is cleared first, so a table shorter than kWagonSceneMinSlots leaves 0 from any earlier
  // install.
  g_keptLanding = 0;
  g_azuchi1Copy = copy;
  if (slotCount >= kWagonSceneMinSlots) {
    g_keptLanding = g_azuchi1Copy.slots[kLandingSlot];
    g_azuchi1Copy.slots[kLandingSlot] = EntryWord(&Azuchi1LandingSlot);
  }
  // The constructor is pointed at g_azuchi1Copy before the later placements. Those placements
  // write into the same table, so they take effect through this pointer as well.
  PutCodeU32(constructorCopy + reference.position, HostWordOf(g_azuchi1Copy.slots));
  PlaceLevelAndScene(g_azuchi1Copy, slotCount, hostBase);
  PlaceAnswerSlots(g_azuchi1Copy, slotCount, hostBase);
  EsLogf("AZUCHI1: floor pieces on slot 18 (%u slots)%s.", slotCount,
         GimmickSwitch(EsKey::Gimmicks_AZUCHI1_Fall) ? ", fall scene on" : ", fall off ([Gimmicks] AZUCHI1_Fall=1)");
}

const StageInterfaceCopy& Azuchi1InterfaceCopy() { return g_azuchi1Copy; }
// This returns a reference, so a caller can change the kept native in place.
uint32_t& KeptAzuchi1LandingNative() { return g_keptLanding; }

}  // namespace TarnMaps::ExtraStages
