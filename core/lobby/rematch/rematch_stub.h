// The x86-32 entry that stands at a host call the Rematch module may skip, as bytes.
#pragma once

#include <cstdint>
#include <vector>

// For the address `at` the entry stands at, reached by the host's call:
//   60              pushad
//   9C              pushfd
//   68 imm32        push identifiant        which call this is
//   E8 rel32        call sauter             cdecl; non-zero: skip the host routine
//   83 C4 04        add esp, 4
//   85 C0           test eax, eax
//   75 08           jnz skip
//   9D              popfd
//   61              popad                   the caller's registers and stack as they came
//   FF 25 abs32     jmp dword [cellule]     into the host routine, which returns to the caller
// skip:
//   9D              popfd
//   61              popad
//   C3              ret                     as if the routine had returned at once
// Empty when sauter is out of rel32 reach or cellule above 4 GiB.
std::vector<uint8_t> Rematch_OctetsSaut(uintptr_t at, uintptr_t sauter, uint32_t identifiant, uintptr_t cellule);
