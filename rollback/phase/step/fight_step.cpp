/*
 * FightStepRollback runs once per host fight step. It reads the recorder manager and its mode, and
 * leaves early, ending any armed phase, when the step is not part of an online fight. Otherwise it
 * reads the step's frame, and Watch detects new fights and rounds and counts how long the state
 * hash and the zone stay the same. While no phase is armed, TryArming may prepare photos once
 * those counts allow it. While armed, ArmedStep checks frame order and guards, captures the photo
 * and side records, moves the prediction barrier, and publishes what the hooks read. It then
 * either finishes the step or, when a restore is scheduled in the update's first step, calls
 * RollbackStep. Several exits set CurrentFrame, because the next step's freshness and order checks
 * compare against it.
 */
#include "rollback/phase/step/fight_step.h"

#include <algorithm>

#include "common/memory/guarded.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/frame/stage_classes.h"
#include "rollback/loop/decision/decision.h"
#include "rollback/loop/decision/predicates.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_state.h"
#include "rollback/objects/tracking/recent_objects.h"
#include "rollback/phase/step/phase_state.h"
#include "rollback/phase/arming/prepare_photos.h"
#include "rollback/phase/restore/restore_step.h"
#include "rollback/phase/step/slot_stores.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/scene/scene_state.h"
#include "rollback/stage/objects/object_states.h"
#include "rollback/stage/objects/stage_object.h"
#include "rollback/stage/recognition/stage_class.h"
#include "rollback/stage/sequences/scene_ring.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {
namespace {

// Recorder modes InFight accepts; any other mode sends the step down the out-of-fight path.
constexpr uint32_t kRecorderLive = 1;
constexpr uint32_t kRecorderReplay = 2;
// Offset of the reader's own frame word, read only while a replay plays.
constexpr uint32_t kReaderFrame = 0x2C;
// Bit 4 of the change reasons, above the four bits that compare ring slots; it is set when any
// listed scene node's running byte is non-zero.
constexpr uint32_t kSceneNodeRunningBit = 1u << 4;

// Per-step snapshot built by FightStepRollback and passed through Watch, TryArming and ArmedStep;
// Watch fills fresh.
struct StepView {
  uint32_t manager;
  uint32_t managerState;
  uint32_t frame;
  bool resimulating;
  bool fresh;
};

bool Armed() { return PhaseArmed.load() != 0; }
bool OnlinePhase() { return PhaseActive.load() != 0; }

// The phase ends before the log line, so the logged reason is the one the phase ended with.
void EndPhase(const char* reason, uint32_t frame) {
  EndRollbackPhase(reason);
  LogPrintf("Fin de la phase de rollback a l'image %u : %s", frame, reason);
}

// All checks must hold: non-zero reader and manager, a live or replay mode, the host in online
// game mode, and the manager's reader word pointing at this very reader.
bool InFight(uint32_t reader, uint32_t manager, uint32_t state) {
  if (reader == 0 || manager == 0) return false;
  if (state != kRecorderLive && state != kRecorderReplay) return false;
  return PeekHostU32(kGameMode) == kOnlineGameMode && PeekU32(manager + kRecorderReader) == reader;
}

// The step's frame: the manager's while a match plays live, the reader's while a replay
// plays (it must then agree with the manager's).
bool ReadFrame(uint32_t reader, StepView& view) {
  const uint32_t managerFrame = PeekU32(view.manager + kRecorderFrame);
  if (view.managerState == kRecorderLive) {
    view.frame = managerFrame;
    return true;
  }
  view.frame = PeekU32(reader + kReaderFrame);
  // A mismatch in replay returns false and the whole step is skipped, although view.frame already
  // holds the reader's frame.
  return managerFrame == view.frame;
}

// Any armed phase ends before the round state is zeroed; stepsInRound restarts, so arming must
// wait for its full count again, while the steady counters keep their values.
void StartNewFight(uint32_t frame) {
  Core.fightSeen = true;
  Core.rollbacksDone = Core.rollbacksNotDone = 0;
  ProbeLastFrame = 0;
  ProbeArmed = 0;
  if (Armed()) EndPhase(kReasonNewFight, frame);
  Core.stepsInRound = 0;
  Core.roundByte = 0;
  Core.barrierPending = false;
  Core.reseeded = false;
  ClearPhotoRetry();
}

// Only round-scoped state is cleared here; fightSeen and lastSeenFrame carry over to the next
// round.
void StartNewRound(uint32_t frame) {
  if (Armed()) EndPhase(kReasonNewRound, frame);
  ++Core.rounds;
  Core.barrierPending = false;
  Core.reseeded = false;
  ClearPhotoRetry();
  Core.stepsInRound = 0;
}

// While zone sites are unknown every step yields kZoneUnknown, so the zone counter still counts
// those steps as steady.
uint32_t ZoneValue() { return ZoneSitesKnown != 0 ? CurrentZone() : kZoneUnknown; }

// Steps 5 to 8: fights, rounds and the steady counts before a phase.
void Watch(StepView& view) {
  // A new fight is recognised only in live mode outside a re-simulation, e.g. when the frame falls
  // back far below lastSeenFrame by more than kFightJumpBack.
  if (!view.resimulating && view.managerState == kRecorderLive &&
      StartsNewFight(Core.fightSeen, view.frame, Core.lastSeenFrame))
    StartNewFight(view.frame);
  // Re-simulated frames are not recorded, so a rollback's jump back never looks like a new fight.
  if (!view.resimulating) Core.lastSeenFrame = view.frame;
  // Fresh means a present-time step on a frame not yet processed; a repeat of CurrentFrame skips
  // the round and steady bookkeeping below.
  view.fresh = !view.resimulating && view.frame != CurrentFrame;
  const uint8_t round = PeekHostU8(kGameRoundByte);
  // A passed event while unarmed is kept with its frame; exchange clears the flag, so it is
  // counted once. While armed, TakeEvents drains it instead.
  if (!Armed() && EventPassed.exchange(0) != 0) {
    Core.barrierPending = true;
    Core.pendingBarrierFrame = view.frame;
  }
  if (!view.fresh) return;
  if (StartsNewRound(round, Core.roundByte)) StartNewRound(view.frame);
  Core.roundByte = round;
  ++Core.stepsInRound;
  // Reopened on the first fresh step of each round, so the arming logs at most one line per round.
  if (Core.stepsInRound <= 1) Core.phaseLogAllowed = true;
  // The steady counts freeze while armed and keep their pre-phase values.
  if (Armed()) return;
  CountSteady(Core.stableState, StableStateHash());
  CountSteady(Core.stableZone, ZoneValue());
}

void TryArming(uint32_t reader, const StepView& view) {
  const ArmingView arming{Core.stepsInRound,        Core.stableZone.steps, Core.stableState.steps,
                          RoundIsOver(),            view.frame,            PhotoRetryFrame()};
  if (OnlinePhase() && ArmingAllowed(arming)) PreparePhotos(reader, view.manager, view.frame);
  // Set whatever the arming decided, so the next step's fresh check compares against this frame.
  CurrentFrame = view.frame;
}

void Barrier(uint32_t reason, uint32_t frame, uint32_t margin) {
  // RaiseBarrier returns the larger of the old barrier and the newly raised frame, so this call
  // never moves the barrier back.
  RollbackBarrier = RaiseBarrier(Core.window, RollbackBarrier, reason, frame, NextFrame, SettleWindow(), margin);
}

// Step 15: a node the list of the frame before did not hold is a new scene event.
uint32_t ListNodes(uint32_t frame, uint32_t* nodes) {
  // The list is saved before the comparison. Without the previous frame in the ring, as on a
  // phase's first photo, no barrier can be raised; otherwise at most one per step.
  const uint32_t count = ListSceneEvents(nodes);
  SaveSceneEventList(frame, nodes, count);
  if (!RingHoldsFrame(frame - 1)) return count;
  for (uint32_t i = 0; i < count; ++i)
    if (!SceneListHolds(frame - 1, nodes[i])) {
      Barrier(kReasonNewSceneNodes, frame, 0);
      break;
    }
  return count;
}

// Stage block size in whole 4-byte words; a trailing partial word is not compared.
uint32_t StageBlockWordsCount() { return StageBlock.size / 4; }

bool StageBlockChanged(uint32_t frame) {
  // False when no stage block was found for this phase, or when the previous frame has left the
  // ring.
  if (!StageBlockKept || !RingHoldsFrame(frame - 1)) return false;
  return BlocksShowPointerChange(StageBlockCopy(frame - 1), StageBlockCopy(frame), StageBlockWordsCount());
}

// Step 17.
void WatchStagePointers(uint32_t frame) {
  if (!StageBlockChanged(frame)) return;
  // Quick pointer stages use their own margin; RaiseBarrier applies this margin to nextFrame
  // instead of adding the settle window to the later of frame and nextFrame.
  const uint32_t margin = StageClassOffset() == kQuickPointerClass ? kQuickPointerMargin : SettleWindow();
  Barrier(kReasonStagePointers, frame, margin);
}

uint8_t PeekByte(uint32_t address) {
  // Zeroed first; the result is whatever SafeRead leaves in it.
  uint8_t value = 0;
  SafeRead(&value, address, 1);
  return value;
}

// Zero means no frame held: held 0 and frame 120 give 120, held 100 and frame 120 give 100.
uint32_t EarlierFrame(uint32_t held, uint32_t frame) { return held == 0 ? frame : std::min(held, frame); }

struct StepEvents {
  bool sceneNow;
  bool barrierNow;
};

// Step 19.
StepEvents TakeEvents(uint32_t frame, bool resimulating) {
  // Blocked KO attempts are drained each step into the earliest frame that saw one.
  if (KoBlockCount.exchange(0) != 0) FirstBlockedKoFrame.store(EarlierFrame(FirstBlockedKoFrame.load(), frame));
  const StepEvents events{EventWithheld.exchange(0) != 0, EventPassed.exchange(0) != 0};
  if (events.sceneNow) FirstWithheldEventFrame.store(EarlierFrame(FirstWithheldEventFrame.load(), frame));
  // While re-simulating, an event that passes on the very frame where one was first withheld, with
  // none withheld now, clears the withheld mark.
  if (events.barrierNow && resimulating && !events.sceneNow && frame == FirstWithheldEventFrame.load())
    FirstWithheldEventFrame.store(0);
  // The barrier rises while any withheld event is still unresolved, not only when an event passed
  // this step.
  if (events.barrierNow || FirstWithheldEventFrame.load() != 0) Barrier(kReasonSceneEvent, frame, 0);
  return events;
}

// Step 20: the five change bits.
uint32_t ChangeReasons(uint32_t frame, const uint32_t* nodes, uint32_t count) {
  // Example: both hashes differ from the previous frame and one listed node is running, which
  // gives bits 0, 1 and 4, so reasons = 19.
  uint32_t reasons = 0;
  if (RingHoldsFrame(frame - 1)) {
    if (ObjectStateHashOf(frame) != ObjectStateHashOf(frame - 1)) reasons |= 1u << 0;
    if (ClassWordHashOf(frame) != ClassWordHashOf(frame - 1)) reasons |= 1u << 1;
    // Frame 32 uses slot 0 and its predecessor slot 31, so the comparison wraps across the ring's
    // end.
    const uint32_t slot = frame & kRingSlotMask;
    const uint32_t before = (frame - 1) & kRingSlotMask;
    if (ObjectStateRecords[slot].zone != ObjectStateRecords[before].zone) reasons |= 1u << 2;
    if (StageBlockChanged(frame)) reasons |= 1u << 3;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (PeekByte(nodes[i] + kSceneNodeRunning) != 0) reasons |= kSceneNodeRunningBit;
  return reasons;
}

void EvaluateWindow(uint32_t frame, uint32_t reasons, const StepEvents& events) {
  // The barrier may drop to NextFrame at the window's close only with FinDetectee set, stage
  // prediction on and a stage that is not special.
  const bool lowerAtEnd = FinDetectee != 0 && !StagePredictionOff() && !IsSpecialStage();
  const WindowStep step{frame,          NextFrame,
                        RollbackBarrier, reasons,
                        events.barrierNow, FirstWithheldEventFrame.load() != 0,
                        FenetreStable,  Ambiant != 0,
                        lowerAtEnd};
  RollbackBarrier = StepWindow(Core.window, step);
}

uint32_t RemoteConfirmedFrame() {
  // Online, the later of the phase's start frame and the last remote frame counts as confirmed.
  if (OnlinePhase()) return std::max(PhaseStartFrame, LastRemoteFrame);
  return ConfirmedFrame();
}

// Step 23: what the scene-event hooks read about the frame being simulated.
void Publish(uint32_t frame, bool resimulating) {
  // KoBlockArmed describes the frame just simulated; StepPredicted and StepFrame describe frame +
  // 1, the next step the hooks will see.
  KoBlockArmed.store(FrameUsesPrediction(frame) ? 1 : 0);
  bool nextPredicted = FrameUsesPrediction(frame + 1);
  // Only in the live present step with no restore pending can a barred prediction force the next
  // frame to run unpredicted and record it.
  if (OnlinePhase() && frame == NextFrame && !resimulating && RestoreScheduled == 0 &&
      PredictionBarredNow.load() != 0) {
    nextPredicted = false;
    NoPredictFrame.store(frame + 1);
  }
  StepPredicted.store(nextPredicted ? 1 : 0);
  StepFrame.store(frame + 1);
  StepConfirmedFrame.store(RemoteConfirmedFrame());
}

// Step 24: outside the rollback step, a withheld scene event on an unconfirmed frame
// holds the game, and the re-simulation ends at its end frame.
void FinishStep(uint32_t frame, bool resimulating, const StepEvents& events) {
  // A withheld event on an unconfirmed frame holds the game once; during a re-simulation it also
  // stops the re-simulation at this frame.
  if (events.sceneNow && OnlinePhase() && frame > RemoteConfirmedFrame() && StepHeld.load() == 0) {
    StepHeld.store(1);
    if (!resimulating) return;
    Resimulating = 0;
    Core.resimEnd = frame;
    return;
  }
  // The regular end: reaching resimEnd clears Resimulating and makes this frame the current one.
  if (resimulating && frame == Core.resimEnd) {
    Resimulating = 0;
    CurrentFrame = frame;
  }
}

// Steps 11 to 14; false when the step ends there.
bool PhaseStillFits(const StepView& view) {
  if (!OnlinePhase()) {
    EndPhase(kReasonOnlineOver, view.frame);
    CurrentFrame = view.frame;
    return false;
  }
  const FrameOrder order = OrderOf(view.frame, Core.expectedNext, CurrentFrame, view.resimulating);
  // A repeat of the last processed frame outside a re-simulation is ignored without ending the
  // phase; any other out-of-order frame ends it.
  if (order == FrameOrder::Repeat) return false;
  if (order == FrameOrder::Broken) {
    EndPhase(kReasonNotConsecutive, view.frame);
    return false;
  }
  if (const char* reason = PhotoStepGuardCheck()) {
    EndPhase(reason, view.frame);
    return false;
  }
  // The zone check runs only on fresh steps with a stage block kept and a frame that is not
  // predicted.
  if (view.fresh && StageBlockKept && !StageObjectStillCurrent() && !FrameUsesPrediction(view.frame)) {
    EndPhase(kReasonZoneChange, view.frame);
    CurrentFrame = view.frame;
    return false;
  }
  return true;
}

void ArmedStep(const StepView& view) {
  if (!PhaseStillFits(view)) return;
  const uint32_t f = view.frame;
  uint32_t nodes[kMaxSceneEvents];
  // Nodes are listed first; the photo and side records follow, and WatchStagePointers needs this
  // frame's block copy, which the capture has just stored.
  const uint32_t count = ListNodes(f, nodes);
  CapturePhoto(f);
  CaptureSideRecords(f, true);
  WatchStagePointers(f);
  Core.expectedNext = f + 1;
  CurrentFrame = f;
  // Re-simulated steps leave the mark alone, so TakeStepMark reports only present-time steps.
  if (!view.resimulating) Core.stepMark = true;
  const StepEvents events = TakeEvents(f, view.resimulating);
  // Change reasons feed the stable window only outside re-simulation; events are taken either way.
  if (!view.resimulating) EvaluateWindow(f, ChangeReasons(f, nodes, count), events);
  // The round's end ends the phase after this frame's capture but before anything is published.
  if (RoundIsOver()) {
    EndPhase(kReasonRoundEnd, f);
    return;
  }
  ImageClock(f + 1);
  Publish(f, view.resimulating);
  // A restore runs only when scheduled and only in the update's first fight step; any other step
  // finishes normally.
  if (RestoreScheduled == 0 || StepsThisUpdate != 1) {
    FinishStep(f, view.resimulating, events);
    return;
  }
  RollbackStep(f);
}

}  // namespace

void FightStepRollback(uint32_t reader) {
  // Both counters advance even when the step turns out not to be part of a fight.
  ++FightStepCounter;
  ++StepsThisUpdate;
  StepView view{};
  view.manager = PeekHostU32(kGameRecorderPtr);
  view.managerState = view.manager != 0 ? PeekU32(view.manager + kRecorderMode) : 0;
  if (!InFight(reader, view.manager, view.managerState)) {
    // CurrentFrame stands in for the frame in the log, since the step's frame is not read on this
    // path.
    if (Armed()) EndPhase(kReasonOutOfFight, CurrentFrame);
    Core.stepsInRound = 0;
    Core.roundByte = 0;
    return;
  }
  // Without a readable frame or the block store, the step leaves every piece of state untouched.
  if (!ReadFrame(reader, view) || !EnsureStageBlockStore()) return;
  view.resimulating = Resimulating != 0;
  Watch(view);
  // fightSeen is only set through StartNewFight inside Watch, so nothing below runs before a fight
  // is recognised.
  if (!Core.fightSeen) return;
  // Until the frame loop's decision has run once, only CurrentFrame is kept up to date.
  if (DecisionRan == 0) {
    CurrentFrame = view.frame;
    return;
  }
  if (!Armed()) {
    TryArming(reader, view);
    return;
  }
  ArmedStep(view);
}

void StepGuardCheck(const char* label, uint32_t frame) {
  // Outside an armed phase there are no photos to guard, so nothing is checked.
  if (!Armed()) return;
  const char* reason = PhotoStepGuardCheck();
  if (reason == nullptr) return;
  EndRollbackPhase(reason);
  LogPrintf("Fin de la phase de rollback a l'image %u (%s) : %s", frame, label, reason);
}

bool CoreActive() { return Core.fightSeen; }

bool TakeStepMark() {
  // Read-and-clear: each mark is reported to the decision once.
  const bool mark = Core.stepMark;
  Core.stepMark = false;
  return mark;
}

}  // namespace vesk::rollback
