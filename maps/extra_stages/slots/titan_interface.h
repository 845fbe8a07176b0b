// The slot overrides' place in the install: the Power Blow set of a copy, and the
// TITAN-only second copy of the stage-interface table that the TITAN constructor copy
// names once its class exists (breakables on slot 18, the wagon scene on 87, walls,
// volumes and Power Blow).
#pragma once

#include <cstdint>

#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/slots/host_places.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kPowerBlowReadySlot = 81;
inline constexpr uint32_t kPowerBlowPlacementSlot = 82;
inline constexpr uint32_t kPowerBlowTargetSlot = 84;
inline constexpr uint32_t kPowerBlowComparedSlot = 85;
inline constexpr uint32_t kPowerBlowAngularSlot = 86;
inline constexpr uint32_t kPowerBlowMinSlots = 87;
inline constexpr uint32_t kTitanMinSlots = 19;
inline constexpr uint32_t kVolumeMinSlots = 42;
inline constexpr uint32_t kSurfaceKindMinSlots = 78;
inline constexpr uint32_t kWagonSceneMinSlots = 88;

// The slot holds the native at that host offset.
bool Holds(const StageInterfaceCopy& copy, uint32_t slotCount, uint32_t slot, uint32_t native, uintptr_t hostBase);
// Slots 40 and 41 hold their natives (at least 42 slots).
bool VolumesNative(const StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase);
// What a copy made over the kind copy takes: 9 and 10, and 77 when its native is there.
void PlaceKindGroundSlots(StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase,
                          const InterfaceSlotEntries& entries);
// A solid stage: 14 the host's solid answer, 23 the stage centre (the native centre
// without the kind copy).
void PlaceSolidSlots(StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase, bool kindCopy);

// The native table a kind's constructor copy names once (its kind copy when made), copied
// with at least 19 slots and the native slot 18; `found` false leaves the kind copy. When
// found, the console audio has checked it for the kind.
struct KindInterface {
  bool found = false;
  bool kindCopy = false;
  uint32_t slotCount = 0;
  InterfaceReference reference;
  StageInterfaceCopy copy;
};
KindInterface FindKindInterface(uintptr_t hostBase, const uint8_t* constructorCopy, HostKind kind,
                                const InterfaceSlotEntries& entries);

// Places the four Power Blow replacements when the copy has at least 87 slots and slots
// 81, 82, 84, 85 and 86 hold their expected natives; true when placed.
bool PlacePowerBlowSlots(StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase);
// The installer's entry (with the part's host base).
void InstallPowerBlowSlots(StageInterfaceCopy& copy, uint32_t slotCount);

// Makes the TITAN copy from the native table and points the TITAN constructor copy at
// it, with the entries for slots 9, 10 and 77; without the one reference, 19 slots and
// the native slot 18 the kind copy stays, with its line.
void InstallTitanInterface(InstallContext& context, uint8_t* constructorCopy, const InterfaceSlotEntries& entries);

const StageInterfaceCopy& TitanInterfaceCopy();

}  // namespace TarnMaps::ExtraStages
