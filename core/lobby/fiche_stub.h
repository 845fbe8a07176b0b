// The thiscall entry of the member-card hook, as x86-32 bytes.
#pragma once

#include <cstdint>
#include <vector>

// For the address `at` the entry stands at:
//   51              push ecx              the card, as the one cdecl argument
//   E8 rel32        call envoi
//   59              pop ecx               the card again, and the stack as it came
//   FF 25 abs32     jmp dword [cellule]   into the host routine, which returns to its caller
// Empty when envoi is out of rel32 reach or cellule above 4 GiB.
std::vector<uint8_t> Fiche_EntreeEnvoi(uintptr_t at, uintptr_t envoi, uintptr_t cellule);
