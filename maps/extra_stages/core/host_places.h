// Host places several console-stage modules reach, and those of the console stages'
// core: one definition each, as a host offset with its convention, so modules that meet
// in one translation unit agree on them. Each area keeps its own in one header of its
// own; the ones other parts of Tarn-Maps reach too are maps/frame/host_tables.h's.
#pragma once

#include <cstdint>

#include "maps/frame/host_tables.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t GameCurrentScene = 0x332F60;   // cdecl () -> scene id
inline constexpr uint32_t GameRayQuery = 0x63DD20;       // cdecl (solids, from xyzw, to xyzw, out hit, in/out normal, 0, u8)
inline constexpr uint32_t GameRayHitAny = 0x63D250;      // cdecl (solids, from xyzw, to xyzw, u32 mask, 0) -> int
inline constexpr uint32_t GameBodyQuery = 0x63A950;      // cdecl (bodies, u32, f32[4] by value, f32, f32) -> int
inline constexpr uint32_t GameStageQueryC = 0x365290;    // cdecl (i32) -> bool
inline constexpr uint32_t GamePlayerBlocks = 0xFD0540;   // one block per fighter
inline constexpr uint32_t kPlayerBlockBytes = 0x6C8;
inline constexpr uint32_t GamePlayerBodies = 0xFCAEB0;   // one body record per fighter
inline constexpr uint32_t kPlayerBodiesStride = 0x300;
inline constexpr uint32_t GameViewMode = 0x10879B8;      // u32; 3 leaves the TITAN head alone

// Fields of a host node.
inline constexpr uint32_t kNodePhysics = 0x40;
inline constexpr uint32_t kNodeFlags = 0x68;     // its flags word, just before its matrix
inline constexpr uint32_t kNodePosition = 0x9C;  // x, y, z, w
// Where a node keeps its dirty byte is not recorded (no description of the host gives
// it): while 0 it reads as 0.
inline constexpr uint32_t kNodeDirtyByte = 0;

// ---- the host's random generators (MT19937 objects: 624 state words, the next-word
// pointer, the count of words left)

inline constexpr uint32_t GameRng = 0x1087AB0;        // the host's generator, read only
inline constexpr uint32_t GameRngB = 0x20906E0;       // the host's second generator
inline constexpr uint32_t kHostRngNext = 0x20910A0;   // GameRngB's next-word pointer
inline constexpr uint32_t kHostRngLeft = 0x20910A4;   // GameRngB's remaining count
inline constexpr uint32_t GameRngRefill = 0x1D8B0;    // this-call (generator): refills, resets next and count
inline constexpr uint32_t GameRngCallA = 0x1F090;     // this-call (generator) -> f32 in [0, 1)
inline constexpr uint32_t GameRngCallB = 0x21080;     // this-call (generator) -> f32

// ---- the effect system and its banks (the ones the Crimson effects share are
// maps/frame/host_tables.h's)

inline constexpr uint32_t GameEffectEmitter = 0x7BDA60;    // this-call (304-byte work area; definition)
// The module constructor whose call sees the spawn position's fourth float as 1.0.
inline constexpr uint32_t kPositionOneConstructor = 0x19D080;

}  // namespace TarnMaps::ExtraStages
