// Host places several console-stage modules reach: one definition each, so modules that
// meet in one translation unit agree on them.
#pragma once

#include <cstdint>

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t GameCurrentScene = 0x332F60;   // cdecl () -> scene id
inline constexpr uint32_t GameNodeTransform = 0x444760;  // cdecl (out matrix, node)
inline constexpr uint32_t GameRayQuery = 0x63DD20;       // cdecl (solids, from xyzw, to xyzw, out hit, in/out normal, 0, u8)
inline constexpr uint32_t GameRayHitAny = 0x63D250;      // cdecl (solids, from xyzw, to xyzw, u32 mask, 0) -> int
inline constexpr uint32_t GameBodyQuery = 0x63A950;      // cdecl (bodies, u32, f32[4] by value, f32, f32) -> int
inline constexpr uint32_t GamePlayerBlocks = 0xFD0540;   // one block per fighter
inline constexpr uint32_t kPlayerBlockBytes = 0x6C8;
inline constexpr uint32_t GamePlayerBodies = 0xFCAEB0;   // one body record per fighter
inline constexpr uint32_t kPlayerBodiesStride = 0x300;
inline constexpr uint32_t GameViewMode = 0x10879B8;      // u32; 3 leaves the TITAN head alone

// Fields of a host node.
inline constexpr uint32_t kNodePhysics = 0x40;
inline constexpr uint32_t kNodePosition = 0x9C;  // x, y, z, w

}  // namespace TarnMaps::ExtraStages
