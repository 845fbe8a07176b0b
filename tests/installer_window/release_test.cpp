// The release a player downloads (dist/, made by scripts/build.sh): its installer, started
// beside its zips and stage module in a fake game folder, takes every zip as official,
// installs every component without a warning, and its uninstall gives the folder back as
// it was, apart from the settings files it promises to keep.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "installer/recognize/recognize.h"
#include "installer/window/app.h"
#include "installer/window/window_layout.h"
#include "installer/window/window_paint.h"
#include "real_installer.h"
#include "window_fixture.h"

namespace {

using Files = std::map<std::wstring, std::string>;  // rel -> bytes; a folder's rel ends in "\"

constexpr char FolderMark[] = "<folder>";

void Snapshot(const std::wstring& root, const std::wstring& sub, Files* files) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((root + sub + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*files)[sub + name + L"\\"] = FolderMark;
      Snapshot(root, sub + name + L"\\", files);
    } else {
      (*files)[sub + name] = ReadBytes(root + sub + name);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

Files SnapshotOf(const std::wstring& folder) {
  Files files;
  Snapshot(folder, L"", &files);
  return files;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Differences(const Files& got, const Files& want) {
  std::string text;
  for (const auto& [rel, bytes] : want) {
    const auto it = got.find(rel);
    if (it == got.end()) text += "  missing " + Narrow(rel) + "\n";
    else if (it->second != bytes) text += "  differs " + Narrow(rel) + "\n";
  }
  for (const auto& [rel, bytes] : got)
    if (!want.count(rel)) text += "  extra " + Narrow(rel) + "\n";
  return text;
}

std::wstring Dist(const std::wstring& rel) { return WindowsPathOf(VESK_DIST) + L"\\" + rel; }
// The files of the release's zips as the build staged them before zipping.
std::wstring Staged(const std::wstring& rel) { return WindowsPathOf(VESK_STAGED_RELEASE) + L"\\" + rel; }

// Each installed file: where the release's zip holds it, and where it goes in the game.
struct Shipped {
  const wchar_t* staged;
  const wchar_t* installed;
};
constexpr Shipped Plugins[] = {
    {L"VeskTools\\VeskTools.asi", L"VeskTools.asi"},
    {L"VeskRollback\\scripts\\VeskRollback.asi", L"scripts\\VeskRollback.asi"},
    {L"VeskExtra\\scripts\\VeskExtra.asi", L"scripts\\VeskExtra.asi"},
};
constexpr Shipped Settings[] = {
    {L"VeskTools\\VeskTools.ini", L"VeskTools.ini"},
    {L"VeskRollback\\scripts\\VeskRollback.ini", L"scripts\\VeskRollback.ini"},
    {L"VeskExtra\\scripts\\VeskExtra.ini", L"scripts\\VeskExtra.ini"},
};

TEST(Release, InstallsEveryComponentAsOfficialAndItsUninstallGivesTheFolderBack) {
  TempFolder game(L"release");
  WriteBytes(game.File(L"game.exe"), SupportedGameExe());
  for (const wchar_t* zip : {L"VeskTools.zip", L"VeskRollback.zip", L"VeskExtra.zip"}) {
    const std::string bytes = ReadBytes(Dist(zip));
    ASSERT_NE(bytes, "<missing>") << "no release in dist/: run scripts/build.sh";
    WriteBytes(game.File(zip), bytes);
  }
  const std::wstring module = L"VeskInstaller\\modules\\scripts\\Tarn-Maps.asi";
  CreateDirectoryW(game.File(L"VeskInstaller").c_str(), nullptr);
  CreateDirectoryW(game.File(L"VeskInstaller\\modules").c_str(), nullptr);
  CreateDirectoryW(game.File(L"VeskInstaller\\modules\\scripts").c_str(), nullptr);
  WriteBytes(game.File(module), ReadBytes(Dist(module)));

  RealInstaller program(Dist(L"VeskInstaller.exe"));
  ASSERT_TRUE(program.Launch(game.Path()));

  // The release's VeskTools zip holds no loader: without one in the game folder, Install
  // says so before it starts.
  program.Click(ButtonInstall);
  ASSERT_TRUE(program.Answer(L"There is no ASI loader (dinput8.dll) in the game folder: the game loads none of the mods "
                             L"without it.\n\nContinue anyway?",
                             IDNO, L"release-no-loader.png"))
      << testing::PrintToString(program.seen);
  WriteBytes(game.File(L"dinput8.dll"), "the player's ASI loader");
  const Files before = SnapshotOf(game.Path());

  // With a loader there, no question about the game or the builds comes before the report.
  program.Click(ButtonInstall);
  ASSERT_TRUE(program.Answer(L"", IDOK, L"release-report.png"));
  ASSERT_EQ(program.seen, L"VeskTools: 2 files installed.\nRollback: 2 files installed.\nExtra: 2 files installed.\n");
  EXPECT_TRUE(program.StatusShows(L"Done. Start the game.", L"release-status.png"));
  for (int card : {CardTools, CardRollback, CardExtra})
    EXPECT_TRUE(program.PillShows(card, palette::InstalledPill)) << Narrow(Cards[card].name);
  for (const Shipped& file : Plugins) EXPECT_EQ(ReadBytes(game.File(file.installed)), ReadBytes(Staged(file.staged)));
  for (const Shipped& file : Settings) EXPECT_EQ(ReadBytes(game.File(file.installed)), ReadBytes(Staged(file.staged)));

  program.Click(ButtonUninstall);
  ASSERT_TRUE(program.Answer(L"Remove:\n  - VeskTools\n  - Rollback\n  - Extra\n", IDYES, L"release-uninstall.png"))
      << testing::PrintToString(program.seen);
  EXPECT_TRUE(program.StatusShows(L"Done: 3 files removed.", L"release-uninstall-status.png"));
  Files expected = before;
  expected[L"scripts\\"] = FolderMark;
  for (const Shipped& file : Settings) expected[file.installed] = ReadBytes(Staged(file.staged));
  EXPECT_EQ(Differences(SnapshotOf(game.Path()), expected), "");
}

}  // namespace
