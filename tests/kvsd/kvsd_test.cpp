// The KvSD reader on files under wine: whole reads, path limits and a file that another
// program holds open for writing.
#include "common/data/kvsd.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/native/kvsd/kvsd_builder.h"

namespace vesk {
namespace {

// Writes a two-block image into a per-process temporary folder: "SoftEngine" with element size 48
// and 96 data bytes, and "odd" with element size 0 and 3 bytes.
class KvsdWindowsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "kvsd-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(dir_.c_str(), nullptr);
    const auto image = kvsdtest::File({{"SoftEngine", 48, kvsdtest::Bytes(96, 3)}, {"odd", 0, {1, 2, 3}}});
    path_ = dir_ + "SoftEngineVelo.kvsd";
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The ASSERT in SetUp stops the test when the file cannot be created.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr);
    CloseHandle(file);
  }
  void TearDown() override {
    DeleteFileA(path_.c_str());
    // RemoveDirectoryA removes only an empty folder, so the file goes first.
    RemoveDirectoryA(dir_.c_str());
  }
  std::string dir_;
  std::string path_;
};

TEST_F(KvsdWindowsFile, ReadsTheWholeFileAligned) {
  KvSD kvsd;
  ASSERT_TRUE(kvsd.Charger(dir_.c_str(), "SoftEngineVelo.kvsd")) << KvsdRefusText(kvsd.Refus());
  const KvSDBloc* engine = kvsd.Find("SoftEngine");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->elementSize, 48u);
  // The last of the 96 bytes is expected to equal 3 + 95.
  EXPECT_EQ(engine->data[95], 3 + 95);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kvsd.Find("odd")->data) % 16, 0u);
  // 96 + 3 data bytes are expected to total 96 + 16, in line with the 16-byte alignment checked on
  // the line above.
  EXPECT_EQ(kvsd.Total(), 96u + 16u);
}

TEST_F(KvsdWindowsFile, RefusesAFileAnotherProgramIsWriting) {
  // The second handle shares read and write, and the reader is expected to fail with OpenFailed
  // until it is closed.
  HANDLE writer = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  KvSD kvsd;
  EXPECT_FALSE(kvsd.Charger(dir_.c_str(), "SoftEngineVelo.kvsd"));
  EXPECT_EQ(kvsd.Refus(), KvsdRefus::OpenFailed);
  CloseHandle(writer);
  EXPECT_TRUE(kvsd.Charger(dir_.c_str(), "SoftEngineVelo.kvsd"));
}

TEST_F(KvsdWindowsFile, PathOf260CharactersIsRefusedBeforeTheDisk) {
  KvSD kvsd;
  // A folder and name totalling 260 characters are refused as PathTooLong without opening
  // anything. At 259 characters the length passes, and the open of the missing file fails. With a
  // 30-character dir_, the names are 230 and 229 'a' characters.
  EXPECT_FALSE(kvsd.Charger(dir_.c_str(), std::string(260 - dir_.size(), 'a').c_str()));
  EXPECT_EQ(kvsd.Refus(), KvsdRefus::PathTooLong);
  EXPECT_FALSE(kvsd.Charger(dir_.c_str(), std::string(259 - dir_.size(), 'a').c_str()));
  EXPECT_EQ(kvsd.Refus(), KvsdRefus::OpenFailed);
}

}  // namespace
}  // namespace vesk
