// VeskTools loaded into a host whose member-card slot holds the stock routine: the frame
// starts Fiche, which puts its hook in the slot, and the host's card carries the marks.
#include <gtest/gtest.h>

#include "common/host/host_call.h"
#include "common/memory/memory_region.h"
#include "tests/core/vesktools_host.h"
#include "tests/rollback_loop/host_code.h"

namespace vesk::test {
namespace {

constexpr uint32_t kSlot = 0xBE22EC;
constexpr uint32_t kBuildCard = 0x515540;

int g_calls = 0;
uintptr_t g_card = 0;
uint8_t g_presence = 0, g_second = 0;

void BuildCard(uintptr_t card) {
  ++g_calls;
  g_card = card;
  g_presence = reinterpret_cast<const uint8_t*>(card)[278];
  g_second = reinterpret_cast<const uint8_t*>(card)[239];
}

TEST(VeskToolsFiche, TheHookTakesTheStockSlotAndTheCardCarriesTheMarks) {
  rollback::PlantHostFunction(kBuildCard, reinterpret_cast<const void*>(&BuildCard));
  WriteHostU32(kSlot, 0x400000 + kBuildCard);
  GameFolder game;
  HMODULE plugin = LoadVeskTools(game, "[VeskTools]\r\nLog=1\r\nGamepad=0\r\nReplayMenu=0\r\nLobbyChat=0\r\nLobbyName=0\r\n");
  ASSERT_NE(plugin, nullptr);
  // No stage packs yet: presence 0xA8; AoTFix and ConsoleRestart on by default: the fixes.
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, R"(t=\d+ Fiche pose 168 0 0\r?\n)"); }, kGenerousWaitMs))
      << VeskToolsLog(game);

  const uint32_t hook = ReadHostU32(kSlot);
  const auto base = reinterpret_cast<uintptr_t>(plugin);
  EXPECT_TRUE(hook >= base && hook < base + ImageSize(base)) << std::hex << hook;

  alignas(16) static uint8_t card[512];
  HostFunction<void (*)(uintptr_t)>(hook)(reinterpret_cast<uintptr_t>(card));
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_card, reinterpret_cast<uintptr_t>(card));
  EXPECT_EQ(g_presence, 0xA8);
  EXPECT_EQ(g_second, 0xC4);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ Fiche envoi origine/marque/type 0 168 [012]\r?\n)")) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ Fiche envoi origine2_non_nul/marque2 0 196 0\r?\n)")) << VeskToolsLog(game);
}

}  // namespace
}  // namespace vesk::test
