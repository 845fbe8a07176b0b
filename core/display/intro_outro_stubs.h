// The x86-32 entries of the IntroOutroSkip module, as bytes built for the address each
// stands at. Each saves every general register and the flags around its cdecl body
// and leaves the host's stack as it found it; each is empty when the body is out of
// rel32 reach or the cell above 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Room for one entry.
inline constexpr size_t kTailleEntreeIntroOutro = 32;

// The stock start of GameNextStep: push ebp; mov ebp, esp; sub esp, 12.
inline constexpr uint8_t kDebutEtapeSuivante[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C};

// The block at `at` that replays that start and jumps on to `retour`, GameNextStep + 6.
std::vector<uint8_t> IntroOutroSkip_Suite(uintptr_t at, uintptr_t retour);

// In place of the host's call at GameIntroCall: the body, then on into the host routine
// (its address in `cellule`) with the registers, the flags and the stack as they came.
std::vector<uint8_t> IntroOutroSkip_Intro(uintptr_t at, uintptr_t corps, uintptr_t cellule);

// In the win-pose slot: the body with the pose object (ECX), then the kept routine.
std::vector<uint8_t> IntroOutroSkip_Pose(uintptr_t at, uintptr_t corps, uintptr_t cellule);

// In either KO slot: the body, then that slot's kept routine.
std::vector<uint8_t> IntroOutroSkip_KoA(uintptr_t at, uintptr_t corps, uintptr_t cellule);
std::vector<uint8_t> IntroOutroSkip_KoB(uintptr_t at, uintptr_t corps, uintptr_t cellule);

// Behind the jump over the start of GameNextStep (object in ECX, the caller's return
// address on top of the stack):
//   60              pushad
//   9C              pushfd
//   FC              cld                     as cdecl expects
//   FF 74 24 24     push dword [esp+36]     the caller's return address
//   51              push ecx                the object
//   E8 rel32        call note               cdecl; 1: swallow the call
//   83 C4 08        add esp, 8
//   85 C0           test eax, eax
//   75 08           jnz avale
//   9D              popfd
//   61              popad
//   FF 25 abs32     jmp dword [cellule]     the replayed start, then on into the host
// avale:
//   9D              popfd
//   61              popad
//   B0 01           mov al, 1               as if the step had answered 1
//   C3              ret                     the caller's arguments left in place
std::vector<uint8_t> IntroOutroSkip_Etape(uintptr_t at, uintptr_t note, uintptr_t cellule);
