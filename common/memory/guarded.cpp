#include "common/memory/guarded.h"

#include <windows.h>

#include <cstring>

#include "common/memory/guard_frame.h"

namespace vesk {
namespace {

using guard::GuardFrame;

constexpr uintptr_t kFrameCookie = static_cast<uintptr_t>(0x5645534B47524431ull);  // "VESKGRD1"
constexpr DWORD kFloatMultipleFaults = 0xC00002B4;
constexpr DWORD kFloatMultipleTraps = 0xC00002B5;
constexpr DWORD kDirectionFlag = 0x400;

DWORD g_frameSlot = TLS_OUT_OF_INDEXES;

struct CopyRoutine {
  const char* start;
  const char* faultBegin;
  const char* faultEnd;
  const char* fail;
  const char* end;
};

const CopyRoutine kCopyRoutines[] = {
    {reinterpret_cast<const char*>(&vesk_guarded_copy), vesk_copy_fault_begin, vesk_copy_fault_end, vesk_copy_fail,
     vesk_copy_end},
    {reinterpret_cast<const char*>(&vesk_guarded_read_u32), vesk_read_u32_fault_begin, vesk_read_u32_fault_end,
     vesk_read_u32_fail, vesk_read_u32_end},
};
constexpr size_t kMaxRoutineBytes = 64;

// Faults the processor raises; software exceptions are left to their own handlers.
bool IsProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_GUARD_PAGE:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case kFloatMultipleFaults:
    case kFloatMultipleTraps:
      return true;
    default:
      return false;
  }
}

#if defined(__x86_64__)
uintptr_t& InstructionPointer(CONTEXT* context) { return reinterpret_cast<uintptr_t&>(context->Rip); }
uintptr_t& StackPointer(CONTEXT* context) { return reinterpret_cast<uintptr_t&>(context->Rsp); }
uintptr_t& FirstRegister(CONTEXT* context) { return reinterpret_cast<uintptr_t&>(context->Rcx); }
uintptr_t FrameStack(const GuardFrame* frame) { return frame->rsp; }
#else
uintptr_t& InstructionPointer(CONTEXT* context) { return reinterpret_cast<uintptr_t&>(context->Eip); }
uintptr_t& StackPointer(CONTEXT* context) { return reinterpret_cast<uintptr_t&>(context->Esp); }
uintptr_t& FirstRegister(CONTEXT* context) { return reinterpret_cast<uintptr_t&>(context->Ecx); }
uintptr_t FrameStack(const GuardFrame* frame) { return frame->esp; }
#endif

// The copy routine the instruction pointer faulted in: ours, or the same routine in
// another plug-in (each carries its own copy of this code and its own handler, and
// whichever handler runs first must resume the other's copy as its own would). The
// routines use no absolute address, so their bytes are the same in every module.
bool ResumeCopy(CONTEXT* context) {
  const uintptr_t ip = InstructionPointer(context);
  for (const CopyRoutine& routine : kCopyRoutines) {
    const auto start = reinterpret_cast<uintptr_t>(routine.start);
    const auto faultBegin = reinterpret_cast<uintptr_t>(routine.faultBegin);
    const auto faultEnd = reinterpret_cast<uintptr_t>(routine.faultEnd);
    const auto fail = reinterpret_cast<uintptr_t>(routine.fail);
    const size_t length = static_cast<size_t>(routine.end - routine.start);
    if (ip >= faultBegin && ip < faultEnd) {
      InstructionPointer(context) = fail;
      return true;
    }
    // Another module's copy: the faulting instruction is the routine's only one.
    if (length > kMaxRoutineBytes || ip < faultBegin - start) continue;
    const uintptr_t otherStart = ip - (faultBegin - start);
    uint8_t bytes[kMaxRoutineBytes];
    if (!vesk_guarded_copy(bytes, reinterpret_cast<const void*>(otherStart), length)) continue;
    if (std::memcmp(bytes, routine.start, length) != 0) continue;
    InstructionPointer(context) = otherStart + (fail - start);
    return true;
  }
  return false;
}

// True when a live guard frame of another module lies between the fault and ours: that
// call is the innermost and its module's handler resumes it. Frames sit on the stack,
// each holding a cookie tied to its own address.
bool InnerForeignFrame(uintptr_t faultStack, const GuardFrame* own) {
  constexpr uintptr_t kAlign = alignof(GuardFrame);
  const auto limit = reinterpret_cast<uintptr_t>(own);
  // Only within this thread's committed stack: a fault on another stack (a fiber) is
  // not scanned.
  // gcc 12 takes the segment read inside NtCurrentTeb for an access to an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  const auto* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
#pragma GCC diagnostic pop
  const auto stackLow = reinterpret_cast<uintptr_t>(tib->StackLimit);
  const auto stackHigh = reinterpret_cast<uintptr_t>(tib->StackBase);
  if (faultStack < stackLow || limit > stackHigh) return false;
  for (uintptr_t at = (faultStack + kAlign - 1) & ~(kAlign - 1); at < limit; at += kAlign) {
    const auto* candidate = reinterpret_cast<const GuardFrame*>(at);
    if (candidate->cookie == (kFrameCookie ^ at)) return true;
  }
  return false;
}

// The innermost guarded call of this thread, when the fault lies inside it (its stack
// pointer is at or below the frame's).
bool ResumeCall(CONTEXT* context) {
  if (g_frameSlot == TLS_OUT_OF_INDEXES) return false;
  const DWORD lastError = GetLastError();
  auto* frame = static_cast<GuardFrame*>(TlsGetValue(g_frameSlot));
  SetLastError(lastError);
  if (frame == nullptr) return false;
  if (frame->cookie != (kFrameCookie ^ reinterpret_cast<uintptr_t>(frame))) return false;
  if (StackPointer(context) > FrameStack(frame)) return false;
  if (InnerForeignFrame(StackPointer(context), frame)) return false;
  InstructionPointer(context) = reinterpret_cast<uintptr_t>(vesk_invoke_fail);
  StackPointer(context) = FrameStack(frame);
  FirstRegister(context) = reinterpret_cast<uintptr_t>(frame);
  context->EFlags &= ~kDirectionFlag;
  return true;
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* pointers) {
  if (pointers == nullptr || pointers->ExceptionRecord == nullptr || pointers->ContextRecord == nullptr)
    return EXCEPTION_CONTINUE_SEARCH;
  if (!IsProcessorFault(pointers->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  CONTEXT* context = pointers->ContextRecord;
  if (ResumeCopy(context) || ResumeCall(context)) return EXCEPTION_CONTINUE_EXECUTION;
  return EXCEPTION_CONTINUE_SEARCH;
}

bool Install() {
  g_frameSlot = TlsAlloc();
  if (g_frameSlot == TLS_OUT_OF_INDEXES) return false;
  return AddVectoredExceptionHandler(1, FaultHandler) != nullptr;
}

inline bool EnsureInstalled() { return guard::g_ready || InstallFaultGuard(); }

// Installed while the module starts, so the hot paths only test a flag.
[[maybe_unused]] const bool g_installedAtStart = InstallFaultGuard();

}  // namespace

namespace guard {
bool g_ready = false;

bool SlowReadU32(uintptr_t address, uint32_t* value) {
  if (!InstallFaultGuard()) {
    *value = 0;
    return false;
  }
  return vesk_guarded_read_u32(reinterpret_cast<const void*>(address), value);
}
}  // namespace guard

bool InstallFaultGuard() {
  static const bool installed = Install();
  if (installed) __atomic_store_n(&guard::g_ready, true, __ATOMIC_RELEASE);
  return installed;
}

bool GuardedCopy(void* destination, const void* source, size_t n) {
  if (n == 0) return true;
  if (!EnsureInstalled()) return false;
  return vesk_guarded_copy(destination, source, n);
}

bool GuardedRead(void* destination, uintptr_t source, size_t n) {
  if (GuardedCopy(destination, reinterpret_cast<const void*>(source), n)) return true;
  std::memset(destination, 0, n);
  return false;
}

bool GuardedWrite(uintptr_t destination, const void* source, size_t n) {
  return GuardedCopy(reinterpret_cast<void*>(destination), source, n);
}

bool GuardedInvoke(GuardedFunction fn, void* context) {
  if (fn == nullptr || !EnsureInstalled()) return false;
  DWORD lastError = GetLastError();
  GuardFrame frame{};
  frame.previous = static_cast<GuardFrame*>(TlsGetValue(g_frameSlot));
  frame.cookie = kFrameCookie ^ reinterpret_cast<uintptr_t>(&frame);
  TlsSetValue(g_frameSlot, &frame);
  SetLastError(lastError);
  const bool completed = vesk_guarded_invoke(fn, context, &frame);
  lastError = GetLastError();
  frame.cookie = 0;
  TlsSetValue(g_frameSlot, frame.previous);
  SetLastError(lastError);
  return completed;
}

}  // namespace vesk
