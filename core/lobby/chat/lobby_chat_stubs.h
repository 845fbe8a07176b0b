// The x86-32 entries the LobbyChat module puts into two of the host's class-table
// slots, as bytes built for the address each stands at.
#pragma once

#include <cstdint>
#include <vector>

// Room for one entry.
inline constexpr size_t kTailleEntreeChat = 32;

// For the address `at`, entered as the host enters its routine: notes the call and
// goes on into the routine with every register, the flags and the stack as they came.
//   60              pushad
//   9C              pushfd
//   FC              cld                     as cdecl expects
//   51              push ecx                only with passerEcx: the object, one argument
//   E8 rel32        call note               cdecl
//   83 C4 04        add esp, 4              only with passerEcx
//   9D              popfd
//   61              popad
//   FF 25 abs32     jmp dword [cellule]     into the host routine, which returns to its caller
// Empty when note is out of rel32 reach or cellule above 4 GiB.
std::vector<uint8_t> LobbyChat_OctetsEntree(uintptr_t at, uintptr_t note, uintptr_t cellule, bool passerEcx);
