// The keyboard hook on the stock host: the call re-pointed, nothing else changed.
#include <gtest/gtest.h>

#include "common/memory/memory_region.h"
#include "tests/core_keyboard/keyboard_host.h"

namespace vesk::test {
namespace {

TEST(KeyboardStock, TheCallReachesTheHookWhichSwallowsTheFreedStockKey) {
  LayGamepadHost();
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  // The Lobby, Rematch and fix modules are off: their ticks would take the tick slot, a host byte this
  // test compares;
  // so is ReplayMenu, which hooks host slots too.
  HMODULE plugin = LoadVeskTools(game, "[VeskTools]\r\nLog=1\r\nLobby=0\r\n" + kSlotModulesOff + "[Keyboard]\r\nUp=F1\r\nConfirm=Enter\r\n");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitForLog(game, R"(Gamepad clavier : accroche, actions deplacees, touches de menu 1 1 1\r?\n)"))
      << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(Gamepad reglages \(dispositions libres, lecture reconnue, gachettes a part\) 0 1 1)"));

  const std::vector<uint8_t> call = ReadHost(kGameKeyEventCall, 5);
  EXPECT_EQ(call[0], 0xE8);
  const uintptr_t target = ReadCallTarget(HostAt(kGameKeyEventCall));
  const auto base = reinterpret_cast<uintptr_t>(plugin);
  EXPECT_GE(target, base);
  EXPECT_LT(target, base + ImageSize(base)) << "the call leads into VeskTools";

  std::vector<uint8_t> after = ReadHost(0x1000, kHostImageSize);
  const size_t rel32 = kGameKeyEventCall + 1 - 0x1000;
  std::copy(before.begin() + rel32, before.begin() + rel32 + 4, after.begin() + rel32);
  EXPECT_TRUE(before == after) << "a host byte besides the call's rel32 changed";

  // W no longer belongs to an action: swallowed, the host's routine is not reached.
  EXPECT_EQ(Send(Key(0x11, true)), 0u);
  EXPECT_EQ(Send(Key(0x11, false)), 0u);
  EXPECT_EQ(Export<int (*)(int)>(plugin, "Clavier_Touche")(0), 0x3B);
}

}  // namespace
}  // namespace vesk::test
