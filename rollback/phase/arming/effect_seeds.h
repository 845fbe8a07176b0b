// The host's effect random generators are re-seeded once per round when a phase is
// first armed, from the shared game random state and the frame, so that both players'
// effects draw the same numbers from then on whatever each machine drew before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rollback/net/desync/desync.h"
#include "rollback/photo/photo_sites.h"

namespace vesk::rollback {

// GameRng (kGameRng, beside the desync check's other host places), the state the
// seeds come from.
inline constexpr uint32_t kGameRngBytes = 2496;
// The host's seeding function (ecx = the generator, edx = 0, one stack argument that the
// callee removes) and the generators it seeds, in this order.
inline constexpr uint32_t kGameSeedGenerator = 0xFE010;
inline constexpr uint32_t kEffectGenerators[] = {kEffectGeneratorA, kEffectGeneratorB, kEffectGeneratorC, 0x206FE58,
                                                 0x206DE88};
inline constexpr size_t kEffectGeneratorCount = sizeof kEffectGenerators / sizeof kEffectGenerators[0];
// G1 (kGeneratorG1) is seeded only with GraineG1.
inline constexpr uint32_t kSeedG1Mask = 0x2386BE82;

struct EffectSeeds {
  uint32_t generators[kEffectGeneratorCount];
  uint32_t g1;
};

// s = FNV-1a 32 of the random state xor (frame x 0x9E3779B9); generator i gets
// (0x85EBCA6B - i x 0x7A143595) xor s, G1 gets s xor 0x2386BE82.
EffectSeeds SeedsFor(const uint8_t* rngState, size_t bytes, uint32_t frame);

// Reads GameRng and calls the host's seeding function for each generator (and G1 with
// GraineG1); a fault stops the remaining seeding.
void ReseedEffectGenerators(uint32_t frame);

}  // namespace vesk::rollback
