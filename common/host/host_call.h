// Calls into host functions by their 32-bit host address.
//
// The host's calling conventions exist only on i686; in the 64-bit test build the same
// call sites reach test functions with the native convention, which takes the same
// arguments in the same order. Arguments are uintptr_t: 32 bits in the game, and in the
// tests wide enough for a record on our own stack.
#pragma once

#include <cstdint>

#if defined(__i386__)
#define VESK_CDECL __attribute__((cdecl))
#define VESK_FASTCALL __attribute__((fastcall))
#define VESK_THISCALL __attribute__((thiscall))
#define VESK_STDCALL __attribute__((stdcall))
#else
#define VESK_CDECL
#define VESK_FASTCALL
#define VESK_THISCALL
#define VESK_STDCALL
#endif

namespace vesk {

using HostCdecl1 = void(VESK_CDECL*)(uintptr_t);
using HostCdecl2 = void(VESK_CDECL*)(uintptr_t, uintptr_t);
// First argument in ECX, second in EDX.
using HostFastcall2 = void(VESK_FASTCALL*)(uintptr_t, uintptr_t);

template <typename Fn>
inline Fn HostFunction(uintptr_t address) {
  return reinterpret_cast<Fn>(address);
}

}  // namespace vesk
