// Each scene-event decision as a table: which steps withhold the event (EventWithheld
// set, EventWithheldCount raised), which let it through (EventPassed set where the
// kind is guarded), and which leave the marks alone; the provisional-frame and stage
// tests they rest on; the zone noted before an online phase.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "rollback/scene/event_filters.h"
#include "scene_fixture.h"
#include "tests/rollback/test_log.h"

namespace vesk::rollback {
namespace {

// What a decision left in the marks.
struct Outcome {
  uint32_t result;
  bool withheld;
  bool passed;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{" << o.result << ", withheld " << o.withheld << ", passed " << o.passed << "}";
}

Outcome After(uint32_t result) {
  const bool withheld = EventWithheld.load() != 0;
  // A withheld event is counted once.
  EXPECT_EQ(EventWithheldCount.load(), withheld ? 1u : 0u);
  return {result, withheld, EventPassed.load() != 0};
}

constexpr Outcome kWithheld = {1, true, false};
constexpr Outcome kPassed = {0, false, true};
constexpr Outcome kUntouched = {0, false, false};

// The step: predicted or not, its frame and the two first-frame marks.
struct Step {
  uint32_t predicted;
  uint32_t frame;
  uint32_t firstWithheld;
  uint32_t firstKo;
};

void SetStep(const Step& step) {
  StepPredicted.store(step.predicted);
  StepFrame.store(step.frame);
  FirstWithheldEventFrame.store(step.firstWithheld);
  FirstBlockedKoFrame.store(step.firstKo);
}

constexpr Step kPredicted = {1, 10, 0, 0};
constexpr Step kConfirmed = {0, 10, 0, 0};

void ClearMarks() {
  EventWithheld.store(0);
  EventWithheldCount.store(0);
  EventPassed.store(0);
}

class SceneFilters : public SceneTest {};

TEST_F(SceneFilters, ProvisionalFrames) {
  struct Case {
    Step step;
    bool provisional;
  };
  const Case cases[] = {
      {{1, 10, 0, 0}, true}, {{0, 10, 0, 0}, false},  {{0, 10, 9, 0}, true},    {{0, 10, 10, 0}, false},
      {{0, 10, 0, 9}, true}, {{0, 10, 0, 10}, false}, {{0, 10, 11, 12}, false}, {{0, 10, 12, 3}, true},
  };
  for (const Case& c : cases) {
    SetStep(c.step);
    EXPECT_EQ(FrameIsProvisional(), c.provisional)
        << c.step.predicted << " " << c.step.firstWithheld << " " << c.step.firstKo;
  }
}

TEST_F(SceneFilters, StagesWhoseSceneEventsAreWithheld) {
  struct Case {
    uint32_t stageClass;
    bool sceneEvents;
  };
  const Case cases[] = {{0xBF7A24, true}, {0xBF9A20, true}, {kListedStage, true}, {kPlainStage, false}, {0, false}};
  for (const Case& c : cases) {
    SetStage(c.stageClass);
    EXPECT_EQ(SceneEventStage(), c.sceneEvents) << std::hex << c.stageClass;
    EXPECT_EQ(SequenceEndStage(), c.sceneEvents) << std::hex << c.stageClass;
  }
  SetStage(kSpecialStage);
  PredictionSequences = 0;
  EXPECT_FALSE(SequenceEndStage());
  PredictionSequences = 1;
}

TEST_F(SceneFilters, FlowStatesWaitForConfirmedInput) {
  SetStep(kPredicted);
  EXPECT_EQ(After(UpperFlowFilter()), kWithheld);
  ClearMarks();
  SetStep(kConfirmed);
  EXPECT_EQ(After(UpperFlowFilter()), kPassed);
}

struct GuardedCase {
  uint32_t mode;
  int32_t armed;
  uint32_t stageClass;
  Step step;
  Outcome outcome;
};

// Each case's fight mode, phase, stage and step, then what the decision leaves.
void ExpectGuardedCases(std::span<const GuardedCase> cases, uint32_t (*decide)()) {
  for (const GuardedCase& c : cases) {
    ClearMarks();
    test::WriteHostU32(kGameMode, c.mode);
    PhaseArmed.store(c.armed);
    SetStage(c.stageClass);
    SetStep(c.step);
    EXPECT_EQ(After(decide()), c.outcome) << c.mode << " " << c.armed << " " << std::hex << c.stageClass;
  }
}

TEST_F(SceneFilters, SceneCommands) {
  const GuardedCase cases[] = {
      {4, 1, kSpecialStage, kPredicted, kWithheld}, {4, 1, kListedStage, {0, 10, 8, 0}, kWithheld},
      {4, 1, kSpecialStage, kConfirmed, kPassed},   {4, 0, kSpecialStage, kPredicted, kPassed},
      {4, 1, kPlainStage, kPredicted, kPassed},     {3, 1, kSpecialStage, kPredicted, kUntouched},
  };
  ExpectGuardedCases(cases, [] { return SceneCommandFilter(145); });
}

TEST_F(SceneFilters, ScriptEnds) {
  const GuardedCase cases[] = {
      {4, 1, kSpecialStage, kPredicted, kWithheld},  {4, 1, kSpecialStage, {0, 10, 0, 4}, kWithheld},
      {4, 1, kSpecialStage, kConfirmed, kUntouched}, {4, 0, kSpecialStage, kPredicted, kUntouched},
      {4, 1, kPlainStage, kPredicted, kUntouched},   {3, 1, kSpecialStage, kPredicted, kUntouched},
  };
  ExpectGuardedCases(cases, [] { return SequenceEndFilter(0x1234); });
}

// The host's cinematic request state with nothing pending: two empty ring lists (heads
// pointing at themselves), no request word, flags clear.
constexpr uint32_t kListA = 0xFD14BC;
constexpr uint32_t kListB = 0xFD14C8;
constexpr uint32_t kHeadA = kRecords + 0x100;
constexpr uint32_t kHeadB = kRecords + 0x200;

void NothingPending() {
  test::WriteHostU32(kListA, static_cast<uint32_t>(HostAt(kHeadA)));
  test::WriteHostU32(kHeadA, static_cast<uint32_t>(HostAt(kHeadA)));
  test::WriteHostU32(kListB, 0);
  test::WriteHostU32(0xD33554, 0xFFFFFFFF);
  test::WriteHost(0xD33590, {0, 0});
}

TEST_F(SceneFilters, CinematicRequestsPending) {
  struct Case {
    const char* what;
    void (*make)();
    bool pending;
  };
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"first list", [] { test::WriteHostU32(kHeadA, static_cast<uint32_t>(HostAt(kRecords + 0x180))); }, true},
      {"second list",
       [] {
         test::WriteHostU32(kListB, static_cast<uint32_t>(HostAt(kHeadB)));
         test::WriteHostU32(kHeadB, static_cast<uint32_t>(HostAt(kRecords + 0x280)));
       },
       true},
      {"second list empty",
       [] {
         test::WriteHostU32(kListB, static_cast<uint32_t>(HostAt(kHeadB)));
         test::WriteHostU32(kHeadB, static_cast<uint32_t>(HostAt(kHeadB)));
       },
       false},
      {"request word", [] { test::WriteHostU32(0xD33554, 3); }, true},
      {"one flag",
       [] {
         test::WriteHost(0xD33590, {1, 0});
       },
       false},
      {"both flags",
       [] {
         test::WriteHost(0xD33590, {1, 2});
       },
       true},
      // A fault on the first list ends the test with nothing found.
      {"fault",
       [] {
         test::WriteHostU32(kListA, 0x10);
         test::WriteHostU32(0xD33554, 3);
       },
       false},
  };
  PhaseArmed.store(1);
  SetStep(kPredicted);
  for (const Case& c : cases) {
    NothingPending();
    c.make();
    EXPECT_EQ(CinematicRequestPending(), c.pending) << c.what;
    ClearMarks();
    EXPECT_EQ(After(CinematicRequestFilter()), c.pending ? kWithheld : kUntouched) << c.what;
  }
  NothingPending();
  test::WriteHostU32(0xD33554, 3);
  SetStep(kConfirmed);
  ClearMarks();
  EXPECT_EQ(After(CinematicRequestFilter()), kUntouched);
  SetStage(kPlainStage);
  SetStep(kPredicted);
  EXPECT_EQ(After(CinematicRequestFilter()), kUntouched);
}

// An inner object whose method table holds, at each slot, a method of the given bytes.
constexpr uint32_t kOuter = kRecords + 0x400;
constexpr uint32_t kInner = kRecords + 0x410;
constexpr uint32_t kTable = kRecords + 0x500;
constexpr uint32_t kMethod = kRecords + 0x700;

void ObjectWithMethod(uint32_t slot, const std::vector<uint8_t>& bytes) {
  test::WriteHostU32(kOuter, static_cast<uint32_t>(HostAt(kInner)));
  test::WriteHostU32(kInner, static_cast<uint32_t>(HostAt(kTable)));
  test::WriteHostU32(kTable + 4 * slot, static_cast<uint32_t>(HostAt(kMethod)));
  test::WriteHost(kMethod, bytes);
}

TEST_F(SceneFilters, ObjectEvents) {
  const std::vector<uint8_t> real = {0x55, 0x8B, 0xEC};
  struct Case {
    uint32_t slot;
    std::vector<uint8_t> method;
    Step step;
    Outcome outcome;
  };
  const Case cases[] = {
      {25, real, kPredicted, kWithheld},
      {18, real, kPredicted, kWithheld},
      {30, real, kPredicted, kWithheld},
      {25, real, kConfirmed, kPassed},
      // A method that only returns 0 happens whatever the step.
      {25, {0x33, 0xC0, 0xC3}, kPredicted, kUntouched},
      {30, {0x32, 0xC0, 0xC2}, kPredicted, kUntouched},
      {30, {0x33, 0xC0, 0x90}, kPredicted, kWithheld},
      // The other slots are never withheld.
      {24, real, kPredicted, kUntouched},
      {10, real, kConfirmed, kUntouched},
  };
  for (const Case& c : cases) {
    ClearMarks();
    ObjectWithMethod(c.slot, c.method);
    SetStep(c.step);
    EXPECT_EQ(After(ObjectEventFilter(static_cast<uint32_t>(HostAt(kOuter)), c.slot)), c.outcome) << c.slot;
  }
  // An object that cannot be read: the event happens.
  ClearMarks();
  SetStep(kPredicted);
  EXPECT_EQ(After(ObjectEventFilter(0x10, 25)), kUntouched);
}

TEST_F(SceneFilters, ZoneBeforeTheOnlinePhase) {
  const uint32_t caller = static_cast<uint32_t>(HostAt(kPrePhaseZoneCaller));
  struct Case {
    uint32_t mode;
    int32_t phase;
    uint32_t caller;
    bool noted;
  };
  const Case cases[] = {{4, 0, caller, true}, {4, 1, caller, false}, {4, 0, caller + 1, false}, {3, 0, caller, false}};
  for (const Case& c : cases) {
    PrePhaseZone.store(kNoZone);
    test::WriteHostU32(kGameMode, c.mode);
    PhaseActive.store(c.phase);
    ZoneSwitchNote(2, c.caller);
    EXPECT_EQ(PrePhaseZone.load(), c.noted ? 2u : kNoZone) << c.mode << " " << c.phase;
  }
}

// The scene object M with its ring of sequences: a head node, then nodes {next, id at
// +8, active byte at +0x0C}.
constexpr uint32_t kScene = kRecords + 0x800;
constexpr uint32_t kRingHead = kRecords + 0x900;
constexpr uint32_t kNodeA = kRecords + 0x920;
constexpr uint32_t kNodeB = kRecords + 0x940;
// A host return address: the bytes before it are a CALL.
constexpr uint32_t kCallSite = 0x123450;
// A stack of zeros in host memory with one return address.
constexpr uint32_t kStack = 0x21FE000;

void SceneWithRing() {
  test::WriteHostU32(kGameSceneWord, static_cast<uint32_t>(HostAt(kScene)));
  test::WriteHostU32(kScene + 0x10, static_cast<uint32_t>(HostAt(kRingHead)));
  test::WriteHostU32(kRingHead, static_cast<uint32_t>(HostAt(kNodeA)));
  test::WriteHostU32(kNodeA, static_cast<uint32_t>(HostAt(kNodeB)));
  test::WriteHostU32(kNodeA + 8, 7);
  test::WriteHost(kNodeA + 0x0C, {1});
  test::WriteHostU32(kNodeB, static_cast<uint32_t>(HostAt(kRingHead)));
  test::WriteHostU32(kNodeB + 8, 9);
  test::WriteHost(kNodeB + 0x0C, {0});
  std::memset(test::Host(kStack), 0, 0x1004);
  test::WriteHost(kCallSite, {0xE8, 0, 0, 0, 0});
  test::WriteHostU32(kStack + 8, static_cast<uint32_t>(HostAt(kCallSite + 5)));
  test::WriteHostU32(kGameRenderLockWord, 0x4F6);
  test::WriteHostU32(kGameSequenceTable, 3);
}

TEST_F(SceneFilters, SequencesActiveOnTheScene) {
  SceneWithRing();
  const uint32_t scene = static_cast<uint32_t>(HostAt(kScene));
  EXPECT_TRUE(SequenceAlreadyActive(scene, 7));
  EXPECT_FALSE(SequenceAlreadyActive(scene, 9));   // found, not active
  EXPECT_FALSE(SequenceAlreadyActive(scene, 11));  // the walk ends back at the head
  EXPECT_FALSE(SequenceAlreadyActive(0x10, 7));
  // A ring that never comes back stops after 64 nodes.
  test::WriteHostU32(kNodeB, static_cast<uint32_t>(HostAt(kNodeB)));
  EXPECT_FALSE(SequenceAlreadyActive(scene, 11));
}

TEST_F(SceneFilters, SequenceLaunchesWithheldAndLogged) {
  TestLog log;
  SequenceLaunchCount.store(0);
  SceneWithRing();
  const uint32_t scene = static_cast<uint32_t>(HostAt(kScene));
  const uintptr_t stack = HostAt(kStack);
  PhaseArmed.store(1);
  Resimulating = 1;
  SetStep({1, 12, 0, 0});
  StepConfirmedFrame.store(10);
  EXPECT_EQ(After(SequenceLaunchFilter(scene, 0x5000, 7, stack)), kWithheld);

  // Outside SceneEventStage, on another object, or on a confirmed frame it launches.
  Resimulating = 0;
  const struct {
    uint32_t stageClass;
    uint32_t object;
    Step step;
  } launched[] = {
      {kPlainStage, scene, kPredicted}, {kSpecialStage, scene + 4, kPredicted}, {kSpecialStage, scene, kConfirmed}};
  for (const auto& c : launched) {
    ClearMarks();
    SetStage(c.stageClass);
    SetStep(c.step);
    EXPECT_EQ(After(SequenceLaunchFilter(c.object, 0, 9, stack)), kUntouched);
  }
  // Out of a fight: nothing, not even a line.
  test::WriteHostU32(kGameMode, 3);
  EXPECT_EQ(SequenceLaunchFilter(scene, 0, 9, stack), 0u);
  test::WriteHostU32(kGameMode, 4);
  for (int i = 0; i < 160; ++i) SequenceLaunchFilter(scene, 0, 9, stack);
  FlushLog(0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("SEQUENCE : lancement de 7 (script present) pendant l'image 12 (confirmee 10) PROVISOIRE : "
                      "BLOQUE RECALCUL : REFUSE (deja active) ; scene 0x4F6, verrou 3 ; pile : game+123455\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("SEQUENCE : lancement de 9 (script nul) pendant l'image 10 (confirmee 10) PREDITE ; scene "
                      "0x4F6, verrou 3 ; pile : game+123455\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Count(text, "SEQUENCE : "), kSequenceLogLines);
}

}  // namespace
}  // namespace vesk::rollback
