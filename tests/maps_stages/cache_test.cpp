// The verification cache: its line format as a table, and the cache end to end on
// files of a temporary game folder with a hash that counts its runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "maps/extra_stages/core/verify_cache.h"
#include "testsupport/fake_host.h"

namespace TarnMaps::ExtraStages {
namespace {

// SHA-256 of "abc", worked out independently of the code under test.
constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// A well-formed lower-case digest that differs from kAbcDigest, so a cache line holding it parses
// but never matches the real content of the test file.
const std::string kOtherDigest(64, 'e');

// Builds one cache line as digest, the already-joined numbers, path and line end, each separated
// by '|'. The numbers come as one string so a case can drop or damage a field. Passing "" as the
// end gives a line cut off before its end.
std::string Line(const std::string& digest, const std::string& numbers, const std::string& path,
                 const char* end = "\n") {
  return digest + "|" + numbers + "|" + path + end;
}

// The cases set out the accepted shape. The digest is 64 lower-case hex characters. Three unsigned
// decimal fields follow that fit in 32 bits, with no sign or space. The path has at most 159
// characters and no embedded NUL. The line ends in "\n" or "\r\n".
TEST(CacheLine, OnlyExactLinesParse) {
  const std::string digest = kAbcDigest;
  struct Case {
    std::string line;
    bool parses;
  } cases[] = {
      {Line(digest, "3|30|4000000000", "maps\\a.bin"), true},
      {Line(digest, "3|30|4000000000", "maps\\a.bin", "\r\n"), true},
      {Line(digest, "3|30|4294967295", std::string(159, 'p')), true},
      {Line(digest, "3|30|4", std::string(160, 'p')), false},  // path of 160 characters
      {Line("BA" + digest.substr(2), "3|30|4", "a"), false},   // upper-case digest
      {Line(digest.substr(1), "3|30|4", "a"), false},          // 63 characters
      {Line(digest + "0", "3|30|4", "a"), false},              // 65 characters
      {Line(digest, "3|30", "a"), false},                      // a field missing: "a" is a number
      {digest + "|3|30|4\n", false},                           // no path
      {Line(digest, "3|30|4", "a", ""), false},                // cut off before its line end
      {Line(digest, "3|30|4294967296", "a"), false},           // beyond 32 bits
      {Line(digest, "3|-30|4", "a"), false},
      {Line(digest, "3| 30|4", "a"), false},
      {Line(digest, "3|30|4", std::string("a\0b", 3)), false},
  };
  // The line itself is streamed into the failure message, so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(ParseCacheLine(c.line).has_value(), c.parses) << c.line;

  // Round trip: the fields come out as size 3, write-time high 30 and low 4000000000, and
  // formatting that entry gives back the same text, ending in "\n".
  const std::optional<CacheEntry> entry = ParseCacheLine(Line(digest, "3|30|4000000000", "maps\\a.bin"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->size, 3u);
  EXPECT_EQ(entry->writeHigh, 30u);
  EXPECT_EQ(entry->writeLow, 4000000000u);
  EXPECT_EQ(entry->path, "maps\\a.bin");
  EXPECT_EQ(FormatCacheLine(*entry), Line(digest, "3|30|4000000000", "maps\\a.bin"));
}

// Only the last path component's extension is replaced. The second case shows that a dot in a
// folder name is left alone and a name without an extension just gains ".verified".
TEST(CachePath, TheLogNameWithItsExtensionReplaced) {
  EXPECT_EQ(CachePathFor("C:\\g\\Tarn-Logs\\Tarn-ExtraStages.log"), "C:\\g\\Tarn-Logs\\Tarn-ExtraStages.verified");
  EXPECT_EQ(CachePathFor("C:\\g.x\\log"), "C:\\g.x\\log.verified");
}

// Counts calls through CountedHash. SetUp resets it, so each test can tell a hit (no change) from
// a miss that read the file.
int g_hashes = 0;

// Injected as the cache's hash function: it counts the call, then delegates to
// HashInMegabyteReads, so digests are real while the count shows whether a file was read.
bool CountedHash(const char* path, char hex[65], uint64_t* size) {
  ++g_hashes;
  return HashInMegabyteReads(path, hex, size);
}

// VerifyCache takes a switch function pointer; CacheOff drives the test in which the cache file is
// neither loaded nor written.
bool CacheOn() { return true; }
bool CacheOff() { return false; }

class CacheFiles : public ::testing::Test {
 protected:
  // Every test starts with the 3-byte file "abc" at kRelative, whose size and digest match
  // `record`.
  void SetUp() override {
    game.Write(kRelative, "abc");
    g_hashes = 0;
  }

  // Ends in a backslash, so Folder() + kRelative is the file's full path, as WriteTime and
  // SetWriteTime use it.
  std::string Folder() const { return game.Path().string() + "\\"; }
  std::string CacheFile() const { return (game.Path() / "Tarn-ExtraStages.verified").string(); }
  // Each call builds a new cache over the same file, so a second instance acts as a later run that
  // loads what the first one saved.
  VerifyCache Cache(bool (*cacheSwitch)() = &CacheOn) const { return VerifyCache(CacheFile(), &CountedHash, cacheSwitch); }

  // The two halves of this FILETIME become the high and low numbers of the expected cache line.
  // The call's result is unchecked, so on failure the zeroed data is returned.
  FILETIME WriteTime() const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExA((Folder() + kRelative).c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
  }

  // Opens with write-attribute access only; the null creation and access times leave those times
  // unchanged.
  void SetWriteTime(FILETIME time) const {
    HANDLE file = CreateFileA((Folder() + kRelative).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
  }

  // The exact cache file expected after a save: one "\n"-ended line with kAbcDigest, size 3, the
  // file's current write time and its relative path. It reads the time on each call, so it follows
  // SetWriteTime.
  std::string SavedLine() const {
    const FILETIME time = WriteTime();
    return Line(kAbcDigest, "3|" + std::to_string(time.dwHighDateTime) + "|" + std::to_string(time.dwLowDateTime),
                kRelative);
  }

  static constexpr char kRelative[] = "maps\\PS4Stages\\T\\T.CAM";
  // Size 3 and kAbcDigest match the file SetUp writes, so verifying this record succeeds.
  const ConsoleStageFile record{kRelative, 4, 3, kAbcDigest};
  vesk::test::GameFolder game;
};

// The first run misses and hashes once, and Save leaves one line and a clean cache. A second cache
// loaded from that file verifies without hashing. Moving the write time makes the entry stale, so
// the file is hashed again and the saved file still holds a single line.
TEST_F(CacheFiles, MissHashesSavesThenHitsWithoutHashingUntilTheWriteTimeChanges) {
  VerifyCache first = Cache();
  EXPECT_TRUE(first.Verify(Folder(), record));
  EXPECT_EQ(g_hashes, 1);
  first.Save();
  EXPECT_FALSE(first.Dirty());
  EXPECT_EQ(vesk::test::ReadFileText(CacheFile()), SavedLine());

  VerifyCache second = Cache();
  EXPECT_TRUE(second.Verify(Folder(), record));
  EXPECT_EQ(g_hashes, 1);  // a hit: no read of the file
  EXPECT_FALSE(second.Dirty());

  FILETIME later = WriteTime();
  // FILETIME counts 100-ns units, so 10,000,000 is one second.
  later.dwLowDateTime += 10000000;  // one second
  SetWriteTime(later);
  EXPECT_TRUE(second.Verify(Folder(), record));
  EXPECT_EQ(g_hashes, 2);
  second.Save();
  EXPECT_EQ(vesk::test::ReadFileText(CacheFile()), SavedLine());  // the entry was replaced
}

TEST_F(CacheFiles, ACachedDigestNoLongerAcceptedIsHashedAgain) {
  // The line matches the file's size and write time but holds kOtherDigest. Because the record
  // expects kAbcDigest it is not a hit: the file is hashed and the one entry is replaced in place.
  game.Write("Tarn-ExtraStages.verified", Line(kOtherDigest, "3|" + std::to_string(WriteTime().dwHighDateTime) + "|" +
                                                                  std::to_string(WriteTime().dwLowDateTime),
                                               kRelative));
  VerifyCache cache = Cache();
  EXPECT_TRUE(cache.Verify(Folder(), record));
  EXPECT_EQ(g_hashes, 1);
  ASSERT_EQ(cache.Entries().size(), 1u);
  EXPECT_EQ(cache.Entries()[0].digest, kAbcDigest);
}

// None of the three failures stores an entry. A wrong size fails before any read. A wrong digest
// fails after one hash. A missing file fails as well.
TEST_F(CacheFiles, WrongSizeOrDigestFailsWithoutStoring) {
  VerifyCache cache = Cache();
  ConsoleStageFile longer = record;
  longer.size = 4;
  EXPECT_FALSE(cache.Verify(Folder(), longer));
  EXPECT_EQ(g_hashes, 0);  // the size alone decides
  ConsoleStageFile other = record;
  other.digest = kOtherDigest.c_str();
  EXPECT_FALSE(cache.Verify(Folder(), other));
  EXPECT_EQ(g_hashes, 1);
  ConsoleStageFile missing = record;
  missing.path = "maps\\PS4Stages\\T\\none";
  EXPECT_FALSE(cache.Verify(Folder(), missing));
  EXPECT_TRUE(cache.Entries().empty());
  EXPECT_FALSE(cache.Dirty());
}

// The file holds an upper-case digest line, a 500-'z' line and a correct line with no line end.
// None of these loads, so the file is hashed and Save rewrites it to the single good line.
TEST_F(CacheFiles, ADamagedCacheIsNeverTrustedAndIsRewritten) {
  const FILETIME time = WriteTime();
  const std::string numbers = "3|" + std::to_string(time.dwHighDateTime) + "|" + std::to_string(time.dwLowDateTime);
  std::string upper = kAbcDigest;
  upper[0] = 'B';
  game.Write("Tarn-ExtraStages.verified", Line(upper, numbers, kRelative) + std::string(500, 'z') + "\n" +
                                              Line(kAbcDigest, numbers, kRelative, ""));
  VerifyCache cache = Cache();
  EXPECT_TRUE(cache.Verify(Folder(), record));
  EXPECT_EQ(g_hashes, 1);
  cache.Save();
  EXPECT_EQ(vesk::test::ReadFileText(CacheFile()), SavedLine());
}

// Of 161 valid lines f0..f160, loading keeps the first 160 in order. The record still verifies,
// but with the cache full its entry is not added, so nothing is dirty.
TEST_F(CacheFiles, AtMost160EntriesAreLoaded) {
  std::string text;
  for (int i = 0; i < 161; ++i) text += Line(kOtherDigest, "1|2|3", "f" + std::to_string(i));
  game.Write("Tarn-ExtraStages.verified", text);
  VerifyCache cache = Cache();
  EXPECT_TRUE(cache.Verify(Folder(), record));
  EXPECT_EQ(cache.Entries().size(), 160u);
  EXPECT_EQ(cache.Entries().back().path, "f159");
  EXPECT_FALSE(cache.Dirty());  // full: the new entry is not stored
}

// A valid cache file exists, yet with the switch off it is not loaded: the file is hashed, no
// entry is held, and Save leaves the file exactly as written.
TEST_F(CacheFiles, WithTheSwitchOffNothingIsReadOrWritten) {
  game.Write("Tarn-ExtraStages.verified", SavedLine());
  VerifyCache cache = Cache(&CacheOff);
  EXPECT_TRUE(cache.Verify(Folder(), record));
  EXPECT_EQ(g_hashes, 1);
  EXPECT_TRUE(cache.Entries().empty());
  cache.Save();
  EXPECT_EQ(vesk::test::ReadFileText(CacheFile()), SavedLine());
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
