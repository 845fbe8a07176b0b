// The rollback decision as tables: which frame is restored and how many extra steps
// the host runs, the forced targets, the offline probe, the confirmed frame and the
// confirmation after the update.
#include "rollback/loop/decision/decision.h"

#include <gtest/gtest.h>

#include "loop_fixture.h"

namespace vesk::rollback {
namespace {

// Phase start used by every fixture here; the online confirmed frame never drops below it, as
// ConfirmedFrame shows when the opponent's frame is 90.
constexpr uint32_t kStart = 100;

// A view in which only the fight is live. HostView{} stands for a view without a live fight, where
// offline frames are confirmed at once.
HostView LiveFight() {
  HostView view;
  view.fightLive = 1;
  return view;
}

// Resetting per case is done by calling SetUp() again inside a test, so each table row or second
// scenario starts from the fixture's state.
class Decision : public LoopTest {
 protected:
  // An online phase at frame current with the opponent's inputs up to remote; every
  // frame after lastChecked was stepped on input 1 and confirmed as 1 except
  // mismatch (confirmed as 2); the ring holds the last 40 frames.
  void Online(uint32_t current, uint32_t remote, uint32_t lastChecked, uint32_t mismatch) {
    PhaseActive.store(1);
    PhaseArmed.store(1);
    PhaseStartFrame = kStart;
    CurrentFrame = current;
    LastRemoteFrame = remote;
    LastCheckedFrame = lastChecked;
    for (uint32_t f = lastChecked + 1; f <= current; ++f) g_world.used[f] = Input(1);
    for (uint32_t f = lastChecked + 1; f <= remote; ++f) g_world.confirmed[f] = Input(f == mismatch ? 2 : 1);
    // These ring entries are the frames a restore can return to; erasing one makes the decision
    // refuse that target. Callers pass current well above 40.
    for (uint32_t f = current - 40; f <= current; ++f) g_world.ring.insert(f);
  }
};

// A request that no first fight step took up (here: the host ran no step in the image)
// is dropped by the next decision and counted, once; a request carried out is not.
TEST_F(Decision, ARequestNoFightStepTookUpCountsAsNotDone) {
  // Mismatch at 200, confirmed up to 203: the first decision schedules a restore to 199.
  Online(202, 203, 199, 200);
  DecideRollback(LiveFight());
  ASSERT_EQ(RestoreScheduled, 1);
  EXPECT_EQ(RollbacksNotDone, 0u);
  // RestoreScheduled is still 1 here because no fight step took the request, so this decision
  // counts it and drops it.
  DecideRollback(LiveFight());
  EXPECT_EQ(RollbacksNotDone, 1u);
  EXPECT_EQ(RestoreScheduled, 0);  // the mismatch was compared already: no new request
  // The request was already dropped, so a third decision adds nothing: the count stays at one.
  DecideRollback(LiveFight());
  EXPECT_EQ(RollbacksNotDone, 1u);
  SetUp();
  Online(202, 203, 199, 200);
  DecideRollback(LiveFight());
  // Clearing the flag by hand plays the part of the fight step that restored the photo; the next
  // decision then counts nothing.
  RestoreScheduled = 0;  // the first fight step restored the photo
  DecideRollback(LiveFight());
  EXPECT_EQ(RollbacksNotDone, 0u);
}

// missingPhoto is a frame erased from the ring (0: none); koFrame and eventFrame preset the forced
// marks (0: none); target and stop are only checked when count is not 0.
struct RollbackCase {
  const char* name;
  uint32_t current, remote, lastChecked, mismatch;
  uint32_t missingPhoto, koFrame, eventFrame;
  int32_t count;  // expected RollbackCount; 0: no restore
  uint32_t target, stop;
};

// The count is NextFrame minus the target, or ResimStop minus the target when an event stops the
// re-run. For example, current 202 and mismatch 200 give target 199 and count 203 - 199 = 4. A
// withheld event at 201 gives 201 - 199 = 2. A target at 219 with NextFrame 251 would need 32
// steps and is refused, while 31 is still allowed. The earlier of a KO frame and a mismatch sets
// the target.
TEST_F(Decision, RestoreTargetAndExtraSteps) {
  const RollbackCase cases[] = {
      {"mismatch 3 before NextFrame", 202, 203, 199, 200, 0, 0, 0, 4, 199, 0},
      {"31 frames to re-run", 250, 251, 220, 221, 0, 0, 0, 31, 220, 0},
      {"32 frames to re-run", 250, 251, 219, 220, 0, 0, 0, 0, 0, 0},
      {"ring slot holds another frame", 202, 203, 199, 200, 199, 0, 0, 0, 0, 0},
      {"no mismatch", 202, 203, 199, 0, 0, 0, 0, 0, 0, 0},
      {"mismatch not yet confirmed", 202, 199, 198, 200, 0, 0, 0, 0, 0, 0},
      {"mismatch already checked", 202, 203, 200, 200, 0, 0, 0, 0, 0, 0},
      {"blocked KO, frame before it confirmed", 202, 200, 199, 0, 0, 201, 0, 3, 200, 0},
      {"blocked KO before the input mismatch", 202, 203, 199, 201, 0, 200, 0, 4, 199, 0},
      {"withheld event stops the re-run", 202, 203, 199, 200, 0, 0, 201, 2, 199, 201},
      {"withheld event alone", 202, 203, 199, 0, 0, 0, 201, 1, 200, 201},
      {"withheld event before the mismatch", 202, 203, 199, 201, 0, 0, 200, 1, 199, 200},
  };
  for (const RollbackCase& c : cases) {
    SetUp();
    Online(c.current, c.remote, c.lastChecked, c.mismatch);
    if (c.missingPhoto != 0) g_world.ring.erase(c.missingPhoto);
    FirstBlockedKoFrame.store(c.koFrame);
    FirstWithheldEventFrame.store(c.eventFrame);
    DecideRollback(LiveFight());
    // NextFrame moves to current + 1 in every row, whether or not a restore was scheduled.
    EXPECT_EQ(NextFrame, c.current + 1) << c.name;
    EXPECT_EQ(RollbackCount.load(), c.count) << c.name;
    EXPECT_EQ(RestoreScheduled, c.count != 0 ? 1 : 0) << c.name;
    if (c.count != 0) {
      EXPECT_EQ(RestoreTarget, c.target) << c.name;
      EXPECT_EQ(ResimStop, c.stop) << c.name;
    }
    // In every row, the forced marks and the stop request are used up by the decision.
    EXPECT_EQ(FirstBlockedKoFrame.load(), 0u) << c.name;
    EXPECT_EQ(FirstWithheldEventFrame.load(), 0u) << c.name;
    EXPECT_EQ(ResimStopRequest, 0u) << c.name;
  }
}

// The opponent's inputs only reach 199, so the KO at 201 cannot be confirmed yet. The decision
// restores nothing and keeps both marks for a later decision.
TEST_F(Decision, ForcedTargetsWaitForTheirConfirmation) {
  Online(202, 199, 198, 0);
  FirstBlockedKoFrame.store(201);
  FirstWithheldEventFrame.store(200);
  DecideRollback(LiveFight());
  EXPECT_EQ(RollbackCount.load(), 0);
  EXPECT_EQ(FirstBlockedKoFrame.load(), 201u);
  EXPECT_EQ(FirstWithheldEventFrame.load(), 200u);
}

// The opponent is at 200, below the step frame 203, so the step is predicted and the KO block
// armed. LastCheckedFrame then advances to the remote frame 200.
TEST_F(Decision, MarksOfTheUpdate) {
  Online(202, 200, 199, 0);
  DecideRollback(LiveFight());
  EXPECT_EQ(KoBlockArmed.load(), 1u);
  EXPECT_EQ(StepPredicted.load(), 1u);
  EXPECT_EQ(StepFrame.load(), 203u);
  EXPECT_EQ(StepConfirmedFrame.load(), 200u);
  EXPECT_EQ(LastCheckedFrame, 200u);

  SetUp();
  // With the opponent at 203, frame 203 is no longer predicted, and the confirmed step frame
  // follows the remote frame.
  Online(202, 203, 199, 0);
  DecideRollback(LiveFight());
  EXPECT_EQ(KoBlockArmed.load(), 0u);
  EXPECT_EQ(StepPredicted.load(), 0u);
  EXPECT_EQ(StepConfirmedFrame.load(), 203u);
}

// prepare changes the view or the globals before the decision; decided means NextFrame moved on to
// 203.
struct GateCase {
  const char* name;
  void (*prepare)(HostView&);
  int32_t count;
  bool decided;  // NextFrame moved on
};

// Whatever the gate, every case counts one update and clears StepHeld, StepsThisUpdate and
// SkipNextSceneUpdate. Only a held image (kHoldOneStep) and an online image without a step still
// set a count.
TEST_F(Decision, WhenNoDecisionIsMade) {
  const GateCase cases[] = {
      {"the online phase holds the image", [](HostView&) { g_world.hold = true; }, kHoldOneStep, false},
      {"fight paused", [](HostView& view) { view.paused = 1; }, 0, false},
      {"per-step core not active", [](HostView&) { g_world.coreActive = false; }, 0, false},
      {"no phase armed", [](HostView&) { PhaseArmed.store(0); }, 0, false},
      {"offline and no step ran",
       [](HostView&) {
         PhaseActive.store(0);
         g_world.stepMark = false;
       },
       0, false},
      {"online and no step ran", [](HostView&) { g_world.stepMark = false; }, 4, true},
      {"the last re-simulation did not finish", [](HostView&) { Resimulating = 1; }, 0, false},
  };
  for (const GateCase& c : cases) {
    SetUp();
    Online(202, 203, 199, 200);
    // Nonzero values are set here so that the reset of each one is visible after the decision.
    StepHeld.store(1);
    StepsThisUpdate = 7;
    SkipNextSceneUpdate = 1;
    HostView view = LiveFight();
    c.prepare(view);
    const uint32_t updates = UpdateCounter.load();
    DecideRollback(view);
    EXPECT_EQ(RollbackCount.load(), c.count) << c.name;
    EXPECT_EQ(NextFrame, c.decided ? 203u : 0u) << c.name;
    EXPECT_EQ(UpdateCounter.load(), updates + 1) << c.name;
    EXPECT_EQ(StepHeld.load(), 0u) << c.name;
    EXPECT_EQ(StepsThisUpdate, 0u) << c.name;
    EXPECT_EQ(SkipNextSceneUpdate, 0) << c.name;
  }
  // The unfinished re-simulation ended the phase.
  EXPECT_EQ(PhaseArmed.load(), 0);
  // These checks only see the last row, the unfinished re-simulation, because each row starts with
  // SetUp.
  EXPECT_EQ(Resimulating, 0);
  EXPECT_EQ(g_world.layoutResets, 1);
}

// PhaseActive is left unset here, so the probe runs offline; CurrentFrame 999 makes NextFrame 1000
// after the decision.
class Probe : public LoopTest {
 protected:
  // Offline at NextFrame 1000, frames confirmed up to 990, the fight live since long.
  void SetUp() override {
    LoopTest::SetUp();
    PhaseArmed.store(1);
    PhaseStartFrame = kStart;
    CurrentFrame = 999;
    LastCheckedFrame = 995;
    LastConfirmedDone = 990;
    ProbeLastFrame = 700;
    FightLiveSeen = 1;
    for (uint32_t f = 960; f <= 999; ++f) g_world.ring.insert(f);
  }
};

// ProbeTop is LastConfirmedDone (990) and ProbeTarget is 5 frames earlier (985). The restore goes
// one frame further back, to 984, so the count is 1000 - 984 = 16.
TEST_F(Probe, ReRunsFiveConfirmedFramesEvery300) {
  DecideRollback(LiveFight());
  EXPECT_EQ(ProbeArmed, 1);
  EXPECT_EQ(ProbeTop, 990u);
  EXPECT_EQ(ProbeTarget, 985u);
  EXPECT_EQ(ProbeLastFrame, 1000u);
  EXPECT_EQ(RestoreTarget, 984u);
  EXPECT_EQ(RollbackCount.load(), 16);
}

// Each pair of rows marks a threshold. 1000 - 701 = 299 frames is too soon, while the fixture's
// 700 gives 300. A fight change at 980 or a slowdown at 890 is too close to ProbeTop 990; at 979
// and 889 the probe is allowed.
TEST_F(Probe, WaitsForItsConditions) {
  const std::pair<const char*, void (*)()> blocked[] = {
      {"299 frames since the last probe", [] { ProbeLastFrame = 701; }},
      {"a probe still armed", [] { ProbeArmed = 1; }},
      {"fight state changed 10 frames before", [] { FightLiveChangeFrame = 980; }},
      {"slowed down 100 frames before", [] { LastOffSpeedFrame = 890; }},
      {"inside the barrier", [] { RollbackBarrier = 1000; }},
      {"too close to the phase start", [] { PhaseStartFrame = 982; }},
      {"online", [] {
         PhaseActive.store(1);
         LastRemoteFrame = 999;
       }},
  };
  for (const auto& [name, prepare] : blocked) {
    SetUp();
    prepare();
    // The armed flag is saved because the "still armed" row starts at 1; a blocked probe must
    // leave it unchanged.
    const uint8_t armed = ProbeArmed;
    DecideRollback(LiveFight());
    EXPECT_EQ(ProbeArmed, armed) << name;
    EXPECT_EQ(RollbackCount.load(), 0) << name;
  }
  const std::pair<const char*, void (*)()> allowed[] = {
      {"fight state changed 11 frames before", [] { FightLiveChangeFrame = 979; }},
      {"slowed down 101 frames before", [] { LastOffSpeedFrame = 889; }},
  };
  for (const auto& [name, prepare] : allowed) {
    SetUp();
    prepare();
    DecideRollback(LiveFight());
    EXPECT_EQ(ProbeArmed, 1) << name;
  }
}

TEST_F(Decision, ConfirmedFrameOnlineAndOffline) {
  PhaseStartFrame = kStart;
  PhaseActive.store(1);
  NextFrame = 203;
  // Online, the confirmed frame is the remote frame, capped at NextFrame (210 gives 203) and
  // raised to PhaseStartFrame (90 gives 100).
  const std::pair<uint32_t, uint32_t> online[] = {{200, 200}, {210, 203}, {90, kStart}};
  for (const auto& [remote, expected] : online) {
    LastRemoteFrame = remote;
    EXPECT_EQ(ConfirmedFrame(), expected) << remote;
  }
  PhaseActive.store(0);
  // Offline it lags NextFrame by 4 (203 - 4 = 199). OfflineSafeFrame can raise it, and it stays at
  // 0 instead of wrapping when NextFrame is 4.
  EXPECT_EQ(ConfirmedFrame(), 199u);
  OfflineSafeFrame = 201;
  EXPECT_EQ(ConfirmedFrame(), 201u);
  PhaseStartFrame = 0;
  OfflineSafeFrame = 0;
  NextFrame = 4;
  EXPECT_EQ(ConfirmedFrame(), 0u);
  NextFrame = 5;
  EXPECT_EQ(ConfirmedFrame(), 1u);
}

// Offline, the frames of a live fight stay open for 4 frames; outside a fight every
// frame is confirmed as it comes.
TEST_F(Decision, OfflineConfirmationLagsOnlyInALiveFight) {
  PhaseArmed.store(1);
  PhaseStartFrame = kStart;
  CurrentFrame = 499;
  // CurrentFrame 499 gives NextFrame 500; a live fight confirms up to 500 - 4 = 496, while a view
  // without a live fight confirms all of 500.
  DecideRollback(LiveFight());
  EXPECT_EQ(ConfirmedFrame(), 496u);
  EXPECT_TRUE(FrameUsesPrediction(500));
  DecideRollback(HostView{});
  EXPECT_EQ(ConfirmedFrame(), 500u);
  EXPECT_FALSE(FrameUsesPrediction(500));
  // A barrier at 600, past NextFrame, keeps the confirmed frame at 500 even in a live fight.
  RollbackBarrier = 600;
  DecideRollback(LiveFight());
  EXPECT_EQ(ConfirmedFrame(), 500u);
}

TEST_F(Decision, FrameUsesPrediction) {
  PhaseStartFrame = kStart;
  PhaseActive.store(1);
  // Online, a frame counts as predicted only when it lies after the opponent's last frame. A
  // remote frame below the phase start counts as reaching the start.
  LastRemoteFrame = 150;
  EXPECT_FALSE(FrameUsesPrediction(150));
  EXPECT_TRUE(FrameUsesPrediction(151));
  LastRemoteFrame = 90;
  EXPECT_FALSE(FrameUsesPrediction(kStart));
  EXPECT_TRUE(FrameUsesPrediction(kStart + 1));

  PhaseActive.store(0);
  // Offline at NextFrame 300 in a live fight, frames from 297 on are predicted. No live fight, the
  // barrier frame, or a reduced speed each remove the prediction.
  NextFrame = 300;
  const HostView live = LiveFight();
  EXPECT_FALSE(FrameUsesPrediction(296, live));
  EXPECT_TRUE(FrameUsesPrediction(297, live));
  EXPECT_TRUE(FrameUsesPrediction(302, live));
  EXPECT_TRUE(FrameUsesPrediction(301, live));
  EXPECT_FALSE(FrameUsesPrediction(301, HostView{}));
  RollbackBarrier = 301;
  EXPECT_FALSE(FrameUsesPrediction(301, live));
  RollbackBarrier = 0;
  HostView slowed = live;
  slowed.speedA = 0.5f;
  EXPECT_FALSE(FrameUsesPrediction(301, slowed));
  // The first frame of a phase passes the same tests as the next one.
  NextFrame = kStart + 1;
  EXPECT_TRUE(FrameUsesPrediction(kStart + 1, live));
  EXPECT_FALSE(FrameUsesPrediction(kStart + 1, HostView{}));
}

TEST_F(Decision, PostFrameConfirmsUpToTheHeldBackFrame) {
  PhaseArmed.store(1);
  PhaseActive.store(1);
  PhaseStartFrame = kStart;
  // LastConfirmedDone 202 and remote 206 make PostFrame confirm 203 to 206, and it disarms the
  // probe.
  NextFrame = 210;
  CurrentFrame = 209;
  LastRemoteFrame = 206;
  LastCheckedFrame = 206;
  LastConfirmedDone = 202;
  ProbeArmed = 1;
  PostFrame();
  EXPECT_EQ(g_world.confirmedFrames, (std::vector<uint32_t>{203, 204, 205, 206}));
  EXPECT_EQ(LastConfirmedDone, 206u);
  EXPECT_EQ(ProbeArmed, 0);

  g_world.confirmedFrames.clear();
  LastRemoteFrame = 215;
  LastCheckedFrame = 210;
  // The blocked KO at 208 holds confirmation at 207, one frame before it. The withheld event at
  // 209 comes later and does not limit it further here.
  FirstWithheldEventFrame.store(209);
  FirstBlockedKoFrame.store(208);
  PostFrame();
  EXPECT_EQ(g_world.confirmedFrames, (std::vector<uint32_t>{207}));
  EXPECT_EQ(LastConfirmedDone, 207u);

  g_world.confirmedFrames.clear();
  FirstBlockedKoFrame.store(0);
  FirstWithheldEventFrame.store(0);
  // During a re-simulation, confirmation reaches 209 (NextFrame - 1) and the armed probe is kept.
  Resimulating = 1;
  ProbeArmed = 1;
  PostFrame();
  EXPECT_EQ(g_world.confirmedFrames, (std::vector<uint32_t>{208, 209}));
  EXPECT_EQ(ProbeArmed, 1);
}

// An image the online frame step holds takes in inputs without the decision comparing
// them: the frames stepped on predictions wait for the next decision.
TEST_F(Decision, PostFrameConfirmsNoFrameWhoseInputsWereNotCompared) {
  // Mismatch at 207, compared from 204 on; the held image takes inputs but leaves them uncompared.
  Online(209, 209, 204, 207);
  NextFrame = 210;
  LastConfirmedDone = 204;
  g_world.hold = true;
  DecideRollback(LiveFight());
  PostFrame();
  EXPECT_TRUE(g_world.confirmedFrames.empty());
  EXPECT_EQ(LastConfirmedDone, 204u);
  // The next decision finds the wrong prediction of 207 and re-runs from it.
  g_world.hold = false;
  DecideRollback(LiveFight());
  // After the hold, the mismatch at 207 is found and the target is 206, one frame before it.
  EXPECT_EQ(RestoreTarget, 206u);
}

TEST_F(Decision, EndRollbackPhaseDisarms) {
  PhaseArmed.store(1);
  Resimulating = 1;
  RestoreScheduled = 1;
  ImageClockArmed = 1;
  for (auto* mark : {&KoBlockArmed, &KoBlockCount, &FirstBlockedKoFrame, &StepPredicted, &EventWithheld,
                     &FirstWithheldEventFrame})
    mark->store(5);
  // Ending the phase clears the armed phase, the three flags and all six marks, and resets the
  // layout once.
  EndRollbackPhase("fin du round");
  EXPECT_EQ(PhaseArmed.load(), 0);
  EXPECT_EQ(Resimulating + RestoreScheduled + ImageClockArmed, 0);
  for (auto* mark : {&KoBlockArmed, &KoBlockCount, &FirstBlockedKoFrame, &StepPredicted, &EventWithheld,
                     &FirstWithheldEventFrame})
    EXPECT_EQ(mark->load(), 0u);
  EXPECT_EQ(g_world.layoutResets, 1);
}

TEST_F(Decision, NoteFirstEventKeepsTheFirstUntilTheLatchIsCleared) {
  EventNote.following[2] = 9;
  // Only the first call sets first and word, while each call moves last; the slot preset to 9 in
  // following comes back as 0 after these notes.
  NoteFirstEvent(40, 7);
  NoteFirstEvent(45, 8);
  EXPECT_EQ(EventNote.first, 40u);
  EXPECT_EQ(EventNote.last, 45u);
  EXPECT_EQ(EventNote.word, 7u);
  EXPECT_EQ(EventNote.following[2], 0u);
  // Clearing the latch lets the next note start a new first event.
  EventLatch = 0;
  NoteFirstEvent(50, 3);
  EXPECT_EQ(EventNote.first, 50u);
  EXPECT_EQ(EventNote.word, 3u);
}

}  // namespace
}  // namespace vesk::rollback
