// VozoroZudozivu.sav read back into its three tables: what each kind of line keeps,
// what it skips, and the tables' limits on both sides.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "extra/training/vozoro_zudozivu/save_file.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("vozoro_" + std::to_string(GetCurrentProcessId()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sav"))
                .string();
  }
  void TearDown() override { std::remove(path_.c_str()); }

  SaveTables Load(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
    SaveTables tables;
    EXPECT_TRUE(LoadSaveFile(path_, tables));
    return tables;
  }

  std::string path_;
};

TEST_F(SaveFileTest, EachKindKeepsItsValidLinesAndSkipsTheOthers) {
  const SaveTables tables = Load(
      "3 7 120\n"
      "3 7 0\n"           // move id 0
      "3 7 120\n"         // exact repeat
      "4 7 120\n"
      "256 7 5\n"         // player out of range
      "3 -1 5\n"          // dummy out of range
      "3 7 65536\n"       // move out of range
      "255 255 65535\n"
      "1 2\n"             // too few values
      "X 1 2 3\n"         // no kind
      "I 7 500 1\n"       // another mark
      "I 7 500 2\n"
      "I 7 0 2\n"         // move id 0
      "D 7 500 150\n"     // delay out of range
      "D 7 500 -12\n"
      "D 9 40 -99\n"
      "D 9 41 -100\n"     // delay out of range
      "D 7 500 8\n"       // replaces -12
      "D 256 1 3\n");     // character out of range

  EXPECT_EQ(tables.Cleared(), (std::vector<ClearedEntry>{{3, 7, 120}, {4, 7, 120}, {255, 255, 65535}}));
  EXPECT_EQ(tables.Unblockable(), (std::vector<UnblockableEntry>{{7, 2, 500}}));
  EXPECT_EQ(tables.Delays(), (std::vector<DelayEntry>{{7, 500, 8}, {9, 40, -99}}));
}

TEST_F(SaveFileTest, LinesWrittenByTheModuleReadBack) {
  char text[3 * kSaveLineBuffer];
  std::snprintf(text, sizeof text, "%d %d %lu\nI %d %lu %d\nD %d %lu %d\n", 12, 30, 65535UL, 30, 801UL, 2, 30, 801UL,
                99);
  const SaveTables tables = Load(text);
  EXPECT_EQ(tables.Cleared(), (std::vector<ClearedEntry>{{12, 30, 65535}}));
  EXPECT_EQ(tables.Unblockable(), (std::vector<UnblockableEntry>{{30, 2, 801}}));
  EXPECT_EQ(tables.Delays(), (std::vector<DelayEntry>{{30, 801, 99}}));
}

TEST_F(SaveFileTest, TablesStopAtTheirCapacity) {
  std::string text;
  for (size_t i = 0; i <= kClearedCapacity; ++i)
    text += std::to_string(i / 256) + " " + std::to_string(i % 256) + " 1\n";
  for (size_t i = 0; i <= kUnblockableCapacity; ++i) text += "I 1 " + std::to_string(i + 1) + " 2\n";
  for (size_t i = 0; i <= kDelayCapacity; ++i) text += "D 2 " + std::to_string(i + 1) + " 5\n";
  text += "D 2 1 -7\n";  // a known pair still takes its new delay in a full table

  const SaveTables tables = Load(text);
  ASSERT_EQ(tables.Cleared().size(), kClearedCapacity);
  EXPECT_EQ(tables.Cleared().back(), (ClearedEntry{15, 255, 1}));
  ASSERT_EQ(tables.Unblockable().size(), kUnblockableCapacity);
  EXPECT_EQ(tables.Unblockable().back(), (UnblockableEntry{1, 2, 512}));
  ASSERT_EQ(tables.Delays().size(), kDelayCapacity);
  EXPECT_EQ(tables.Delays().back(), (DelayEntry{2, 2048, 5}));
  EXPECT_EQ(tables.Delays().front(), (DelayEntry{2, 1, -7}));
}

TEST_F(SaveFileTest, AMissingFileLeavesTheTablesEmpty) {
  SaveTables tables;
  EXPECT_FALSE(LoadSaveFile(path_, tables));
  EXPECT_FALSE(LoadSaveFile("", tables));
  EXPECT_TRUE(tables.Cleared().empty());
}

TEST(SavePath, TheFolderMustLeaveRoomForTheFileName) {
  struct Case {
    size_t folder;  // characters up to and including the last backslash
    bool kept;
  };
  for (const Case c : {Case{239, true}, Case{240, false}, Case{3, true}}) {
    const std::string folder = "C:" + std::string(c.folder - 3, 'f') + "\\";
    const std::string name = folder + "VeskExtra.asi";
    const std::string path = SavePathFor(name.c_str(), name.size());
    EXPECT_EQ(path, c.kept ? folder + "VozoroZudozivu.sav" : "") << c.folder;
  }
  EXPECT_EQ(SavePathFor("VeskExtra.asi", 13), "");
  EXPECT_EQ(SavePathFor("", 0), "");
  const std::string cut(MAX_PATH - 1, 'c');
  EXPECT_EQ(SavePathFor(("C:\\" + cut).c_str(), MAX_PATH), "");
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
