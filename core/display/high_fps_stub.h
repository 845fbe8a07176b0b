// The x86-32 entries in front of HighFps' host replacements, as bytes.
#pragma once

#include <cstdint>
#include <vector>

// An entry that forwards the caller's arguments (stack and registers as they came) into
// the host function held in `cellule`, unless `avant` answers for it. `avant` is a cdecl
// function without arguments; a non-zero result returns 0 to the caller at once:
//   51              push ecx
//   52              push edx
//   E8 rel32        call avant
//   5A              pop edx
//   59              pop ecx
//   85 C0           test eax, eax
//   74 03           jz suite
//   31 C0           xor eax, eax
//   C3              ret
//   FF 25 abs32     suite: jmp dword [cellule]
// Empty when `avant` is out of rel32 reach or `cellule` above 4 GiB.
std::vector<uint8_t> HighFps_EntreeTransmise(uintptr_t at, uintptr_t avant, uintptr_t cellule);

// An entry for a host call whose caller keeps a value in EDX across it, as the host's
// step count leaves EDX alone:
//   52              push edx
//   E8 rel32        call fonction
//   5A              pop edx
//   C3              ret
std::vector<uint8_t> HighFps_EntreeEdxGarde(uintptr_t at, uintptr_t fonction);
