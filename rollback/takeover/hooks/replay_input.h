// The takeover's work around the host's replay reader and input update: the catch-up's
// progress and the live pad fed to the controlled fighter after each reader call; the
// pads read each image for the takeover's buttons and hidden from the fight while the
// user controls it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::rollback {

// The stick gives a direction beyond this deflection.
inline constexpr float kStickDeflection = 0.5f;

void VESK_CDECL ReaderAfter();
void VESK_CDECL InputBefore();
void VESK_CDECL InputAfter();

// A pad's left stick as a direction: the first axis +-1, else the second +-2, else 0.
int StickDirection(float x, float y);
// The pad the controlled fighter gets: the last active one, else the first slot's pad
// (above the fourth pad: the first).
uint32_t ControllingPad(int32_t lastActive, uint8_t firstSlotPad);
// The record handed to the fighter: the takeover's buttons cleared in its button words.
void StripTakeoverButtons(uint8_t* record, uint32_t buttons);

// The hooks' own bookkeeping as at start.
void ResetReplayInputState();

}  // namespace vesk::rollback
