/*
 * Pure rules over speeds, stage classes, lives and frames decide whether prediction may cross a
 * frame, how long a settle window lasts, whether a round is over and what the scene clock reads.
 * Each rule has an overload that reads the host now. PredictionBarred is the one rule with state:
 * it raises SequenceMarkFrame while a sequence stage runs, so the end-of-sequence margin outlasts
 * the sequence.
 */
#include "rollback/loop/decision/predicates.h"

#include <algorithm>

#include "common/memory/guarded.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/stage_classes.h"
#include "rollback/loop/state/loop_seams.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

// A factor counts as normal within 0.001 of 1, so float noise near 1.0 does not bar prediction,
// while 0.9985 already counts as off-speed.
constexpr float kSpeedLow = 0.999f;
constexpr float kSpeedHigh = 1.001f;
constexpr float kFramesPerSecond = 60.0f;

// Stages whose prediction a setting can switch off: kHotZoneClass, kHautFlowClass and
// this one.
constexpr uint32_t kCourHomeClass = 0xBF3090;

// Stages that need no settle window.
constexpr uint32_t kSettledClasses[] = {
    0x97ABAC, 0x97B954, 0x97C824, kCocoStage, 0x9A02C0,      kQuickPointerClass, 0x9A3F88, 0x9A4244,
    0x9A8990, 0x9AA394, 0x9AFD64, 0xBEAD20,   kHotZoneClass, kSecondClockStage,  0xBF6A5C, 0xBFF00C,
};

// Two stages of the permanent-test list whose sequences are not stage sequences.
constexpr uint32_t kNotSequenceClasses[] = {kSpecialStageA, kSpecialStageB};

// A sequence mark further ahead than this belongs to an earlier fight.
constexpr uint32_t kStaleMarkFrames = 600;

bool InList(const uint32_t* list, uint32_t count, uint32_t value) { return InAddressList(list, count, value); }

// The seam decides first. Otherwise the two special stages are turned away before the
// permanent-test list is checked, so they never qualify through that list.
bool SequenceStage(uint32_t stageClass) {
  if (Seams.sequenceStage(stageClass)) return true;
  if (std::ranges::find(kNotSequenceClasses, stageClass) != std::end(kNotSequenceClasses)) return false;
  return InList(EssaiPermanent, EssaiPermanentCount, stageClass);
}

// With no slow-down seen yet (0), there is no margin. For example, a last off-speed frame of 100
// and a margin of 30 bar frames up to 130 inclusive.
bool WithinOffSpeedMargin(uint32_t frame, uint32_t stageClass) {
  if (LastOffSpeedFrame == 0) return false;
  if (ZonesMargeCourteCount != 0 && InList(ZonesMargeCourte, ZonesMargeCourteCount, stageClass))
    return frame <= LastOffSpeedFrame + MargeRalentiCourte;
  return frame <= LastOffSpeedFrame + MargeRalenti;
}

int16_t PlayerLife(uint32_t player) {
  // Life starts at 0, so a read that writes nothing gives 0, which RoundOver takes as a finished
  // round.
  int16_t life = 0;
  SafeRead(&life, GetHostBase() + kGamePlayerBlocks + player * kPlayerBlockSize + kPlayerLife, sizeof life);
  return life;
}

}  // namespace

bool IsOffSpeed(float speedA, float speedB) {
  return speedA < kSpeedLow || speedA > kSpeedHigh || speedB < kSpeedLow || speedB > kSpeedHigh;
}

bool IsOffSpeed() { return IsOffSpeed(PeekHostF32(kGameSpeedA), PeekHostF32(kGameSpeedB)); }

bool StagePredictionOff(uint32_t stageClass) {
  if (stageClass == kHotZoneClass) return PredictionHotZone == 0;
  if (stageClass == kCourHomeClass) return PredictionCourHome == 0;
  if (stageClass == kHautFlowClass) return PredictionHautFlow == 0;
  return false;
}

bool StagePredictionOff() { return StagePredictionOff(ReadStageClass()); }

uint32_t SettleWindow(uint32_t stageClass) {
  // An unknown stage (class 0, for example with no scene pointer) gets the full window.
  if (stageClass == 0) return kSettleFrames;
  if (std::ranges::find(kSettledClasses, stageClass) != std::end(kSettledClasses)) return 0;
  return InList(EssaiPermanent, EssaiPermanentCount, stageClass) ? 0 : kSettleFrames;
}

uint32_t SettleWindow() { return SettleWindow(ReadStageClass()); }

bool RoundOver(int16_t lifeOne, int16_t lifeTwo, uint8_t roundByte) {
  return lifeOne <= 0 || lifeTwo <= 0 || roundByte == 0;
}

bool RoundIsOver() { return RoundOver(PlayerLife(0), PlayerLife(1), PeekHostU8(kGameRoundByte)); }

// The off-speed test comes first, then the running sequence, the end-of-sequence
// margin, the physics and the margin after a slow-down.
bool PredictionBarred(uint32_t frame, const HostView& view) {
  // A mark more than 600 frames ahead means frame numbering restarted. For example, with mark 5000
  // and frame 100, 700 < 5000, so the mark is dropped. This runs before the speed test, so it also
  // happens on barred frames.
  if (frame + kStaleMarkFrames < SequenceMarkFrame) SequenceMarkFrame = 0;
  if (IsOffSpeed(view.speedA, view.speedB)) return true;
  // While a sequence runs, the mark follows the highest frame seen, and the running sequence bars
  // prediction only when PredictionSequences is 0.
  const bool running = SequenceStage(view.stageClass) && Seams.sequenceRunning();
  if (running) {
    SequenceMarkFrame = std::max(SequenceMarkFrame, frame);
    if (PredictionSequences == 0) return true;
  } else if (SequenceMarkFrame != 0 && frame <= SequenceMarkFrame + MargeFinSequence) {
    return true;
  }
  if (Seams.physicsMoving()) return true;
  return WithinOffSpeedMargin(frame, view.stageClass);
}

bool PredictionBarred(uint32_t frame) { return PredictionBarred(frame, ReadHostView()); }

float ImageClockSeconds(uint32_t frame, bool sinceFightStart, uint32_t baseFrame, float baseTime) {
  if (sinceFightStart) return static_cast<float>(frame) / kFramesPerSecond;
  // The difference is cast to signed, so frames before baseFrame give negative seconds. For
  // example, frame 90, base 120 and baseTime 10 give -0.5 + 10 = 9.5.
  return static_cast<float>(static_cast<int32_t>(frame - baseFrame)) / kFramesPerSecond + baseTime;
}

void ImageClock(uint32_t frame) {
  if (ImageClockArmed == 0) return;
  const float seconds = ImageClockSeconds(frame, HorlogeImageMode2 != 0, ClockBaseFrame, ClockBaseTime);
  const uintptr_t base = GetHostBase();
  GuardedWrite(base + kGameClockA, &seconds, sizeof seconds);
  GuardedWrite(base + kGameClockCopy, &seconds, sizeof seconds);
}

}  // namespace vesk::rollback
