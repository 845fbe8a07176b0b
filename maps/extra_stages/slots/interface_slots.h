// The replacements the console stages put into their copies of the host's stage-interface
// class table, for the slots the kinds share and for TITAN and FIREWORKS: ground height
// and surface, stage centre, interaction volumes, Power Blow placement and targeting,
// the TITAN breakables' hits and the wagon scene's placement.
//
// The host calls each one this-call on the interface object, whose +0x9C holds the
// stage object (a Ps4Host); the callee removes the stack arguments. A refusal answers as
// if there were nothing (0, false, no output written). Game thread only.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/slots/host_places.h"

namespace TarnMaps::ExtraStages {

// ---- host places (host offsets)

inline constexpr uint32_t kInterfaceStage = 0x9C;  // the interface object's stage object
inline constexpr uint32_t kHitlessViewMode = 3;  // hits queue no TITAN event in it
inline constexpr uint32_t kHostBodyList = 0x13C;

// The TITAN copy's wagon-scene slot, whose native it keeps.
inline constexpr uint32_t kWagonSceneSlot = 87;

// ---- the console stages' host stage ids the slots answer for

inline constexpr uint32_t kFireworksHostStage = 18;
inline constexpr uint32_t kAzuchi1HostStage = 23;
inline constexpr uint32_t kTitanHostStage = 28;

// ---- the interaction-volume record the host hands slot 41

inline constexpr uint32_t kTitanVolumes = 5;
inline constexpr uint32_t kFireworksVolumes = 2;
inline constexpr float kVolumeHeight = 2.0f;

// ---- the replacements

float VESK_THISCALL GroundHeightSlot(uint32_t self, float x, float z, uint8_t flag);
uint32_t VESK_THISCALL SurfaceKindSlot(uint32_t self, float x, float z);
uint32_t VESK_THISCALL StageCentreSlot(uint32_t self, uint32_t out);
uint32_t VESK_THISCALL TitanVolumeCount(uint32_t self);
uint32_t VESK_THISCALL TitanVolume(uint32_t self, uint32_t index, uint32_t record);
uint32_t VESK_THISCALL FireworksVolumeCount(uint32_t self);
uint32_t VESK_THISCALL FireworksVolume(uint32_t self, uint32_t index, uint32_t record);
uint32_t VESK_THISCALL PowerBlowReadySlot(uint32_t self);
uint32_t VESK_THISCALL PowerBlowTargetSlot(uint32_t self, uint32_t out);
int32_t VESK_THISCALL PowerBlowAngularSlot(uint32_t self, uint32_t a, uint32_t b, float c, float d, uint32_t e);
uint32_t VESK_THISCALL PowerBlowPlacementSlot(uint32_t self, uint32_t player, uint32_t outPosition,
                                              uint32_t outAngle);
uint32_t VESK_THISCALL TitanBreakSlot(uint32_t self, uint32_t a, uint32_t nodeId, uint32_t side, uint32_t d,
                                      uint32_t e, uint32_t f);
uint32_t VESK_THISCALL TitanWagonSceneSlot(uint32_t self, uint32_t outPosition, uint32_t outAngle);

// Restarts the titan figure's idle animation on node 58 (with [Gimmicks] TITAN_Titan, not
// in received-state mode).
void RestartTitanIdle(uintptr_t host);

// ---- what other modules give the slots

// True once the console scenes are installed (at least one registered): the wagon scene
// places fighters only then.
bool ConsoleScenesInstalled();
// The native slot 87 the TITAN copy kept (0 when none).
uint32_t& KeptWagonSceneNative();

}  // namespace TarnMaps::ExtraStages
