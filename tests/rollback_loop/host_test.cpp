// The frame loop in the fake host: its rows install on the stock bytes (read back in
// the i686 encoding) and refuse other bytes without writing; the step count reads the
// host's step records; the update hook, placed in the host's callback slot, drives the
// decision with what the host holds; the fight-step hook recognises an online match
// and moves the scene inside the fight step.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "host_code.h"
#include "loop_fixture.h"
#include "rollback/loop/decision/decision.h"
#include "rollback/loop/hooks/loop_rows.h"
#include "rollback/loop/hooks/step_hooks.h"
#include "rollback/loop/hooks/update_hook.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "tests/rollback/rollback_sites.h"
#include "tests/rollback/test_log.h"

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFightStepCall = 0x3F6857;
constexpr uint32_t kStepCount = 0x423420;
constexpr uint32_t kFightStep = 0x3F6810;
constexpr uint32_t kSceneUpdateCall = 0x3F4C35;
// Unused host memory for the replay manager and its reader.
constexpr uint32_t kManager = 0x2000000;
constexpr uint32_t kReader = 0x2000100;

std::vector<float> g_sceneSteps;
void SceneUpdateStandIn(float dt) { g_sceneSteps.push_back(dt); }

int g_hostUpdates = 0;
std::vector<int32_t> g_stepCounts;
std::vector<int32_t> g_countsAtUpdate;
void UpdateStandIn() {
  ++g_hostUpdates;
  g_stepCounts.push_back(StepCountHook());
  g_countsAtUpdate.push_back(RollbackCount.load());
}

uintptr_t Target(uint32_t site) { return DecodeRel32Target(HostAt(site), test::Host(site)); }
const uint8_t* At(uintptr_t address) { return reinterpret_cast<const uint8_t*>(address); }
uintptr_t TargetAt(uintptr_t instruction) { return DecodeRel32Target(instruction, At(instruction)); }
Bytes Read(uintptr_t address, size_t n) { return Bytes(At(address), At(address) + n); }
uintptr_t Address(auto* object) { return reinterpret_cast<uintptr_t>(object); }

// The host's step records with a count of `steps` for the image at counter 5 (record 3).
void WriteStepRecords(uint32_t counter, uint32_t recordSteps, uint32_t modeSteps) {
  test::WriteHostU32(kGameStepCounter, counter);
  const uint32_t record = kGameStepRecords + 16 * ((counter - 2) & 3);
  test::WriteHostU32(record, 2);
  test::WriteHostU32(record + 8, recordSteps);
  test::WriteHostU32(kGameStepModes + 24, modeSteps);
}

class LoopHost : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    SetHostBase(HostBase());
    WriteCoreSites();
    WriteHostF32(kGameSpeedA, 1.0f);
    WriteHostF32(kGameSpeedB, 1.0f);
    test::WriteHost(kGameFightLive, {0});
    test::WriteHost(kGamePauseByte, {0});
    test::WriteHostU32(kGameStageScenePtr, 0);
    test::WriteHostU32(kGameRecorderPtr, 0);
    PlantHostFunction(kGameSceneUpdate, reinterpret_cast<const void*>(&SceneUpdateStandIn));
    g_sceneSteps.clear();
    g_hostUpdates = 0;
    g_stepCounts.clear();
    g_countsAtUpdate.clear();
  }
  void TearDown() override {
    WriteCoreSites();
    LoopTest::TearDown();
  }
};

TEST_F(LoopHost, RowsInstallOnTheStockBytes) {
  const uintptr_t base = HostBase();
  const Bytes before = test::ReadHost(0, test::kHostImageSize);
  ASSERT_TRUE(InstallFightStepCallStub(base));
  ASSERT_TRUE(InstallStepCountStub(base));
  ASSERT_TRUE(InstallFightStepGate(base));
  ASSERT_TRUE(InstallSceneUpdateHook(base));
  EXPECT_EQ(SceneHookPlaced, 1);

  // The fight step's call now enters the stub, which calls the replaced target first
  // and the hook at +23.
  EXPECT_EQ(test::ReadHost(kFightStepCall, 1), Bytes{0xE8});
  const uintptr_t callStub = Target(kFightStepCall);
  EXPECT_EQ(At(callStub)[0], 0xE8);
  EXPECT_EQ(TargetAt(callStub), base + 0x337A10);
  EXPECT_EQ(Read(callStub + 5, 3), (Bytes{0x9C, 0x60, 0xFC}));
  EXPECT_EQ(TargetAt(callStub + 23), Address(&FightStepHook));

  // GameStepCount: E9 to the stub and one NOP; the stub calls the hook with EDX kept.
  EXPECT_EQ(test::ReadHost(kStepCount, 1), Bytes{0xE9});
  EXPECT_EQ(test::ReadHost(kStepCount + 5, 1), Bytes{0x90});
  const uintptr_t countStub = Target(kStepCount);
  EXPECT_EQ(Read(countStub, 2), (Bytes{0x52, 0xE8}));
  EXPECT_EQ(TargetAt(countStub + 1), Address(&StepCountHook));
  EXPECT_EQ(Read(countStub + 6, 2), (Bytes{0x5A, 0xC3}));

  // GameFightStep: E9 to the gate, which tests StepHeld, replays mov al and jumps back.
  EXPECT_EQ(test::ReadHost(kFightStep, 1), Bytes{0xE9});
  const uintptr_t gate = Target(kFightStep);
  Bytes expectedGate = {0x83, 0x3D};
  const Bytes held = Le32(static_cast<uint32_t>(Address(&StepHeld)));
  expectedGate.insert(expectedGate.end(), held.begin(), held.end());
  expectedGate.insert(expectedGate.end(), {0x00, 0x74, 0x01, 0xC3, 0xA0});
  const Bytes flag = Le32(static_cast<uint32_t>(base + 0x1087A09));
  expectedGate.insert(expectedGate.end(), flag.begin(), flag.end());
  expectedGate.push_back(0xE9);
  EXPECT_EQ(Read(gate, expectedGate.size()), expectedGate);
  EXPECT_EQ(TargetAt(gate + 15), base + 0x3F6815);

  // The scene update's call goes straight to the hook.
  EXPECT_EQ(Target(kSceneUpdateCall), Address(&SceneUpdateHook));

  // Nothing else of the host changed.
  Bytes after = test::ReadHost(0, test::kHostImageSize);
  for (const auto& [site, n] : {std::pair{kFightStepCall, 5u}, {kStepCount, 6u}, {kFightStep, 5u},
                                 {kSceneUpdateCall, 5u}})
    std::copy(before.begin() + site, before.begin() + site + n, after.begin() + site);
  EXPECT_TRUE(after == before);
}

struct RefusalCase {
  const char* name;
  bool (*install)(uintptr_t);
  uint32_t offset;
  uint8_t value;
};

TEST_F(LoopHost, RowsRefuseOtherBytesAndWriteNothing) {
  const RefusalCase cases[] = {
      {"fight-step call to another target", InstallFightStepCallStub, kFightStepCall + 1, 0xB5},
      {"step count reads another counter", InstallStepCountStub, kStepCount + 2, 0x91},
      {"fight step loads another byte", InstallFightStepGate, kFightStep + 1, 0x0A},
      {"scene update starts otherwise", InstallSceneUpdateHook, kGameSceneUpdate, 0x56},
      {"scene update call to another target", InstallSceneUpdateHook, kSceneUpdateCall + 1, 0x00},
  };
  for (const RefusalCase& c : cases) {
    WriteCoreSites();
    test::WriteHost(c.offset, {c.value});
    const Bytes before = test::ReadHost(0, test::kHostImageSize);
    EXPECT_FALSE(c.install(HostBase())) << c.name;
    EXPECT_EQ(std::memcmp(test::Host(0), before.data(), before.size()), 0) << c.name;
    EXPECT_EQ(SceneHookPlaced, 0) << c.name;
  }
}

TEST_F(LoopHost, StepCountHookAddsTheExtraStepsToTheHostsCount) {
  WriteStepRecords(5, 0, 1);  // record 3: mode 2, no steps of its own; mode 2 runs 1
  EXPECT_EQ(HostStepCount(), 1u);
  EXPECT_EQ(StepCountHook(), 1);
  RollbackCount.store(4);
  EXPECT_EQ(StepCountHook(), 5);
  RollbackCount.store(kHoldOneStep);
  EXPECT_EQ(StepCountHook(), 0);
  WriteStepRecords(1, 2, 0);  // the counter below 2 still picks record 3
  EXPECT_EQ(HostStepCount(), 2u);
  EXPECT_EQ(StepCountHook(), 1);
  WriteStepRecords(2, 0, 0);  // record 0, an image without a step
  EXPECT_EQ(StepCountHook(), 0);
  RollbackCount.store(0);
  CatchUpCount.store(3);
  WriteStepRecords(5, 0, 1);
  EXPECT_EQ(StepCountHook(), 4);
  PhaseActive.store(1);
  EXPECT_EQ(StepCountHook(), 1);
}

TEST_F(LoopHost, UpdateHookIsPlacedOnTheStockCallbackAndDrivesTheDecision) {
  TestLog log;
  const uintptr_t base = HostBase();
  PlantHostFunction(kStockUpdateFunction, reinterpret_cast<const void*>(&UpdateStandIn));
  test::WriteHostU32(kGameUpdateCallback, 0);
  EXPECT_EQ(PlaceUpdateHook(), UpdatePlacement::Waiting);
  test::WriteHostU32(kGameUpdateCallback, static_cast<uint32_t>(base + 0x3F4E00));
  EXPECT_EQ(PlaceUpdateHook(), UpdatePlacement::TakenByAnother);
  EXPECT_EQ(PlaceUpdateHook(), UpdatePlacement::TakenByAnother);
  test::WriteHostU32(kGameUpdateCallback, static_cast<uint32_t>(base + kStockUpdateFunction));
  EXPECT_EQ(PlaceUpdateHook(), UpdatePlacement::Placed);
  EXPECT_EQ(PlaceUpdateHook(), UpdatePlacement::AlreadyPlaced);
  EXPECT_EQ(test::ReadHostU32(kGameUpdateCallback), static_cast<uint32_t>(Address(&UpdateHook)));
  EXPECT_EQ(ReplacedUpdate(), static_cast<uint32_t>(base + kStockUpdateFunction));
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "Mises a jour : le point est deja pris par un autre module (Replay Takeover actif ?) : "
                              "rollback impossible."),
            1u);
  EXPECT_EQ(Count(log.Text(), "Mises a jour du jeu suivies."), 1u);

  auto image = [] { HostFunction<void (*)()>(test::ReadHostU32(kGameUpdateCallback))(); };
  WriteStepRecords(5, 0, 1);
  PhaseArmed.store(1);
  PhaseStartFrame = 100;
  LastConfirmedDone = 498;

  // Offline, outside a live fight: every frame is confirmed as it comes.
  const uint32_t updates = UpdateCounter.load();
  CurrentFrame = 499;
  image();
  EXPECT_EQ(g_hostUpdates, 1);
  EXPECT_EQ(UpdateCounter.load(), updates + 1);
  EXPECT_EQ(NextFrame, 500u);
  EXPECT_EQ(ConfirmedFrame(), 500u);
  EXPECT_EQ(g_world.confirmedFrames, (std::vector<uint32_t>{499}));

  // The host's fight is live: frames stay open for 4 frames.
  test::WriteHost(kGameFightLive, {1});
  CurrentFrame = 510;
  image();
  EXPECT_EQ(ConfirmedFrame(), 507u);
  EXPECT_EQ(LastConfirmedDone, 507u);

  // The game slowed down: noted, and the frame counts as safe.
  WriteHostF32(kGameSpeedB, 0.5f);
  CurrentFrame = 511;
  image();
  EXPECT_EQ(LastOffSpeedFrame, 512u);
  EXPECT_EQ(ConfirmedFrame(), 512u);
  WriteHostF32(kGameSpeedB, 1.0f);

  // Paused: no decision.
  test::WriteHost(kGamePauseByte, {1});
  CurrentFrame = 520;
  image();
  EXPECT_EQ(NextFrame, 512u);
  EXPECT_EQ(g_countsAtUpdate.back(), 0);
  test::WriteHost(kGamePauseByte, {0});

  // Online, the opponent's input of frame 600 differs from the predicted one: the host
  // runs its own step and 4 more in this image, and the frames up to the opponent's
  // are confirmed after its update.
  PhaseActive.store(1);
  CurrentFrame = 602;
  LastCheckedFrame = 599;
  LastConfirmedDone = 599;
  LastRemoteFrame = 603;
  for (uint32_t f = 600; f <= 603; ++f) {
    g_world.used[f] = Input(1);
    g_world.confirmed[f] = Input(f == 600 ? 2 : 1);
  }
  g_world.ring.insert(599);
  g_world.confirmedFrames.clear();
  image();
  EXPECT_EQ(RestoreTarget, 599u);
  EXPECT_EQ(g_countsAtUpdate.back(), 4);
  EXPECT_EQ(g_stepCounts.back(), 5);
  EXPECT_EQ(g_world.confirmedFrames, (std::vector<uint32_t>{600, 601, 602}));

  // The image clock of the next frame, once armed.
  ImageClockArmed = 1;
  CurrentFrame = 659;
  image();
  EXPECT_FLOAT_EQ(ReadHostF32(kGameClockA), 11.0f);
  EXPECT_FLOAT_EQ(ReadHostF32(kGameClockCopy), 11.0f);
  EXPECT_EQ(g_hostUpdates, 6);
}

class FightStep : public LoopHost {
 protected:
  void SetUp() override {
    LoopHost::SetUp();
    test::WriteHostU32(kGameRecorderPtr, static_cast<uint32_t>(HostAt(kManager)));
    test::WriteHostU32(kManager + 8, 1);
    test::WriteHostU32(kManager + 12, static_cast<uint32_t>(HostAt(kReader)));
    test::WriteHostU32(kGameMode, 4);
    // Step record 1 uses mode 3, whose scene multiplier is 2.
    test::WriteHostU32(kGameStepCounter, 1);
    test::WriteHostU32(kGameStepRecords + 16, 3);
    test::WriteHostU32(kGameStepModes + 36 + 4, 2);
  }
};

TEST_F(FightStep, OnlineMatchMovesTheSceneInsideTheStep) {
  SceneHookPlaced = 1;
  OnlineFightArmed.store(1);
  CurrentFrame = 41;
  WriteHostF32(kGameSpeedA, 0.5f);
  WriteHostF32(kGameSpeedB, 2.0f);
  FightStepHook();
  EXPECT_EQ(g_sceneSteps, (std::vector<float>{2.0f}));
  EXPECT_EQ(g_world.guardChecks, (std::vector<std::string>{"avant la scene 42"}));
  EXPECT_EQ(g_world.readers, (std::vector<uint32_t>{static_cast<uint32_t>(HostAt(kReader))}));
  EXPECT_EQ(OnlineFightSeen.load(), 1);
  EXPECT_EQ(FightThreadId.load(), GetCurrentThreadId());
  EXPECT_EQ(g_world.abandonResets, 0);

  // The host's own scene update of this image is skipped once, then held while armed.
  SceneUpdateHook(1.0f);
  EXPECT_EQ(SkipNextSceneUpdate, 0);
  SceneUpdateHook(1.0f);
  EXPECT_EQ(g_sceneSteps.size(), 1u);
  OnlineFightArmed.store(0);
  SceneUpdateHook(0.25f);
  EXPECT_EQ(g_sceneSteps, (std::vector<float>{2.0f, 0.25f}));

  // Paused, or the scene hook not placed: the core still runs, the scene does not move.
  OnlineFightArmed.store(1);
  test::WriteHost(kGamePauseByte, {1});
  FightStepHook();
  SceneHookPlaced = 0;
  test::WriteHost(kGamePauseByte, {0});
  FightStepHook();
  EXPECT_EQ(g_sceneSteps.size(), 2u);
  EXPECT_EQ(g_world.readers.size(), 3u);
  EXPECT_EQ(SkipNextSceneUpdate, 0);
}

TEST_F(FightStep, AFaultInTheSceneUpdateEndsOnlyThatCall) {
  PlantFaultingFunction(kGameSceneUpdate);
  SceneHookPlaced = 1;
  OnlineFightArmed.store(1);
  FightStepHook();
  EXPECT_EQ(g_world.readers.size(), 1u);
  EXPECT_EQ(OnlineFightSeen.load(), 1);
}

TEST_F(FightStep, NotAnOnlineMatch) {
  const std::pair<const char*, void (*)()> cases[] = {
      {"no replay manager", [] { test::WriteHostU32(kGameRecorderPtr, 0); }},
      {"manager recording", [] { test::WriteHostU32(kManager + 8, 2); }},
      {"no reader", [] { test::WriteHostU32(kManager + 12, 0); }},
      {"not the online mode", [] { test::WriteHostU32(kGameMode, 3); }},
  };
  for (const auto& [name, prepare] : cases) {
    SetUp();
    SceneHookPlaced = 1;
    OnlineFightArmed.store(1);
    OnlineFightSeen.store(1);
    prepare();
    FightStepHook();
    EXPECT_EQ(g_world.readers, (std::vector<uint32_t>{0})) << name;
    EXPECT_EQ(OnlineFightSeen.load(), 0) << name;
    EXPECT_EQ(g_world.abandonResets, 1) << name;
    EXPECT_TRUE(g_sceneSteps.empty()) << name;
    EXPECT_EQ(OnlineFightArmed.load(), 1) << name;  // no match latched: nothing ends
  }
}

TEST_F(FightStep, TheEndOfTheMatchEndsThePhase) {
  test::WriteHostU32(kGameRecorderPtr, 0);
  MatchLatch.store(1);
  PhaseActive.store(1);
  OnlineFightArmed.store(1);
  FightStepHook();
  EXPECT_EQ(g_world.endedPhases, (std::vector<std::string>{"fin du combat"}));
  EXPECT_EQ(MatchLatch.load(), 0);
  EXPECT_EQ(OnlineFightArmed.load(), 0);
  EXPECT_EQ(g_world.mathsOff, 1);
  PhaseActive.store(0);
  MatchLatch.store(1);
  FightStepHook();
  EXPECT_EQ(g_world.endedPhases.size(), 1u);
  EXPECT_EQ(MatchLatch.load(), 0);
}

TEST_F(FightStep, EveryThirtiethFrameOfAPhaseKeepsItsStateHash) {
  PhaseActive.store(1);
  g_world.stateHash = 0xABCD;
  for (uint32_t frame : {60u, 61u, 300u}) {
    CurrentFrame = frame;
    FightStepHook();
  }
  EXPECT_EQ(g_world.fingerprints, (std::vector<uint32_t>{60, 61, 300}));
  EXPECT_EQ(HashRing[60], 0xABCDu);
  EXPECT_EQ(HashRingFrame[60], 61u);
  EXPECT_EQ(HashRingFrame[61], 0u);
  EXPECT_EQ(HashRingFrame[300 & 255], 301u);
}

}  // namespace
}  // namespace vesk::rollback
