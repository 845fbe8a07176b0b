// The host's stage availability function as DNZ-Complete leaves it: a 7-byte jump over
// its prologue to a stub that accepts stage 43 and otherwise runs the prologue and goes
// on behind it. The shape is fixed: the Crimson part recognises it and chains behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TarnMaps::DangerZone {

// 55 8B EC 56 8B 75 08: push ebp; mov ebp, esp; push esi; mov esi, [ebp+8].
inline constexpr size_t kMenuSiteLength = 7;
extern const uint8_t kMenuSiteStock[kMenuSiteLength];

inline constexpr size_t kAvailabilityStubSize = 22;

// At stubAt for the function at siteAt:
//   83 7C 24 04 2B   cmp dword [esp+4], 43
//   75 03            jne +3
//   B0 01            mov al, 1
//   C3               ret
//   55 8B EC 56 8B 75 08   the stock prologue
//   E9 rel32         jmp siteAt + 7
// Empty when the jump back cannot be encoded.
std::vector<uint8_t> BuildAvailabilityStub(uintptr_t stubAt, uintptr_t siteAt);

// E9 rel32 to the stub, then 90 90, over the prologue; false when out of reach.
bool BuildMenuSiteJump(uintptr_t siteAt, uintptr_t stubAt, uint8_t out[kMenuSiteLength]);

}  // namespace TarnMaps::DangerZone
