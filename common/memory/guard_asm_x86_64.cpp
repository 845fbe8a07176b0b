// x86_64 guarded routines (Windows x64 calling convention). See guarded.h for the design.
#if defined(__x86_64__)
#include "common/memory/guarded.h"

// The copy routine keeps RDI and RSI in the volatile R10 and R11 and never touches the
// stack, so resuming it at its failure exit needs nothing but the instruction pointer.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl vesk_guarded_copy
  .p2align 4
vesk_guarded_copy:
  mov r10, rdi
  mov r11, rsi
  mov rdi, rcx
  mov rsi, rdx
  mov rcx, r8
)" VESK_GUARD_MARK("vesk_copy_fail") R"(
  rep movsb
  mov rdi, r10
  mov rsi, r11
  mov eax, 1
  ret
vesk_copy_fail:
  cld
  mov rdi, r10
  mov rsi, r11
  xor eax, eax
  ret
  .att_syntax prefix
)");

// The vector copy routine, for a destination written whole and not read again soon (a
// ring slot): the string move above starts slowly for short rows and runs well below a
// plain copy on some processors when the destination is not in the cache. 16 bytes at a
// time, then 8, 4, 2 and 1 for what is left, each load and each store a marked
// instruction, strictly forward, so that a fault leaves written exactly the pieces
// before the one that met it. It uses only volatile registers and never touches the
// stack, so resuming it at its failure exit needs nothing but the instruction pointer.
//
// RCX destination, RDX source, R8 count; RAX is the offset of the 16-byte pieces, R9
// the last offset at which a whole piece still fits.
__asm__(".macro vesk_marked insn:vararg\n\t" VESK_GUARD_MARK("vesk_copy_vector_fail") "\\insn\n\t.endm\n\t" R"(
  .intel_syntax noprefix
  .text
  .globl vesk_guarded_copy_vector
  .p2align 4
vesk_guarded_copy_vector:
  xor eax, eax
  cmp r8, 16
  jb .Lvector_rest
  lea r9, [r8-16]
  .p2align 4
.Lvector_sixteen:
  vesk_marked movdqu xmm0, [rdx+rax]
  vesk_marked movdqu [rcx+rax], xmm0
  add rax, 16
  cmp rax, r9
  jbe .Lvector_sixteen
  add rcx, rax
  add rdx, rax
  sub r8, rax
.Lvector_rest:
  test r8b, 8
  jz .Lvector_four
  vesk_marked movq xmm0, [rdx]
  vesk_marked movq [rcx], xmm0
  add rcx, 8
  add rdx, 8
.Lvector_four:
  test r8b, 4
  jz .Lvector_two
  vesk_marked mov eax, [rdx]
  vesk_marked mov [rcx], eax
  add rcx, 4
  add rdx, 4
.Lvector_two:
  test r8b, 2
  jz .Lvector_one
  vesk_marked movzx eax, word ptr [rdx]
  vesk_marked mov [rcx], ax
  add rcx, 2
  add rdx, 2
.Lvector_one:
  test r8b, 1
  jz .Lvector_done
  vesk_marked movzx eax, byte ptr [rdx]
  vesk_marked mov [rcx], al
.Lvector_done:
  mov eax, 1
  ret
vesk_copy_vector_fail:
  xor eax, eax
  ret
  .att_syntax prefix
  .purgem vesk_marked
)");

// The call routine. Its unwind data names vesk_guard_frame_handler, which the system
// calls for every exception that the frames below left unhandled; the handler resumes
// at vesk_invoke_fail with the stack pointer of the routine's body (its establisher
// frame). The epilogue then restores the callee-saved registers from the prologue's
// saves, so host code that faulted before restoring its own leaves nothing changed.
//
// Frame after the prologue: [rsp+0, 32) home area of the call, [rsp+32, 192) xmm6 to
// xmm15, [rsp+192] MXCSR, [rsp+196] x87 control word; then the eight pushed registers.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl vesk_guarded_invoke
  .globl vesk_invoke_fail
  .p2align 4
  .def vesk_guarded_invoke; .scl 2; .type 32; .endef
  .seh_proc vesk_guarded_invoke
  .seh_handler vesk_guard_frame_handler, @except
vesk_guarded_invoke:
  push rbp
  .seh_pushreg rbp
  push rbx
  .seh_pushreg rbx
  push rdi
  .seh_pushreg rdi
  push rsi
  .seh_pushreg rsi
  push r12
  .seh_pushreg r12
  push r13
  .seh_pushreg r13
  push r14
  .seh_pushreg r14
  push r15
  .seh_pushreg r15
  sub rsp, 200
  .seh_stackalloc 200
  movdqa [rsp+32], xmm6
  .seh_savexmm xmm6, 32
  movdqa [rsp+48], xmm7
  .seh_savexmm xmm7, 48
  movdqa [rsp+64], xmm8
  .seh_savexmm xmm8, 64
  movdqa [rsp+80], xmm9
  .seh_savexmm xmm9, 80
  movdqa [rsp+96], xmm10
  .seh_savexmm xmm10, 96
  movdqa [rsp+112], xmm11
  .seh_savexmm xmm11, 112
  movdqa [rsp+128], xmm12
  .seh_savexmm xmm12, 128
  movdqa [rsp+144], xmm13
  .seh_savexmm xmm13, 144
  movdqa [rsp+160], xmm14
  .seh_savexmm xmm14, 160
  movdqa [rsp+176], xmm15
  .seh_savexmm xmm15, 176
  .seh_endprologue
  stmxcsr [rsp+192]
  fnstcw [rsp+196]
  mov rax, rcx
  mov rcx, rdx
  call rax
  mov eax, 1
vesk_invoke_exit:
  movdqa xmm6, [rsp+32]
  movdqa xmm7, [rsp+48]
  movdqa xmm8, [rsp+64]
  movdqa xmm9, [rsp+80]
  movdqa xmm10, [rsp+96]
  movdqa xmm11, [rsp+112]
  movdqa xmm12, [rsp+128]
  movdqa xmm13, [rsp+144]
  movdqa xmm14, [rsp+160]
  movdqa xmm15, [rsp+176]
  add rsp, 200
  pop r15
  pop r14
  pop r13
  pop r12
  pop rsi
  pop rdi
  pop rbx
  pop rbp
  ret
vesk_invoke_fail:
  fninit
  fldcw [rsp+196]
  ldmxcsr [rsp+192]
  cld
  xor eax, eax
  jmp vesk_invoke_exit
  .seh_endproc
  .att_syntax prefix
)");

// The restoring call. Its unwind data names vesk_restore_frame_handler for both the
// search and the unwinding passes; the handler finds restore and its context at the
// body's frame (its establisher frame) + 32 and + 40.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl vesk_restoring_invoke
  .p2align 4
  .def vesk_restoring_invoke; .scl 2; .type 32; .endef
  .seh_proc vesk_restoring_invoke
  .seh_handler vesk_restore_frame_handler, @except, @unwind
vesk_restoring_invoke:
  sub rsp, 56
  .seh_stackalloc 56
  .seh_endprologue
  mov [rsp+32], rdx
  mov [rsp+40], r8
  mov rax, rcx
  mov rcx, r8
  call rax
  mov rcx, [rsp+40]
  call qword ptr [rsp+32]
  nop
  add rsp, 56
  ret
  .seh_endproc
  .att_syntax prefix
)");
#endif
