// The worker's report at its length limit, and the open-file dialog's selection read
// from the dialog's own file offset.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "flows_fixture.h"
#include "installer/recognize/recognize.h"
#include "installer/window/zip_cards.h"

namespace {

TEST(Report, AppendsOnlyWhileItHoldsAtMost1099Characters) {
  struct Case {
    size_t held;
    size_t appended;
    size_t after;
  } cases[] = {{1099, 3, 1102}, {1100, 3, 1100}, {1099, 200, 1199}, {0, 5, 5}};
  for (const Case& c : cases) {
    const std::wstring held(c.held, L'r');
    wcscpy(ReportText, held.c_str());
    AppendReport(L"%ls", std::wstring(c.appended, L'a').c_str());
    EXPECT_EQ(wcslen(ReportText), c.after) << c.held << " + " << c.appended;
  }
  ReportText[0] = 0;
}

struct SelectionTest : FlowFixture, testing::Test {
  std::wstring folder;  // the zips' folder, without its last "\"
  SelectionTest() {
    folder = g.root.substr(0, g.root.size() - 1);
    WriteZip(g.root + L"one.zip", ToolsFiles());
    WriteZip(g.root + L"two.zip", RollbackFiles());
  }
  // The dialog's buffer: the given strings, each ended by a NUL, then what an earlier
  // selection left behind.
  static std::wstring Buffer(const std::wstring& strings, const std::wstring& leftovers) {
    return strings + leftovers + std::wstring(2, L'\0');
  }
};

TEST_F(SelectionTest, OneFileIsTakenAloneWhateverFollowsItsPath) {
  const std::wstring path = folder + L"\\one.zip";
  const std::wstring buffer = Buffer(path + L'\0', std::wstring(L"two.zip") + L'\0');
  PutSelection(buffer.c_str(), folder.size() + 1);
  EXPECT_EQ(std::wstring(Cards[CardTools].zipPath), path);
  EXPECT_EQ(Cards[CardRollback].zipPath[0], L'\0');
}

TEST_F(SelectionTest, SeveralFilesAreTheFolderThenTheNamesFromTheOffset) {
  const std::wstring buffer = Buffer(folder + L'\0' + L"one.zip" + L'\0' + L"two.zip" + L'\0', L"");
  PutSelection(buffer.c_str(), folder.size() + 1);
  EXPECT_EQ(std::wstring(Cards[CardTools].zipPath), folder + L"\\one.zip");
  EXPECT_EQ(std::wstring(Cards[CardRollback].zipPath), folder + L"\\two.zip");
  EXPECT_EQ(Status(), L"2 zips ready: check the cards, then click Install.");
}

}  // namespace
