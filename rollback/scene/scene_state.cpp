/*
 * Holds the marks the scene-event hooks raise for the per-step core, and the read-only tests they
 * consult before withholding an event. These tests combine the step marks, the stage scene's
 * class, settings and the host's game mode word.
 */
#include "rollback/scene/scene_state.h"

#include "rollback/frame/settings.h"
#include "rollback/frame/stage_classes.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

// A mark that is set and lies before the frame being stepped.
bool Before(uint32_t mark, uint32_t frame) { return mark != 0 && mark < frame; }

}  // namespace

std::atomic<uint32_t> EventWithheldCount{0};
std::atomic<uint32_t> EventPassed{0};
// Starts at kNoZone: no zone noted yet.
std::atomic<uint32_t> PrePhaseZone{kNoZone};

void WithholdEvent() {
  EventWithheld.exchange(1);
  EventWithheldCount.fetch_add(1);
}

void PassEvent() { EventPassed.exchange(1); }

bool FrameIsProvisional() {
  if (StepPredicted.load() != 0) return true;
  const uint32_t frame = StepFrame.load();
  // A mark of 0 means none. For example, FirstWithheldEventFrame 120 makes step 121 onward
  // provisional, but not step 120 itself.
  return Before(FirstWithheldEventFrame.load(), frame) || Before(FirstBlockedKoFrame.load(), frame);
}

bool SceneEventStage() {
  const uint32_t stageClass = ReadStageClass();
  if (stageClass == kSpecialStageA || stageClass == kSpecialStageB) return true;
  // Class 0 is taken as no stage and is never looked up in EssaiPermanent.
  return stageClass != 0 && InAddressList(EssaiPermanent, EssaiPermanentCount, stageClass);
}

bool SequenceEndStage() { return PredictionSequences != 0 && SceneEventStage(); }

bool FightMode() { return PeekHostU32(kGameMode) == kOnlineGameMode; }

}  // namespace vesk::rollback
