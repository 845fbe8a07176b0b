// The rules of the per-step core as plain functions of values: when a fight or a round
// begins, when a phase may be armed, whether a step follows the last one, the prediction
// barrier with its stable window, and the scalars a restore puts back. The per-step core
// feeds them the host's values; the tests feed them tables.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// A replay that goes back further than this starts a new fight.
inline constexpr uint32_t kFightJumpBack = 60;
// The round byte rises by more than this at a new round.
inline constexpr uint32_t kRoundByteStep = 2;
// Arming: steps in the round, steps of an unchanged zone and of an unchanged stable
// state, or, without the latter, more steps in the round.
inline constexpr uint32_t kArmingRoundSteps = 60;
inline constexpr uint32_t kArmingZoneSteps = 30;
inline constexpr uint32_t kArmingStateSteps = 5;
inline constexpr uint32_t kArmingRoundStepsUnsteady = 90;
// The stable window: counted steps before the ambient mask is first taken, then its
// period; the change reasons are five bits.
inline constexpr uint32_t kAmbientFirstCount = 60;
inline constexpr uint32_t kAmbientPeriod = 30;
inline constexpr uint32_t kChangeReasons = 5;
// Barrier margin for stage object pointers on the stage class that settles at once
// (kQuickPointerClass).
inline constexpr uint32_t kQuickPointerMargin = 60;

bool StartsNewFight(bool fightSeen, uint32_t frame, uint32_t lastSeenFrame);
bool StartsNewRound(uint8_t roundByte, uint8_t storedRoundByte);

struct ArmingView {
  uint32_t stepsInRound;
  uint32_t stableZoneSteps;
  uint32_t stableStateSteps;
  bool roundOver;
  uint32_t frame;
  uint32_t retryFrame;  // PreparePhotoLayout's next allowed frame
};
bool ArmingAllowed(const ArmingView& view);

// How an armed step's frame stands to the last one.
enum class FrameOrder {
  Expected,  // the expected next frame
  Repeat,    // the same step again: nothing changes
  Broken,    // anything else ends the phase
};
FrameOrder OrderOf(uint32_t frame, uint32_t expectedNext, uint32_t lastProcessed, bool resimulating);

// Counts steps of an unchanged value: +1 when unchanged, else the value is kept and the
// count starts again at 0.
struct SteadyCounter {
  uint32_t value;
  uint32_t steps;
};
void CountSteady(SteadyCounter& counter, uint32_t value);

// The stable window of the prediction barrier.
enum BarrierReason : uint32_t {
  kReasonSceneEvent = 1,
  kReasonStagePointers = 2,
  kReasonNewSceneNodes = 3,
};
struct StableWindow {
  bool open;
  uint32_t startFrame;
  uint32_t lastActiveFrame;
  uint32_t reason;
  uint32_t counted;                       // steps counted while closed
  uint32_t reasonCounts[kChangeReasons];  // of which each reason bit was set
  uint32_t ambientMask;
};

// Opens the window when closed (start = frame, counters cleared), marks frame active, and
// returns the new barrier: max(frame, nextFrame) + settle for reasons 1 and 3, nextFrame +
// margin for reason 2, when it exceeds the present one.
uint32_t RaiseBarrier(StableWindow& window, uint32_t barrier, uint32_t reason, uint32_t frame, uint32_t nextFrame,
                      uint32_t settle, uint32_t margin);

struct WindowStep {
  uint32_t frame;
  uint32_t nextFrame;
  uint32_t barrier;
  uint32_t reasons;     // the five change bits of this step
  bool eventNow;        // a barrier event came in this step
  bool eventPending;    // a scene-event frame is pending
  uint32_t quietSteps;  // FenetreStable
  bool ambient;         // Ambiant
  bool lowerAtEnd;      // FinDetectee, and the stage neither bars prediction nor is special
};
// One step outside a re-simulation; returns the barrier afterwards (lowered to nextFrame
// when the window closes and the barrier lies beyond it).
uint32_t StepWindow(StableWindow& window, const WindowStep& step);

// A restore puts a saved speed factor back when the saved one is 1 (strictly within
// 0.999 .. 1.001) and the live one is not (outside 0.999 .. 1.001).
bool ScalarNeedsRestore(float saved, float live);

}  // namespace vesk::rollback
