// The core plug-in's image-step export bound by name: an image it only smooths runs the
// host's update with one step fewer and makes no decision; the mode it is called with
// follows the online state. The binding lasts for the process: its own executable.
#include <gtest/gtest.h>

#include <vector>

#include "common/host/host_address.h"
#include "host_code.h"
#include "loop_fixture.h"
#include "rollback/loop/hooks/step_hooks.h"
#include "rollback/loop/hooks/update_hook.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "tests/rollback/test_log.h"

namespace vesk::rollback {
namespace {

int g_hostUpdates = 0;
std::vector<int32_t> g_stepCounts;
void UpdateStandIn() {
  ++g_hostUpdates;
  g_stepCounts.push_back(StepCountHook());
}

using Binding = LoopTest;

TEST_F(Binding, AnImageWithoutALogicStepRunsOnlyTheHostsUpdate) {
  TestLog log;
  HMODULE tools = test::LoadPlugin(log.folder.Copy(test::WindowsPath(IMAGE_STEP_STUB_DLL), "VeskTools.asi"));
  ASSERT_NE(tools, nullptr);
  const auto answer = reinterpret_cast<void (*)(int)>(GetProcAddress(tools, "SetImageStepAnswer"));
  const auto lastMode = reinterpret_cast<int (*)()>(GetProcAddress(tools, "LastImageStepMode"));
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(lastMode, nullptr);

  const uintptr_t base = HostBase();
  SetHostBase(base);
  PlantHostFunction(kStockUpdateFunction, reinterpret_cast<const void*>(&UpdateStandIn));
  test::WriteHostU32(kGameUpdateCallback, static_cast<uint32_t>(base + kStockUpdateFunction));
  ASSERT_EQ(PlaceUpdateHook(), UpdatePlacement::Placed);
  auto image = [] { HostFunction<void (*)()>(test::ReadHostU32(kGameUpdateCallback))(); };
  // The host's image would run one step.
  test::WriteHostU32(kGameStepCounter, 2);
  test::WriteHostU32(kGameStepRecords, 0);
  test::WriteHostU32(kGameStepRecords + 8, 1);
  test::WriteHostU32(kGameStepModes, 0);

  PhaseArmed.store(1);
  CurrentFrame = 300;
  StepHeld.store(1);
  SkipNextSceneUpdate = 1;
  answer(0);
  const uint32_t updates = UpdateCounter.load();
  image();
  EXPECT_EQ(g_hostUpdates, 1);
  EXPECT_EQ(g_stepCounts.back(), 0);
  EXPECT_EQ(RollbackCount.load(), kHoldOneStep);
  EXPECT_EQ(UpdateCounter.load(), updates + 1);
  EXPECT_EQ(NextFrame, 0u);
  EXPECT_EQ(StepHeld.load(), 0u);
  EXPECT_EQ(SkipNextSceneUpdate, 0);
  EXPECT_EQ(lastMode(), 0);

  PhaseActive.store(1);
  g_world.receiveAllowed = true;
  image();
  EXPECT_EQ(lastMode(), 1);
  EXPECT_EQ(g_world.receives, 1);
  PhaseActive.store(0);
  OnlineFightArmed.store(1);
  image();
  EXPECT_EQ(lastMode(), 2);
  EXPECT_EQ(g_world.receives, 1);
  GameNetcodeFallback.store(1);
  image();
  EXPECT_EQ(lastMode(), 0);

  // A logic image: the decision runs and the host's step is its own.
  answer(1);
  image();
  EXPECT_EQ(NextFrame, 301u);
  EXPECT_EQ(g_stepCounts.back(), 1);
  EXPECT_EQ(g_hostUpdates, 5);

  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "HighFps detecte : images sans pas de logique suivies (match en rollback : aussi avant "
                              "Fight et apres le K.O.)."),
            1u);
}

}  // namespace
}  // namespace vesk::rollback
