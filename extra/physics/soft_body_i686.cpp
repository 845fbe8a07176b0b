// The bounce hook's i686 entry, called by the host's call instruction in place of
// GameActorUpdate. The host's update always runs, with the object in ECX and the
// caller's two arguments; the entry removes those two words as the host function does
// and keeps every register a member function must keep.
#if defined(__i386__)
#include "extra/physics/soft_body.h"

// ESI holds the object across the three calls; the stack is aligned to 16 bytes for
// the compiled halves. After the prologue the arguments are at EBP+8 (elapsed) and
// EBP+12 (bones).
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _BreastBounceHook
  .p2align 4
_BreastBounceHook:
  push ebp
  mov ebp, esp
  push esi
  mov esi, ecx
  and esp, -16
  sub esp, 12
  push esi
  call _SoftBody_BeforeUpdate
  add esp, 16
  push dword ptr [ebp+12]
  push dword ptr [ebp+8]
  mov ecx, esi
  call dword ptr [_SoftBodyActorUpdate]
  sub esp, 4
  push dword ptr [ebp+12]
  push dword ptr [ebp+8]
  push esi
  call _SoftBody_AfterUpdate
  lea esp, [ebp-4]
  pop esi
  pop ebp
  ret 8
  .att_syntax prefix
)");
#endif
