// The target of the host's redirected call, 32-bit build.
#if defined(__i386__)
#include "extra/skin/vori_zur.h"

// Entered by the host's call: its return address and arguments are on the stack and
// stay there; SkinPasses runs between a full save and restore of the general registers
// and the flags (the stack aligned to 16 bytes for the call, whatever the host left),
// and the jump then reaches the host function as the call would have.
__attribute__((naked)) void SkinPassStub() {
  __asm__(R"(
    .intel_syntax noprefix
    pushfd
    pushad
    mov ebp, esp
    and esp, -16
    cld
    call _SkinPasses
    mov esp, ebp
    popad
    popfd
    jmp dword ptr [_SkinCallTarget]
    .att_syntax prefix
  )");
}
#endif
