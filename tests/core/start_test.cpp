// One load of VeskTools per process: its whole start-up is observed in one test.
#include <gtest/gtest.h>

#include <atomic>

#include "common/host/host_game.h"
#include "tests/core/vesktools_host.h"

namespace vesk::test {
namespace {

struct CallbackRecord {
  std::atomic<int> runs{0};
  std::atomic<void*> device{nullptr};
  std::atomic<DWORD> thread{0};
  void Record(void* seen) {
    runs++;
    device = seen;
    thread = GetCurrentThreadId();
  }
};
CallbackRecord g_before, g_after;

void Before(void* device) { g_before.Record(device); }
void After(void* device) { g_after.Record(device); }

TEST(VeskToolsStart, LogsItsStartAndHandsTheDeviceToEveryCallbackOnce) {
  WriteStockIdentity();
  HostDevice device;
  ASSERT_TRUE(device.Create());
  GameFolder game;
  // The Lobby, Rematch and fix modules register ticks, and ReplayMenu hands the frame a device callback of
  // its own: all off, to observe this start without a tick and to count ours alone.
  HMODULE plugin =
      LoadVeskTools(game, "[VeskTools]\r\nLog=1\r\nLobby=0\r\n" + kSlotModulesOff);
  ASSERT_NE(plugin, nullptr);
  EXPECT_TRUE(vesk::test::RegexSearch(VeskToolsLog(game), R"(^t=\d+ VeskTools debut 1\.6\.2 0 0 0\r?\n)"))
      << VeskToolsLog(game);

  auto surDevice = Export<void (*)(void (*)(void*))>(plugin, "D3D9_SurDevice");
  ASSERT_NE(surDevice, nullptr);
  surDevice(&Before);
  Sleep(100);  // the finder looks at an unpublished renderer a few times
  EXPECT_EQ(g_before.runs, 0);

  device.Publish();
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, R"(VeskTools device_du_jeu ms/modules \d+ 1 0)"); }, kGenerousWaitMs))
      << VeskToolsLog(game);
  EXPECT_EQ(g_before.runs, 1);
  EXPECT_EQ(g_before.device.load(), device.Device());
  EXPECT_NE(g_before.thread.load(), GetCurrentThreadId());

  surDevice(&After);
  EXPECT_EQ(g_after.runs, 1) << "a callback registered after publication runs at once";
  EXPECT_EQ(g_after.thread.load(), GetCurrentThreadId());
  EXPECT_EQ(g_after.device.load(), device.Device());

  Sleep(100);
  EXPECT_EQ(g_before.runs, 1);
  EXPECT_EQ(g_after.runs, 1);
  EXPECT_TRUE(LogHas(game, R"(VeskTools d3d9 table/ms_depuis_debut/ms_appel 1 \d+ \d+)"));
  // The frame's own lines: a module's refusal (Fiche waits for host code this host lacks)
  // may come while the test runs on a slow machine, under the module's name.
  EXPECT_FALSE(LogHas(game, "VeskTools (tic|refus_version_game_exe) ")) << "no tick was registered";
  EXPECT_EQ(ReadHostU32(game::GameTickSlot), HostTickImport());
}

}  // namespace
}  // namespace vesk::test
