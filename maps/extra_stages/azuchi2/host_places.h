// The host places of the AZUCHI2 roof host, its answers, its per-frame work, its torches
// and its petals: one definition each, as a host offset with its convention. The places
// whose address in this host is not known are 0, and a step that needs one does nothing
// while it is (the tests give them places in the fake host).
#pragma once

#include <cstdint>

#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/host/host_places.h"
#include "maps/extra_stages/installer/plan/host_sites.h"

namespace TarnMaps::ExtraStages {

// ---- the native slots the roof host checks or takes (host offsets)

inline constexpr uint32_t kFallLandingSlot = 92;
inline constexpr uint32_t kDojoSolidNative = 0x2871A0;   // slot 14
inline constexpr uint32_t kStageQuerySlot = 5;
inline constexpr uint32_t kStageQueryNative = 0xF7D90;
inline constexpr uint32_t GameConstStageQuery = 0x5F5C20;  // B8 01 00 00 00 C2 10 00
inline constexpr uint32_t kAngularSlot = 86;
inline constexpr uint32_t kLevelSlot = 6;
inline constexpr uint32_t kLevelTableSlot = 7;
inline constexpr uint32_t kTileSlot = 30;
inline constexpr uint32_t kGroundBelowSlot = 65;
inline constexpr uint32_t kFallStartSlot = 74;
inline constexpr uint32_t kNearestAnchorSlot = 82;

// ---- script commands 0xFA (scalar) and 0xED (empty) of the host's command table

inline constexpr uint32_t kScalarScriptCommand = 0xFA;
inline constexpr uint32_t kEmptyScriptCommand = 0xED;
inline constexpr uint32_t GameScriptScalarSlot = GameScriptCommands + 4 * kScalarScriptCommand;
inline constexpr uint32_t GameScriptEmptySlot = GameScriptCommands + 4 * kEmptyScriptCommand;
static_assert(GameScriptScalarSlot == 0xD0E430);

// ---- the roof host's nodes (places not known)

inline constexpr uint32_t GameHeapObject = 0;          // cdecl () -> the host allocator
inline constexpr uint32_t GameNodeSetMatrix = 0;       // cdecl (node, pointer to a 4x4 f32 matrix)
inline constexpr uint32_t GameStageVariantBind = 0;    // cdecl (environment object)
inline constexpr uint32_t GameStageVariantSelect = 0;  // cdecl (u32 variant, u32)
inline constexpr uint32_t GameSoundCue = 0;            // cdecl (u32 cue, u32)

// ---- the per-frame update

inline constexpr uint32_t GameSceneReset = 0x580E20;      // cdecl ()
inline constexpr uint32_t GameCameraCurrent = 0x2C2830;   // cdecl () -> camera
inline constexpr uint32_t GameViewCameraPose = 0x2C2B50;  // cdecl (camera, out a, out b) -> bool

// ---- the torches: a falling torch's rebuilt transform is this-call (render object; out
// 8 bytes), then this-call (that value; out 4x4 f32 matrix)

inline constexpr uint32_t GameRenderPose = 0x599970;
inline constexpr uint32_t GamePoseMatrix = 0x599F90;

// ---- the petals and the petal field

inline constexpr uint32_t GameElementSpawn = 0x4D4FA0;  // cdecl (spawn parameters, effect reference, 0, 4)
inline constexpr uint32_t GameFieldCreate = 0x3F3A20;   // cdecl (pointer to {-1, 0, 0}, u32, allocator) -> state
inline constexpr uint32_t GameFieldReset = 0x3F15A0;    // this-call (state)
inline constexpr uint32_t GameFieldValid = 0x3F15F0;    // this-call (state) -> bool
inline constexpr uint32_t GameFieldBegin = 0x3F18A0;    // cdecl (state)
inline constexpr uint32_t GameFieldSetup = 0x3F1A50;    // cdecl (state, pointer to {description, class}) -> accepted
inline constexpr uint32_t GameFieldStop = 0x3F1980;     // cdecl (state)
inline constexpr uint32_t GameFieldRelease = 0x3F3780;  // cdecl (state)
inline constexpr uint32_t GameFieldListBegin = 0x1087634;  // begin and end words of 16-byte entries
inline constexpr uint32_t GameFieldListEnd = 0x1087638;
inline constexpr uint32_t GameFieldVtbl = 0x9BEE6C;     // the field objects' class table
inline constexpr uint32_t GameCameraQuery = 0x2CE1F0;   // cdecl (-1) -> the current camera
inline constexpr uint32_t GameFieldFilter = 0xDD8B40;   // a word the diagnostic prints
inline constexpr uint32_t GameGeneralCleanupAt = 0x7F3620;  // where the relay sits, as the logs name it
// The class table the host gives a field description: not known, so no field is set up
// while it is 0.
inline constexpr uint32_t GameFieldDescVtbl = 0;

}  // namespace TarnMaps::ExtraStages
