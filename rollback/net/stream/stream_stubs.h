// The start-up rows of the spectators' stream: four host calls on the stream object
// (thiscall, the object in ECX) redirected to x86-32 stubs that pass ECX and the stack
// argument on to the plain functions of stream.h. A row that finds other bytes writes
// nothing into the host.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::rollback {

// thiscall without a stack argument: push ecx; call body; add esp, 4; ret.
std::vector<uint8_t> BuildThiscallStub(uintptr_t at, uintptr_t body);
// thiscall with one stack argument: push [esp+4]; push ecx; call body; add esp, 8; ret 4.
std::vector<uint8_t> BuildThiscallArgStub(uintptr_t at, uintptr_t body);

// Row 29: 0x528594 (target 0x5253B0) to SpectatorZoneReceived.
bool InstallSpectatorZoneReceived(uintptr_t base);
// Row 30: 0x52612F (target 0x5252D0) to SpectatorStageZoneSend.
bool InstallSpectatorStageZoneSend(uintptr_t base);
// Row 31: 0x30D4E6 (target 0x526060) to SpectatorStreamWrite, only with
// FluxSpectateurConfirme on.
bool InstallSpectatorStreamWrite(uintptr_t base);
// Row 32: 0x3F4D48 (target 0x5260D0) to SpectatorStreamStep.
bool InstallSpectatorStreamStep(uintptr_t base);

}  // namespace vesk::rollback
