// i686 guarded routines (cdecl). See guarded.h for the design.
#if defined(__i386__)
#include "common/memory/guarded.h"

// The copy routine keeps ESI and EDI in the volatile EAX and EDX and pushes nothing, so
// resuming it at its failure exit needs nothing but the instruction pointer.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _vesk_guarded_copy
  .p2align 4
_vesk_guarded_copy:
  mov eax, edi
  mov edx, esi
  mov edi, [esp+4]
  mov esi, [esp+8]
  mov ecx, [esp+12]
)" VESK_GUARD_MARK("_vesk_copy_fail") R"(
  rep movsb
  mov edi, eax
  mov esi, edx
  mov eax, 1
  ret
_vesk_copy_fail:
  cld
  mov edi, eax
  mov esi, edx
  xor eax, eax
  ret
  .att_syntax prefix
)");

// The vector copy routine, for a destination written whole and not read again soon (a
// ring slot): the string move above starts slowly for short rows and runs well below a
// plain copy on some processors when the destination is not in the cache. 16 bytes at a
// time, then 8, 4, 2 and 1 for what is left, each load and each store a marked
// instruction, strictly forward, so that a fault leaves written exactly the pieces
// before the one that met it. ESI and EDI are pushed on entry and every marked
// instruction runs at the same stack depth, so the failure exit pops them as the
// success path does and resuming needs nothing but the instruction pointer.
//
// EDI destination, ESI source, ECX count; EAX is the offset of the 16-byte pieces, EDX
// the last offset at which a whole piece still fits.
__asm__(".macro vesk_marked insn:vararg\n\t" VESK_GUARD_MARK("_vesk_copy_vector_fail") "\\insn\n\t.endm\n\t" R"(
  .intel_syntax noprefix
  .text
  .globl _vesk_guarded_copy_vector
  .p2align 4
_vesk_guarded_copy_vector:
  push esi
  push edi
  mov edi, [esp+12]
  mov esi, [esp+16]
  mov ecx, [esp+20]
  xor eax, eax
  cmp ecx, 16
  jb .Lvector_rest
  lea edx, [ecx-16]
  .p2align 4
.Lvector_sixteen:
  vesk_marked movdqu xmm0, [esi+eax]
  vesk_marked movdqu [edi+eax], xmm0
  add eax, 16
  cmp eax, edx
  jbe .Lvector_sixteen
  add edi, eax
  add esi, eax
  sub ecx, eax
.Lvector_rest:
  test cl, 8
  jz .Lvector_four
  vesk_marked movq xmm0, [esi]
  vesk_marked movq [edi], xmm0
  add edi, 8
  add esi, 8
.Lvector_four:
  test cl, 4
  jz .Lvector_two
  vesk_marked mov eax, [esi]
  vesk_marked mov [edi], eax
  add edi, 4
  add esi, 4
.Lvector_two:
  test cl, 2
  jz .Lvector_one
  vesk_marked movzx eax, word ptr [esi]
  vesk_marked mov [edi], ax
  add edi, 2
  add esi, 2
.Lvector_one:
  test cl, 1
  jz .Lvector_done
  vesk_marked movzx eax, byte ptr [esi]
  vesk_marked mov [edi], al
.Lvector_done:
  mov eax, 1
  pop edi
  pop esi
  ret
_vesk_copy_vector_fail:
  xor eax, eax
  pop edi
  pop esi
  ret
  .att_syntax prefix
  .purgem vesk_marked
)");

// The call routine: an exception registration {next, handler} on its own stack, linked
// at the head of the thread's chain (fs:[0]) for the duration of the call. The handler
// unwinds the registrations below it and enters _vesk_invoke_fail with the stack
// pointer at the registration (_vesk_guard_resume), where the success path stands
// after the call; both paths unlink the registration and restore the callee-saved
// registers and the floating-point control words saved on entry.
//
// Stack at the registration R: [R] next, [R+4] handler, [R+8] MXCSR, [R+12] x87 control
// word, [R+16] EDI, [R+20] ESI, [R+24] EBX, [R+28] EBP, [R+32] return address, [R+36]
// fn, [R+40] context. The call is made with a 16-byte aligned stack.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _vesk_guarded_invoke
  .globl _vesk_invoke_fail
  .globl _vesk_guard_resume
  .p2align 4
_vesk_guarded_invoke:
  push ebp
  push ebx
  push esi
  push edi
  sub esp, 8
  stmxcsr [esp]
  fnstcw [esp+4]
  push offset _vesk_guard_frame_handler
  push dword ptr fs:[0]
  mov dword ptr fs:[0], esp
  mov eax, [esp+36]
  mov edx, [esp+40]
  sub esp, 8
  push edx
  call eax
  add esp, 12
  mov eax, 1
_vesk_invoke_exit:
  pop ecx
  mov dword ptr fs:[0], ecx
  add esp, 12
  pop edi
  pop esi
  pop ebx
  pop ebp
  ret
_vesk_invoke_fail:
  fninit
  fldcw [esp+12]
  ldmxcsr [esp+8]
  cld
  xor eax, eax
  jmp _vesk_invoke_exit

_vesk_guard_resume:
  mov esp, [esp+4]
  jmp _vesk_invoke_fail
  .att_syntax prefix
)");

// The restoring call: a registration {next, handler, restore, context} on its own
// stack, at the head of the thread's chain for the call of fn, with a 16-byte aligned
// stack. The handler runs restore and passes every exception on; after a return the
// registration is unlinked and restore runs here.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _vesk_restoring_invoke
  .p2align 4
_vesk_restoring_invoke:
  push ebp
  mov ebp, esp
  and esp, -16
  push dword ptr [ebp+16]
  push dword ptr [ebp+12]
  push offset _vesk_restore_frame_handler
  push dword ptr fs:[0]
  mov dword ptr fs:[0], esp
  sub esp, 12
  push dword ptr [ebp+16]
  call dword ptr [ebp+8]
  add esp, 16
  mov ecx, [esp]
  mov dword ptr fs:[0], ecx
  sub esp, 12
  push dword ptr [ebp+16]
  call dword ptr [ebp+12]
  mov esp, ebp
  pop ebp
  ret
  .att_syntax prefix
)");
#endif
