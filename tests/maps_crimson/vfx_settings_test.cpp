// The Crimson-VFX settings cache on a real settings file with a test clock, its number
// lists, and the part's log with its level and budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "maps/crimson_vfx/vfx_log.h"
#include "maps/crimson_vfx/vfx_settings.h"
#include "testsupport/fake_host.h"

namespace {

using namespace TarnMaps::CrimsonVfx;
using vesk::test::GameFolder;

DWORD g_now = 0;
DWORD WINAPI TestClock() { return g_now; }

class VfxSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 0x7FFFFF00;  // near the tick count's wrap: ages are differences
    VfxSettings().Clear();
    VfxSettings().SetClock(&TestClock);
    path_ = (folder_.Path() / kVfxIniName).string();
  }
  void TearDown() override {
    VfxSettings().Clear();
    VfxSettings().SetClock(&GetTickCount);
  }
  void Save(const std::string& text) const { folder_.Write(kVfxIniName, text); }
  int Int(const char* key, int fallback = -1) const { return CachedIniInt("Generic", key, fallback, path_.c_str()); }

  GameFolder folder_;
  std::string path_;
};

TEST_F(VfxSettingsTest, ASavedChangeActsWithinOneSecondAndNotBefore) {
  Save("[Generic]\r\nE617=1\r\n");
  EXPECT_EQ(Int("E617"), 1);
  Save("[Generic]\r\nE617=0\r\nE501=0\r\n");
  EXPECT_EQ(Int("E617"), 1) << "the file is not looked at again inside a second";
  g_now += 999;
  EXPECT_EQ(Int("E617"), 1);
  g_now += 1;
  EXPECT_EQ(Int("E617"), 0);
}

TEST_F(VfxSettingsTest, AFileThatAppearsOrGoesEmptiesTheCache) {
  EXPECT_EQ(Int("E617", 1), 1);
  Save("[Generic]\r\nE617=0\r\n");
  g_now += 1000;
  EXPECT_EQ(Int("E617", 1), 0);
  std::filesystem::remove(path_);
  g_now += 1000;
  EXPECT_EQ(Int("E617", 1), 1);
}

TEST_F(VfxSettingsTest, The129thKeyTakesTheOldestRowRoundRobin) {
  std::string first = "[Generic]\r\n";
  std::string second = "[Generic]\r\n";
  for (int i = 0; i <= 128; ++i) {
    first += "K" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    second += "K" + std::to_string(i) + "=" + std::to_string(1000 + i) + "\r\n";
  }
  Save(first);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(Int(("K" + std::to_string(i)).c_str()), i);
  // The clock stands still: only a row read anew sees the second file.
  Save(second);
  EXPECT_EQ(Int("K128"), 1128) << "a new key is read";
  EXPECT_EQ(Int("K1"), 1) << "row 1 still holds K1";
  EXPECT_EQ(Int("K0"), 1000) << "K0's row went to K128";
  EXPECT_EQ(Int("K1"), 1001) << "K0 came back in row 1, K1 in row 2";
  EXPECT_EQ(Int("K3"), 3) << "row 3 still holds K3";
  EXPECT_EQ(Int("K2"), 1002) << "K2's row went to K1";
}

TEST_F(VfxSettingsTest, TheDefaultAndTheKindArePartOfTheRow) {
  EXPECT_EQ(Int("Absent", 5), 5);
  EXPECT_EQ(Int("Absent", 6), 6);
  char text[16] = {};
  EXPECT_EQ(CachedIniString("Generic", "Absent", "abc", text, sizeof text, path_.c_str()), 3u);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(CachedIniString("Generic", "Absent", "abc", text, 3, path_.c_str()), 2u) << "the buffer size too";
  EXPECT_STREQ(text, "ab");
}

// Arguments a row cannot hold go to the file every time (the clock stands still, so a
// cached answer would stay the old one).
TEST_F(VfxSettingsTest, ArgumentsTooLongForARowAreReadFromTheFileEachTime) {
  const std::string key63(63, 'k');
  const std::string key64(64, 'k');
  const std::string section31(31, 's');
  const std::string section32(32, 's');
  struct Row {
    std::string section, key;
    bool cached;
  } rows[] = {{"Generic", key63, true}, {"Generic", key64, false}, {section31, "E1", true}, {section32, "E1", false}};
  for (const Row& row : rows) {
    VfxSettings().Clear();
    Save("[" + row.section + "]\r\n" + row.key + "=1\r\n");
    EXPECT_EQ(CachedIniInt(row.section.c_str(), row.key.c_str(), 9, path_.c_str()), 1);
    Save("[" + row.section + "]\r\n" + row.key + "=2\r\n");
    EXPECT_EQ(CachedIniInt(row.section.c_str(), row.key.c_str(), 9, path_.c_str()), row.cached ? 1 : 2)
        << row.section.size() << "/" << row.key.size();
  }
  // A text row holds a default of up to 255 characters and answers buffers of up to 256 bytes.
  struct TextRow {
    std::string textDefault;
    DWORD size;
    bool cached;
  } textRows[] = {{std::string(255, 'd'), 256, true}, {std::string(256, 'd'), 256, false}, {"d", 257, false}};
  for (const TextRow& row : textRows) {
    VfxSettings().Clear();
    char text[300] = {};
    Save("[Generic]\r\nT=short\r\n");
    EXPECT_EQ(CachedIniString("Generic", "T", row.textDefault.c_str(), text, row.size, path_.c_str()), 5u);
    Save("[Generic]\r\nT=other\r\n");
    CachedIniString("Generic", "T", row.textDefault.c_str(), text, row.size, path_.c_str());
    EXPECT_STREQ(text, row.cached ? "short" : "other") << row.textDefault.size() << "/" << row.size;
  }
}

// Every key of the part at its default, the same whether the file is absent, empty or
// holds one other key (the six keys of the plug-in's built-in answers at those answers);
// the key the file holds reads as written.
TEST_F(VfxSettingsTest, AFileHoldingOneKeyLeavesEveryOtherKeyAtItsDefault) {
  const struct {
    VfxKey key;
    int value;
  } ints[] = {
      {VfxKey::Log_Level, 1},
      {VfxKey::Log_MaxKB, 512},
      {VfxKey::Generic_Enabled, 1},
      {VfxKey::Generic_AmbientPercent, 75},
      {VfxKey::Generic_Shake, 1},
      {VfxKey::Generic_Lights, 1},
      {VfxKey::Generic_GpuAsCpu, 1},
      {VfxKey::Generic_AnimatedBillboard, 1},
      {VfxKey::Generic_NodeFade, 1},
      {VfxKey::Generic_HeadlightBillboards, 0},
      {VfxKey::Sparks_SparkTextures, 1},
      {VfxKey::Sparks_SparkGeometry, 1},
      {VfxKey::Sparks_SparkGpu, 1},
      {VfxKey::Sparks_SparkTrail, 0},
      {VfxKey::Sparks_RenderMask, 3},
      {VfxKey::Sparks_DrawBudget, 0},
      {VfxKey::Explosion_BatchAndTrails, 0},
      {VfxKey::Wall_WallNode, 0},
      {VfxKey::Performance_MappedPixelUploads, 0},
  };
  const struct {
    VfxText key;
    const char* value;
  } texts[] = {
      {VfxText::Generic_SkipCreators, ""}, {VfxText::Generic_SkipRows, "38601,61702,72202,22902,29502"},
      {VfxText::Wall_WallDX, "0"},         {VfxText::Wall_WallDY, "0"},
      {VfxText::Wall_WallDZ, "0"},         {VfxText::Wall_ImpactDZ, "-1"},
  };
  const struct {
    const char* name;
    const char* file;    // null: no file
    bool holdsBudget;    // the file sets DrawBudget to 64
  } files[] = {{"absent", nullptr, false}, {"empty", "", false}, {"one key", "[Sparks]\r\nDrawBudget=64\r\n", true}};
  for (const auto& f : files) {
    std::filesystem::remove(path_);
    if (f.file != nullptr) Save(f.file);
    VfxSettings().Clear();
    for (const auto& e : ints) {
      const int expected = f.holdsBudget && e.key == VfxKey::Sparks_DrawBudget ? 64 : e.value;
      EXPECT_EQ(VfxInt(e.key, path_.c_str()), expected) << f.name << " " << static_cast<int>(e.key);
    }
    for (const auto& e : texts) {
      char text[kVfxTextBuffer];
      VfxString(e.key, text, sizeof text, path_.c_str());
      EXPECT_STREQ(text, e.value) << f.name << " " << static_cast<int>(e.key);
    }
    EXPECT_TRUE(VfxHandlerOn(617, path_.c_str())) << f.name;
    char skips[kVfxTextBuffer];
    EXPECT_EQ(VfxHandlerSkips(617, skips, sizeof skips, path_.c_str()), 0u) << f.name;
  }
}

TEST(VfxNumberListTest, CommasAndBlanksSeparateUpToEightNumbersInAnyBase) {
  struct Case {
    const char* text;
    std::vector<uint32_t> numbers;
  } cases[] = {
      {"", {}},
      {"38601,61702, 72202\t22902  29502", {38601, 61702, 72202, 22902, 29502}},
      {"0xAF2380,010,9", {0xAF2380, 8, 9}},
      {"1,2,3,4,5,6,7,8,9", {1, 2, 3, 4, 5, 6, 7, 8}},
      {",,x7,", {7}},
  };
  for (const Case& c : cases) {
    uint32_t numbers[kNumberListMax] = {};
    const size_t count = ParseNumberList(c.text, numbers);
    EXPECT_EQ(std::vector<uint32_t>(numbers, numbers + count), c.numbers) << c.text;
  }
}

class VfxLogTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = (folder_.Path() / kVfxLogName).string(); }
  GameFolder folder_;
  std::string path_;
};

TEST_F(VfxLogTest, LevelZeroMovesTheOldLogAsideAndWritesNothing) {
  folder_.Write(kVfxLogName, "earlier run\n");
  VfxLogWriter log;
  log.Prepare(path_, 0, 512);
  log.Line("a line");
  log.Detail("a detail");
  EXPECT_FALSE(folder_.Exists(kVfxLogName));
  EXPECT_EQ(folder_.Read("Tarn-Crimson-VFX.log.old"), "earlier run\n");
}

TEST_F(VfxLogTest, MaxKbOneStopsTheLogNearOneKibibyte) {
  VfxLogWriter log;
  log.Prepare(path_, 1, 1);
  const std::string line(49, 'x');  // 50 bytes with its newline
  for (int i = 0; i < 100; ++i) log.Line(line.c_str());
  const auto size = std::filesystem::file_size(path_);
  EXPECT_GT(size, 1024u);
  EXPECT_LE(size, 1024u + 50u);
}

TEST_F(VfxLogTest, ALogWithinItsBudgetIsContinuedAndOneOverItMovedAside) {
  folder_.Write(kVfxLogName, std::string(1000, 'o'));
  VfxLogWriter log;
  log.Prepare(path_, 1, 1);
  log.Line(std::string(49, 'x').c_str());
  log.Line("too late");
  EXPECT_EQ(std::filesystem::file_size(path_), 1050u);

  log.Prepare(path_, 1, 1);
  EXPECT_EQ(folder_.Read("Tarn-Crimson-VFX.log.old").size(), 1050u);
  EXPECT_FALSE(folder_.Exists(kVfxLogName));
}

TEST_F(VfxLogTest, DetailLinesNeedLevelTwoAndAddressesAreMasked) {
  VfxLogWriter log;
  log.Prepare(path_, 1, 0);
  log.Detail("detail at level 1");
  log.Line("line at 0x0AF23800");
  log.Prepare(path_, 2, 0);
  log.Detail("detail at level 2");
  const std::string text = folder_.Read(kVfxLogName);
  EXPECT_EQ(text.find("level 1"), std::string::npos);
  EXPECT_NE(text.find("detail at level 2\n"), std::string::npos);
  EXPECT_EQ(text.find("0AF23800"), std::string::npos);
}

}  // namespace
