// VeskTools without its settings file: every switch takes its default and no log is written.
#include <gtest/gtest.h>

#include <atomic>

#include "common/host/host_game.h"
#include "tests/core/vesktools_host.h"

namespace vesk::test {
namespace {

TEST(VeskToolsSilent, WithoutSettingsFileNoLogIsWrittenAndTheDeviceIsStillFound) {
  WriteStockIdentity();
  HostDevice device;
  ASSERT_TRUE(device.Create());
  device.Publish();
  GameFolder game;
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", kWaitDivisor);
  HMODULE plugin = LoadPlugin(game.Copy(WindowsPath(VESKTOOLS_ASI), "VeskTools.asi"));
  ASSERT_NE(plugin, nullptr);
  ASSERT_FALSE(game.Exists("VeskTools.ini"));

  static std::atomic<int> runs{0};
  Export<void (*)(void (*)(void*))>(plugin, "D3D9_SurDevice")([](void*) { runs++; });
  ASSERT_TRUE(WaitUntil([] { return runs.load() == 1; }, kGenerousWaitMs)) << "the device finder works without a log";
  EXPECT_FALSE(game.Exists("VeskTools.log"));
}

}  // namespace
}  // namespace vesk::test
