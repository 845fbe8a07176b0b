// The diagnostic traces the [Scenes] and [Gimmicks] switches can turn on: the scene
// sound command 0xDF, the two ceiling gates and the interface-slot trace of the Dojo
// host's interface table. They only log and hand every call on to the host.
//
// The ceiling gates are queued with the install; the interface slots are written at
// once through the install's direct writes (so that a refused install puts them back),
// each slot as one aligned 4-byte store, because the host may be calling through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/host/host_call.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/scenes/console_scenes.h"

namespace TarnMaps::ExtraStages {

// ---- the scene sound command 0xDF

inline constexpr uint32_t kSoundDiagLines = 40;
// The installer's step: remembers the native handler, answers ours.
uint32_t PrepareSceneSoundDiag(uint32_t nativeHandler);
// Script command 0xDF (fastcall, the command object in ECX).
uint32_t VESK_FASTCALL SceneSoundDiag(uintptr_t command, uintptr_t edx);
// The shared fall row word when the host has no stage rows.
inline constexpr uint32_t kNoRowsWord = 0xDEAD;

// ---- the ceiling gates (their call sites and callees are console_scenes.h's)

inline constexpr uint32_t kCeilingFirstLines = 40;
inline constexpr uint32_t kCeilingLineEvery = 500;

// True for the calls a ceiling gate logs: the 1st to 40th and every 500th.
bool CeilingCallLogged(int32_t call);
// cdecl call hooks: every argument handed on to the host function, its answer back.
uint32_t VESK_CDECL CeilingGateA(uint32_t fighter, uint32_t player, uint32_t state, uint32_t contact);
uint32_t VESK_CDECL CeilingGateB(uint32_t move, uint32_t opponent, uint32_t c);
int32_t CeilingGateCalls(size_t gate);  // 0: A, 1: B

// ---- the interface-slot trace (the traced table and its checks are console_scenes.h's)

inline constexpr uint32_t kTracedSlots = 97;
inline constexpr uint32_t kTraceStubBytes = 10;  // push slot; jmp VtTraceStub
inline constexpr uint32_t kTracePageBytes = 0x1000;

// True for the calls of a slot that are logged: 1, 2, 3, 100 and 10000.
bool VtCallLogged(int32_t call);
// The 10 bytes at `at` that push the slot number and jump to target.
std::vector<uint8_t> BuildVtSlotStub(uintptr_t at, uint32_t slot, uintptr_t target);
int32_t VtTraceCalls(uint32_t slot);
// The slot a trace stub continues into.
void SetVtTraceTarget(uint32_t slot, uint32_t target);

// The installer's step 3: the ceiling gates ([Gimmicks] CEILING_Trace) and the slot
// trace ([Gimmicks] CEILING_VtTrace), each with its line.
void InstallDiagnosticTraces(InstallContext& context);

// Back to nothing installed and every counter at 0 (tests).
void ResetDiagnosticTraces();

}  // namespace TarnMaps::ExtraStages

extern "C" {
// Entered by a slot's stub with the slot number pushed over the caller's return
// address: keeps every register and the flags, calls VtTraceLog (slot, return
// address) and goes on into the remembered slot with the caller's stack.
void VtTraceStub();
// Counts the slot's call atomically and logs calls 1, 2, 3, 100 and 10000.
void VESK_CDECL VtTraceLog(uint32_t slot, uint32_t returnAddress);
// The remembered slot values, read by VtTraceStub.
extern uint32_t VtTraceTargets[TarnMaps::ExtraStages::kTracedSlots];
}
