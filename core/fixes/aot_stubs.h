// The x86-32 entries of the power-blow fix, as bytes for the address `at` they stand
// at. Each saves every general register and the flags around the call of its body
// (cdecl) and leaves the host's stack as it found it; each is empty when a call or an
// address is out of reach.
#pragma once

#include <cstdint>
#include <vector>

// Bytes GameSceneSkip removes from the stack when it returns. Taken as cdecl (a plain
// ret); to be checked in the game.
inline constexpr uint16_t kOctetsRetourSceneSkip = 0;

// In front of GameSceneSkip, entered by the jump at its start:
//   9C  60            pushfd; pushad
//   FF 74 24 24       push dword [esp+36]    the caller's return address
//   E8 rel32          call corps             1: refuse the skip
//   83 C4 04          add esp, 4
//   85 C0             test eax, eax
//   75 08             jnz refus
//   61  9D            popad; popfd
//   FF 25 abs32       jmp [cellule]          GameSceneSkip runs as it was called
// refus:
//   61  9D            popad; popfd
//   B8 00000000       mov eax, 0             the skip answers 0 at once
//   C3 (C2 imm16)     ret (kOctetsRetourSceneSkip)
std::vector<uint8_t> AoTFix_Saut(uintptr_t at, uintptr_t corps, uintptr_t cellule);

// In front of GameCinematicUpdate:
//   9C  60            pushfd; pushad
//   E8 rel32          call corps
//   61  9D            popad; popfd
//   FF 25 abs32       jmp [cellule]
std::vector<uint8_t> AoTFix_Arret(uintptr_t at, uintptr_t corps, uintptr_t cellule);

// In front of GameStageStep, whose first stack argument (a float) goes to the body:
//   9C  60            pushfd; pushad
//   FF 74 24 28       push dword [esp+40]
//   E8 rel32          call corps
//   83 C4 04          add esp, 4
//   61  9D            popad; popfd
//   FF 25 abs32       jmp [cellule]
std::vector<uint8_t> AoTFix_Mur(uintptr_t at, uintptr_t corps, uintptr_t cellule);

// The target of the host's damage-path call: the body, then the kept call target, as
// AoTFix_Arret.
std::vector<uint8_t> AoTFix_Plafond(uintptr_t at, uintptr_t corps, uintptr_t cellule);
