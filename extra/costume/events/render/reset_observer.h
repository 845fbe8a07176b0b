// The host's actor reset, observed: a round or training reset runs it from one of a few
// call sites, and which site it was tells whether broken costumes come back intact. The
// observer only classifies the return address and counts completed resets in atomic
// words; the renderer hook applies the reset at its next draw.
#pragma once

#include <cstdint>

namespace vesk::extra {

// Call sites as return addresses at the host's preferred base.
inline constexpr uint32_t kFullResetSiteA = 0x68B8E5;
inline constexpr uint32_t kFullResetSiteB = 0x8088F0;
inline constexpr uint32_t kKeepResetSiteA = 0x809BEF;
inline constexpr uint32_t kKeepResetSiteB = 0x80BB8E;

enum class ResetSite : uint8_t { kFull, kKeepBroken, kUnknown };

ResetSite ClassifyResetSite(uint32_t preferredAddress);

// Before the host's reset runs: the site classified (returnAddress as the thread saw it).
void ResetObserverBefore(uint32_t returnAddress);
// After it returned: the counter moves on.
void ResetObserverAfter(uint32_t returnAddress);

// Completed host resets so far.
uint32_t CostumeResetCount();

// What the renderer takes from the observer: the full-reset flag and the unknown site
// (each taken, that is exchanged with 0), and the count of the last known-site reset.
bool TakeFullReset();
void PutBackFullReset();
uint32_t TakeUnknownResetSite();
uint32_t KnownSiteResetCount();
bool TakeKnownSiteResetCount(uint32_t expected);

#ifdef VESK_TEST_SEAMS
void ForgetResetsForTests();
#endif

}  // namespace vesk::extra
