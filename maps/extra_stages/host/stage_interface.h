// The per-kind copies of the host's stage-interface class table (TITAN, AZUCHI1,
// FIREWORKS), which a console-stage constructor copy names instead of the native table
// so that single slots can answer for the console stage.
#pragma once

#include <cstdint>

#include "maps/extra_stages/host/host_places.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/stage_plan.h"

namespace TarnMaps::ExtraStages {

// ---- slots and their natives: host/host_places.h

// The slot overrides of the modules of this build; a null entry leaves its slot native.
struct InterfaceSlotEntries {
  const void* groundHeight = nullptr;          // slot 9, every kind
  const void* groundNormal = nullptr;          // slot 10, every kind
  const void* surfaceKind = nullptr;           // slot 77, every kind
  const void* stageCentre = nullptr;           // slot 23 with GameSolidAnswer on 14, solid kinds
  const void* fireworksVolumeCount = nullptr;  // 40 and 41, FIREWORKS
  const void* fireworksVolume = nullptr;
  const void* fireworksGroundMaterial = nullptr;  // 32
  const void* fireworksContact = nullptr;         // 35
  const void* fireworksHitReaction = nullptr;     // 18, with [Gimmicks] FIREWORKS_Effects
  // The console audio's check of a copy, which may replace its slot 96 (kind: 0
  // TITAN, 1 AZUCHI1, 2 FIREWORKS).
  void (*consoleAudioSlotCheck)(StageInterfaceCopy& copy, uint32_t nativeTable, uint32_t slotCount,
                                uint32_t kind) = nullptr;
  // The Power Blow slots 81, 82, 84 and 86, placed when their natives are as expected.
  void (*installPowerBlowSlots)(StageInterfaceCopy& copy, uint32_t slotCount) = nullptr;
};

// Where a constructor copy names a class table: how often its address occurs in the
// first 297 byte positions, and the first position.
struct InterfaceReference {
  uint32_t count = 0;
  uint32_t position = 0;
};
InterfaceReference FindInterfaceReference(const uint8_t* constructorCopy, uint32_t table);

// Makes or refreshes the kind's copy (the kind told by the node-name table) and points
// the constructor copy at it. Without a kind, with a native table of fewer than 11
// slots or other floor answers on 9 and 10, or unless the constructor copy names the
// native table exactly once, nothing is written and the copy's byte stays as it was.
void CloneStageInterface(uintptr_t hostBase, uint8_t* constructorCopy, uint32_t nodeNames,
                         const InterfaceSlotEntries& entries);

// True once the kind's copy was made for the classes of this install.
bool InterfaceCopyMade(HostKind kind);
// A new install's classes start without copies.
void ForgetInterfaceCopies();
const StageInterfaceCopy& InterfaceCopyOf(HostKind kind);

}  // namespace TarnMaps::ExtraStages
