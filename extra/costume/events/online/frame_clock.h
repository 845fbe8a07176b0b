// The online costume clock: milliseconds that follow the host's recorded-input frame
// counter (60 frames a second) instead of the wall clock, so both players' costume
// deadlines fall on the same frames. A counter that jumps, moves back without a
// rollback to explain it, or changes its recorder can no longer be trusted: the clock
// breaks and stays broken until the online trial's reset. While the counter stands
// still (a stall), the time beyond a short grace is added, so deadlines do not freeze.
#pragma once

#include <cstdint>

namespace vesk::extra::onlinecostume {

inline constexpr uint32_t kClockStartMs = 1000;
inline constexpr uint32_t kMaxFrameStep = 120;
inline constexpr uint64_t kFramesPerSecond = 60;
inline constexpr uint64_t kMsPerSecond = 1000;
// A counter standing still this long is not yet a stall; one stall step adds at most kMaxStallStepMs.
inline constexpr uint64_t kStallGraceMs = 100;
inline constexpr uint64_t kMaxStallStepMs = 1000;

struct ClockReading {
  bool ok;
  bool advanced;
  uint32_t milliseconds;
};

class FrameClock {
 public:
  // One look at the frame counter; rollbackAllowed tolerates a counter moving back.
  ClockReading Observe(uint32_t frame, bool rollbackAllowed);
  // A new recorder: the frames no longer count from the same start.
  void Break() { broken_ = 1; }
  // The start value {0, 0, 0, 0, kClockStartMs}.
  void Reset() { *this = FrameClock{}; }
  uint32_t Milliseconds() const { return milliseconds_; }

 private:
  ClockReading Refuse();

  uint8_t started_ = 0;
  uint8_t broken_ = 0;
  uint32_t last_ = 0;
  uint64_t total_ = 0;
  uint32_t milliseconds_ = kClockStartMs;
};

// Times in milliseconds (GetTickCount64); 0 is "not known".
struct StallState {
  uint64_t advanceTime = 0;  // the clock's last advance
  uint64_t stallTime = 0;    // the last stall step
  uint32_t stallMs = 0;      // added to the clock's milliseconds
};

// One observation of a stable clock at now, advanced or not.
void FollowStall(StallState& state, bool advanced, uint64_t now);

}  // namespace vesk::extra::onlinecostume
