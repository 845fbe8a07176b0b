// The host calls and host places of the online phase, each guarded: a fault reads as 0
// and a faulting call is abandoned.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// GameState 3, GameMode 4, a replay manager in mode 1 and members in the session.
bool OnlineMatchRunning();
// The held-button word of the local source pad (bit 31 cleared), 0 without one.
uint32_t LocalPadInput();
uint32_t HostPhase();
uint32_t HostNetFrame();
// The pad record index held at a slot of GamePlayerSlotBytes or GamePlayerSlots.
uint8_t SlotByte(uint32_t table, uint32_t slot);
// GamePadWrite(pad record, current, previous, 0, 0); nothing for the index 255 (no pad).
void PadWrite(uint32_t pad, uint32_t current, uint32_t previous);
void PadRead();
// The host's netcode function with the arguments NetcodeStep received.
void HostNetcode(uintptr_t self, uint32_t argument);
// GameMemberQuery; false when it faulted.
bool QueryLocalMember(uint32_t* id);
// Ends the round: the slot's life to 0 and the round word to 59.
void EndRoundFor(uint32_t slot);
// GameNetWaitByte: set (the game holds) and cleared when this plug-in set it.
void SetHoldByte();
void ClearHoldByte();

}  // namespace vesk::rollback
