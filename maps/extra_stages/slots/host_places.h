// The host places of the stage-interface slot overrides (the common slots, TITAN,
// AZUCHI1, FIREWORKS, the floor-adjusted Dojo host and the start positions): one
// definition each, as a host offset with its convention.
#pragma once

#include <cstdint>

#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages {

// ---- the common slots

inline constexpr uint32_t GamePlaceFighter = 0x639ED0;
inline constexpr uint32_t GameZoneQuery = 0x313140;
inline constexpr uint32_t GameStageQueryE = 0x266390;
inline constexpr uint32_t GameCentreNative = 0x105800;  // slot 23 of a wall copy without the kind copy

// ---- AZUCHI1

inline constexpr uint32_t GameStageQueryD = 0x3653E0;  // cdecl () -> bool

// ---- FIREWORKS

inline constexpr uint32_t GameStunTest = 0x5997F0;      // this-call (stun record; player, a, b)
inline constexpr uint32_t GameNodeSoundFor = 0x63C720;  // cdecl (cue, node, player)
inline constexpr uint32_t GameGroundMaterial = 0x5A6210;  // cdecl (hit record + 16)
inline constexpr uint32_t kCoconutSetWord = 0xF8A928;   // non-zero: the second coconut set
inline constexpr uint32_t kRowFlameHitByte = 0xF8AD7C;  // bit 0: a hit on node 39 may start a wave
// The landed coconut's physics (this-call on the node, its body list or a body handle;
// GameNodeSetPosition and GameNodeSetLocal are the node runtime's).
inline constexpr uint32_t GameNodeRelative = 0x59B6A0;     // (node; f32[16]) -> value
inline constexpr uint32_t GameBodyListApply = 0x59EF10;    // (body list; value)
inline constexpr uint32_t GameBodyListActive = 0x59EE80;   // (body list; u32 on)
inline constexpr uint32_t GameBodyBusy = 0x81D7E0;         // (body) -> bool
inline constexpr uint32_t GameBodyHandle = 0x6EE50;        // (body or null; 16-byte handle)
inline constexpr uint32_t GameBodyPush = 0x81D870;         // (handle; f32[4])
inline constexpr uint32_t GameCoconutPush = 0x97A0C0;      // f32: the landed coconut's push

// ---- the start positions: the host offset of the pointer to the host's start-position
// data (20-byte records from +0x4C to +0x50, the stage id in byte +4 and the start id in
// the u16 at +6)

inline constexpr uint32_t GameStartPositions = 0xD05268;

}  // namespace TarnMaps::ExtraStages
