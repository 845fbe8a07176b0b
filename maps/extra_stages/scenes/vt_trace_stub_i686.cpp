// The interface-slot trace's common entry, 32-bit build.
#if defined(__i386__)
#include "maps/extra_stages/scenes/scene_traces.h"

// Entered by a slot's stub: [esp] the slot number it pushed, [esp+4] the caller's return
// address, the caller's arguments behind it. Every general register and the flags are
// saved around VtTraceLog (called on a 16-byte aligned stack, direction flag clear); the
// slot number's place then takes the remembered slot, and the return goes there with
// the caller's registers, flags and stack as the caller left them.
__attribute__((naked)) void VtTraceStub() {
  __asm__(R"(
    .intel_syntax noprefix
    pushfd
    pushad
    mov ebp, esp
    mov eax, [ebp+36]
    mov ecx, [ebp+40]
    and esp, -16
    sub esp, 8
    push ecx
    push eax
    cld
    call _VtTraceLog
    mov eax, [ebp+36]
    mov eax, [_VtTraceTargets+eax*4]
    mov [ebp+36], eax
    mov esp, ebp
    popad
    popfd
    ret
    .att_syntax prefix
  )");
}
#endif
