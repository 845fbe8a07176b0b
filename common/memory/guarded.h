// Guarded access to host memory: reads, writes and calls that survive a fault.
//
// mingw's gcc has no __try/__except, so the guards are built from two mechanisms:
// - guarded reads and writes (GuardedReadU32, GuardedStoreU32, GuardedCopy and what
//   rests on them) put a guard mark right in front of the one instruction that may
//   fault: an 8-byte no-operation whose displacement holds the distance to the
//   instruction's failure exit. One vectored handler per module, installed while the
//   module starts, resumes a fault at a marked instruction at its failure exit. The
//   mark carries everything the handler needs, so the handler of any plug-in of the
//   suite resumes the reads of every other, whichever of them sees the fault first.
//   The success path is the plain instruction: no call, no system call, no flag;
// - the guarded call (GuardedInvoke) is a frame-based handler, as the host's own code
//   uses: on i686 a registration in the thread's handler chain (fs:[0]) around the
//   call, in the 64-bit tests a routine whose unwind data names the handler. The
//   handlers of the host code called inside run first; whatever none of them handles,
//   of any kind (processor faults, C++ throws, RaiseException), ends the call with
//   failure. On i686 the host frames in between are unwound first (their termination
//   handlers and destructors run), as an __except of the host would do it;
// - the restoring call (InvokeRestoring) is a frame-based handler of the same kind that
//   puts a value back for every exception passing through and then lets it go on.
#pragma once

#include <cstddef>
#include <cstdint>

// The guard mark in front of the instruction that may fault: 0F 1F 84 6B disp32, that
// is nop dword [ebx+ebp*2+disp32], whose displacement is the distance from itself to
// the failure exit. Compilers pad with zero displacements only, so the mark is never
// taken for padding.
#define VESK_GUARD_MARK(failure) ".byte 0x0f, 0x1f, 0x84, 0x6b\n\t.long " failure " - .\n\t"

// Every module that includes this header links the handler's object, which installs
// the handler while the module starts.
extern "C" const char vesk_fault_guard_anchor;
namespace vesk::guard_detail {
[[gnu::used]] static const char* const kAnchor = &vesk_fault_guard_anchor;
}  // namespace vesk::guard_detail

namespace vesk {

// Installs this module's vectored handler; idempotent and thread-safe. Done while the
// module starts, before any other initialisation of it runs.
bool InstallFaultGuard();

// Copies n bytes from source to destination; false when any access faults. On a fault
// the destination is left partly written.
bool GuardedCopy(void* destination, const void* source, size_t n);

// GuardedCopy in 16-byte vector moves, for a destination written whole and not read
// again soon (a ring slot), where the string move of GuardedCopy runs below a plain copy
// on some processors. The areas must not overlap; on a fault the pieces before the one
// that met it are written.
bool GuardedCopyVector(void* destination, const void* source, size_t n);

// Reads n bytes of host memory into our own buffer; on a fault the whole buffer is
// zero-filled and the result is false.
bool GuardedRead(void* destination, uintptr_t source, size_t n);

// Writes n bytes into host memory (no protection change); false on a fault.
bool GuardedWrite(uintptr_t destination, const void* source, size_t n);

// One 4-byte read as a single move, emitted at the call site; false (and *value = 0)
// on a fault.
__attribute__((always_inline)) inline bool GuardedReadU32(uintptr_t address, uint32_t* value) {
  uint32_t loaded;
  asm volatile goto(VESK_GUARD_MARK("%l[fault]") "movl (%1), %0" : "=r"(loaded) : "r"(address) : : fault);
  *value = loaded;
  return true;
fault:
  // gcc 12 may drop a copy it owes on the edge from an asm goto into a join; this keeps
  // the failure exit a block of its own, reached from the asm alone.
  asm volatile("");
  *value = 0;
  return false;
}

// 0 on a fault, which looks like a stored 0.
__attribute__((always_inline)) inline uint32_t GuardedLoadU32(uintptr_t address) {
  uint32_t value;
  GuardedReadU32(address, &value);
  return value;
}

// One 4-byte store as a single move: another thread sees the old or the new value,
// never a mix, while the 4 bytes lie within one cache line. False on a fault.
__attribute__((always_inline)) inline bool GuardedStoreU32(uintptr_t address, uint32_t value) {
  asm volatile goto(VESK_GUARD_MARK("%l[fault]") "movl %1, (%0)" : : "r"(address), "r"(value) : "memory" : fault);
  return true;
fault:
  asm volatile("");
  return false;
}

// One locked compare-exchange of the 8 bytes at address (any alignment): they take
// desired only while they hold expected; *exchanged tells which. False on a fault.
__attribute__((always_inline)) inline bool GuardedCompareExchangeU64(uintptr_t address, uint64_t expected,
                                                                     uint64_t desired, bool* exchanged) {
  uint64_t found = expected;
#if defined(__x86_64__)
  asm volatile goto(VESK_GUARD_MARK("%l[fault]") "lock cmpxchgq %2, (%1)"
                    : "+a"(found)
                    : "r"(address), "r"(desired)
                    : "memory", "cc"
                    : fault);
#else
  asm volatile goto(VESK_GUARD_MARK("%l[fault]") "lock cmpxchg8b (%1)"
                    : "+A"(found)
                    : "r"(address), "b"(static_cast<uint32_t>(desired)), "c"(static_cast<uint32_t>(desired >> 32))
                    : "memory", "cc"
                    : fault);
#endif
  *exchanged = found == expected;
  return true;
fault:
  asm volatile("");
  *exchanged = false;
  return false;
}

// The failure exit a guard mark names, when the 8 bytes in front of the faulting
// instruction at ip are a mark; 0 otherwise.
uintptr_t GuardMarkExit(const uint8_t (&before)[8], uintptr_t ip);

// Runs fn(context) on this thread; any exception that the code fn calls leaves
// unhandled abandons the call and returns false. Nests, also across plug-ins.
using GuardedFunction = void (*)(void* context);
bool GuardedInvoke(GuardedFunction fn, void* context);

// Runs fn(context) on this thread, then restore(context), which also runs when an
// exception leaves the call: a frame-based handler around it runs restore for every
// exception that reaches it (while the handlers are searched, and again while the
// frames are unwound) and lets the search go on to the caller's handlers. It handles
// no exception itself, so what the caller would have seen without it, it still sees.
// Both functions must be given.
void InvokeRestoring(GuardedFunction fn, GuardedFunction restore, void* context);

// Convenience over GuardedInvoke for a callable object.
template <typename F>
bool GuardedRun(F& body) {
  return GuardedInvoke([](void* context) { (*static_cast<F*>(context))(); }, &body);
}

}  // namespace vesk
