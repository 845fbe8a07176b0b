// Guarded access to host memory: reads, writes and calls that survive a fault.
//
// mingw's gcc has no __try/__except, and the host is read thousands of times a frame,
// so the guard is one vectored exception handler installed once per module (first in
// the chain) and two kinds of small assembly routines, one copy per architecture:
// - copy routines (GuardedCopy, GuardedReadU32): a fault whose instruction pointer lies
//   inside one of them resumes at that routine's failure exit; the success path is the
//   plain copy, with no system call and no per-thread bookkeeping;
// - the call routine (GuardedInvoke): it records the callee-saved registers and the
//   stack pointer in a frame published in this module's thread-local slot; a fault on
//   that thread while the frame is innermost resumes at the routine's failure exit with
//   those registers, the stack pointer, the floating-point control words and (i686) the
//   structured-exception chain head of the moment of entry. The host frames in between
//   are abandoned without unwinding, as a caught fault in the host always was.
// Only processor faults are taken (access violation, guard page, in-page error,
// illegal or privileged instruction, integer and x87/SSE arithmetic faults, misaligned
// data, array bounds); software exceptions (C++ throws, RaiseException, breakpoints)
// go on to their usual handlers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

// Installs the handler; idempotent and thread-safe. Every guarded function below calls
// it on first use, so calling it explicitly is only needed to pay the cost early.
bool InstallFaultGuard();

// Copies n bytes from source to destination; false when any access faults. On a fault
// the destination is left partly written.
bool GuardedCopy(void* destination, const void* source, size_t n);

// Reads n bytes of host memory into our own buffer; on a fault the whole buffer is
// zero-filled and the result is false.
bool GuardedRead(void* destination, uintptr_t source, size_t n);

// Writes n bytes into host memory (no protection change); false on a fault.
bool GuardedWrite(uintptr_t destination, const void* source, size_t n);

namespace guard {
// Set once the handler is installed (at start-up, or by the first guarded call).
extern bool g_ready;
bool SlowReadU32(uintptr_t address, uint32_t* value);
}  // namespace guard

}  // namespace vesk

extern "C" bool vesk_guarded_read_u32(const void* source, uint32_t* value);

namespace vesk {

// One 4-byte read as a single move; false (and *value = 0) on a fault.
inline bool GuardedReadU32(uintptr_t address, uint32_t* value) {
  if (!guard::g_ready) return guard::SlowReadU32(address, value);
  return vesk_guarded_read_u32(reinterpret_cast<const void*>(address), value);
}

// 0 on a fault, which looks like a stored 0.
inline uint32_t GuardedLoadU32(uintptr_t address) {
  uint32_t value = 0;
  GuardedReadU32(address, &value);
  return value;
}

// Runs fn(context) on this thread; a processor fault anywhere inside, also deep in host
// code that fn calls, abandons the call and returns false. Nests.
using GuardedFunction = void (*)(void* context);
bool GuardedInvoke(GuardedFunction fn, void* context);

// Convenience over GuardedInvoke for a callable object.
template <typename F>
bool GuardedRun(F& body) {
  return GuardedInvoke([](void* context) { (*static_cast<F*>(context))(); }, &body);
}

}  // namespace vesk
