// Thirteen ticks registered while VeskTools loads (the test build's tick probe does it).
#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include "common/host/host_game.h"
#include "tests/core/vesktools_host.h"

namespace vesk::test {
namespace {

constexpr int kHostMark = -1;
std::array<int, 1 << 16> g_events;
std::atomic<size_t> g_eventCount{0};

// Both observers run on the host loop's one thread.
void Note(int event) {
  size_t at = g_eventCount.load();
  if (at < g_events.size()) {
    g_events[at] = event;
    g_eventCount = at + 1;
  }
}
void HostRan() { Note(kHostMark); }

TEST(VeskToolsTics, TwelveOfThirteenTicksRunEveryFrameAfterTheHostsFunction) {
  SetEnvironmentVariableA("VESK_TEST_TICS", "13");
  WriteStockIdentity();
  GameFolder game;
  // The probe's ticks alone: the Lobby, Rematch and fix modules, which register their own, are off, and
  // ReplayMenu's worker is not left running at the end.
  HMODULE plugin =
      LoadVeskTools(game, "[VeskTools]\r\nLog=1\r\nLobby=0\r\n" + kSlotModulesOff);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "VeskTools tic "); }, kGenerousWaitMs)) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ VeskTools tic 1 13 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_NE(ReadHostU32(game::GameTickSlot), HostTickImport());

  SetHostTickObserver(&HostRan);
  Export<void (*)(void (*)(int))>(plugin, "VeskTest_ObserverTics")(&Note);
  HostLoop loop;
  loop.Start();
  ASSERT_TRUE(WaitUntil([] { return g_eventCount.load() > 20 * 13; }, kGenerousWaitMs));
  loop.Stop();

  auto runs = Export<unsigned (*)(int)>(plugin, "VeskTest_ExecutionsTic");
  EXPECT_EQ(runs(12), 0u) << "only the first 12 ticks are stored";
  size_t count = g_eventCount.load();
  ASSERT_EQ(count % 13, 0u);
  for (size_t i = 0; i < count; ++i) {
    int expected = static_cast<int>(i % 13) - 1;  // the host's function, then ticks 0..11
    ASSERT_EQ(g_events[i], expected) << "event " << i;
  }
  for (int tick = 0; tick < 12; ++tick) EXPECT_EQ(runs(tick), count / 13) << "tick " << tick;
}

}  // namespace
}  // namespace vesk::test
