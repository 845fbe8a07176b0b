/*
 * Turns frame-counter readings into milliseconds and follows stalls in wall-clock time. Observe
 * counts the frames gained since the last reading and derives the milliseconds from the running
 * total. Refuse marks the clock broken, and from then on every reading returns the frozen value
 * with ok false. FollowStall is fed each stable reading and adds the wall time the counter stood
 * still.
 */
#include "extra/costume/events/online/frame_clock.h"

#include <algorithm>
#include <limits>

namespace vesk::extra::onlinecostume {

ClockReading FrameClock::Refuse() {
  broken_ = 1;
  return {false, false, milliseconds_};
}

// The first reading only records the frame; time starts at kClockStartMs.
ClockReading FrameClock::Observe(uint32_t frame, bool rollbackAllowed) {
  if (broken_ != 0) return {false, false, milliseconds_};
  if (started_ == 0) {
    started_ = 1;
    last_ = frame;
    return {true, false, milliseconds_};
  }
  // A rollback takes the counter back and brings it forward again: the clock waits
  // for it at the frame it had reached.
  if (frame < last_) return rollbackAllowed ? ClockReading{true, false, milliseconds_} : Refuse();
  const uint32_t step = frame - last_;
  if (step == 0) return {true, false, milliseconds_};
  if (step > kMaxFrameStep) return Refuse();
  total_ += step;
  // Rounded up from the running total, so rounding never builds up: 1 frame gives (1000+59)/60 =
  // 17, so 1017 ms; 60 frames give exactly 2000.
  const uint64_t elapsed = (total_ * kMsPerSecond + kFramesPerSecond - 1) / kFramesPerSecond;
  const uint64_t value = kClockStartMs + elapsed;
  // A total past the uint32 range breaks the clock instead of wrapping.
  if (value > std::numeric_limits<uint32_t>::max()) return Refuse();
  milliseconds_ = static_cast<uint32_t>(value);
  last_ = frame;
  return {true, true, milliseconds_};
}

void FollowStall(StallState& state, bool advanced, uint64_t now) {
  // With an advance at 1000: at 1050 this is within grace and nothing happens; at 1300 the base is
  // 1100, so 200 ms are added and stallTime becomes 1300; at 1500 another 200. A single step adds
  // at most 1000. stallMs never shrinks here.
  if (!advanced && state.advanceTime != 0) {
    if (now - state.advanceTime <= kStallGraceMs) return;
    const uint64_t base = state.stallTime != 0 ? state.stallTime : state.advanceTime + kStallGraceMs;
    if (base < now) state.stallMs += static_cast<uint32_t>(std::min(now - base, kMaxStallStepMs));
    state.stallTime = now;
    return;
  }
  // An advance, or the first call when advanceTime is still 0, restarts the grace and clears the
  // stall step.
  state.advanceTime = now;
  state.stallTime = 0;
}

}  // namespace vesk::extra::onlinecostume
