// The compacted notation of a command-list entry turned into the forced pad steps that
// make the dummy perform it.
//
// Notation rules: digits 1..9 are numpad directions (7 8 9 up, 1 2 3 down, 1 4 7 back,
// 3 6 9 forward, 5 neutral), "y" is read as 2; P K H F N are buttons; "+" joins the
// next button to the current group. Anything else, a notation that does not end with a
// button group, or one that needs more than 48 steps, cannot be played by pad.
#pragma once

#include <cstdint>
#include <string_view>

#include "extra/training/vozoro_zudozivu/logic/exercise_program.h"

namespace vesk::extra::VozoroZudozivu {

// Host pad bits.
inline constexpr uint16_t kPadButtonA = 0x01;  // H, F
inline constexpr uint16_t kPadButtonB = 0x02;  // P
inline constexpr uint16_t kPadButtonC = 0x04;  // K
inline constexpr uint16_t kPadDown = 0x10;
inline constexpr uint16_t kPadUp = 0x20;
inline constexpr uint16_t kPadForward = 0x40;
inline constexpr uint16_t kPadBack = 0x80;

// Fills inputs and returns their count; -1 when the notation cannot be played.
int CompileNotation(std::string_view compacted, ExerciseInput (&inputs)[kMaxInputs]);

}  // namespace vesk::extra::VozoroZudozivu
