// i686 guarded routines (cdecl). See guarded.h for the design.
// The copy routines keep ESI and EDI in the volatile EAX and EDX and push nothing, so
// the fault handler resumes them by moving the instruction pointer only. The call
// routine also restores fs:[0] on failure: the host may have registered exception
// frames below the stack pointer it resumes at, and the chain must not point there.
#if defined(__i386__)
__asm__(R"(
  .intel_syntax noprefix
  .text

  .globl _vesk_guarded_copy
  .globl _vesk_copy_fault_begin
  .globl _vesk_copy_fault_end
  .globl _vesk_copy_fail
  .globl _vesk_copy_end
  .p2align 4
_vesk_guarded_copy:
  mov eax, edi
  mov edx, esi
  mov edi, [esp+4]
  mov esi, [esp+8]
  mov ecx, [esp+12]
_vesk_copy_fault_begin:
  rep movsb
_vesk_copy_fault_end:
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
_vesk_copy_end:

  .globl _vesk_guarded_read_u32
  .globl _vesk_read_u32_fault_begin
  .globl _vesk_read_u32_fault_end
  .globl _vesk_read_u32_fail
  .globl _vesk_read_u32_end
  .p2align 4
_vesk_guarded_read_u32:
  mov ecx, [esp+4]
  mov edx, [esp+8]
_vesk_read_u32_fault_begin:
  mov eax, dword ptr [ecx]
_vesk_read_u32_fault_end:
  mov dword ptr [edx], eax
  mov eax, 1
  ret
_vesk_read_u32_fail:
  mov dword ptr [edx], 0
  xor eax, eax
  ret
_vesk_read_u32_end:

  .globl _vesk_guarded_invoke
  .globl _vesk_invoke_fail
  .p2align 4
_vesk_guarded_invoke:
  mov eax, [esp+12]
  mov [eax+0], ebx
  mov [eax+4], esi
  mov [eax+8], edi
  mov [eax+12], ebp
  mov ecx, dword ptr fs:[0]
  mov [eax+20], ecx
  stmxcsr [eax+24]
  fnstcw [eax+28]
  mov ecx, [esp+4]
  mov edx, [esp+8]
  sub esp, 12
  mov [eax+16], esp
  mov [esp], edx
  call ecx
  add esp, 12
  mov eax, 1
  ret
_vesk_invoke_fail:
  mov esp, [ecx+16]
  mov ebx, [ecx+0]
  mov esi, [ecx+4]
  mov edi, [ecx+8]
  mov ebp, [ecx+12]
  mov eax, [ecx+20]
  mov dword ptr fs:[0], eax
  fninit
  fldcw [ecx+28]
  ldmxcsr [ecx+24]
  cld
  add esp, 12
  xor eax, eax
  ret

  .att_syntax prefix
)");
#endif
