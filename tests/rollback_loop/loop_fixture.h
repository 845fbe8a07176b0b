// A fresh frame loop for each test: the loop's state as the plug-in starts, the
// compiled expert settings, and seams that play the parts built later from a small
// world the test fills.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/loop_seams.h"
#include "rollback/loop/state/loop_state.h"

namespace vesk::rollback {

// The one world all the fake seams read from or record into. A test sets the bool and map fields
// before it acts and checks the counters and vectors afterward. SetUp assigns a default-built
// FakeWorld, so nothing carries from one test to the next.
struct FakeWorld {
  bool coreActive = true;
  bool stepMark = true;
  bool hold = false;
  bool receiveAllowed = false;
  int receives = 0;
  std::set<uint32_t> ring;  // frames whose photo the ring holds
  // Inputs that usedInput hands back, keyed by frame. A frame missing from the map makes that seam
  // return nullptr.
  std::map<uint32_t, InputRecord> used;
  std::map<uint32_t, InputRecord> confirmed;
  std::vector<uint32_t> confirmedFrames;  // handed to ConfirmFrame
  std::vector<uint32_t> readers;          // handed to the per-step core
  std::vector<std::string> endedPhases;
  std::vector<std::string> guardChecks;
  std::vector<uint32_t> fingerprints;
  uint32_t stateHash = 0;
  int abandonResets = 0;
  int mathsOff = 0;
  int layoutResets = 0;
  bool sequenceStage = false;
  bool sequenceRunning = false;
  bool physicsMoving = false;
};

// An inline variable, so every test file that includes this header shares one instance. The
// captureless lambdas in FakeSeams reach it as a global, not through a capture.
inline FakeWorld g_world;

// Only the first word carries the value, and `{}` zeroes the rest, so records built from different
// values differ in word 0 alone.
inline InputRecord Input(uint32_t value) {
  InputRecord record{};
  record.words[0] = value;
  return record;
}

// Starts from DefaultSeams, so any seam not replaced below keeps its default behaviour. Each
// replacement either answers from g_world or appends to it.
inline LoopSeams FakeSeams() {
  LoopSeams seams = DefaultSeams();
  seams.coreActive = [] { return g_world.coreActive; };
  seams.takeStepMark = [] { return g_world.stepMark; };
  seams.fightStepRollback = [](uint32_t reader) { g_world.readers.push_back(reader); };
  seams.guardCheck = [](const char* label, uint32_t frame) {
    g_world.guardChecks.push_back(std::string(label) + " " + std::to_string(frame));
  };
  seams.ringHoldsFrame = [](uint32_t frame) { return g_world.ring.count(frame) != 0; };
  seams.resetPhotoLayout = [] { ++g_world.layoutResets; };
  seams.onlineFrameStep = [] { return g_world.hold; };
  seams.receiveOnSteplessImage = [] { return g_world.receiveAllowed; };
  seams.receiveInputs = [] { ++g_world.receives; };
  // The pointer goes into the map's node. It stops being valid once SetUp assigns a fresh
  // FakeWorld, so a test must not keep it across cases.
  seams.usedInput = [](uint32_t frame) -> const InputRecord* {
    auto it = g_world.used.find(frame);
    return it == g_world.used.end() ? nullptr : &it->second;
  };
  seams.confirmedInput = [](uint32_t frame) -> const InputRecord* {
    auto it = g_world.confirmed.find(frame);
    return it == g_world.confirmed.end() ? nullptr : &it->second;
  };
  seams.endOnlinePhase = [](const char* reason) { g_world.endedPhases.push_back(reason); };
  seams.clearAbandonState = [] { ++g_world.abandonResets; };
  seams.recordFrameFingerprint = [](uint32_t frame) { g_world.fingerprints.push_back(frame); };
  seams.stateHash = [] { return g_world.stateHash; };
  seams.confirmFrame = [](uint32_t frame) { g_world.confirmedFrames.push_back(frame); };
  seams.sequenceStage = [](uint32_t) { return g_world.sequenceStage; };
  seams.sequenceRunning = [] { return g_world.sequenceRunning; };
  seams.physicsMoving = [] { return g_world.physicsMoving; };
  seams.deterministicMathsOff = [] { ++g_world.mathsOff; };
  return seams;
}

// The loop's state as the plug-in starts with it.
inline void ResetLoopState() {
  // The chained assignment zeroes every one of these frame counters in one statement.
  CurrentFrame = NextFrame = PhaseStartFrame = LastCheckedFrame = LastConfirmedDone = 0;
  RollbackBarrier = OfflineSafeFrame = LastRemoteFrame = RestoreTarget = ResimStop = ResimStopRequest = 0;
  RollbackCount.store(0);
  CatchUpCount.store(0);
  StepHeld.store(0);
  RestoreScheduled = Resimulating = SkipNextSceneUpdate = StepRanLastUpdate = 0;
  StepsThisUpdate = 0;
  RollbacksNotDone = 0;
  // A braced list deduces std::initializer_list, which needs a single element type. A mark of a
  // different type added here would not compile.
  for (auto* mark : {&KoBlockArmed, &StepPredicted, &StepFrame, &StepConfirmedFrame, &KoBlockCount, &EventWithheld,
                     &FirstBlockedKoFrame, &FirstWithheldEventFrame})
    mark->store(0);
  for (auto* flag : {&OnlineFightSeen, &MatchLatch, &GameNetcodeFallback, &PhaseActive, &PhaseArmed, &OnlineFightArmed})
    flag->store(0);
  ProbeArmed = 0;
  ProbeTarget = ProbeTop = ProbeLastFrame = LastOffSpeedFrame = FightLiveChangeFrame = SequenceMarkFrame = 0;
  FightLiveSeen = 0;
  ImageClockArmed = 0;
  ClockBaseFrame = 0;
  ClockBaseTime = 0.0f;
  SceneHookPlaced = 0;
  EventLatch = 0;
  EventNote = {};
  std::fill(std::begin(HashRing), std::end(HashRing), 0u);
  std::fill(std::begin(HashRingFrame), std::end(HashRingFrame), 0u);
}

class LoopTest : public ::testing::Test {
 protected:
  // SetUpTestSuite runs for every suite deriving from LoopTest, but the function-local flag loads
  // the expert settings at most once per process.
  static void SetUpTestSuite() {
    static bool settled = false;
    if (!settled) SetExpertSettings(L"Z:\\nowhere\\VeskRollback.ini");
    settled = true;
  }
  void SetUp() override {
    // The order is state, then world, then seams. The Rules tests also call SetUp() by hand to
    // restart between table cases.
    ResetLoopState();
    g_world = FakeWorld{};
    Seams = FakeSeams();
  }
  void TearDown() override {
    // Puts the default seams back so the fake lambdas that touch g_world don't stay installed
    // after this fixture.
    Seams = DefaultSeams();
    ResetLoopState();
  }
};

}  // namespace vesk::rollback
