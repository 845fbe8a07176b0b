// FNV-1a and the SHA-256 file check.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/data/file_digest.h"
#include "common/data/hash.h"

namespace {

// The empty text yields each FNV-1a variant's offset basis, since no byte is mixed in.
TEST(Fnv1a, KnownDigests) {
  struct Case {
    const char* text;
    uint32_t h32;
    uint64_t h64;
  };
  const Case cases[] = {
      {"", 0x811C9DC5u, 0xCBF29CE484222325ull},
      {"a", 0xE40C292Cu, 0xAF63DC4C8601EC8Cull},
      {"foobar", 0xBF9CF968u, 0x85944171F73967E8ull},
  };
  for (const Case& c : cases) {
    const size_t n = std::char_traits<char>::length(c.text);
    EXPECT_EQ(vesk::Fnv1a32(c.text, n), c.h32) << c.text;
    EXPECT_EQ(vesk::Fnv1a64(c.text, n), c.h64) << c.text;
  }
  // Continuing a digest equals hashing the whole.
  EXPECT_EQ(vesk::Fnv1a32("bar", 3, vesk::Fnv1a32("foo", 3)), 0xBF9CF968u);
}

// Writes the given bytes in binary mode under a fresh unique name in the temp directory, and
// deletes the file when the object goes out of scope. The results of the file calls are not
// checked.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"vsk", 0, path_);
    FILE* f = _wfopen(path_, L"wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }
  ~TempFile() { DeleteFileW(path_); }
  const wchar_t* Path() const { return path_; }

 private:
  wchar_t path_[MAX_PATH];
};

// The SHA-256 of "abc" in lower-case hex, the standard test vector.
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256File, DigestAndSize) {
  TempFile file("abc");
  // 64 hex digits plus the terminating zero.
  char hex[65];
  uint64_t size = 0;
  ASSERT_TRUE(vesk::Sha256File(file.Path(), hex, &size));
  EXPECT_STREQ(hex, kAbc);
  EXPECT_EQ(size, 3u);
}

TEST(Sha256File, LargerThanOneReadChunk) {
  // 0x10000 * 2 + 7 bytes is two 0x10000-byte blocks and a 7-byte rest, so the reported size is
  // 0x20007.
  TempFile file(std::string(0x10000 * 2 + 7, 'x'));
  char hex[65];
  uint64_t size = 0;
  ASSERT_TRUE(vesk::Sha256File(file.Path(), hex, &size));
  EXPECT_EQ(size, 0x20007u);
  // Every chunk is hashed, the short last one included.
  EXPECT_STREQ(hex, "aec8218562859392cdba396d7240620980679a12cbcd04a08b6afbb30a11034d");
}

TEST(Sha256Bytes, DigestOfBytesInMemory) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  char hex[65];
  ASSERT_TRUE(vesk::Sha256Bytes(abc, hex));
  EXPECT_STREQ(hex, kAbc);
  // The empty input's digest (FIPS 180-2).
  ASSERT_TRUE(vesk::Sha256Bytes({}, hex));
  EXPECT_STREQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// An expected size of 0 skips the size check. A wrong size, upper-case hex, a missing file and a
// null path each fail.
TEST(Sha256File, VerifyNeedsExactSizeAndLowerCaseDigest) {
  TempFile file("abc");
  EXPECT_TRUE(vesk::VerifyFileSha256(file.Path(), 3, kAbc));
  EXPECT_TRUE(vesk::VerifyFileSha256(file.Path(), 0, kAbc));
  EXPECT_FALSE(vesk::VerifyFileSha256(file.Path(), 4, kAbc));
  EXPECT_FALSE(vesk::VerifyFileSha256(file.Path(), 3, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(vesk::VerifyFileSha256(L"C:\\no\\such\\file.bin", 3, kAbc));
  EXPECT_FALSE(vesk::VerifyFileSha256(static_cast<const wchar_t*>(nullptr), 3, kAbc));
}

}  // namespace
