// The target of the redirected call in the 64-bit test build: the same contract as the
// 32-bit stub (every register the callee may change, and the flags, kept around
// SkinPasses; then on to SkinCallTarget with the caller's stack).
#if defined(__x86_64__)
#include "extra/skin/vori_zur.h"

__asm__(R"(
    .intel_syntax noprefix
    .text
    .globl SkinPassStub
    .p2align 4
SkinPassStub:
    pushfq
    push rax
    push rcx
    push rdx
    push r8
    push r9
    push r10
    push r11
    sub rsp, 136
    movdqu [rsp+32], xmm0
    movdqu [rsp+48], xmm1
    movdqu [rsp+64], xmm2
    movdqu [rsp+80], xmm3
    movdqu [rsp+96], xmm4
    movdqu [rsp+112], xmm5
    cld
    call SkinPasses
    movdqu xmm0, [rsp+32]
    movdqu xmm1, [rsp+48]
    movdqu xmm2, [rsp+64]
    movdqu xmm3, [rsp+80]
    movdqu xmm4, [rsp+96]
    movdqu xmm5, [rsp+112]
    add rsp, 136
    pop r11
    pop r10
    pop r9
    pop r8
    pop rdx
    pop rcx
    pop rax
    popfq
    push rax
    push rax
    mov eax, dword ptr [rip+SkinCallTarget]
    mov [rsp+8], rax
    pop rax
    ret
    .att_syntax prefix
)");
#endif
