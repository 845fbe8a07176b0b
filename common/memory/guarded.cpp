#include "common/memory/guarded.h"

#include <windows.h>

#include <cstring>

#include "common/memory/guard_asm.h"

namespace vesk {
namespace {

constexpr uint8_t kMarkOpcode[4] = {0x0F, 0x1F, 0x84, 0x6B};
constexpr size_t kMarkSize = 8;

// The faults a marked load or store can raise.
bool IsMemoryFault(DWORD code) {
  return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_GUARD_PAGE || code == EXCEPTION_IN_PAGE_ERROR ||
         code == EXCEPTION_DATATYPE_MISALIGNMENT;
}

#if defined(__x86_64__)
uintptr_t& InstructionPointer(CONTEXT* context) { return reinterpret_cast<uintptr_t&>(context->Rip); }
#else
uintptr_t& InstructionPointer(CONTEXT* context) { return reinterpret_cast<uintptr_t&>(context->Eip); }
#endif

// Committed image memory with an execute right: where a plug-in's marked instruction
// lies. Faults anywhere else are never ours.
bool InImageCode(uintptr_t address, MEMORY_BASIC_INFORMATION* info) {
  if (VirtualQuery(reinterpret_cast<const void*>(address), info, sizeof *info) != sizeof *info) return false;
  constexpr DWORD kExecute = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return info->State == MEM_COMMIT && info->Type == MEM_IMAGE && (info->Protect & kExecute) != 0;
}

// The failure exit of the marked instruction at ip, in this plug-in or another: the
// exit must lie in the same image as the instruction.
uintptr_t MarkedExit(uintptr_t ip) {
  MEMORY_BASIC_INFORMATION here{};
  if (ip < kMarkSize || !InImageCode(ip, &here)) return 0;
  uint8_t before[kMarkSize];
  if (!vesk_guarded_copy(before, reinterpret_cast<const void*>(ip - kMarkSize), kMarkSize)) return 0;
  const uintptr_t exit = GuardMarkExit(before, ip);
  MEMORY_BASIC_INFORMATION there{};
  if (exit == 0 || !InImageCode(exit, &there) || there.AllocationBase != here.AllocationBase) return 0;
  return exit;
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* pointers) {
  if (pointers == nullptr || pointers->ExceptionRecord == nullptr || pointers->ContextRecord == nullptr)
    return EXCEPTION_CONTINUE_SEARCH;
  if (!IsMemoryFault(pointers->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD lastError = GetLastError();
  const uintptr_t exit = MarkedExit(InstructionPointer(pointers->ContextRecord));
  SetLastError(lastError);
  if (exit == 0) return EXCEPTION_CONTINUE_SEARCH;
  InstructionPointer(pointers->ContextRecord) = exit;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Before every other initialiser of the module: they may read guarded already.
[[gnu::constructor(101)]] void InstallAtStart() { InstallFaultGuard(); }

}  // namespace

extern "C" const char vesk_fault_guard_anchor = 0;

// The frame-based handler of vesk_guarded_invoke. Unwinding passes (an exception that
// an outer frame takes, which cannot be one that reached us) are not ours.
extern "C" EXCEPTION_DISPOSITION vesk_guard_frame_handler(EXCEPTION_RECORD* record, void* establisher,
                                                          CONTEXT* context, void*) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) return ExceptionContinueSearch;
#if defined(__x86_64__)
  // Resumed through the exception's own context, so the dispatcher leaves as it came
  // in. The failure exit is a sound place to go on from whatever was raised.
  record->ExceptionFlags &= ~static_cast<DWORD>(EXCEPTION_NONCONTINUABLE);
  context->Rsp = reinterpret_cast<uintptr_t>(establisher);
  context->Rip = reinterpret_cast<uintptr_t>(vesk_invoke_fail);
  return ExceptionContinueExecution;
#else
  (void)context;
  RtlUnwind(establisher, nullptr, record, nullptr);
  vesk_guard_resume(establisher);
#endif
}

// The frame-based handler of vesk_restoring_invoke: restores, in every pass, and lets
// the exception go on.
extern "C" EXCEPTION_DISPOSITION vesk_restore_frame_handler(EXCEPTION_RECORD*, void* establisher, CONTEXT*, void*) {
  const auto* frame = reinterpret_cast<const uintptr_t*>(static_cast<uint8_t*>(establisher) + kRestoreFrameOffset);
  reinterpret_cast<GuardedFunction>(frame[0])(reinterpret_cast<void*>(frame[1]));
  return ExceptionContinueSearch;
}

uintptr_t GuardMarkExit(const uint8_t (&before)[8], uintptr_t ip) {
  if (std::memcmp(before, kMarkOpcode, sizeof kMarkOpcode) != 0) return 0;
  int32_t distance = 0;
  std::memcpy(&distance, before + sizeof kMarkOpcode, sizeof distance);
  if (distance == 0) return 0;
  const uintptr_t field = ip - sizeof distance;
  return field + static_cast<uintptr_t>(static_cast<intptr_t>(distance));
}

bool InstallFaultGuard() {
  static const bool installed = AddVectoredExceptionHandler(1, FaultHandler) != nullptr;
  return installed;
}

bool GuardedCopy(void* destination, const void* source, size_t n) {
  return n == 0 || vesk_guarded_copy(destination, source, n);
}

bool GuardedCopyVector(void* destination, const void* source, size_t n) {
  return n == 0 || vesk_guarded_copy_vector(destination, source, n);
}

bool GuardedRead(void* destination, uintptr_t source, size_t n) {
  if (GuardedCopy(destination, reinterpret_cast<const void*>(source), n)) return true;
  std::memset(destination, 0, n);
  return false;
}

bool GuardedWrite(uintptr_t destination, const void* source, size_t n) {
  return GuardedCopy(reinterpret_cast<void*>(destination), source, n);
}

bool GuardedInvoke(GuardedFunction fn, void* context) { return fn != nullptr && vesk_guarded_invoke(fn, context); }

void InvokeRestoring(GuardedFunction fn, GuardedFunction restore, void* context) {
  vesk_restoring_invoke(fn, restore, context);
}

}  // namespace vesk
