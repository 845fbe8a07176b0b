// The interface-slot trace's common entry, 32-bit build.
#if defined(__i386__)
#include "maps/extra_stages/scenes/scene_traces.h"

// Entered by a slot's stub: [esp] the slot number it pushed, [esp+4] the caller's return
// address, the caller's arguments behind it. Every general register, XMM0-XMM7 and the
// flags are saved around VtTraceLog (called on a 16-byte aligned stack, direction flag
// clear); the
// slot number's place then takes the remembered slot, and the return goes there with
// the caller's registers, flags and stack as the caller left them.
__attribute__((naked)) void VtTraceStub() {
  __asm__(R"(
    .intel_syntax noprefix
    pushfd
    pushad
    mov ebp, esp
    and esp, -16
    sub esp, 128
    movdqa [esp], xmm0
    movdqa [esp+16], xmm1
    movdqa [esp+32], xmm2
    movdqa [esp+48], xmm3
    movdqa [esp+64], xmm4
    movdqa [esp+80], xmm5
    movdqa [esp+96], xmm6
    movdqa [esp+112], xmm7
    sub esp, 8
    push dword ptr [ebp+40]
    push dword ptr [ebp+36]
    cld
    call _VtTraceLog
    add esp, 16
    movdqa xmm0, [esp]
    movdqa xmm1, [esp+16]
    movdqa xmm2, [esp+32]
    movdqa xmm3, [esp+48]
    movdqa xmm4, [esp+64]
    movdqa xmm5, [esp+80]
    movdqa xmm6, [esp+96]
    movdqa xmm7, [esp+112]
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
