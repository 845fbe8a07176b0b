// The keyboard routine is not the supported build's: no hook, no host byte changed.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/core_keyboard/keyboard_host.h"

namespace vesk::test {
namespace {

TEST(KeyboardRefusal, ChangedRoutineBytesLeaveTheHostUntouchedAndTheExportsRefuse) {
  LayGamepadHost();
  Host(kGameKeyEvent)[11] ^= 0xFF;
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  // The Lobby, Rematch and fix modules are off: their ticks would take the tick slot, a host byte this
  // test compares;
  // so is ReplayMenu, which hooks host slots too.
  HMODULE plugin = LoadVeskTools(game, "[VeskTools]\r\nLog=1\r\nLobby=0\r\n" + kSlotModulesOff + "[Keyboard]\r\nUp=F1\r\n");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitForLog(game, R"(Gamepad clavier : refus, version inattendue 0 0 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_FALSE(LogHas(game, "clavier : accroche"));
  // The worker goes on to the controllers: no call at the open site here, so no hook.
  ASSERT_TRUE(WaitForLog(game, R"(Gamepad accroche ouverture des manettes \(listes Xbox, Sony\) 0 0 0\r?\n)"))
      << VeskToolsLog(game);
  EXPECT_EQ(0, std::memcmp(before.data(), Host(0x1000), kHostImageSize)) << "a host byte changed";

  auto touche = Export<int (*)(int)>(plugin, "Clavier_Touche");
  EXPECT_EQ(touche(0), 0x3B) << "the keys are read";
  Export<void (*)(int)>(plugin, "Clavier_Capturer")(0);
  EXPECT_EQ(Export<int (*)()>(plugin, "Clavier_EnCapture")(), -1);
  EXPECT_EQ(Export<int (*)(int, int)>(plugin, "Clavier_Definir")(0, 0x3C), 0);
  EXPECT_EQ(touche(0), 0x3B);

  Export<void (*)()>(plugin, "Clavier_ParDefaut")();
  EXPECT_EQ(touche(0), 0x11) << "the game's keys come back without the hook";
  EXPECT_TRUE(LogHas(game, R"(Gamepad clavier : touches du jeu remises depuis le menu 0 0 0)"));
  EXPECT_TRUE(vesk::test::RegexSearch(game.Read("VeskTools.ini"), R"(\nUp=\r?\n)")) << game.Read("VeskTools.ini");
}

}  // namespace
}  // namespace vesk::test
