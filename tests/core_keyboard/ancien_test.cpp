// The stand-alone Gamepad plug-in is loaded: the module stays out.
#include <gtest/gtest.h>

#include "tests/core_keyboard/keyboard_host.h"

namespace vesk::test {
namespace {

TEST(GamepadOlderPlugin, TheModuleStaysOutWhenTheOlderPluginIsLoaded) {
  LayGamepadHost();
  GameFolder game;
  ASSERT_NE(LoadPlugin(game.Copy(WindowsPath(KEYBOARD_PEER), "scripts/Tarn-Gamepad.asi")), nullptr);
  HMODULE plugin = LoadVeskTools(game, "[VeskTools]\r\nLog=1\r\nReplayMenu=0\r\nLobbyChat=0\r\nLobbyName=0\r\n[Keyboard]\r\nUp=F1\r\n");
  ASSERT_NE(plugin, nullptr);
  // The starter decides inside the entry point: its line is there when the load returns.
  EXPECT_TRUE(LogHas(game, R"(Gamepad ancien Tarn-Gamepad\.asi charge : module coupe 0 0 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_EQ(ReadHost(kGameKeyEventCall, 5), kKeyEventCall);
  EXPECT_EQ(Export<int (*)(int)>(plugin, "Clavier_Touche")(0), 0);
}

}  // namespace
}  // namespace vesk::test
