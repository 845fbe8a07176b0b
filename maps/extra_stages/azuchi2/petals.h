// AZUCHI2 cherry-blossom petals: bursts from the two blossom trees and six fixed spots
// on the courtyard, each a blossom effect actor of the host. Game thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "maps/extra_stages/azuchi2/host_places.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kBlossomBytes = 56;
inline constexpr int32_t kBlossomClassCode = -1;
inline constexpr uint32_t kBlossomEmitters[2] = {0x18, 0x20};
inline constexpr uint32_t kBlossomOwner = 0x28;
inline constexpr DWORD kPetalPeriodMin = 200;
inline constexpr uint32_t kPetalSpotsMax = 6;
inline constexpr float kPetalSpots[kPetalSpotsMax][2] = {{-8, 4}, {0, 4}, {8, 4}, {-8, 13}, {0, 13}, {8, 13}};

// The actor, or 0 when the key does not resolve or the allocation fails.
uintptr_t BlossomBurst(uint32_t model, uintptr_t node, const float (&position)[4], const float (&matrix)[16],
                       uintptr_t host);
// A contact's burst on a bound blossom-tree node (AZUCHI2_Blossoms on, the node with a
// model): at the node's position and matrix. The actor, or 0.
uintptr_t BlossomContactBurst(uintptr_t host, uintptr_t node);
// One frame's ambient petals of the host (AZUCHI2_AmbientPetals on).
void SpawnPetals(uintptr_t host);
// The host's live petal actors; 0 while the blossom class does not exist.
uint32_t LivePetals(uintptr_t host);
// Destroys the host's blossom actors and forgets it as the last petal host.
void DestroyBlossoms(uintptr_t host);

#ifdef VESK_TEST_SEAMS
// The clock in milliseconds (null: GetTickCount); also forgets the last burst.
void SetPetalClockForTest(DWORD (*clock)());
#endif

}  // namespace TarnMaps::ExtraStages
