// The host places of the per-frame driver and its steps (the TITAN hits, wagon scene,
// figure and barrel reaction, the FIREWORKS steps): one definition each, as a host
// offset with its convention.
#pragma once

#include <cstdint>

#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages {

// ---- the driver, the hits and the wagon scene

inline constexpr uint32_t GameAllocSiteB = 0x59ED20;     // this-call (sync component): pump outgoing state
inline constexpr uint32_t GameNodeSoundStop = 0x63C990;  // cdecl (event, node, 0)
inline constexpr uint32_t GameScenePost = 0x3664E0;      // cdecl (scene, context, u8, u8) -> bool
inline constexpr uint32_t GameSceneContext = 0x9779E4;   // data handed to every scene post
inline constexpr uint32_t GameRadialImpulse = 0x433F0;   // cdecl (physics world, 0, pointer to RadialImpulse)
inline constexpr uint32_t GameCameraGet = 0x2C2820;      // cdecl () -> camera
inline constexpr uint32_t GameCameraShake = 0x2CF040;    // cdecl (camera, kind)
inline constexpr uint32_t GamePadRumble = 0x43BDF0;      // cdecl (side, pattern, 0, 0, 0)
inline constexpr uint32_t GameNodeEventKey = 0x445310;   // cdecl (node) -> u32
inline constexpr uint32_t GameNodeEvent = 0x13A8D0;      // this-call (event object; NodeEventRecord by value)
inline constexpr uint32_t GameNodeEventObject = 0xF90000;

// ---- the titan figure

inline constexpr uint32_t GamePlayerStateA = 0x2B3730;  // cdecl (side) -> bool
inline constexpr uint32_t GamePlayerStateB = 0x2B3870;  // cdecl (side) -> bool
inline constexpr uint32_t GameActorModel = 0x582670;    // cdecl (side) -> the fighter's actor
inline constexpr uint32_t GameModeWord = 0x1088644;     // u32; AND NOT 1 is 10 in training

// ---- the TITAN barrel reaction

inline constexpr uint32_t GameReactionTableWord = 0x9BA004;  // u32, 10
inline constexpr uint32_t kReactionTableWord = 10;
inline constexpr uint32_t GameReactionMotions = 0x9BA0C8;  // four u32 motion ids
inline constexpr uint32_t GameReactionKind = 0x342200;
inline constexpr uint32_t GameReactionKindCall = 0x342601;  // E8 to GameReactionKind
inline constexpr uint32_t GameReactionMotion = 0x33B9F0;
inline constexpr uint32_t GameReactionMotionCall = 0x33E554;  // E8 to GameReactionMotion
inline constexpr uint32_t GameReactionRecords = 0xFCF040;     // one record per player
inline constexpr uint32_t kReactionRecordBytes = 0x488;

// ---- the FIREWORKS steps

inline constexpr uint32_t GameBallTimeQuery = 0x63A610;  // cdecl (u32 player) -> f32
inline constexpr uint32_t GameCameraShakeAt = 0x2D1190;  // cdecl (camera, f32 x, y, z, w, u32, f32)
inline constexpr uint32_t GameFallCurve = 0x97D120;      // 71 f32 heights, one per fall frame
inline constexpr uint32_t kFallCurveLast = 70;

}  // namespace TarnMaps::ExtraStages
