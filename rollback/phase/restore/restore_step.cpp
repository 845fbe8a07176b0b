#include "rollback/phase/restore/restore_step.h"

#include "common/memory/guarded.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/stage_classes.h"
#include "rollback/loop/decision/decision.h"
#include "rollback/loop/decision/predicates.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/phase/restore/block_restore.h"
#include "rollback/phase/step/fight_step.h"
#include "rollback/phase/step/phase_state.h"
#include "rollback/phase/step/slot_stores.h"
#include "rollback/phase/step/step_rules.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/physics/physics_scene.h"
#include "rollback/scene/scene_state.h"
#include "rollback/stage/objects/object_states.h"
#include "rollback/stage/objects/stage_object.h"
#include "rollback/stage/recognition/stage_class.h"
#include "rollback/stage/sequences/scene_ring.h"
#include "rollback/stage/sequences/sequence_lists.h"
#include "rollback/stage/sequences/sequence_request.h"
#include "rollback/stage/stage_sites.h"
#include "rollback/stage/stores/ground_entries.h"
#include "rollback/stage/stores/pose_store.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kMaxLiveActors = kMaxSlotActors;

uintptr_t HostAt(uint32_t offset) { return GetHostBase() + offset; }

// Step 25: the zone the photo stood in, when the stage switches zones and it differs.
bool SwitchZoneFor(uint32_t t, uint32_t frame) {
  if (!RingHoldsFrame(t) || StageClassOffset() != kZoneSwitchClass) return false;
  const ObjectStateRecord& saved = ObjectStateRecords[t & kRingSlotMask];
  if (saved.zone == ObjectStateRecords[frame & kRingSlotMask].zone) return false;
  return PrepareZoneSwitch(saved);
}

void ClearNewActors(uint32_t t) {
  if (EffetsAnnules == 0 && StageClassOffset() != kHotZoneClass) return;
  uint32_t actors[kMaxLiveActors];
  const uint32_t count = ListActors(actors, kMaxLiveActors);
  for (uint32_t i = 0; i < count; ++i) {
    if (SlotHoldsActor(t, actors[i]) || PeekU32(actors[i] + kActorActiveWord) == 0) continue;
    GuardedStoreU32(actors[i] + kActorActiveWord, 0);
  }
}

void WriteF32(uint32_t offset, float value) { GuardedWrite(HostAt(offset), &value, sizeof value); }

// Step 28: speed factors the frames after the photo left off 1.
void RestoreScalars(uint32_t t) {
  const SlotScalars& saved = ScalarsOf(t);
  if (ScalarNeedsRestore(saved.speedA, PeekHostF32(kGameSpeedA))) WriteF32(kGameSpeedA, saved.speedA);
  if (!ScalarNeedsRestore(saved.speedB, PeekHostF32(kGameSpeedB))) return;
  WriteF32(kGameSpeedB, saved.speedB);
  GuardedWrite(HostAt(kGameFrameWords), saved.frameWords, sizeof saved.frameWords);
  GuardedStoreU32(HostAt(kSpeedCompanionWord), saved.companion);
  GuardedStoreU32(HostAt(kSpeedCompanionWordB), saved.companionB);
}

// Step 29: scene event nodes created after the photo stop running.
void StopNewSceneNodes(uint32_t t) {
  uint32_t nodes[kMaxSceneEvents];
  const uint32_t count = ListSceneEvents(nodes);
  const uint8_t stopped = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (SceneListHolds(t, nodes[i])) continue;
    uint8_t running = 0;
    if (SafeRead(&running, nodes[i] + kSceneNodeRunning, 1) && running != 0)
      GuardedWrite(nodes[i] + kSceneNodeRunning, &stopped, 1);
  }
}

// Step 26: the records kept beside the slot, each under its own test.
void RestoreSideRecords(uint32_t t, uint32_t keptWord, bool zoneSwitched) {
  if (keptWord != 0 && PeekHostU32(kGameKeptWord) != keptWord) GuardedStoreU32(HostAt(kGameKeptWord), keptWord);
  if (zoneSwitched) RestoreObjectStates(ObjectStateRecords[t & kRingSlotMask]);
  CutListCycle();
  const bool sequenceStage = SceneEventStage();
  if (sequenceStage) RestoreSequenceLists(t);
  RestoreSceneEvents(t);
  RestoreGroundEntries(t);
  RestoreSequenceRequest(t);
  RestorePoseControllers(t);
  RestorePhysicsScene(t);
  const uint32_t eventFrame = FirstWithheldEventFrame.load();
  if (sequenceStage && eventFrame != 0 && t < eventFrame) FirstWithheldEventFrame.store(0);
  RestoreStageObjectBlock(t);
  ClearNewActors(t);
  RestoreScalars(t);
  StopNewSceneNodes(t);
  CutListCycle();
}

// Step 30.
void StartResimulation(uint32_t t, uint32_t frame) {
  Resimulating = 1;
  Core.resimEnd = ResimStop != 0 ? ResimStop : frame;
  ResimStop = 0;
  Core.expectedNext = t + 1;
  CurrentFrame = t;
  ImageClock(t + 1);
  const uint32_t confirmed = ConfirmedFrame();
  KoBlockArmed.store(confirmed < t ? 1 : 0);
  StepPredicted.store(confirmed < t + 1 ? 1 : 0);
  StepFrame.store(t + 1);
  StepConfirmedFrame.store(confirmed);
}

void CountNotDone() {
  ++Core.rollbacksNotDone;
  ++RollbacksNotDone;
}

// The restore could not be carried out whole: refused before anything was written (the
// physics scene could not have followed the rows), or the rows were written only in
// part (the host state now mixes two frames). The extra steps of this image must not
// run on what stands.
void AbandonRestore(uint32_t t, uint32_t frame, const char* reason) {
  EndRollbackPhase(reason);
  StepHeld.store(1);
  LogPrintf("Fin de la phase de rollback a l'image %u : %s (photo de l'image %u)", frame, reason, t);
}

}  // namespace

void RollbackStep(uint32_t frame) {
  RestoreScheduled = 0;
  CutListCycle();
  const uint32_t t = RestoreTarget;
  if (!RingHoldsFrame(t)) {
    CountNotDone();
    return;
  }
  // The host's physics thread must be still before the zone or any row is changed: a
  // wait that times out then leaves the game as it stood.
  if (!PhysicsReadyForRestore(t)) {
    CountNotDone();
    AbandonRestore(t, frame, kReasonRefusedRestore);
    return;
  }
  const bool zoneSwitched = SwitchZoneFor(t, frame);
  const uint32_t keptWord = PeekHostU32(kGameKeptWord);
  if (!RestorePhoto(t)) {
    CountNotDone();
    AbandonRestore(t, frame, kReasonPartialRestore);
    return;
  }
  RestoreSideRecords(t, keptWord, zoneSwitched);
  ++Core.rollbacksDone;
  StartResimulation(t, frame);
}

}  // namespace vesk::rollback
