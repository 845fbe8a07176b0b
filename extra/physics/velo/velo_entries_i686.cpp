// The i686 entries of the Velo soft engine. Each keeps every register the host may
// hold across the call it replaces, the flags included, and leaves the stack as the
// replaced code leaves it; the decisions are plain functions (velo_engine.h).
#if defined(__i386__)
#include "extra/physics/velo/velo_entries.h"

#include "extra/physics/velo/velo_engine.h"

// The state hook: the host function first (ECX = object, the actor pushed again for
// it, which removes it), then the slot recorded; EAX is the host's result.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _ActorStateHook
  .p2align 4
_ActorStateHook:
  pushfd
  push ebx
  push esi
  push edi
  push ebp
  push ecx
  push edx
  push dword ptr [esp+32]
  call dword ptr [_VeloActorStateTrampoline]
  mov esi, eax
  push dword ptr [esp+32]
  push dword ptr [esp+8]
  call _VeloEngine_RecordActor
  add esp, 8
  mov eax, esi
  pop edx
  pop ecx
  pop ebp
  pop edi
  pop esi
  pop ebx
  popfd
  ret 4
  .att_syntax prefix
)");

// The engine call: the per-call cache and the scope on this stack (EBX), the host
// function between them with the object in ECX. After pushad, EBP points at the saved
// registers: ECX at +24.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _ScopedEngineHook
  .p2align 4
_ScopedEngineHook:
  pushfd
  pushad
  mov ebp, esp
  sub esp, 1024
  and esp, -16
  mov ebx, esp
  push ebx
  push ecx
  call _VeloEngine_Begin
  add esp, 8
  mov ecx, [ebp+24]
  call dword ptr [_VeloScopedEngineTrampoline]
  push ebx
  call _VeloEngine_End
  add esp, 4
  mov esp, ebp
  popad
  popfd
  ret
  .att_syntax prefix
)");

// The actor update: with the Velo mode and the body bounce both off it is not there at
// all (a jump to the continuation with the stack as entered). Otherwise as the engine
// call, the two arguments passed on; the frames and bones are at +40 and +44 of EBP.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _ActorUpdateWrapper
  .p2align 4
_ActorUpdateWrapper:
  pushfd
  cmp byte ptr [_VeloFlag], 0
  jne 1f
  cmp byte ptr [_VeloBodyBounceEnabled], 0
  jne 1f
  popfd
  jmp dword ptr [_VeloActorUpdateContinuation]
1:
  pushad
  mov ebp, esp
  sub esp, 1024
  and esp, -16
  mov ebx, esp
  push ebx
  push ecx
  call _VeloEngine_Begin
  add esp, 8
  push dword ptr [ebp+44]
  push dword ptr [ebp+40]
  mov ecx, [ebp+24]
  call dword ptr [_VeloActorUpdateContinuation]
  push dword ptr [ebp+44]
  push dword ptr [ebp+40]
  push dword ptr [ebp+24]
  push ebx
  call _VeloEngine_EndUpdate
  add esp, 16
  mov esp, ebp
  popad
  popfd
  ret 8
  .att_syntax prefix
)");

// The clamp call: the host's six words lie above our return address; the f32 at
// EBP-0x60 belongs to the host function's frame, whose EBP is untouched here.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _Velo_ClampBStub
  .p2align 4
_Velo_ClampBStub:
  pushfd
  push ecx
  push edx
  lea eax, [esp+16]
  push dword ptr [ebp-0x60]
  push eax
  call _Velo_ClampB
  add esp, 8
  pop edx
  pop ecx
  popfd
  ret
  .att_syntax prefix
)");

// The host's 58 bytes load the press vector at EBP-0x48 (first f32 into XMM2, its two
// halves through XMM1 to EBP-0x130 and EBP-0x128), XMM5 and XMM6 from the frame, ECX
// from EBP-0x10 and EAX = [ECX+0x48] * 10, in that order of results. Under split a
// press vector that is not zero (sign bits aside) is taken from Velo_PressVec instead.
// ECX and EAX are free until the host's own loads; EDX is never touched. The last
// instruction is the host's, so the flags leave as the host's leave them.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _Velo_PressStub
  .p2align 4
_Velo_PressStub:
  lea ecx, [ebp-0x48]
  cmp byte ptr [_Velo_Split], 0
  je 1f
  mov eax, [ecx]
  or eax, [ecx+4]
  or eax, [ecx+8]
  or eax, [ecx+12]
  test eax, 0x7FFFFFFF
  jz 1f
  mov ecx, offset _Velo_PressVec
1:
  movss xmm2, dword ptr [ecx]
  movq xmm1, qword ptr [ecx]
  movq qword ptr [ebp-0x130], xmm1
  movq xmm1, qword ptr [ecx+8]
  movq qword ptr [ebp-0x128], xmm1
  movss xmm5, dword ptr [ebp-0x104]
  movss xmm6, dword ptr [ebp-0xF4]
  mov ecx, [ebp-0x10]
  mov eax, [ecx+0x48]
  lea eax, [eax+eax*4]
  add eax, eax
  jmp dword ptr [_Velo_PressReturn]
  .att_syntax prefix
)");

static_assert(vesk::extra::kEngineCallBytes == 1024, "the entries reserve 1024 bytes");
#endif
