// A game folder with the part's settings and stage pack, on the fake host, for running
// the extra-stage part thread's work in-process.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "maps/extra_stages/core/extra_stages.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"
#include "tests/maps_stages/stage_pack.h"

namespace stagetest {

inline constexpr char kSettings[] = "scripts/Tarn-Stages/Tarn-ExtraStages.ini";
inline constexpr char kPackFile[] = "maps/VeskStages/ExtraStages.kvsd";
inline constexpr char kLogFile[] = "Tarn-Logs/Tarn-ExtraStages.log";
inline constexpr char kLogOn[] = "[Log]\r\nEnabled=1\r\n[Menu]\r\nTiles=1\r\n";

class StagesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    vesk::test::WriteStockIdentity();
    vesk::test::stages::WriteDependencyChanges();
    game.Write(kSettings, kLogOn);
  }

  std::string Folder() const { return game.Path().string() + "\\"; }

  void WritePack(const std::vector<uint8_t>& image) const {
    game.Write(kPackFile, std::string(image.begin(), image.end()));
  }

  TarnMaps::ExtraStages::InstallerState Run(TarnMaps::ExtraStages::InstallStep install) const {
    return TarnMaps::ExtraStages::RunExtraStages(Folder(), install);
  }

  // The log's texts without their time stamps.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    std::istringstream in(game.Read(kLogFile));
    for (std::string line; std::getline(in, line);) texts.push_back(line.size() > 9 ? line.substr(9) : line);
    return texts;
  }

  std::string LastLogText() const {
    const std::vector<std::string> texts = LogTexts();
    return texts.empty() ? "" : texts.back();
  }

  vesk::test::GameFolder game;
};

}  // namespace stagetest
