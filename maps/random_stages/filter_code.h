// The code of the Random part's page: the trampolines back into the hooked host
// functions, the argument thunks that hand a host call to a plain hook, the picker stub
// and the stub inside the host's filter-list builder. Each builder only makes bytes for
// the address they will run at; the part lays them into its page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace TarnMaps::RandomStages {

inline constexpr size_t kMaxThunkArguments = 3;

// At trampolineAt, for the host function at siteAt whose first bytes are stock:
//   <stock bytes>   the instructions the site's jump replaces
//   E9 rel32        jmp siteAt + stock.size()
// When the site already starts with another plug-in's E9 (stock is that jump), the
// trampoline is a single E9 to that jump's target, so the other hook still runs after
// ours. Empty when an address cannot be encoded.
std::vector<uint8_t> BuildTrampolineCode(uintptr_t trampolineAt, uintptr_t siteAt, std::span<const uint8_t> stock);

// At thunkAt, for a cdecl hook of 0..3 stack arguments, entered as the host function
// it stands for (return address at [esp], the caller's arguments above it):
//   51 52                  push ecx; push edx
//   FF 74 24 <8+4n> (xn)   push a copy of each argument, last first
//   B8 <hook> FF D0        mov eax, hook; call eax
//   83 C4 <4n>             add esp, 4n
//   5A 59 C3               pop edx; pop ecx; ret
// Empty for more than three arguments.
std::vector<uint8_t> BuildHookThunkCode(uintptr_t thunkAt, uintptr_t hook, size_t arguments);

// At stubAt: 51 52, B8 <hook>, FF D0, 83 C4 00, 5A 59, C3.
std::vector<uint8_t> BuildPickerStub(uintptr_t stubAt, uintptr_t hook);

// At stubAt, inside the filter-list builder (ESI the filter object, the local count at
// EBP-0x14):
//   9C 60 56 B8 <hook> FF D0 83 C4 04   pushfd; pushad; push esi; call hook; add esp, 4
//   01 45 EC                            add [ebp-0x14], eax
//   61 9D                               popad; popfd
//   83 7D EC 00                         cmp dword [ebp-0x14], 0   (the host's own test)
//   0F 85 rel32                         jne taken
//   E9 rel32                            jmp fallThrough
std::vector<uint8_t> BuildFilterListStub(uintptr_t stubAt, uintptr_t hook, uintptr_t taken, uintptr_t fallThrough);

}  // namespace TarnMaps::RandomStages
