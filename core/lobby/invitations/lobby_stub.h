// The x86-32 entry stub in front of a hooked host routine, as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The routine's first bytes that the site's jump replaces, repeated by the stub.
inline constexpr size_t kOctetsEntree = 6;

// Where the handler finds what the host passed, from the pointer it receives: pushad's
// eight registers, then the routine's return address and its first stack argument.
inline constexpr size_t kRegistresRetour = 32;
inline constexpr size_t kRegistresPremierArgument = 36;

// For the address `at` the stub stands at:
//   60              pushad
//   9C              pushfd
//   8D 44 24 04     lea eax, [esp+4]    the saved registers
//   50              push eax            the handler's one cdecl argument
//   E8 rel32        call gestionnaire
//   83 C4 04        add esp, 4
//   9D              popfd
//   61              popad               registers and flags as the host left them,
//   six bytes       the routine's stock bytes, with a first argument the handler may have rewritten
//   E9 rel32        jmp retour          the routine's seventh byte
// Empty when a target is out of rel32 reach.
std::vector<uint8_t> Lobby_StubEntree(uintptr_t at, uintptr_t gestionnaire, std::span<const uint8_t, kOctetsEntree> stock,
                                      uintptr_t retour);
