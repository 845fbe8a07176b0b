/*
 * Holds the rules the fight step applies: fight and round detection, arming thresholds, frame
 * order, steady counting and the stable window that raises and lowers the prediction barrier.
 * Apart from the window and counter passed by reference, they only compute from their arguments.
 */
#include "rollback/phase/step/step_rules.h"

#include <algorithm>
#include <iterator>

namespace vesk::rollback {
namespace {

constexpr float kUnitLow = 0.999f;
constexpr float kUnitHigh = 1.001f;

// Each bit is tallied per counted step. From kAmbientFirstCount on, every kAmbientPeriod steps,
// any reason seen in at least half the steps becomes ambient: 100 sightings in 200 counted steps
// qualify.
void CountReasons(StableWindow& window, uint32_t reasons) {
  ++window.counted;
  for (uint32_t bit = 0; bit < kChangeReasons; ++bit)
    if ((reasons >> bit) & 1) ++window.reasonCounts[bit];
  if (window.counted < kAmbientFirstCount || window.counted % kAmbientPeriod != 0) return;
  uint32_t mask = 0;
  for (uint32_t bit = 0; bit < kChangeReasons; ++bit)
    if (2 * window.reasonCounts[bit] >= window.counted) mask |= 1u << bit;
  window.ambientMask = mask;
}

void ClearCounters(StableWindow& window) {
  window.counted = 0;
  std::fill(std::begin(window.reasonCounts), std::end(window.reasonCounts), 0u);
}

}  // namespace

bool StartsNewFight(bool fightSeen, uint32_t frame, uint32_t lastSeenFrame) {
  // The 64-bit sum keeps a frame near the top of the range from wrapping.
  return !fightSeen || uint64_t{frame} + kFightJumpBack < lastSeenFrame;
}

bool StartsNewRound(uint8_t roundByte, uint8_t storedRoundByte) {
  // The byte must rise by more than kRoundByteStep; a falling byte never starts a round.
  return uint32_t{roundByte} > uint32_t{storedRoundByte} + kRoundByteStep;
}

bool ArmingAllowed(const ArmingView& view) {
  if (view.stepsInRound < kArmingRoundSteps || view.stableZoneSteps < kArmingZoneSteps) return false;
  // An unsteady state hash can still arm once the round has run kArmingRoundStepsUnsteady steps.
  if (view.stableStateSteps < kArmingStateSteps && view.stepsInRound < kArmingRoundStepsUnsteady) return false;
  return !view.roundOver && view.frame >= view.retryFrame;
}

FrameOrder OrderOf(uint32_t frame, uint32_t expectedNext, uint32_t lastProcessed, bool resimulating) {
  if (frame == expectedNext) return FrameOrder::Expected;
  // During a re-simulation the same frame again is Broken, not Repeat.
  if (frame == lastProcessed && !resimulating) return FrameOrder::Repeat;
  return FrameOrder::Broken;
}

void CountSteady(SteadyCounter& counter, uint32_t value) {
  if (value == counter.value) {
    ++counter.steps;
    return;
  }
  counter = {value, 0};
}

uint32_t RaiseBarrier(StableWindow& window, uint32_t barrier, uint32_t reason, uint32_t frame, uint32_t nextFrame,
                      uint32_t settle, uint32_t margin) {
  if (!window.open) {
    window.open = true;
    window.startFrame = frame;
    window.reason = reason;
    ClearCounters(window);
  }
  window.lastActiveFrame = frame;
  // Example: frame 100, nextFrame 104 and settle 8 raise the barrier to 112; stage pointers would
  // give 104 plus the margin.
  const uint32_t raised = reason == kReasonStagePointers ? nextFrame + margin : std::max(frame, nextFrame) + settle;
  return std::max(raised, barrier);
}

uint32_t StepWindow(StableWindow& window, const WindowStep& step) {
  if (!window.open) {
    // With the window closed, only quiet steps past the barrier with no event pending feed the
    // ambient tally.
    if (step.nextFrame > step.barrier && !step.eventNow && !step.eventPending) CountReasons(window, step.reasons);
    return step.barrier;
  }
  const uint32_t allowed = step.ambient ? window.ambientMask : 0;
  if ((step.reasons & ~allowed) != 0 || step.eventNow || step.eventPending) {
    window.lastActiveFrame = step.frame;
    return step.barrier;
  }
  // The window closes only after quietSteps without activity: last active 200 and quietSteps 30
  // keep it open until frame 230.
  if (uint64_t{step.frame} < uint64_t{window.lastActiveFrame} + step.quietSteps) return step.barrier;
  window.open = false;
  if (step.lowerAtEnd && step.barrier > step.nextFrame) return step.nextFrame;
  return step.barrier;
}

bool ScalarNeedsRestore(float saved, float live) {
  const bool savedUnit = saved > kUnitLow && saved < kUnitHigh;
  // The saved bounds are strict and the live bounds inclusive: a restore is needed only when the
  // saved value is near 1 and the live one is not.
  const bool liveUnit = live >= kUnitLow && live <= kUnitHigh;
  return savedUnit && !liveUnit;
}

}  // namespace vesk::rollback
