// x86_64 guarded routines (Windows x64 calling convention). See guarded.h for the design.
// The copy routines keep every saved register in volatile registers and never touch
// the stack, so the fault handler resumes them by moving the instruction pointer only.
#if defined(__x86_64__)
__asm__(R"(
  .intel_syntax noprefix
  .text

  .globl vesk_guarded_copy
  .globl vesk_copy_fault_begin
  .globl vesk_copy_fault_end
  .globl vesk_copy_fail
  .globl vesk_copy_end
  .p2align 4
vesk_guarded_copy:
  mov r10, rdi
  mov r11, rsi
  mov rdi, rcx
  mov rsi, rdx
  mov rcx, r8
vesk_copy_fault_begin:
  rep movsb
vesk_copy_fault_end:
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
vesk_copy_end:

  .globl vesk_guarded_read_u32
  .globl vesk_read_u32_fault_begin
  .globl vesk_read_u32_fault_end
  .globl vesk_read_u32_fail
  .globl vesk_read_u32_end
  .p2align 4
vesk_guarded_read_u32:
vesk_read_u32_fault_begin:
  mov eax, dword ptr [rcx]
vesk_read_u32_fault_end:
  mov dword ptr [rdx], eax
  mov eax, 1
  ret
vesk_read_u32_fail:
  mov dword ptr [rdx], 0
  xor eax, eax
  ret
vesk_read_u32_end:

  .globl vesk_guarded_invoke
  .globl vesk_invoke_fail
  .p2align 4
  .def vesk_guarded_invoke; .scl 2; .type 32; .endef
  .seh_proc vesk_guarded_invoke
vesk_guarded_invoke:
  mov [r8+0], rbx
  mov [r8+8], rbp
  mov [r8+16], rdi
  mov [r8+24], rsi
  mov [r8+32], r12
  mov [r8+40], r13
  mov [r8+48], r14
  mov [r8+56], r15
  stmxcsr [r8+72]
  fnstcw [r8+76]
  movdqu [r8+80], xmm6
  movdqu [r8+96], xmm7
  movdqu [r8+112], xmm8
  movdqu [r8+128], xmm9
  movdqu [r8+144], xmm10
  movdqu [r8+160], xmm11
  movdqu [r8+176], xmm12
  movdqu [r8+192], xmm13
  movdqu [r8+208], xmm14
  movdqu [r8+224], xmm15
  sub rsp, 40
  .seh_stackalloc 40
  .seh_endprologue
  mov [r8+64], rsp
  mov rax, rcx
  mov rcx, rdx
  call rax
  add rsp, 40
  mov eax, 1
  ret
vesk_invoke_fail:
  mov rsp, [rcx+64]
  mov rbx, [rcx+0]
  mov rbp, [rcx+8]
  mov rdi, [rcx+16]
  mov rsi, [rcx+24]
  mov r12, [rcx+32]
  mov r13, [rcx+40]
  mov r14, [rcx+48]
  mov r15, [rcx+56]
  movdqu xmm6, [rcx+80]
  movdqu xmm7, [rcx+96]
  movdqu xmm8, [rcx+112]
  movdqu xmm9, [rcx+128]
  movdqu xmm10, [rcx+144]
  movdqu xmm11, [rcx+160]
  movdqu xmm12, [rcx+176]
  movdqu xmm13, [rcx+192]
  movdqu xmm14, [rcx+208]
  movdqu xmm15, [rcx+224]
  fninit
  fldcw [rcx+76]
  ldmxcsr [rcx+72]
  cld
  add rsp, 40
  xor eax, eax
  ret
  .seh_endproc

  .att_syntax prefix
)");
#endif
