// The console cliffhanger toggle: the console's cliffhanger script toggles the
// Schoolgirl form at a given motion frame, which the PC script does not. The rule
// follows each side's cliffhanger action as one episode, arms at that frame with the
// sound and burst, and toggles once the motion clock has run 10.0 units further, even
// when the action ended in between. The scripts' own 0xD1 rules consult the history it
// keeps so that the same launch does not toggle twice.
#pragma once

#include <cstdint>

#include "extra/costume/events/event_host.h"
#include "extra/costume/events/event_seams.h"

namespace vesk::extra {

// Host offsets of the motion clock words, per side.
inline constexpr uint32_t GameCliffClock = 0xFCAD10;      // f32, stride kCliffClockStride
inline constexpr uint32_t GameCliffFrame = 0xFCAD24;      // u32, stride kCliffClockStride
inline constexpr uint32_t kCliffClockStride = 60;
inline constexpr uint32_t GameCliffShortFrame = 0xFCAE8C;  // i16 per side, used with the flag
inline constexpr uint32_t GameCliffFlagWord = 0xFCC308;    // i16 per side
inline constexpr uint32_t GameCliffFlagByte = 0xFCC6E0;    // u8 per side

inline constexpr uint32_t kCliffAction = 0x141;
inline constexpr float kCliffClockLimit = 100000.0f;
inline constexpr uint32_t kCliffFrameLimit = 100000;
inline constexpr float kCliffApplyClock = 10.0f;   // clock units from arming to the toggle
inline constexpr uint64_t kCliffFollowUpMs = 5000;  // after arming, an action change is followed this long

// The side's motion clock, its frame and the flag that chose which frame word.
bool ReadCliffClock(uint32_t side, int32_t* frame, float* clock, uint8_t* flag);
void LogCliffAbandon(uint32_t side, const char* reason, const ActorSnapshot* snapshot);
// This launch of the script was the cliffhanger episode of the same fighter, model and reset.
bool CliffAlreadyApplied(const ActorSnapshot* snapshot, uint32_t script, uint32_t launchCount);
void CliffRule(uint64_t now);

}  // namespace vesk::extra
