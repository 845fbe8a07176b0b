// End to end: this executable, copied into a fresh game folder as the host, loads
// Tarn-Maps.asi from the folder's scripts folder in a child process; the test reads the
// plug-in log that start-up wrote under Tarn-Logs.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "maps/frame/parts.h"
#include "testsupport/fake_host.h"

namespace {

using vesk::test::GameFolder;

constexpr char kChildVariable[] = "VESK_MAPS_CHILD";

std::filesystem::path OwnPath() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// The last lines of the Danger Zone parts in a folder without the stage pack, and in a
// host whose menu bank is never filled.
constexpr char kDangerZoneEnd[] = "REFUS: fichier absent ou different -> ";
constexpr char kDnzCompleteEnd[] = "Refused: executable metadata or audio file differs.";
constexpr char kDnzNameEnd[] = "Refused: menu resource bank not initialized.";
constexpr char kDnzPreviewEnd[] = "Refused: maps\\VeskStages\\DNZPreview.kvsd missing or invalid.";
constexpr char kDnzThumbnailEnd[] = "Refused: host metadata or menu bank hash differs.";
constexpr char kCrimsonEnd[] = "Refused: payload missing or hash differs.";
constexpr char kCrimsonAudioEnd[] = "Refused: Tarn-Crimson.asi not applied (stage audio table not silenced).";

bool LogHolds(const std::filesystem::path& log, const char* text) {
  return std::filesystem::exists(log) && vesk::test::ReadFileText(log).find(text) != std::string::npos;
}

// In the child: the host process of the game folder. It stays until the Danger Zone
// parts, which need the stage pack or the host's menu bank, have refused.
TEST(MapsChild, LoadsThePlugin) {
  if (GetEnvironmentVariableA(kChildVariable, nullptr, 0) == 0) GTEST_SKIP() << "runs only as the host child";
  vesk::test::WriteStockIdentity();
  const std::filesystem::path folder = OwnPath().parent_path();
  ASSERT_NE(vesk::test::LoadPlugin(folder / "scripts" / "Tarn-Maps.asi"), nullptr);
  if (!std::filesystem::exists(folder / "Tarn-Logs" / "Tarn-Maps.log") ||
      vesk::test::ReadFileText(folder / "Tarn-Logs" / "Tarn-Maps.log").find("parties") == std::string::npos)
    return;  // refused: no part runs
  EXPECT_TRUE(vesk::test::WaitUntil(
      [&] {
        const std::filesystem::path logs = folder / "Tarn-Logs";
        return LogHolds(logs / "Tarn-DangerZone.log", kDangerZoneEnd) &&
               LogHolds(logs / "Tarn-DNZ-Complete.log", kDnzCompleteEnd) &&
               LogHolds(logs / "Tarn-DNZ-Name.log", kDnzNameEnd) &&
               LogHolds(logs / "Tarn-DNZ-Preview.log", kDnzPreviewEnd) &&
               LogHolds(logs / "Tarn-DNZ-Thumbnail.log", kDnzThumbnailEnd) &&
               LogHolds(logs / "Tarn-Crimson.log", kCrimsonEnd) &&
               LogHolds(logs / "Tarn-Crimson-Audio.log", kCrimsonAudioEnd);
      },
      vesk::test::kGenerousWaitMs));
}

// Copies this executable into the game folder as the host and runs the child test there.
DWORD RunHost(const GameFolder& game) {
  game.Copy(vesk::test::WindowsPath(TARNMAPS_ASI), "scripts/Tarn-Maps.asi");
  const std::filesystem::path host = game.Copy(OwnPath(), "game.exe");
  SetEnvironmentVariableA(kChildVariable, "1");
  std::wstring command = L"\"" + host.wstring() + L"\" --gtest_filter=MapsChild.*";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(host.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, game.Path().c_str(), &startup,
                      &process)) {
    return GetLastError() | 0x80000000u;
  }
  // The child bounds its own waits, and ctest the whole test.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

std::vector<std::string> LogTexts(const GameFolder& game) {
  std::vector<std::string> texts;
  std::istringstream in(game.Read("Tarn-Logs/Tarn-Maps.log"));
  for (std::string line; std::getline(in, line);) texts.push_back(line.size() > 9 ? line.substr(9) : line);
  return texts;
}

std::vector<std::string> PartLogLines(const GameFolder& game, const char* name) {
  std::vector<std::string> lines;
  std::istringstream in(game.Read(std::string("Tarn-Logs/") + name));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TarnMapsLoad, WritesItsStartUpLinesUnderTarnLogs) {
  GameFolder game;
  game.Write("Tarn-Maps.log", "left by an older release\n");
  ASSERT_EQ(RunHost(game), 0u);
  const std::vector<std::string> expected = {
      "Tarn-Maps 1.1",
      "parties demarrees : " + std::to_string(TarnMaps::PartStarters().size())};
  EXPECT_EQ(LogTexts(game), expected);
  EXPECT_FALSE(game.Exists("Tarn-Maps.log"));
  std::vector<std::string> started;
  for (const TarnMaps::PartStarter& part : TarnMaps::PartStarters()) started.push_back(part.name);
  for (const char* name :
       {"Crimson", "Crimson-Audio", "DangerZone", "DNZ-Complete", "DNZ-Name", "DNZ-Preview", "DNZ-Thumbnail",
        "RandomStages"}) {
    EXPECT_NE(std::find(started.begin(), started.end(), name), started.end()) << name;
  }

  // Both Danger Zone parts ran with their built-in settings (profile 7, the "Original"
  // mix) and stopped at the stage pack, which this folder does not hold.
  const std::string folder = game.Path().string() + "\\";
  EXPECT_EQ(PartLogLines(game, "Tarn-DangerZone.log"),
            (std::vector<std::string>{
                "=== Essai Danger Zone : aucune archive du jeu n est modifiee. ===",
                "Profil 7 : profil 6 + char_dat CONVERTI : les plateformes et leurs animations",
                "Empreinte de game.exe non enregistree : comparaison sautee, version reconnue par l'image PE et les "
                "tables attendues.",
                std::string(kDangerZoneEnd) + folder + "maps\\BrindleDangerZone\\DANGER_ZONE.TMC"}));
  EXPECT_EQ(PartLogLines(game, "Tarn-DNZ-Complete.log"),
            (std::vector<std::string>{"Startup: DNZ slot + mono audio.", "Mix: Original (Tarn PS4 bank 22738)",
                                      kDnzCompleteEnd}));
  // The stage-select parts: the name waited for the menu bank, which this host never
  // fills; the preview and the thumbnail stopped at their pack files.
  EXPECT_EQ(PartLogLines(game, "Tarn-DNZ-Name.log"),
            (std::vector<std::string>{"Startup: DNZ name only; no texture, sprite or resource edits.", kDnzNameEnd}));
  EXPECT_EQ(PartLogLines(game, "Tarn-DNZ-Preview.log"), (std::vector<std::string>{kDnzPreviewEnd}));
  // The Crimson part stopped at the stage pack; Crimson-Audio waited for the silenced
  // stage audio, which never came.
  EXPECT_EQ(PartLogLines(game, "Tarn-Crimson.log"),
            (std::vector<std::string>{"Startup: Crimson initial offline-validated test build.", kCrimsonEnd}));
  EXPECT_EQ(PartLogLines(game, "Tarn-Crimson-Audio.log"),
            (std::vector<std::string>{"Startup v1: Crimson PS4 sound banks (22741/22742).", kCrimsonAudioEnd}));
  EXPECT_EQ(PartLogLines(game, "Tarn-DNZ-Thumbnail.log"),
            (std::vector<std::string>{
                "Startup: original-size placeholder texture replacement; metadata unchanged.", kDnzThumbnailEnd}));
}

TEST(TarnMapsLoad, AnOlderPartFileStopsEveryPart) {
  GameFolder game;
  game.Write("plugins/Tarn-DNZ-Menu.asi", "old");
  ASSERT_EQ(RunHost(game), 0u);
  const std::vector<std::string> expected = {
      "Tarn-Maps 1.1", "REFUS : ancien module encore installe : Tarn-DNZ-Menu.asi (VeskPatcher : Repair)"};
  EXPECT_EQ(LogTexts(game), expected);
  size_t logs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(game.Path() / "Tarn-Logs")) {
    (void)entry;
    ++logs;
  }
  EXPECT_EQ(logs, 1u);  // no part log was created
}

}  // namespace
