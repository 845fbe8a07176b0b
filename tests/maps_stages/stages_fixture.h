// A game folder with the part's settings and stage pack, on the fake host, for running
// the extra-stage part thread's work in-process.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <utility>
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

// The switches these tests were written against, which the part's own defaults would
// turn otherwise: a test's settings name what it turns on, and every key below that they
// do not name is written with this value.
inline const std::vector<std::vector<std::string>> kTestBaseline = {
    {"Log", "Enabled", "1"},
    {"Menu", "Tiles", "1"},
    {"Stages", "AZUCHI1", "0"},
    {"Stages", "AZUCHI2", "0"},
    {"Stages", "TITAN", "0"},
    {"Gimmicks", "Console_Audio", "0"},
    {"Gimmicks", "TITAN_SceneCommands", "0"},
    {"Gimmicks", "TITAN_TextureEffects", "0"},
    {"Gimmicks", "TITAN_AdditionalEffects", "0"},
    {"Gimmicks", "AZUCHI1_TextureEffects", "0"},
    {"Gimmicks", "AZUCHI1_AdditionalEffects", "0"},
    {"Gimmicks", "FIREWORKS_AmbientResearch", "0"},
    {"Gimmicks", "FIREWORKS_Effects", "0"},
    {"Gimmicks", "FIREWORKS_Anims", "0"},
    {"Gimmicks", "AZUCHI2_Sounds", "0"},
    {"Gimmicks", "AZUCHI1_Solid", "0"},
    {"Gimmicks", "FIREWORKS_Solid", "0"},
    {"Gimmicks", "TITAN_Wagon", "0"},
    {"Gimmicks", "AZUCHI1_Fall", "0"},
    {"Gimmicks", "AZUCHI1_Lower", "0"},
    {"Gimmicks", "AZUCHI2_Roof", "0"},
    {"Gimmicks", "AZUCHI2_Blossoms", "0"},
    {"Gimmicks", "AZUCHI2_Tiles", "0"},
    {"Gimmicks", "AZUCHI2_Torches", "0"},
    {"Gimmicks", "AZUCHI2_Fall", "0"},
    {"Gimmicks", "AZUCHI2_PetalPeriod", "1500"},
    {"Gimmicks", "AZUCHI2_PetalSpots", "6"},
    {"Gimmicks", "AZUCHI2_TorchGeom", "1"},
    {"Gimmicks", "AZUCHI2_FieldX", ""},
    {"Gimmicks", "AZUCHI2_FieldZ", ""},
    {"Gimmicks", "AZUCHI2_FieldSide", ""},
};

inline std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The settings text with every key of baseline ({section, key, value} rows) that it does
// not name added to its section (names compare without case, as the profile functions
// compare them).
inline std::string WithBaseline(const std::string& text,
                                const std::vector<std::vector<std::string>>& baseline = kTestBaseline) {
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      sections.push_back({line.substr(1, line.find(']') - 1), {}});
    } else if (!sections.empty()) {
      sections.back().second.push_back(line);
    }
  }
  auto sectionOf = [&](const std::string& name) -> std::vector<std::string>& {
    for (auto& s : sections) {
      if (Lowered(s.first) == Lowered(name)) return s.second;
    }
    sections.push_back({name, {}});
    return sections.back().second;
  };
  for (const auto& row : baseline) {
    std::vector<std::string>& lines = sectionOf(row[0]);
    const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return Lowered(line.substr(0, line.find('='))) == Lowered(row[1]);
    });
    if (!named) lines.push_back(row[1] + "=" + row[2]);
  }
  std::string out;
  for (const auto& s : sections) {
    out += "[" + s.first + "]\r\n";
    for (const std::string& line : s.second) out += line + "\r\n";
  }
  return out;
}

class StagesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    vesk::test::WriteStockIdentity();
    vesk::test::stages::WriteDependencyChanges();
    game.Write(kSettings, WithBaseline(kLogOn));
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
