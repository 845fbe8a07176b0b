/*
 * Runs inside the host's step loop. StepCountHook sets how many logic steps an image runs.
 * FightStepHook follows online-match state after each fight step, keeps state hashes during a
 * phase, and may run the scene update inside the step. SkipNextSceneUpdate links the last two:
 * FightStepHook sets it after running the scene update, and SceneUpdateHook clears it while
 * dropping the host's next scene-update call, so the scene does not advance twice.
 */
#include "rollback/loop/hooks/step_hooks.h"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "common/memory/guarded.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_seams.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

using SceneUpdateFn = void(VESK_CDECL*)(float);

// The step record of the image is two behind the counter.
constexpr uint32_t kStepRecordLag = 2;
// Recorder modes while a replay reader feeds the match.
constexpr uint32_t kRecorderReading = 1;
constexpr uint32_t kRecorderSecondMode = 2;
constexpr float kMaxSpeed = 4.0f;
constexpr uint32_t kStepModes = 16;
constexpr uint32_t kMaxMultiplier = 4;

SceneUpdateFn HostSceneUpdate() { return HostFunction<SceneUpdateFn>(GetHostBase() + kGameSceneUpdate); }

void LeaveOnlineMatch() {
  // The seen flag and abandon state are cleared on every call. The phase end, the latch reset and
  // the maths switch happen only while a match is latched, so repeated calls outside a match do
  // little.
  OnlineFightSeen.store(0);
  Seams.clearAbandonState();
  if (MatchLatch.load() == 0) return;
  if (PhaseActive.load() != 0) Seams.endOnlinePhase("fin du combat");
  MatchLatch.store(0);
  OnlineFightArmed.store(0);
  Seams.deterministicMathsOff();
}

void KeepStateHash() {
  Seams.recordFrameFingerprint(CurrentFrame);
  // Hashes are kept every kHashFrameSpacing frames in a ring indexed by frame. The frame is stored
  // plus one, so frame 0 is stored as 1 and differs from a zeroed slot.
  if (CurrentFrame % kHashFrameSpacing != 0) return;
  const uint32_t slot = CurrentFrame % kHashRingSize;
  HashRing[slot] = Seams.stateHash();
  HashRingFrame[slot] = CurrentFrame + 1;
}

}  // namespace

int32_t StepCountFor(uint32_t hostCount, int32_t rollbackCount, uint32_t catchUp, bool onlinePhase) {
  // Widening to 64 bits keeps the sum from overflowing. For example, host 1, rollback 3 and
  // catch-up 2 offline give 6, while host 1 and rollback -1 give 0 with no catch-up added.
  int64_t steps = static_cast<int64_t>(static_cast<int32_t>(hostCount)) + rollbackCount;
  if (rollbackCount >= 0 && !onlinePhase) steps += catchUp;
  return static_cast<int32_t>(std::clamp<int64_t>(steps, 0, INT32_MAX));
}

uint32_t HostStepCount() {
  const uint32_t counter = PeekHostU32(kGameStepCounter);
  const uint32_t record = kGameStepRecords + kStepRecordSize * ((counter - kStepRecordLag) % kStepRecordCount);
  const uint32_t mode = PeekHostU32(record);
  return PeekHostU32(record + kStepRecordSteps) + PeekHostU32(kGameStepModes + kStepModeSize * mode);
}

int32_t StepCountHook() {
  return StepCountFor(HostStepCount(), RollbackCount.load(), CatchUpCount.load(), PhaseActive.load() != 0);
}

uint32_t OnlineMatchReader() {
  const uint32_t manager = PeekHostU32(kGameRecorderPtr);
  // A reader is returned only when the recorder is reading, holds a reader and the game mode is
  // online. The pointer is read again at the end and must be unchanged.
  if (manager == 0 || PeekU32(manager + kRecorderMode) != kRecorderReading) return 0;
  const uint32_t reader = PeekU32(manager + kRecorderReader);
  if (reader == 0) return 0;
  const uint32_t mode = PeekU32(manager + kRecorderMode);
  if (mode != kRecorderReading && mode != kRecorderSecondMode) return 0;
  if (PeekHostU32(kGameMode) != kOnlineGameMode) return 0;
  return PeekU32(manager + kRecorderReader) == reader ? reader : 0;
}

void FightStepHook() {
  Seams.takeoverFightStep();
  FightThreadId.store(GetCurrentThreadId());
  const uint32_t reader = OnlineMatchReader();
  if (reader == 0) LeaveOnlineMatch();
  // When every condition holds, SkipNextSceneUpdate makes SceneUpdateHook drop the host's own call
  // that follows.
  if (SceneHookPlaced != 0 && OnlineFightArmed.load() != 0 && reader != 0 && PeekHostU8(kGamePauseByte) == 0) {
    InStepSceneUpdate();
    SkipNextSceneUpdate = 1;
  }
  Seams.fightStepRollback(reader);
  if (reader != 0) OnlineFightSeen.store(1);
  if (PhaseActive.load() != 0) KeepStateHash();
}

float SceneStepDt(float speedA, float speedB, uint32_t multiplier) {
  // Speed A must be above 0, but B may be 0. For example, speeds 2 and 1.5 with multiplier 2 give
  // 6, and multiplier 0 or 5 leaves 3.
  const float a = speedA > 0.0f && speedA <= kMaxSpeed ? speedA : 1.0f;
  const float b = speedB >= 0.0f && speedB <= kMaxSpeed ? speedB : 1.0f;
  const float dt = a * b;
  if (multiplier >= 1 && multiplier <= kMaxMultiplier) return dt * static_cast<float>(multiplier);
  return dt;
}

uint32_t SceneStepMultiplier() {
  const uint32_t counter = PeekHostU32(kGameStepCounter);
  // Unlike HostStepCount, this indexes the record by the counter itself and gives 0 on an
  // out-of-range counter or mode instead of wrapping.
  if (counter >= kStepRecordCount) return 0;
  const uint32_t mode = PeekHostU32(kGameStepRecords + kStepRecordSize * counter);
  if (mode >= kStepModes) return 0;
  return PeekHostU32(kGameStepModes + kStepModeMultiplier + kStepModeSize * mode);
}

void InStepSceneUpdate() {
  const float dt = SceneStepDt(PeekHostF32(kGameSpeedA), PeekHostF32(kGameSpeedB), SceneStepMultiplier());
  Seams.guardCheck("avant la scene", CurrentFrame + 1);
  auto update = [dt] { HostSceneUpdate()(dt); };
  GuardedRun(update);
}

void VESK_CDECL SceneUpdateHook(float dt) {
  if (SkipNextSceneUpdate != 0) {
    SkipNextSceneUpdate = 0;
    return;
  }
  // While an online fight is armed, the host's scene-update call is dropped. Otherwise it runs
  // with the host's own dt.
  if (OnlineFightArmed.load() == 0) HostSceneUpdate()(dt);
}

}  // namespace vesk::rollback
