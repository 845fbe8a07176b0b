// Repair removing the content and the player's own files: a file that cannot move stays
// where it is and is named with the reason, and a list too long for a screen is cut with
// the count of the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flows_fixture.h"
#include "immovable_file.h"
#include "installer/flows/user_flows.h"
#include "installer/flows/your_files.h"

namespace {

struct RepairFilesTest : FlowFixture, testing::Test {};

// Two files of the player's that cannot move: one held open without sharing (in use),
// one whose name an earlier Repair already put in the your-files folder. Each stays byte
// for byte and is named with its reason; the file that can move moves, and the earlier
// one in the your-files folder is untouched.
TEST_F(RepairFilesTest, AFileInUseOrAlreadyAsideStaysAndIsNamedWithItsReason) {
  g.Write(L"maps\\VeskStages\\mine.kvsd", "the player's stage");
  g.Write(L"maps\\PS4Stages\\held.bin", "a file the game holds");
  g.Write(L"Tarn-StageSlots\\mine.png", "the player's new picture");
  WriteBytes(std::wstring(WorkFolder) + L"backup\\your-files\\Tarn-StageSlots\\mine.png", "an earlier picture");
  FolderSnapshot expected = SnapshotOf(g.game, true);
  expected.erase(L"maps\\VeskStages\\mine.kvsd");
  expected[L"VeskInstaller\\backup\\your-files\\maps\\VeskStages\\mine.kvsd"] = "the player's stage";

  HANDLE held =
      CreateFileW(g.Path(L"maps\\PS4Stages\\held.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunFlow(CleanInstall, {IDYES, IDNO});
  CloseHandle(held);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(Status(), L"Cleaned: 0 files removed, 1 of your files moved aside, 2 left in place.");
  EXPECT_EQ(boxes[2].text,
            L"1 of your files was moved to VeskInstaller\\backup\\your-files\\ (nothing is deleted), keeping its path "
            L"below that folder.\n\nYour other files among them:\n  - maps\\VeskStages\\mine.kvsd\n\n2 of your files "
            L"stay where they are:\n  - maps\\PS4Stages\\held.bin: the file is in use (is the game running?)\n  - "
            L"Tarn-StageSlots\\mine.png: a file of that name is already in the your-files folder");
  EXPECT_EQ(boxes[2].kind, UINT(MB_OK | MB_ICONWARNING));
  EXPECT_EQ(SnapshotOf(g.game, true), expected);
}

// A file the system refuses to move (access denied) stays byte for byte and is named
// with its reason; the player's other file still moves. Only a file system that can
// make a file immutable (with the right to do so) can refuse the move under wine run as
// root: elsewhere the case is skipped, saying why.
TEST_F(RepairFilesTest, AFileTheSystemRefusesToMoveStaysAndIsNamedWithItsReason) {
  g.Write(L"maps\\VeskStages\\mine.kvsd", "the player's stage");
  g.Write(L"maps\\VeskStages\\locked.kvsd", "a stage the system will not let go");
  FolderSnapshot expected = SnapshotOf(g.game, true);
  expected.erase(L"maps\\VeskStages\\mine.kvsd");
  expected[L"VeskInstaller\\backup\\your-files\\maps\\VeskStages\\mine.kvsd"] = "the player's stage";

  FolderSnapshot after;
  {
    const ImmovableFile locked(g.Path(L"maps\\VeskStages\\locked.kvsd"));
    if (!locked.made()) GTEST_SKIP() << "chattr could not make the file immutable (no wine run as root, or a file "
                                        "system without the attribute)";
    RunFlow(CleanInstall, {IDYES, IDNO});
    after = SnapshotOf(g.game, true);
  }
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(Status(), L"Cleaned: 0 files removed, 1 of your files moved aside, 1 left in place.");
  EXPECT_EQ(boxes[2].text,
            L"1 of your files was moved to VeskInstaller\\backup\\your-files\\ (nothing is deleted), keeping its path "
            L"below that folder.\n\nYour other files among them:\n  - maps\\VeskStages\\mine.kvsd\n\n1 of your files "
            L"stays where it is:\n  - maps\\VeskStages\\locked.kvsd: access denied (a read-only folder, or the file is "
            L"in use)");
  EXPECT_EQ(after, expected);
}

std::vector<std::wstring> Names(const wchar_t* folder, int count) {
  std::vector<std::wstring> names;
  for (int i = 1; i <= count; ++i) names.push_back(folder + std::to_wstring(i) + L".kvsd");
  return names;
}

std::wstring Lines(const std::vector<std::wstring>& names, const wchar_t* after = L"") {
  std::wstring text;
  for (const std::wstring& name : names) text += L"\n  - " + name + after;
  return text;
}

// Twelve names a list shows whole; of thirteen it shows twelve and counts the last.
TEST(YourFilesMessage, AListLongerThanTwelveNamesIsCutWithTheCountOfTheRest) {
  YourFilesResult result;
  result.settings = Names(L"scripts\\s", 12);
  result.others = Names(L"maps\\VeskStages\\o", 13);
  for (const std::wstring& rel : Names(L"maps\\PS4Stages\\l", 13)) result.left.push_back({rel, L"why"});
  std::vector<std::wstring> othersShown = Names(L"maps\\VeskStages\\o", 12);
  std::vector<std::wstring> leftShown = Names(L"maps\\PS4Stages\\l", 12);
  EXPECT_EQ(YourFilesMessage(result),
            L"25 of your files were moved to VeskInstaller\\backup\\your-files\\ (nothing is deleted), each keeping "
            L"its path below that folder.\n\nThe settings files among them:" +
                Lines(Names(L"scripts\\s", 12)) + L"\n\nYour other files among them:" + Lines(othersShown) +
                L"\n  - and 1 more\n\n13 of your files stay where they are:" + Lines(leftShown, L": why") +
                L"\n  - and 1 more");
}

}  // namespace
