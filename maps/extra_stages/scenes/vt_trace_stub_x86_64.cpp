// The interface-slot trace's common entry in the 64-bit test build: the same contract
// as the 32-bit entry (the slot number pushed by the stub over the caller's return
// address; every register the callee may change, and the flags, kept around
// VtTraceLog; then on into the remembered slot with the caller's stack).
#if defined(__x86_64__)
#include "maps/extra_stages/scenes/scene_traces.h"

__asm__(R"(
    .intel_syntax noprefix
    .text
    .globl VtTraceStub
    .p2align 4
VtTraceStub:
    pushfq
    push rax
    push rcx
    push rdx
    push r8
    push r9
    push r10
    push r11
    sub rsp, 128
    movdqu [rsp+32], xmm0
    movdqu [rsp+48], xmm1
    movdqu [rsp+64], xmm2
    movdqu [rsp+80], xmm3
    movdqu [rsp+96], xmm4
    movdqu [rsp+112], xmm5
    mov ecx, [rsp+192]
    mov edx, [rsp+200]
    cld
    call VtTraceLog
    movdqu xmm0, [rsp+32]
    movdqu xmm1, [rsp+48]
    movdqu xmm2, [rsp+64]
    movdqu xmm3, [rsp+80]
    movdqu xmm4, [rsp+96]
    movdqu xmm5, [rsp+112]
    mov eax, [rsp+192]
    lea rcx, [rip+VtTraceTargets]
    mov eax, [rcx+rax*4]
    mov [rsp+192], rax
    add rsp, 128
    pop r11
    pop r10
    pop r9
    pop r8
    pop rdx
    pop rcx
    pop rax
    popfq
    ret
    .att_syntax prefix
)");
#endif
