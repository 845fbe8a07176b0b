// The host's stage-name function as DNZ-Name leaves it: a 6-byte jump over its prologue
// to a stub that answers stage 43 with "THE DANGER ZONE" and otherwise runs the
// prologue and goes on behind it. The shape is fixed: the Crimson part recognises it
// and chains behind it, and the extra-stage part waits for its jump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TarnMaps::DangerZone {

// 55 8B EC 8B 45 08: push ebp; mov ebp, esp; mov eax, [ebp+8].
inline constexpr size_t kNameSiteLength = 6;
extern const uint8_t kNameSiteStock[kNameSiteLength];

inline constexpr size_t kNameStubSize = 24;

// At stubAt for the function at siteAt, answering with the text at textAt:
//   83 7C 24 04 2B   cmp dword [esp+4], 43
//   75 06            jne +6
//   B8 <textAt>      mov eax, textAt
//   C3               ret
//   55 8B EC 8B 45 08   the stock prologue
//   E9 rel32         jmp siteAt + 6
// Empty when the text's address or the jump back cannot be encoded.
std::vector<uint8_t> BuildNameStub(uintptr_t stubAt, uintptr_t siteAt, uintptr_t textAt);

// E9 rel32 to the stub, then 90, over the prologue; false when out of reach.
bool BuildNameSiteJump(uintptr_t siteAt, uintptr_t stubAt, uint8_t out[kNameSiteLength]);

}  // namespace TarnMaps::DangerZone
