// The x86-32 entries of the footer's two hooks. Each runs the host's own code first,
// exactly as the host called it, then hands the same arguments to a plain cdecl function
// of the plug-in, and returns the host's EAX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::extra::Footer {

inline constexpr size_t kUpdateEntrySize = 22;
inline constexpr size_t kTextEntrySize = 35;
inline constexpr size_t kEntryBlockSize = 64;

// The costume screen's slot-33 function (this-call, no stack arguments), at `at`:
//   51              push ecx                 the object
//   E8 rel32        call host                ECX unchanged
//   50              push eax                 its result
//   FF 74 24 04     push dword [esp+4]       the object
//   E8 rel32        call after               (cdecl, one argument)
//   83 C4 04        add esp, 4
//   58 59 C3        pop eax; pop ecx; ret
// Empty when a target is out of rel32 reach.
std::vector<uint8_t> BuildFooterUpdateEntry(uintptr_t at, uintptr_t host, uintptr_t after);

// The host's text routine (cdecl, two arguments), at `at`:
//   FF 74 24 08     push dword [esp+8]       twice: the second, then the first argument
//   E8 rel32        call trampoline          the host's routine
//   83 C4 08        add esp, 8
//   50              push eax                 its result
//   FF 74 24 0C     push dword [esp+0xC]     twice: the arguments again
//   E8 rel32        call after               (cdecl, two arguments)
//   83 C4 08        add esp, 8
//   58 C3           pop eax; ret             the caller removes its arguments
std::vector<uint8_t> BuildFooterTextEntry(uintptr_t at, uintptr_t trampoline, uintptr_t after);

}  // namespace vesk::extra::Footer
