// The record that the guarded-call routine fills on entry and the fault handler uses
// to resume at its failure exit (internal to guarded.cpp and the assembly routines;
// the field offsets are those the assembly uses).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::guard {

#if defined(__x86_64__)
struct alignas(16) GuardFrame {
  uint64_t rbx, rbp, rdi, rsi, r12, r13, r14, r15;  // +0
  uint64_t rsp;                                     // +64: stack pointer for the failure exit
  uint32_t mxcsr;                                   // +72
  uint16_t fpuControl;                              // +76
  uint16_t pad;
  uint8_t xmm[10][16];                              // +80: xmm6..xmm15
  GuardFrame* previous;                             // +240
  uintptr_t cookie;                                 // +248
};
static_assert(offsetof(GuardFrame, rsp) == 64 && offsetof(GuardFrame, mxcsr) == 72 &&
              offsetof(GuardFrame, fpuControl) == 76 && offsetof(GuardFrame, xmm) == 80 &&
              offsetof(GuardFrame, previous) == 240);
#elif defined(__i386__)
struct GuardFrame {
  uint32_t ebx, esi, edi, ebp;  // +0
  uint32_t esp;                 // +16: stack pointer for the failure exit
  uint32_t exceptionList;       // +20: fs:[0] on entry
  uint32_t mxcsr;               // +24
  uint16_t fpuControl;          // +28
  uint16_t pad;
  GuardFrame* previous;         // +32
  uintptr_t cookie;             // +36
};
static_assert(offsetof(GuardFrame, esp) == 16 && offsetof(GuardFrame, exceptionList) == 20 &&
              offsetof(GuardFrame, mxcsr) == 24 && offsetof(GuardFrame, fpuControl) == 28 &&
              offsetof(GuardFrame, previous) == 32);
#endif

}  // namespace vesk::guard

extern "C" {
// Assembly routines (guard_asm_*.cpp).
bool vesk_guarded_copy(void* destination, const void* source, size_t n);
bool vesk_guarded_read_u32(const void* source, uint32_t* value);
bool vesk_guarded_invoke(void (*fn)(void*), void* context, vesk::guard::GuardFrame* frame);
// Labels: [fault_begin, fault_end) of each copy routine, its failure exit and its end;
// the failure exit of the call routine (entered with the frame in ECX/RCX).
extern const char vesk_copy_fault_begin[], vesk_copy_fault_end[], vesk_copy_fail[], vesk_copy_end[];
extern const char vesk_read_u32_fault_begin[], vesk_read_u32_fault_end[], vesk_read_u32_fail[],
    vesk_read_u32_end[];
extern const char vesk_invoke_fail[];
}
