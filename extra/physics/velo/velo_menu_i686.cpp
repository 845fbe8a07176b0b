// The i686 entries of the Velo option-menu detours. Each keeps ECX and the registers a
// callee must keep, clears the stack as the host function it replaces does, and leaves
// the decisions to the plain functions of velo_menu.h.
#if defined(__i386__)
#include "extra/physics/velo/velo_entries.h"
#include "extra/physics/velo/velo_menu.h"

// EBP is kept by fn, so the stack comes back from it whatever fn removed.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _VeloThisCall
  .p2align 4
_VeloThisCall:
  push ebp
  mov ebp, esp
  push dword ptr [ebp+20]
  push dword ptr [ebp+16]
  mov ecx, [ebp+12]
  call dword ptr [ebp+8]
  mov esp, ebp
  pop ebp
  ret
  .att_syntax prefix
)");

// Member call (menu in ECX, the layout reference): the host is called from the plain
// function with the reference it is to load.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _BuildVeloMenu
  .p2align 4
_BuildVeloMenu:
  push ecx
  push dword ptr [esp+8]
  push ecx
  call _VeloMenu_Build
  add esp, 8
  pop ecx
  ret 4
  .att_syntax prefix
)");

// (item, other), callee pops: the Velo item's text here, any other in the host.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _VeloChoiceLabel
  .p2align 4
_VeloChoiceLabel:
  push ecx
  push edx
  push dword ptr [esp+12]
  call _VeloMenu_Label
  add esp, 4
  pop edx
  pop ecx
  test eax, eax
  jz 1f
  ret 8
1:
  jmp dword ptr [_VeloChoiceLabelTrampoline]
  .att_syntax prefix
)");

// Member call (menu in ECX, the entry): the Velo choice is confirmed here, any other
// in the host with the stack as entered.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _VeloChoiceConfirm
  .p2align 4
_VeloChoiceConfirm:
  push ecx
  push edx
  push dword ptr [esp+12]
  push ecx
  call _VeloMenu_Confirm
  add esp, 8
  pop edx
  pop ecx
  test eax, eax
  jz 1f
  ret 4
1:
  jmp dword ptr [_VeloChoiceConfirmTrampoline]
  .att_syntax prefix
)");

// The refreshes: the host function first with the caller's argument (if any), then
// the Velo line; the host's EAX is returned. EBX and ESI are kept for the caller.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _VeloMenuRefresh0
  .p2align 4
_VeloMenuRefresh0:
  push ebx
  push esi
  mov ebx, ecx
  call dword ptr [_VeloRefreshTrampolines+0]
  mov esi, eax
  push ebx
  call _VeloMenu_AfterRefresh
  add esp, 4
  mov eax, esi
  mov ecx, ebx
  pop esi
  pop ebx
  ret
  .att_syntax prefix
)");

__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _VeloMenuRefresh1
  .p2align 4
_VeloMenuRefresh1:
  push ebx
  push esi
  mov ebx, ecx
  push dword ptr [esp+12]
  call dword ptr [_VeloRefreshTrampolines+4]
  mov esi, eax
  push ebx
  call _VeloMenu_AfterRefresh
  add esp, 4
  mov eax, esi
  mov ecx, ebx
  pop esi
  pop ebx
  ret 4
  .att_syntax prefix
)");

__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _VeloMenuRefresh2
  .p2align 4
_VeloMenuRefresh2:
  push ebx
  push esi
  mov ebx, ecx
  push dword ptr [esp+12]
  call dword ptr [_VeloRefreshTrampolines+8]
  mov esi, eax
  push ebx
  call _VeloMenu_AfterRefresh
  add esp, 4
  mov eax, esi
  mov ecx, ebx
  pop esi
  pop ebx
  ret 4
  .att_syntax prefix
)");

// (mode), caller pops: Velo off first, then the host's setter with the stack as entered.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _PhysicsModeSetHook
  .p2align 4
_PhysicsModeSetHook:
  push eax
  push ecx
  push edx
  call _VeloMenu_SetterCalled
  pop edx
  pop ecx
  pop eax
  jmp dword ptr [_VeloModeSetterTrampoline]
  .att_syntax prefix
)");

// The getter: mode 2 while Velo is chosen, else the host's word.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _PhysicsModeGetHook
  .p2align 4
_PhysicsModeGetHook:
  push ecx
  push edx
  mov eax, dword ptr [_VeloPhysicsModeAddress]
  push dword ptr [eax]
  call _VeloMenu_ModeAnswer
  add esp, 4
  pop edx
  pop ecx
  ret
  .att_syntax prefix
)");
#endif
