#include "common/code/code_bytes.h"

#include <windows.h>

#include "common/memory/guarded.h"

namespace vesk {

int WriteCodeBytes(uintptr_t destination, const void* source, uint32_t count) {
  void* target = reinterpret_cast<void*>(destination);
  DWORD old = 0;
  if (!VirtualProtect(target, count, PAGE_EXECUTE_READWRITE, &old)) return 0;
  // Guarded: another module may change the page's protection between the two calls.
  const bool copied = GuardedWrite(destination, source, count);
  DWORD unused = 0;
  VirtualProtect(target, count, old, &unused);
  const bool flushed = FlushInstructionCache(GetCurrentProcess(), target, count) != 0;
  return copied && flushed ? 1 : 0;
}

}  // namespace vesk

#if defined(__i386__)
extern "C" int vesk_WriteCodeBytesBody(uintptr_t destination, const void* source, uint32_t count) {
  return vesk::WriteCodeBytes(destination, source, count);
}

// ECX = destination, EDX = source, [esp+4] = count (the caller removes it).
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _vesk_WriteCodeBytesRegs
  .p2align 4
_vesk_WriteCodeBytesRegs:
  push dword ptr [esp+4]
  push edx
  push ecx
  call _vesk_WriteCodeBytesBody
  add esp, 12
  ret
  .att_syntax prefix
)");
#endif
