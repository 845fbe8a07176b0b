// The x86-32 code of the replay menu's hooks, as bytes built for the address they will
// stand at. Each builder returns nothing when an address is out of reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The update stub, in the host's replay-menu update slot; the host calls it with its menu
// record in ECX and no stack argument:
//   9C              pushfd
//   60              pushad
//   51              push ecx
//   E8 rel32        call avant                 avant(record), cdecl
//   83 C4 04        add esp, 4
//   61              popad
//   9D              popfd
//   51              push ecx
//   FF 15 abs32     call dword [cellule]       the host's update, ECX still the record
//   59              pop ecx                    the pushed word: the record again
//   60              pushad
//   51              push ecx
//   E8 rel32        call apres                 apres(record)
//   83 C4 04        add esp, 4
//   61              popad                      the host's result in EAX survives
//   C3              ret
std::vector<uint8_t> ReplayMenu_OctetsMiseAJour(uintptr_t at, uintptr_t avant, uintptr_t cellule, uintptr_t apres);

// The watch stub, in the host's replay-watch slot (object in ECX): avant(object) with the
// flags and every register kept, then on into the host's step with the stack and the
// registers as they came:
//   9C 60 51        pushfd; pushad; push ecx
//   E8 rel32        call avant
//   83 C4 04        add esp, 4
//   61 9D           popad; popfd
//   FF 25 abs32     jmp dword [cellule]
std::vector<uint8_t> ReplayMenu_OctetsVision(uintptr_t at, uintptr_t avant, uintptr_t cellule);

// The text stub, entered by the jump at the host's text lookup, a cdecl (a, text id, c):
//   51              push ecx
//   52              push edx
//   FF 74 24 14     push dword [esp+0x14]      c
//   FF 74 24 14     push dword [esp+0x14]      text id
//   FF 74 24 14     push dword [esp+0x14]      a
//   E8 rel32        call fonction              fonction(a, text id, c), cdecl
//   83 C4 0C        add esp, 12
//   5A              pop edx
//   59              pop ecx
//   C3              ret                        the caller removes its arguments
std::vector<uint8_t> ReplayMenu_OctetsTexte(uintptr_t at, uintptr_t fonction);

// The sound filter (`ReplayMenu_FiltreSon`), entered by the jump at the host's sound entry
// with the host's stack untouched. These 38 bytes are what VeskExtra recognises; M is the
// mute word, T the cell of the trampoline:
//   83 3D M 00                  cmp dword [M], 0
//   74 14                       je passe
//   81 7C 24 04 01 00 01 00     cmp dword [esp+4], 0x10001
//   74 10                       je muet
//   81 7C 24 04 1D 00 01 00     cmp dword [esp+4], 0x1001D
//   74 06                       je muet
//   FF 25 T                     passe: jmp dword [T]
//   31 C0                       muet: xor eax, eax
//   C3                          ret
inline constexpr size_t kFiltreSonOctets = 38;
std::vector<uint8_t> ReplayMenu_OctetsFiltreSon(uintptr_t at, uintptr_t muet, uintptr_t cellule);

// A trampoline: the n displaced bytes of a function's start, then E9 rel32 to suite.
std::vector<uint8_t> ReplayMenu_OctetsTrampoline(uintptr_t at, const uint8_t* deplaces, size_t n, uintptr_t suite);
