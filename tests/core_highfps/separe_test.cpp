// VeskTools loaded with HighFps beside the older stand-alone HighFps file in the game's
// scripts folder: HighFps stands down before it starts anything. This executable runs
// from a folder of its own, since the file lies beside the host executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/core_highfps/highfps_host.h"

namespace vesk::test::highfps {
namespace {

TEST(HighFpsOlderFile, StandsDownBesideTheOlderStandAloneFile) {
  wchar_t exe[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  const std::filesystem::path older = std::filesystem::path(exe).parent_path() / "scripts" / "Tarn-HighFps.asi";
  std::filesystem::create_directories(older.parent_path());
  std::ofstream(older, std::ios::binary) << "MZ";
  WriteStockSites();
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  const HMODULE plugin = LoadWithHighFps(game);
  std::filesystem::remove(older);
  ASSERT_NE(plugin, nullptr);
  // The starter decides while the plug-in loads.
  EXPECT_TRUE(LogHas(game, R"(t=\d+ HighFps module_separe_present 0 0 0\r?\n)")) << Log(game);
  Sleep(500);
  EXPECT_FALSE(LogHas(game, "HighFps demarrage")) << Log(game);
  EXPECT_EQ(0, std::memcmp(before.data(), Host(0x1000), kHostImageSize)) << "a host byte changed";
  const auto imageStep = reinterpret_cast<int (*)(int)>(GetProcAddress(plugin, "HighFps_ImageAvecPas"));
  ASSERT_NE(imageStep, nullptr);
  EXPECT_EQ(imageStep(0), 1);
}

}  // namespace
}  // namespace vesk::test::highfps
