// The Crimson part's three stubs, each in its page and each reached by a jump over a
// host site: the name stub and the availability stub answer stage 44 and otherwise go
// on to the Danger Zone stubs they chain behind; the stage-load stub hands every load
// request to the pool hook with the host's registers and flags kept, then runs the
// stock prologue it replaced and goes on behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TarnMaps::Crimson {

inline constexpr size_t kCrimsonNameStubSize = 18;
inline constexpr size_t kCrimsonAvailabilityStubSize = 15;
inline constexpr size_t kStageLoadStubSize = 26;

// At stubAt, answering with the text at textAt:
//   83 7C 24 04 2C   cmp dword [esp+4], 44
//   75 06            jne +6
//   B8 <textAt>      mov eax, textAt
//   C3               ret
//   E9 rel32         jmp nameTarget (the Danger Zone name stub)
// Empty when an address cannot be encoded.
std::vector<uint8_t> BuildCrimsonNameStub(uintptr_t stubAt, uintptr_t nameTarget, uintptr_t textAt);

// At stubAt:
//   83 7C 24 04 2C   cmp dword [esp+4], 44
//   75 03            jne +3
//   B0 01            mov al, 1
//   C3               ret
//   E9 rel32         jmp availabilityTarget (the Danger Zone availability stub)
std::vector<uint8_t> BuildCrimsonAvailabilityStub(uintptr_t stubAt, uintptr_t availabilityTarget);

// At stubAt, for the stage-load function at siteAt:
//   9C 60            pushfd; pushad
//   51               push ecx            (the load request)
//   B8 <hook>        mov eax, hook
//   FF D0            call eax            (cdecl)
//   83 C4 04         add esp, 4
//   61 9D            popad; popfd
//   55 8B EC 83 EC 18   the stock prologue
//   E9 rel32         jmp siteAt + 6
std::vector<uint8_t> BuildStageLoadStub(uintptr_t stubAt, uintptr_t hook, uintptr_t siteAt);

}  // namespace TarnMaps::Crimson
