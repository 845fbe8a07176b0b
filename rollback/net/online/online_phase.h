// The online phase: the netcode step that replaces the host's per-frame netcode call,
// the frame step that the rollback decision runs first, the input exchange over channel
// 4, the start agreement over channel 3, the pad feed of the pad-copy stubs, and the
// abandon in and outside a phase.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "rollback/loop/state/loop_seams.h"
#include "rollback/net/packets/packets.h"

namespace vesk::rollback {

// Replaces the host's netcode call at 0x3F7E97: thiscall (ECX) with one stack argument,
// entered as fastcall with EDX unused.
void VESK_FASTCALL NetcodeStep(uintptr_t self, uintptr_t unused, uint32_t argument);
// Called by the pad-copy stubs before they continue into the call's former target.
void VESK_CDECL PadFeedHook();

// True: hold this image.
bool OnlineFrameStep();
void SendInputs();
void ReceiveInputs();
void BeginOnlinePhase(uint64_t opponent, uint32_t start);
void EndOnlinePhase(const char* reason);
void StartGameNetcodeFallback(const char* reason, uint32_t f);
void AbandonOutsidePhase();

// The start agreement: 0 not yet, 1 begin, 2 hold (the fallback reads as 0).
int AgreeStartFrame(uint32_t f);
void SendStartProposal(uint32_t marker);
void ReceiveStartProposals();

// Seams of the frame loop and the service thread.
const InputRecord* UsedInput(uint32_t frame);
const InputRecord* ConfirmedInput(uint32_t frame);
bool ReceiveOnSteplessImage();
void ClearOnlineAbandonState();
void OutsideAbandonReceived(const AbandonPacket& packet);
bool PendingLocalAbandon(AbandonPacket* packet);

}  // namespace vesk::rollback
