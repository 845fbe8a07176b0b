// The AZUCHI2 torches: a torch a fighter touched falls over once the host is in the
// courtyard, its fading parts and its flame node following the fall's motion, and the
// torch-flame effects on the eight flame spots. Game thread only.
#pragma once

#include <cstdint>

#include "maps/extra_stages/azuchi2/host_places.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {

// One draw from GameRngB through GameRngCallA or GameRngCallB.
float Azuchi2Draw(uint32_t call);

// ---- torch flames

inline constexpr uint32_t kFlameSpots = 8;
inline constexpr uint32_t kFlameSpotNodes[kFlameSpots] = {326, 336, 346, 356, 366, 367, 368, 369};
inline constexpr uint32_t kAllFlameSpots = 0xFF;
inline constexpr uint32_t kFlameRetryFrames = 30;
inline constexpr uint32_t kTorchFlameBytes = 92;
inline constexpr int32_t kTorchFlameClassCode = -2;
inline constexpr uint32_t kTorchFlameFallen = 0x4C;  // u32: 1 for the flames of a fallen torch
inline constexpr uint32_t kTorchFlameMinElements = 4;
inline constexpr uint32_t kStandingFlameRounds = 2;  // also for a draw outside [0, 1)

EffectClassTable& TorchFlameClass();
const ActorKind& TorchFlameKind();

// The emitter rounds a standing flame is advanced by for a draw r.
uint32_t StandingFlameRounds(float r);

// The torch-flame actor on node (standing or fallen), linked, or null: AZUCHI2_Torches
// off, no model, the resource unresolved, a failed allocation, or nothing alive.
uintptr_t SpawnTorchFlames(uintptr_t host, uintptr_t node, bool fallen);
// Every few frames until each of the eight flame spots has its effect.
void TorchFlameRefresh(uintptr_t host);
// Unlinks and destroys the host's torch-flame actors.
void RemoveTorchFlames(uintptr_t host);

// ---- the fall

// The alpha of a part whose fade starts at frame start, frame f into the fall.
float TorchPartAlpha(float f, float start);

// The update's torch step (tagged host, AZUCHI2_Torches on, the courtyard, a torch
// record): the flame refresh, the falls of newly hit torches, and the falling ones.
void Azuchi2TorchStep(uintptr_t host);

}  // namespace TarnMaps::ExtraStages
