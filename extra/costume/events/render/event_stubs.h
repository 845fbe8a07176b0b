// The x86-32 entry of the reset observer. The host's reset function is entered through
// a jump at its first byte, so the observer's entry must look like that function to its
// caller: it hands the plug-in the caller's return address (the call site) before the
// reset runs and again after it returned, and in between calls the reset through its
// trampoline with the caller's registers and stack arguments. The host build shows no
// calling convention for the reset: it is called as cdecl, and the caller's first
// kResetArgumentWords stack words are passed on, which covers any such call of up to
// that many arguments; what it returns in EAX and EDX is returned unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::extra::EventStubs {

inline constexpr size_t kResetArgumentWords = 4;
inline constexpr size_t kResetThunkSize = 55;
inline constexpr size_t kResetThunkBlockSize = 64;

// For the address `at`:
//   60              pushad                     the caller's registers
//   FF 74 24 20     push dword [esp+0x20]      its return address
//   E8 rel32        call before                (cdecl, one argument)
//   83 C4 04        add esp, 4
//   61              popad
//   FF 74 24 10     push dword [esp+0x10]      four times: the caller's stack words 4..1
//   E8 rel32        call trampoline            the host's reset
//   83 C4 10        add esp, 0x10
//   50 52           push eax; push edx         its result
//   FF 74 24 08     push dword [esp+8]         the return address again
//   E8 rel32        call after                 (cdecl, one argument)
//   83 C4 04        add esp, 4
//   5A 58 C3        pop edx; pop eax; ret
// Empty when a target is out of rel32 reach.
std::vector<uint8_t> ResetObserverThunk(uintptr_t at, uintptr_t before, uintptr_t trampoline, uintptr_t after);

}  // namespace vesk::extra::EventStubs
