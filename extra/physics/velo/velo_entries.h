// The i686 entries of the Velo soft engine, entered from host code as the host calls
// the functions they replace. Their decisions are the plain functions of velo_engine.h.
#pragma once

#include <cstdint>

#if defined(__i386__)
extern "C" {
// In place of the host's object state function: member call, one stack argument (the
// actor), the callee removes it; the host function's result is passed back.
void ActorStateHook();
// In place of the host's engine call: member call, no stack argument, no result.
void ScopedEngineHook();
// In place of the actor update: member call, two stack arguments (f32 frames, bone
// matrices), the callee removes them.
void ActorUpdateWrapper();
// Called in place of the clamp at the host's call site (cdecl, six stack words).
void Velo_ClampBStub();
// Jumped to in place of the host's 58 bytes of press loads; jumps on to Velo_PressReturn.
void Velo_PressStub();

// The option-menu detours, each in the convention of the host function it replaces.
// GameOptionLayoutLoad: member call, one stack argument (the layout reference), callee pops.
void BuildVeloMenu();
// Two stack arguments (item, other), callee pops.
void VeloChoiceLabel();
// Member call, one stack argument (the entry), callee pops.
void VeloChoiceConfirm();
// Member calls: no argument, then two with one stack argument, callee pops.
void VeloMenuRefresh0();
void VeloMenuRefresh1();
void VeloMenuRefresh2();
// One stack argument, the caller pops.
void PhysicsModeSetHook();
// No argument: the mode in EAX.
void PhysicsModeGetHook();

// Calls the member function fn on self with two stack words (a, then b above it);
// fn may remove one word, two or none.
uint32_t VeloThisCall(uintptr_t fn, uintptr_t self, uint32_t a, uint32_t b);
}
#endif
