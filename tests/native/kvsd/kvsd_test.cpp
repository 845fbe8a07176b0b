// The KvSD reader on images built in memory and on files written by the test.
#include "common/data/kvsd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "kvsd_builder.h"

namespace vesk {
namespace {

using kvsdtest::Block;
using kvsdtest::Bytes;

bool Decode(KvSD& kvsd, const std::vector<uint8_t>& image) { return kvsd.Decoder(image.data(), image.size()); }

TEST(KvsdReader, ReadsEveryBlockBackAlignedAndInOrder) {
  // These blocks cover a zero element size, an empty block, the longest accepted name (63 bytes;
  // 64 is refused below) and a repeated name.
  const std::vector<Block> blocks = {
      {"premier", 0, Bytes(20, 1)},
      {"vectors", 48, Bytes(96, 50)},
      {"empty", 4, {}},
      {std::string(63, 'n'), 1, Bytes(3, 200)},
      {"premier", 0, Bytes(5, 9)},
  };
  KvSD kvsd;
  ASSERT_TRUE(Decode(kvsd, kvsdtest::File(blocks)));
  ASSERT_EQ(kvsd.Count(), blocks.size());
  // Each block is rounded up to 16 bytes: 20 becomes 32, 96 stays 96, 0 stays 0, and 3 and 5 each
  // become 16, for 160 in all.
  EXPECT_EQ(kvsd.Total(), 32u + 96u + 0u + 16u + 16u);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const KvSDBloc& bloc = kvsd.Blocs()[i];
    SCOPED_TRACE(i);
    EXPECT_STREQ(bloc.name, blocks[i].name.c_str());
    EXPECT_EQ(bloc.elementSize, blocks[i].elementSize);
    // This is ASSERT rather than EXPECT so that the memcmp below never compares past a size that
    // differs.
    ASSERT_EQ(bloc.dataSize, blocks[i].data.size());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bloc.data) % 16, 0u);
    EXPECT_EQ(0, std::memcmp(bloc.data, blocks[i].data.data(), bloc.dataSize));
  }
  // 20 bytes of data leave 12 zero bytes before the next block's data.
  const uint8_t* gap = kvsd.Blocs()[0].data + 20;
  EXPECT_EQ(gap + 12, kvsd.Blocs()[1].data);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(gap[i], 0) << i;
  // An empty block's data is where the next block's data starts.
  EXPECT_EQ(kvsd.Blocs()[2].data, kvsd.Blocs()[3].data);
  // Same name twice: the first one answers; names compare exactly.
  EXPECT_EQ(kvsd.Find("premier"), &kvsd.Blocs()[0]);
  // A change of case and a strict prefix both miss.
  EXPECT_EQ(kvsd.Find("Premier"), nullptr);
  EXPECT_EQ(kvsd.Find("premie"), nullptr);
}

// Each case pairs an image with the one refusal reason it must produce; the label shows up in
// failure traces.
struct Damaged {
  const char* what;
  std::vector<uint8_t> image;
  KvsdRefus refus;
};

// With the final byte dropped, block "b" declares 8 data bytes but only 7 remain, so the data runs
// past the end.
std::vector<uint8_t> Truncated() {
  auto image = kvsdtest::File({{"a", 0, Bytes(8, 0)}, {"b", 0, Bytes(8, 0)}});
  image.pop_back();
  return image;
}

std::vector<uint8_t> OneByteTooMany() {
  auto image = kvsdtest::File({{"a", 0, Bytes(8, 0)}});
  image.push_back(0);
  return image;
}

// The first block claims the second block's header as its own data: the blocks
// overlap, and the count of blocks no longer fits the file.
std::vector<uint8_t> Overlapping() {
  auto image = kvsdtest::Header(2);
  // The declared size of 15 equals the 4 data bytes plus block "b"'s 11-byte header (2 for the
  // length, 1 for the name, 8 for the sizes). Block "a" swallows "b" whole, and the second
  // announced header then finds no bytes.
  kvsdtest::PutBlock(image, {"a", 0, Bytes(4, 0)}, 4 + 2 + 1 + 8);
  kvsdtest::PutBlock(image, {"b", 0, {}});
  return image;
}

std::vector<uint8_t> DataOnePastEnd() {
  auto image = kvsdtest::Header(1);
  // The block declares 5 bytes but supplies 4: one byte short.
  kvsdtest::PutBlock(image, {"a", 0, Bytes(4, 0)}, 5);
  return image;
}

std::vector<uint8_t> Oversized() {
  auto image = kvsdtest::Header(1);
  // The largest 32-bit size must still read as data past the end and must not wrap into something
  // that appears to fit.
  kvsdtest::PutBlock(image, {"a", 0, Bytes(4, 0)}, 0xFFFFFFFF);
  return image;
}

std::vector<uint8_t> WithName(size_t length) {
  auto image = kvsdtest::Header(1);
  kvsdtest::PutBlock(image, {std::string(length, 'x'), 0, {}});
  return image;
}

// There is always exactly one empty block "a". A count of 2 therefore lacks its second header, and
// magic overwrites the first four bytes.
std::vector<uint8_t> WithHeader(uint32_t count, uint32_t version, const char* magic = "KvSD") {
  auto image = kvsdtest::Header(count, version);
  std::memcpy(image.data(), magic, 4);
  kvsdtest::PutBlock(image, {"a", 0, {}});
  return image;
}

TEST(KvsdReader, RefusesDamagedAndHostileFilesWhole) {
  // "exactly 12 bytes" passes the size check and then fails on the first block's missing name
  // length. The 11-byte image is refused on size before its magic is read.
  const Damaged cases[] = {
      {"exactly 12 bytes announcing one block", kvsdtest::Header(1), KvsdRefus::BlockHeaderPastEnd},
      {"block count 0", WithHeader(0, 1), KvsdRefus::BadBlockCount},
      {"block count 65536", WithHeader(65536, 1), KvsdRefus::BadBlockCount},
      {"version 2", WithHeader(1, 2), KvsdRefus::BadVersion},
      {"wrong magic", WithHeader(1, 1, "KVSD"), KvsdRefus::BadMagic},
      {"name length 0", WithName(0), KvsdRefus::BadNameLength},
      {"name length 64", WithName(64), KvsdRefus::BadNameLength},
      {"truncated last block", Truncated(), KvsdRefus::DataPastEnd},
      {"one byte after the last block", OneByteTooMany(), KvsdRefus::TrailingBytes},
      {"overlapping blocks", Overlapping(), KvsdRefus::BlockHeaderPastEnd},
      {"data one byte past the end", DataOnePastEnd(), KvsdRefus::DataPastEnd},
      {"oversized data size", Oversized(), KvsdRefus::DataPastEnd},
      {"element 48, data 100", kvsdtest::File({{"a", 48, Bytes(100, 0)}}), KvsdRefus::PartialElement},
      {"fewer blocks than announced", WithHeader(2, 1), KvsdRefus::BlockHeaderPastEnd},
      {"under 12 bytes", {'K', 'v', 'S', 'D', 1, 0, 0, 0, 1, 0, 0}, KvsdRefus::SizeOutOfRange},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.what);
    KvSD kvsd;
    EXPECT_FALSE(Decode(kvsd, c.image));
    EXPECT_EQ(kvsd.Refus(), c.refus) << KvsdRefusText(kvsd.Refus());
    // A fresh object that refuses an image holds no blocks.
    EXPECT_EQ(kvsd.Count(), 0u);
  }
}

TEST(KvsdReader, AFailedLoadKeepsWhatTheObjectHeld) {
  KvSD kvsd;
  // Bytes(3, 7) is 7, 8, 9, so reading 9 at index 2 shows the first file survived the refused
  // load.
  ASSERT_TRUE(Decode(kvsd, kvsdtest::File({{"keep", 0, Bytes(3, 7)}})));
  EXPECT_FALSE(Decode(kvsd, OneByteTooMany()));
  ASSERT_NE(kvsd.Find("keep"), nullptr);
  EXPECT_EQ(kvsd.Find("keep")->data[2], 9);
}

class KvsdFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name keep concurrent runs and the different fixtures out of
    // each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("kvsd-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                     "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Dir() const { return dir_.string() + "/"; }
  // ASSERT_NE inside this void helper returns only from Write. The test goes on, and Charger then
  // reports the missing file.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::FILE* file = std::fopen((dir_ / name).string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  std::filesystem::path dir_;
};

TEST_F(KvsdFile, LoadsAFileAndRefusesMissingOrLongPaths) {
  Write("ok.kvsd", kvsdtest::File({{"velo", 4, Bytes(8, 1)}}));
  KvSD kvsd;
  ASSERT_TRUE(kvsd.Charger(Dir().c_str(), "ok.kvsd"));
  ASSERT_NE(kvsd.Find("velo"), nullptr);
  EXPECT_EQ(kvsd.Find("velo")->data[7], 8);

  KvSD missing;
  EXPECT_FALSE(missing.Charger(Dir().c_str(), "absent.kvsd"));
  EXPECT_EQ(missing.Refus(), KvsdRefus::OpenFailed);

  // dir + relpath of 259 characters go to the disk; 260 are refused before it.
  const std::string dir = Dir();
  KvSD longPath;
  // No file by either name exists, so OpenFailed proves the 259-character path passed the length
  // check and reached the disk.
  EXPECT_FALSE(longPath.Charger(dir.c_str(), std::string(259 - dir.size(), 'a').c_str()));
  EXPECT_EQ(longPath.Refus(), KvsdRefus::OpenFailed);
  EXPECT_FALSE(longPath.Charger(dir.c_str(), std::string(260 - dir.size(), 'a').c_str()));
  EXPECT_EQ(longPath.Refus(), KvsdRefus::PathTooLong);
}

TEST_F(KvsdFile, RefusesFilesOutsideTheSizeRange) {
  // Seven bytes, below the 12-byte minimum.
  Write("short.kvsd", {'K', 'v', 'S', 'D', 1, 0, 0});
  KvSD kvsd;
  EXPECT_FALSE(kvsd.Charger(Dir().c_str(), "short.kvsd"));
  EXPECT_EQ(kvsd.Refus(), KvsdRefus::SizeOutOfRange);

  // resize_file extends the same file with zeros to one byte over the maximum, so only its size is
  // wrong.
  std::filesystem::resize_file(dir_ / "short.kvsd", kKvsdMaxFileSize + 1);
  EXPECT_FALSE(kvsd.Charger(Dir().c_str(), "short.kvsd"));
  EXPECT_EQ(kvsd.Refus(), KvsdRefus::SizeOutOfRange);
}

}  // namespace
}  // namespace vesk
