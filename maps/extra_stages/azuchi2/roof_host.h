// The AZUCHI2 roof host's install: a console-stage host class of its own in the
// installer block's region 0x2000, whose constructor copy names a private copy of the
// native stage-interface table with the roof's answers in about twenty slots, and the
// two script commands the roof takes over (tile scene impacts, wall break).
#pragma once

#include <cstdint>

#include "maps/extra_stages/azuchi2/host_places.h"
#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/installer/transaction/patch_queue.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kAzuchi2FirstNodeId = 0x0E837401;
inline constexpr uint32_t kAzuchi2EndNodeId = 0x0E8375BE;
inline constexpr uint32_t kAzuchi2MinSlots = 93;

// What the roof's gimmick modules give the install. Every entry but the ones placed
// only over their expected natives must be there, or the roof host is not built.
struct Azuchi2Entries {
  const void* update = nullptr;    // class slot 6
  const void* teardown = nullptr;  // class slot 2
  // always placed
  const void* floor = nullptr;          // 9
  const void* floorNormal = nullptr;    // 10
  const void* contact = nullptr;        // 18
  const void* centre = nullptr;         // 23
  const void* groundBelow = nullptr;    // 65
  const void* fallStart = nullptr;      // 74
  const void* surface = nullptr;        // 77
  const void* nearestAnchor = nullptr;  // 82
  const void* landing = nullptr;        // 87
  const void* fallLanding = nullptr;    // 92
  const void* sceneImpact = nullptr;    // script command 0xFA
  const void* wallCommand = nullptr;    // script command 0xED
  // over their natives only
  const void* angularQuery = nullptr;  // 86
  const void* level = nullptr;         // 6
  const void* levelTable = nullptr;    // 7
  const void* tileSlot = nullptr;      // 30
  const void* torchCount = nullptr;    // 40
  const void* torchVolume = nullptr;   // 41
};
const Azuchi2Entries& BuiltAzuchi2Entries();

// The roof host's private stage-interface table: the word before the native table, then
// its counted slots with the roof's answers.
StageInterfaceCopy& Azuchi2InterfaceTable();

// The native handlers of the two script commands, kept when their slots are taken over
// (0 until then).
uint32_t NativeScalarCommand();
uint32_t NativeEmptyCommand();
// The scenes' command 0xFA hook runs the scene impact first: the native it continues
// into when the roof host did not keep one.
void KeepNativeScalarCommand(uint32_t native);

// Builds the roof host class at record (1024 bytes of runnable memory) from the plain
// clone's source block: its factory, or 0 when [Gimmicks] AZUCHI2_Roof is off (nothing
// written, nothing logged), an entry is missing or the host differs (each with its line).
uint32_t InitAzuchi2Host(uintptr_t hostBase, uint8_t* record, const uint8_t* source, PatchQueue& queue,
                         const Azuchi2Entries& entries);
// The install's step: the record in region 0x2000, the plain clone as the source.
uint32_t InitAzuchi2HostStep(InstallContext& context);

// With AZUCHI2_Tiles (AZUCHI2_Fall) on: command 0xFA (0xED) is queued to the handler
// over its native, kept when it is the handler already, else its line.
void GateTileImpacts(uintptr_t hostBase, PatchQueue& queue, const void* handler);
void GateWallCommand(uintptr_t hostBase, PatchQueue& queue, const void* handler);

}  // namespace TarnMaps::ExtraStages
