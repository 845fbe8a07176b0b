#include "rollback/loop/decision/decision.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/decision/predicates.h"
#include "rollback/loop/state/loop_seams.h"
#include "rollback/loop/state/loop_state.h"

namespace vesk::rollback {
namespace {

// The offline probe: how far apart, how deep and how far from the last change of the
// fight state and from the phase start.
constexpr uint32_t kProbeSpacing = 300;
constexpr uint32_t kProbeDepth = 5;
constexpr uint32_t kProbeAfterStart = 8;
constexpr uint32_t kProbeAfterChange = 10;

bool OnlinePhase() { return PhaseActive.load() != 0; }

// The decision only runs in an armed phase whose core is active and has stepped (or
// is online), while the fight is not paused.
bool DecisionRuns(const HostView& view) {
  if (!Seams.coreActive() || PhaseArmed.load() == 0) return false;
  if (!OnlinePhase() && StepRanLastUpdate == 0) return false;
  return view.paused == 0;
}

void AdvanceFrames(const HostView& view) {
  NextFrame = CurrentFrame + 1;
  ImageClock(NextFrame);
  if (OnlinePhase()) return;
  if (NextFrame <= RollbackBarrier) OfflineSafeFrame = NextFrame;
  const bool predicting =
      view.fightLive != 0 && !StagePredictionOff(view.stageClass) && !PredictionBarred(NextFrame, view);
  if (!predicting) OfflineSafeFrame = NextFrame;
}

bool SameInput(const InputRecord& used, const InputRecord& confirmed) {
  return std::memcmp(used.words, confirmed.words, sizeof used.words) == 0;
}

// The first frame after the last checked one, up to the confirmed frame and the
// current one, whose confirmed input differs from the one its step used; 0 for none.
uint32_t FirstMismatch(uint32_t confirmed) {
  const uint32_t end = std::min(confirmed, CurrentFrame);
  uint32_t mismatch = 0;
  for (uint32_t f = LastCheckedFrame; f < end && mismatch == 0;) {
    ++f;
    const InputRecord* settled = Seams.confirmedInput(f);
    const InputRecord* used = Seams.usedInput(f);
    if (settled != nullptr && used != nullptr && !SameInput(*used, *settled)) mismatch = f;
  }
  LastCheckedFrame = std::max(LastCheckedFrame, confirmed);
  return mismatch;
}

uint32_t Earlier(uint32_t mismatch, uint32_t frame) { return mismatch == 0 ? frame : std::min(mismatch, frame); }

// A blocked knock-out is re-run once the frame before it is confirmed, a withheld
// scene event once its own frame is.
uint32_t ApplyForcedTargets(uint32_t mismatch, uint32_t confirmed) {
  const uint32_t ko = FirstBlockedKoFrame.load();
  if (ko != 0 && ko - 1 <= confirmed) {
    mismatch = Earlier(mismatch, ko);
    FirstBlockedKoFrame.store(0);
  }
  const uint32_t event = FirstWithheldEventFrame.load();
  if (event != 0 && event <= confirmed) {
    mismatch = Earlier(mismatch, event);
    ResimStopRequest = event;
    FirstWithheldEventFrame.store(0);
  }
  return mismatch;
}

void WatchFight(const HostView& view) {
  if (view.fightLive != FightLiveSeen) {
    FightLiveSeen = view.fightLive;
    FightLiveChangeFrame = NextFrame;
  }
  if (IsOffSpeed(view.speedA, view.speedB)) LastOffSpeedFrame = NextFrame;
}

// Offline, now and then, a rollback over a few confirmed frames that changed nothing:
// the re-simulation shows whether the photos restore the game exactly.
bool ProbeDue(const HostView& view) {
  if (ProbeArmed != 0 || OnlinePhase() || view.fightLive == 0) return false;
  if (NextFrame <= RollbackBarrier || NextFrame - ProbeLastFrame < kProbeSpacing) return false;
  if (LastConfirmedDone <= PhaseStartFrame + kProbeAfterStart) return false;
  if (LastConfirmedDone <= FightLiveChangeFrame + kProbeAfterChange) return false;
  if (StagePredictionOff(view.stageClass) || IsOffSpeed(view.speedA, view.speedB)) return false;
  return LastConfirmedDone > LastOffSpeedFrame + MargeRalenti + kProbeAfterChange;
}

uint32_t Probe(const HostView& view) {
  if (!ProbeDue(view)) return 0;
  const uint32_t target = LastConfirmedDone - kProbeDepth;
  if (target == 0) return 0;
  ProbeTop = LastConfirmedDone;
  ProbeTarget = target;
  ProbeArmed = 1;
  ProbeLastFrame = NextFrame;
  return target;
}

// Extra steps that bring the game back from the photo before mismatch to the present;
// 0 when the photo is gone or the way back is too long.
uint32_t ScheduleRollback(uint32_t mismatch) {
  if (mismatch == 0) return 0;
  uint32_t count = NextFrame - mismatch + 1;
  if (count >= kRingFrames || !Seams.ringHoldsFrame(mismatch - 1)) return 0;
  RestoreTarget = mismatch - 1;
  RestoreScheduled = 1;
  ResimStop = 0;
  if (ResimStopRequest >= mismatch && ResimStopRequest < NextFrame) {
    count = ResimStopRequest - mismatch + 1;
    ResimStop = ResimStopRequest;
  }
  return count;
}

void PublishMarks(uint32_t confirmed, uint32_t count) {
  ResimStopRequest = 0;
  KoBlockArmed.store(confirmed < CurrentFrame ? 1 : 0);
  StepPredicted.store(confirmed < CurrentFrame + 1 ? 1 : 0);
  StepFrame.store(CurrentFrame + 1);
  StepConfirmedFrame.store(confirmed);
  RollbackCount.store(static_cast<int32_t>(count));
}

// The earliest frame whose event or knock-out was held back; 0 for none.
uint32_t HeldBackFrame() {
  const uint32_t event = FirstWithheldEventFrame.load();
  const uint32_t ko = FirstBlockedKoFrame.load();
  if (ko != 0 && (event == 0 || ko < event)) return ko;
  return event;
}

void Decide(const HostView& view) {
  DecisionRan = 1;
  UpdateCounter.fetch_add(1);
  SkipNextSceneUpdate = 0;
  // The last decision's request reached no first fight step: it is dropped here, and its
  // frames, compared already, will be confirmed as predicted.
  if (RestoreScheduled != 0) ++RollbacksNotDone;
  if (Resimulating != 0) EndRollbackPhase("recalcul incomplet");
  StepsThisUpdate = 0;
  RestoreScheduled = 0;
  StepRanLastUpdate = Seams.takeStepMark() ? 1 : 0;
  StepHeld.store(0);
  if (Seams.onlineFrameStep()) {
    RollbackCount.store(kHoldOneStep);
    return;
  }
  if (!DecisionRuns(view)) {
    RollbackCount.store(0);
    return;
  }
  AdvanceFrames(view);
  const uint32_t confirmed = ConfirmedFrame();
  uint32_t mismatch = ApplyForcedTargets(FirstMismatch(confirmed), confirmed);
  WatchFight(view);
  if (mismatch == 0) mismatch = Probe(view);
  PublishMarks(confirmed, ScheduleRollback(mismatch));
}

}  // namespace

void TakeUpdateStart() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  UpdateStartTicks = now.QuadPart;
}

void DecideRollback(const HostView& view) {
  Decide(view);
  TakeUpdateStart();
}

// Only frames whose inputs the decision compared are confirmed: an image the online
// frame step holds takes in inputs but skips the decision, and a frame stepped on a
// wrong prediction would otherwise be confirmed before its re-simulation.
void PostFrame() {
  if (!Seams.coreActive() || PhaseArmed.load() == 0) return;
  if (ProbeArmed != 0 && Resimulating == 0) ProbeArmed = 0;
  uint32_t limit = std::min(ConfirmedFrame(), LastCheckedFrame);
  const uint32_t held = HeldBackFrame();
  if (held != 0 && held <= limit) limit = held - 1;
  const uint32_t end = std::min(limit, CurrentFrame);
  for (uint32_t f = LastConfirmedDone; f < end;) Seams.confirmFrame(++f);
  LastConfirmedDone = std::max(LastConfirmedDone, end);
}

uint32_t ConfirmedFrame() {
  if (OnlinePhase()) return std::max(std::min(LastRemoteFrame, NextFrame), PhaseStartFrame);
  const uint32_t lagging = NextFrame > kOfflineLag ? NextFrame - kOfflineLag : 0;
  return std::max({lagging, OfflineSafeFrame, PhaseStartFrame});
}

bool FrameUsesPrediction(uint32_t frame, const HostView& view) {
  if (OnlinePhase()) return frame > std::max(LastRemoteFrame, PhaseStartFrame);
  if (frame <= ConfirmedFrame()) return false;
  const bool nextStep = frame == NextFrame + 1;
  const bool firstOfPhase = frame == NextFrame && NextFrame == PhaseStartFrame + 1;
  if (!nextStep && !firstOfPhase) return true;
  if (frame <= RollbackBarrier || view.fightLive == 0) return false;
  return !StagePredictionOff(view.stageClass) && !PredictionBarred(frame, view);
}

bool FrameUsesPrediction(uint32_t frame) {
  if (OnlinePhase()) return frame > std::max(LastRemoteFrame, PhaseStartFrame);
  return FrameUsesPrediction(frame, ReadHostView());
}

void EndRollbackPhase(const char*) {
  ImageClockArmed = 0;
  PhaseArmed.store(0);
  Resimulating = 0;
  RestoreScheduled = 0;
  Seams.resetPhotoLayout();
  KoBlockArmed.store(0);
  KoBlockCount.store(0);
  FirstBlockedKoFrame.store(0);
  StepPredicted.store(0);
  EventWithheld.store(0);
  FirstWithheldEventFrame.store(0);
}

void NoteFirstEvent(uint32_t a, uint32_t b) {
  EventNote.last = a;
  if (EventLatch != 0) return;
  EventLatch = 1;
  EventNote = {a, a, b, {}};
}

}  // namespace vesk::rollback
