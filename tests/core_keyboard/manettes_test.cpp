// The controller code is not the supported build's: the whole module refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/core_keyboard/keyboard_host.h"

namespace vesk::test {
namespace {

TEST(GamepadRefusal, ChangedControllerCodeInstallsNothing) {
  LayGamepadHost();
  Host(0x8387F0)[5] ^= 0xFF;  // the Xbox read routine
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  // The Lobby, Rematch and fix modules are off: their ticks would take the tick slot, a host byte this
  // test compares;
  // so is ReplayMenu, which hooks host slots too.
  HMODULE plugin = LoadVeskTools(game, "[VeskTools]\r\nLog=1\r\nLobby=0\r\n" + kSlotModulesOff + "[Keyboard]\r\nUp=F1\r\n");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitForLog(game, R"(Gamepad refus : version de game.exe inattendue 0 0 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_FALSE(LogHas(game, "Gamepad (clavier|reglages)"));
  EXPECT_EQ(0, std::memcmp(before.data(), Host(0x1000), kHostImageSize)) << "a host byte changed";
  EXPECT_EQ(Export<int (*)(int)>(plugin, "Clavier_Touche")(0), 0) << "nothing is read";
}

}  // namespace
}  // namespace vesk::test
