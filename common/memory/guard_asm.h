// The assembly routines behind the guarded access (guard_asm_*.cpp), internal to
// guarded.cpp.
#pragma once

#include <cstddef>

extern "C" {
// Copies n bytes with one marked instruction (rep movsb); 0 when it faulted.
bool vesk_guarded_copy(void* destination, const void* source, size_t n);
// Copies n bytes forward in pieces of 16 bytes, then 8, 4, 2 and 1, each load and store
// a marked instruction; 0 when one faulted (the pieces before it are written). The two
// areas must not overlap.
bool vesk_guarded_copy_vector(void* destination, const void* source, size_t n);
// Calls fn(context) under a frame-based handler; 0 when the call was abandoned.
bool vesk_guarded_invoke(void (*fn)(void*), void* context);
// The failure exit of vesk_guarded_invoke.
extern const char vesk_invoke_fail[];
// Calls fn(context), then restore(context), under vesk_restore_frame_handler.
void vesk_restoring_invoke(void (*fn)(void*), void (*restore)(void*), void* context);
#if defined(__i386__)
// Leaves the handler for the failure exit with the stack pointer at the registration
// (after the registrations below it were unwound).
[[noreturn]] void vesk_guard_resume(void* registration);
#endif
}

// Where vesk_restoring_invoke keeps restore and its context: after the registration's
// {next, handler} on i686, in the body's frame on x86_64.
#if defined(__x86_64__)
inline constexpr size_t kRestoreFrameOffset = 32;
#else
inline constexpr size_t kRestoreFrameOffset = 8;
#endif
