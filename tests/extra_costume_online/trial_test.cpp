// The online trial in the fake host without VeskRollback loaded: admission and its line,
// the deadline clock, and rollback tracking over the event ring.
#include <gtest/gtest.h>

#include <functional>

#include "extra/costume/alt/alt_tables.h"
#include "extra/costume/events/event_host.h"
#include "extra/costume/events/rules/break_rules.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/kit/host_access.h"
#include "testsupport/fake_host.h"
#include "tests/extra_costume_online/online_fixture.h"

namespace vesk::extra {
namespace {

using test::OnlineHost;
using test::TrialLine;

// Fields of an admitted line in the host as Lay and OnlineAt leave it: opted in, game state 3, a
// readable and steady counter, VeskRollback known but not active or disabled, and rollback
// costumes off.
constexpr char kNativeFields[] =
    "opt=1 lobby=3 clockReadable=1 stable=1 rollbackKnown=1 active=0 disabled=0 rollbackCostumes=0";

class Trial : public ::testing::Test {
 protected:
  void SetUp() override { OnlineHost::Lay(); }
  // Forget drops what the trial remembers between calls, such as the last result that decides
  // whether a line is pushed, and the two test hooks are reset so later tests start clean.
  void TearDown() override {
    OnlineHost::Forget();
    SetControlActiveForTests(false);
    UseEventClockForTests(nullptr);
  }

  // Online, a recorder at frame, the game in a lobby session.
  static void OnlineAt(uint32_t frame) {
    OnlineHost::SetOnline(true);
    OnlineHost::UseRecorder(test::kRecorderA);
    OnlineHost::SetFrame(frame);
  }
};

// Frames 100 to 103 step by one, so every reading is steady and admitted, but only the first call
// pushes a line because the result never changes after it.
TEST_F(Trial, OnlineWithoutVeskRollbackASteadyCounterIsAdmittedNativeOnlyWithOneLine) {
  OnlineAt(100);
  for (uint32_t frame = 100; frame < 104; ++frame) {
    OnlineHost::SetFrame(frame);
    EXPECT_TRUE(AdmitOnlineTrial()) << frame;
  }
  EXPECT_EQ(OnlineHost::Pushed(), std::vector<std::string>{TrialLine("native-only", true, kNativeFields)});
  EXPECT_FALSE(OnlineTracking()) << "no rollback is running";
}

// One broken condition: name labels the failure, setup runs after OnlineAt(100), and fields is the
// exact field list expected in the refusal line.
struct Refusal {
  const char* name;
  std::function<void()> setup;
  const char* fields;
};

TEST_F(Trial, EachMissingConditionRefusesNativeOnly) {
  // The stability cases need an earlier reading, so they admit once at frame 100 and drain its
  // line before changing the counter. Then only the refusal line is left to compare: 100 to 221
  // jumps 121 frames, 100 to 99 goes back, and a new recorder at 101 is unsteady even though it is
  // one frame on.
  const Refusal cases[] = {
      {"not opted in", [] { OnlineHost::SetSwitches({.optIn = false}); },
       "opt=0 lobby=3 clockReadable=1 stable=1 rollbackKnown=1 active=0 disabled=0 rollbackCostumes=0"},
      {"not in a lobby session", [] { OnlineHost::SetGameState(2); },
       "opt=1 lobby=2 clockReadable=1 stable=1 rollbackKnown=1 active=0 disabled=0 rollbackCostumes=0"},
      {"no recorder", [] { OnlineHost::UseRecorder(0); },
       "opt=1 lobby=3 clockReadable=0 stable=0 rollbackKnown=1 active=0 disabled=0 rollbackCostumes=0"},
      {"a counter jumping 121 frames",
       [] {
         AdmitOnlineTrial();
         OnlineHost::Pushed();
         OnlineHost::SetFrame(221);
       },
       "opt=1 lobby=3 clockReadable=1 stable=0 rollbackKnown=1 active=0 disabled=0 rollbackCostumes=0"},
      {"a counter going back without rollback costumes",
       [] {
         AdmitOnlineTrial();
         OnlineHost::Pushed();
         OnlineHost::SetFrame(99);
       },
       "opt=1 lobby=3 clockReadable=1 stable=0 rollbackKnown=1 active=0 disabled=0 rollbackCostumes=0"},
      {"a new recorder",
       [] {
         AdmitOnlineTrial();
         OnlineHost::Pushed();
         OnlineHost::UseRecorder(test::kRecorderB);
         OnlineHost::SetFrame(101);
       },
       "opt=1 lobby=3 clockReadable=1 stable=0 rollbackKnown=1 active=0 disabled=0 rollbackCostumes=0"},
      {"not opted in, VeskRollback disabled in its settings",
       [] { OnlineHost::SetSwitches({.optIn = false, .rollbackDisabled = true}); },
       "opt=0 lobby=3 clockReadable=1 stable=1 rollbackKnown=1 active=0 disabled=1 rollbackCostumes=0"},
  };
  // Lay at the top of each pass forgets the previous case's result, so each case's refusal is a
  // change and pushes exactly one line.
  for (const Refusal& c : cases) {
    OnlineHost::Lay();
    OnlineAt(100);
    c.setup();
    EXPECT_FALSE(AdmitOnlineTrial()) << c.name;
    EXPECT_EQ(OnlineHost::Pushed(), std::vector<std::string>{TrialLine("native-only", false, c.fields)}) << c.name;
  }
}

// The results true, false, false, true, true push three lines (admit, refuse, admit again); the
// repeated false and true push nothing.
TEST_F(Trial, TheLineComesOnlyWhenTheResultChanges) {
  OnlineAt(100);
  EXPECT_TRUE(AdmitOnlineTrial());
  OnlineHost::SetGameState(2);
  EXPECT_FALSE(AdmitOnlineTrial());
  EXPECT_FALSE(AdmitOnlineTrial());
  OnlineHost::SetGameState(3);
  EXPECT_TRUE(AdmitOnlineTrial());
  EXPECT_TRUE(AdmitOnlineTrial());
  const std::vector<std::string> lines = OnlineHost::Pushed();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], TrialLine("native-only", false,
                                "opt=1 lobby=2 clockReadable=1 stable=1 rollbackKnown=1 active=0 disabled=0 "
                                "rollbackCostumes=0"));
  EXPECT_EQ(lines[2], TrialLine("native-only", true, kNativeFields));
}

// Offline, bit 0 of the lobby flags alone decides and nothing is pushed: 0xFFFFFFFE clears bit 0
// and is refused, 1 sets it and is admitted. On the return online the admitted line is pushed a
// second time, so going offline makes the trial forget its last online result.
TEST_F(Trial, OfflineTheLobbyFlagsBitZeroDecidesWithoutALineAndTheNextOnlineResultIsSaidAgain) {
  OnlineAt(100);
  EXPECT_TRUE(AdmitOnlineTrial());
  OnlineHost::SetOnline(false);
  EXPECT_FALSE(AdmitOnlineTrial());
  OnlineHost::SetLobbyFlags(0xFFFFFFFE);
  EXPECT_FALSE(AdmitOnlineTrial());
  OnlineHost::SetLobbyFlags(1);
  EXPECT_TRUE(AdmitOnlineTrial());
  EXPECT_FALSE(OnlineTracking());
  OnlineHost::SetOnline(true);
  EXPECT_TRUE(AdmitOnlineTrial());
  EXPECT_EQ(OnlineHost::Pushed(), (std::vector<std::string>{TrialLine("native-only", true, kNativeFields),
                                                            TrialLine("native-only", true, kNativeFields)}));
}

// With host base 0 the trial refuses before reading anything and pushes no line; the base is put
// back before the test ends.
TEST_F(Trial, WithoutAHostBaseNothingIsAdmittedNorSaid) {
  OnlineAt(100);
  SetCostumeHostBase(0);
  EXPECT_FALSE(AdmitOnlineTrial());
  EXPECT_TRUE(OnlineHost::Pushed().empty());
  SetCostumeHostBase(test::kOnlineBase);
}

// The clock starts at 1000 and rises by 1000 for 60 frames, so frame 160 reads 2000. While the
// counter stands still, only time past the first 100 ms counts: 350 ms still adds 250. Frame 161
// then adds 1000/60, giving 2266.67, which reads as 2267.
TEST_F(Trial, TheDeadlineClockFollowsTheFramesThenTheStallsAndTheResetStartsItAgain) {
  EXPECT_EQ(OnlineDeadlineClock(), 1000u);
  OnlineAt(100);
  AdmitOnlineTrial();
  OnlineHost::SetFrame(160);
  AdmitOnlineTrial();
  EXPECT_EQ(OnlineDeadlineClock(), 2000u);
  OnlineHost::Advance(100);
  AdmitOnlineTrial();
  EXPECT_EQ(OnlineDeadlineClock(), 2000u) << "100 ms still is no stall";
  OnlineHost::Advance(250);
  AdmitOnlineTrial();
  EXPECT_EQ(OnlineDeadlineClock(), 2250u) << "350 ms still: 250 count";
  OnlineHost::SetFrame(161);
  AdmitOnlineTrial();
  EXPECT_EQ(OnlineDeadlineClock(), 2267u);

  // A jump of 239 frames is refused, and the clock keeps its value.
  OnlineHost::SetFrame(400);  // a jump: broken
  EXPECT_FALSE(AdmitOnlineTrial());
  EXPECT_EQ(OnlineDeadlineClock(), 2267u);
  // The reset restores 1000 and lets the next reading, at 400, be admitted as a fresh baseline, so
  // 400 to 460 again counts 1000.
  ResetOnlineTrialClock();
  EXPECT_EQ(OnlineDeadlineClock(), 1000u);
  EXPECT_TRUE(AdmitOnlineTrial());
  OnlineHost::SetFrame(460);
  EXPECT_TRUE(AdmitOnlineTrial());
  EXPECT_EQ(OnlineDeadlineClock(), 2000u);
}

// Rollback tracking, switched on by the laboratory flag.
class Timeline : public Trial {
 protected:
  // Tracking needs only the laboratory flag and a recorder here; the host is never set online.
  void SetUp() override {
    Trial::SetUp();
    SetLaboratoryTracking(true);
    OnlineHost::UseRecorder(test::kRecorderA);
  }

  static void At(uint32_t frame) {
    OnlineHost::SetFrame(frame);
    TrackRollbackTimeline();
  }

  // Records on side 0 with the fixed script and command and expects acceptance. The slot it
  // returns is then read back through Held.
  static EventSlot Record(uint32_t kind, uint32_t frame, uint32_t actor = kActor) {
    EventSlot slot = kNoEventSlot;
    EXPECT_TRUE(RecordCostumeEvent(kind, 0, kScript, kCommand, frame, actor, &slot));
    return slot;
  }

  static CostumeEvent Held(EventSlot slot) { return CostumeEvents().At(static_cast<uint32_t>(slot.index)); }

  static constexpr uint32_t kActor = 0x1234560;
  static constexpr uint32_t kScript = 10;
  static constexpr uint32_t kCommand = 2;
};

// After the rollback 104 to 99, only events that start after frame 99 and were not seen await
// confirmation: frames 102 and 104 do, giving the count of 2. The event at 98, the one on frame
// 99, and the frame 103 event of the other actor (marked seen) do not.
TEST_F(Timeline, AFiveFrameRollbackMarksOnlyUnseenEventsAfterTheNewFrameAndClearsTheDangerMemory) {
  At(100);
  const EventSlot before = Record(1, 98);
  const EventSlot after = Record(1, 102);
  const EventSlot later = Record(3, 104);
  const EventSlot seen = Record(4, 103, kActor + 0x100);
  CostumeEvents().MarkBreaksSeen(kActor + 0x100);
  const EventSlot onFrame = Record(2, 99);
  At(104);
  EXPECT_EQ(TimelineFrame(), 104u);

  // Both sides carry danger kind 2 and state 1, and the check is run with control active. The
  // assertion that side 1's memory holds state 1 shows there is memory for the rollback to clear.
  SetControlActiveForTests(true);
  for (uint32_t side = 0; side < 2; ++side) {
    test::Host(PlayerBlockOffset(side))[kBlockDangerKind] = 2;
    test::WriteHostU32(PlayerBlockOffset(side) + kBlockDangerState, 1);
  }
  RunDangerCheck();
  ASSERT_EQ(DangerMemoryForTests(1).state, 1u);
  OnlineHost::Pushed();

  At(99);
  EXPECT_EQ(OnlineHost::Pushed(),
            std::vector<std::string>{"ROLLBACK retour 104 -> 99 (n1) : 2 evenement(s) de costume a reconfirmer."});
  EXPECT_EQ(TimelineFrame(), 99u);
  EXPECT_EQ(Held(before).awaiting, 0);
  EXPECT_EQ(Held(onFrame).awaiting, 0) << "the new frame itself is not taken back";
  EXPECT_EQ(Held(after).awaiting, 1);
  EXPECT_EQ(Held(later).awaiting, 1);
  EXPECT_EQ(Held(seen).awaiting, 0);
  for (uint32_t side = 0; side < 2; ++side) {
    EXPECT_EQ(DangerMemoryForTests(side).kind, 0) << side;
    EXPECT_EQ(DangerMemoryForTests(side).state, 0u) << side;
  }
}

// A rollback from 102 to 99 leaves the event at 102 awaiting. Recording the same kind, side,
// script, command, start frame and actor again confirms the held event, keeping its sequence,
// instead of writing a new record.
TEST_F(Timeline, AReSimulatedEventIsConfirmedAgainNotRecordedTwiceAndTheFortyFirstDuplicateIsSilent) {
  At(100);
  const EventSlot first = Record(1, 102);
  At(102);
  At(99);
  ASSERT_EQ(Held(first).awaiting, 1);
  OnlineHost::Pushed();

  // The slot starts non-empty so the test can see the refused call overwrite it with index -1 and
  // sequence 0.
  EventSlot slot{5, 5};
  EXPECT_FALSE(RecordCostumeEvent(1, 0, kScript, kCommand, 102, kActor, &slot));
  EXPECT_EQ(slot.index, -1);
  EXPECT_EQ(slot.sequence, 0u);
  EXPECT_EQ(Held(first).awaiting, 0);
  EXPECT_EQ(Held(first).sequence, first.sequence);
  EXPECT_EQ(CostumeEvents().At(first.index + 1).live, 0) << "nothing written";
  EXPECT_EQ(OnlineHost::Pushed(), std::vector<std::string>{
                                      "ROLLBACK doublon ignore : genre 1 cote 0 script 10 commande 2 image de debut "
                                      "102 (recalcul)."});
  // Another command of the same script and frame is another event.
  EXPECT_TRUE(RecordCostumeEvent(1, 0, kScript, kCommand + 1, 102, kActor, &slot));
  EXPECT_EQ(slot.index, first.index + 1);

  // Duplicates 2 to 40 each push a line, 39 in all. Counting the first, the trial says 40
  // duplicates; the 41st is still refused but pushes nothing.
  for (int i = 2; i <= 40; ++i) RecordCostumeEvent(1, 0, kScript, kCommand, 102, kActor, &slot);
  EXPECT_EQ(OnlineHost::Pushed().size(), 39u);
  EXPECT_FALSE(RecordCostumeEvent(1, 0, kScript, kCommand, 102, kActor, &slot));
  EXPECT_TRUE(OnlineHost::Pushed().empty());
}

TEST_F(Timeline, TwentyFramesBackIsARollbackAndTwentyOneANewTimeline) {
  const struct {
    uint32_t from;
    uint32_t to;
    const char* line;
  } cases[] = {
      {130, 110, "ROLLBACK retour 130 -> 110 (n1) : 1 evenement(s) de costume a reconfirmer."},
      {130, 109, "ROLLBACK compteur 130 -> 109 : nouvelle chronologie (round/match), suivi remis a zero."},
      {130, 100, "ROLLBACK compteur 130 -> 100 : nouvelle chronologie (round/match), suivi remis a zero."},
  };
  for (const auto& c : cases) {
    // Each case starts from a forgotten trial, with tracking switched back on.
    OnlineHost::Forget();
    SetLaboratoryTracking(true);
    At(c.from);
    const EventSlot slot = Record(1, c.from);
    At(c.to);
    EXPECT_EQ(OnlineHost::Pushed(), std::vector<std::string>{c.line});
    // 130 to 110 is 20 frames back and keeps the event live; 130 to 109 is 21 and clears the ring.
    const bool cleared = c.from - c.to > 20;
    EXPECT_EQ(Held(slot).live, cleared ? 0 : 1) << c.to;
    EXPECT_EQ(TimelineFrame(), c.to);
    if (cleared) {
      EXPECT_EQ(Record(1, c.to + 1).index, 0) << "the ring starts again at its first record";
    }
  }
}

// Rollbacks 1001 to 1000 through 1021 to 1020 are 21 in all; only the first 20 are said. The 21st
// marks nothing and stays silent but is still counted, so the next rollback, which marks the event
// at 1022, is numbered n22.
TEST_F(Timeline, AfterTwentyRollbacksOnlyThoseThatMarkAnEventAreSaid) {
  At(1000);
  for (uint32_t n = 1; n <= 21; ++n) {
    At(1000 + n);
    At(999 + n);
  }
  const std::vector<std::string> lines = OnlineHost::Pushed();
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines.back(), "ROLLBACK retour 1020 -> 1019 (n20) : 0 evenement(s) de costume a reconfirmer.");
  Record(1, 1022);
  At(1022);
  At(1021);
  EXPECT_EQ(OnlineHost::Pushed(),
            std::vector<std::string>{"ROLLBACK retour 1022 -> 1021 (n22) : 1 evenement(s) de costume a reconfirmer."});
}

// With tracking off, recording still reports success but writes nothing (index -1), and the
// timeline frame stays 0. With tracking on, an event at frame 0 is likewise not written, and a
// reading of frame 0 is not followed: the frame stays 100, so 95 is a rollback from 100.
TEST_F(Timeline, WithTrackingOffOrAtFrameZeroNothingIsRecordedOrFollowed) {
  SetLaboratoryTracking(false);
  At(100);
  At(90);
  EventSlot slot{3, 3};
  EXPECT_TRUE(RecordCostumeEvent(1, 0, kScript, kCommand, 100, kActor, &slot));
  EXPECT_EQ(slot.index, -1);
  EXPECT_EQ(CostumeEvents().At(0).live, 0);
  EXPECT_EQ(TimelineFrame(), 0u);

  SetLaboratoryTracking(true);
  EXPECT_TRUE(RecordCostumeEvent(1, 0, kScript, kCommand, 0, kActor, &slot));
  EXPECT_EQ(slot.index, -1);
  EXPECT_EQ(CostumeEvents().At(0).live, 0);
  At(100);
  At(0);
  EXPECT_EQ(TimelineFrame(), 100u);
  At(95);
  EXPECT_EQ(OnlineHost::Pushed().size(), 1u) << "only the rollback from 100";
}

}  // namespace
}  // namespace vesk::extra
