// A pack folder read and verified: the preflight over generated packs on disk, the
// stateful identity against injected sizes and digests, and the read locks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/data/file_digest.h"
#include "extra/costume/packs/pack.h"
#include "tests/extra_costume_packs/pack_builder.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::test {
namespace {

namespace fs = std::filesystem;

// Data sizes sum to 52, so the archive is 32 + 3 × 32 + 52 = 180 bytes.
const std::vector<Resource> kResources = {{4681, 40}, {12, 9}, {28762, 3}};

class Preflight : public ::testing::Test {
 protected:
  // Each test changes the in-memory files and then calls Write, so only the field it breaks
  // differs from a valid pack.
  void SetUp() override { files_ = MakePack(990015, kResources); }

  Pack Write(uint32_t number = 990015) {
    const fs::path folder = game_.Path() / "DLC" / std::to_string(number);
    WritePack(folder, std::to_string(number), files_);
    // The name is left empty, so the preflight derives it from the number.
    return Pack{number, folder.string(), {}};
  }

  vesk::test::GameFolder game_;
  PackFiles files_;
};

TEST_F(Preflight, FillsThePackFromAValidFolder) {
  Pack pack = Write();
  ASSERT_TRUE(PackPreflight(pack));
  EXPECT_EQ(pack.name, "990015");
  EXPECT_EQ(pack.lnkPath, pack.folder + "\\data\\990015.lnk");
  EXPECT_EQ(pack.binPath, pack.folder + "\\data\\990015.bin");
  EXPECT_EQ(pack.bcm, files_.bcm);
  EXPECT_EQ(pack.blp, files_.blp);
  EXPECT_EQ(pack.bin, files_.bin);
  // The size and index come from the .lnk file, which holds the archive: three 32-byte index
  // entries at bytes 32–127.
  EXPECT_EQ(pack.archiveSize, 32u + 3 * 32 + 40 + 9 + 3);
  EXPECT_EQ(pack.archiveIndex, Bytes(files_.lnk.begin() + 32, files_.lnk.begin() + 128));
}

TEST_F(Preflight, KeepsANameAlreadyGiven) {
  const fs::path folder = game_.Path() / "DLC" / "990015";
  WritePack(folder, "other", files_);
  // A name already given is kept, and the paths are built from it instead of from the number.
  Pack pack{990015, folder.string(), "other"};
  ASSERT_TRUE(PackPreflight(pack));
  EXPECT_EQ(pack.lnkPath, folder.string() + "\\data\\other.lnk");
}

TEST_F(Preflight, RefusesAStoredArchiveSizeOffByOne) {
  // The stored total at offset 16 must equal the file size exactly. One more or one fewer byte is
  // refused.
  PutU64(files_.lnk, 16, files_.lnk.size() + 1);
  Pack pack = Write();
  EXPECT_FALSE(PackPreflight(pack));
  PutU64(files_.lnk, 16, files_.lnk.size() - 1);
  pack = Write();
  EXPECT_FALSE(PackPreflight(pack));
}

TEST_F(Preflight, RefusesALinkEntryThatNamesAnotherArchiveEntry) {
  // Link entries start at 40 and take 12 bytes each, and their second word is the archive entry.
  // Swapping 0 and 1 crosses the first two resources.
  PutU32(files_.bin, 40 + 4, 1);
  PutU32(files_.bin, 52 + 4, 0);
  Pack pack = Write();
  EXPECT_FALSE(PackPreflight(pack));
}

TEST_F(Preflight, RefusesAnArchiveEntryOfAnotherSizeThanItsResource) {
  // Record 1 claims 10 bytes while archive entry 1 holds 9.
  files_.blp = Blp({{4681, 40}, {12, 10}, {28762, 3}});
  Pack pack = Write();
  EXPECT_FALSE(PackPreflight(pack));
}

TEST_F(Preflight, RefusesAnArchiveCutInItsIndex) {
  // Keeps the header and two of the three index entries, and fixes the stored size to match, so
  // only the cut index makes the preflight fail.
  files_.lnk.resize(32 + 2 * 32);
  PutU64(files_.lnk, 16, files_.lnk.size());
  Pack pack = Write();
  EXPECT_FALSE(PackPreflight(pack));
}

TEST_F(Preflight, RefusesEachMissingFile) {
  for (const char* missing : {"990015.bcm", "data\\990015.blp", "data\\990015.bin", "data\\990015.lnk"}) {
    // The whole pack is rewritten on each turn, so exactly one file is missing each time.
    Pack pack = Write();
    fs::remove(fs::path(pack.folder) / missing);
    EXPECT_FALSE(PackPreflight(pack)) << missing;
  }
}

TEST_F(Preflight, RefusesACostumeListOf7Or6041Bytes) {
  // Seven bytes are one short of the 8-byte header. 6,041 bytes are one past 6,040.
  files_.bcm = Bytes{5, 0, 1, 0, 0, 0, 0};
  Pack pack = Write();
  EXPECT_FALSE(PackPreflight(pack));
  files_.bcm = BcmOfEntries(2);
  files_.bcm.resize(6041, 0);
  pack = Write();
  EXPECT_FALSE(PackPreflight(pack));
}

TEST_F(Preflight, RefusesPathsLongerThan255Characters) {
  Pack pack = Write();
  // The limit is counted on the full .lnk path. The folder name is padded with 'x' so that this
  // path is exactly 255 and then 256 characters long.
  const size_t lnkLength = pack.folder.size() + std::string("\\data\\990015.lnk").size();
  // A folder of the same files under a longer name: 255 characters pass, 256 do not.
  for (const size_t wanted : {size_t{255}, size_t{256}}) {
    const fs::path longer = fs::path(pack.folder + std::string(wanted - lnkLength, 'x'));
    WritePack(longer, "990015", files_);
    Pack other{990015, longer.string(), {}};
    EXPECT_EQ(PackPreflight(other), wanted == 255) << wanted;
  }
}

TEST(ReadWholeFile, TakesUpToItsMaximumAndNothingEmpty) {
  vesk::test::GameFolder game;
  const fs::path path = game.Path() / "file.bin";
  std::vector<uint8_t> bytes;
  WriteFile(path, Bytes(6040, 7));
  // The maximum is inclusive: 6,040 bytes pass with a limit of 6,040, one more byte fails, and an
  // empty or absent file fails too.
  EXPECT_TRUE(ReadWholeFile(path.string().c_str(), bytes, 6040));
  EXPECT_EQ(bytes, Bytes(6040, 7));
  WriteFile(path, Bytes(6041, 7));
  EXPECT_FALSE(ReadWholeFile(path.string().c_str(), bytes, 6040));
  WriteFile(path, Bytes());
  EXPECT_FALSE(ReadWholeFile(path.string().c_str(), bytes, 6040));
  EXPECT_FALSE(ReadWholeFile((game.Path() / "absent.bin").string().c_str(), bytes, 6040));
}

TEST(BufferSha256, ComparesIgnoringCase) {
  // SHA-256 of "abc" (FIPS 180-2, appendix B.1).
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  EXPECT_TRUE(BufferSha256Matches(abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_TRUE(BufferSha256Matches(abc, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(BufferSha256Matches(abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ae"));
  // An empty or null expected digest never matches.
  EXPECT_FALSE(BufferSha256Matches(abc, ""));
  EXPECT_FALSE(BufferSha256Matches(abc, nullptr));
}

// ---- The stateful pack's identity ----

// Two builds told apart by their record counts (2 and 3) instead of 924 and 1,314; a
// costume list of 3 entries instead of 73.
class StatefulIdentity : public Preflight {
 protected:
  void SetUp() override {
    files_ = MakePack(990016, kResources);
    // Three entries make the list 8 + 6 × 3 = 26 bytes.
    files_.bcm = BcmOfEntries(3);
    pack_ = Write(990016);
    ASSERT_TRUE(PackPreflight(pack_));
    const std::string folder = pack_.folder;
    bcm_ = Digest(folder + "\\990016.bcm");
    bin_ = Digest(folder + "\\data\\990016.bin");
    blp_ = Digest(folder + "\\data\\990016.blp");
    lnk_ = Digest(folder + "\\data\\990016.lnk");
    // The first build is a placeholder with 2 records. The second holds this pack's 3 records, the
    // .lnk size and the digests of the files as written, so the candidate can match only the
    // second build.
    identity_ = {26, 3, bcm_.c_str(),
                 {{2, "", "", 1, ""}, {3, bin_.c_str(), blp_.c_str(), files_.lnk.size(), lnk_.c_str()}}};
    UseStatefulIdentityForTests(&identity_);
  }
  // Clears the override so later tests see the shipped identity.
  void TearDown() override { UseStatefulIdentityForTests(nullptr); }

  // The reference digest of the file as written, from the file hashing routine.
  static std::string Digest(const std::string& path) {
    // 64 hex digits plus the terminator.
    char hex[65] = {};
    uint64_t size = 0;
    EXPECT_TRUE(Sha256File(path.c_str(), hex, &size));
    return hex;
  }

  Pack pack_;
  std::string bcm_, bin_, blp_, lnk_;
  CostumePackDigests identity_{};
};

TEST_F(StatefulIdentity, AcceptsTheSecondBuildWithAndWithoutTheArchiveDigest) {
  EXPECT_TRUE(MatchStatefulCandidate(pack_, false));
  EXPECT_TRUE(MatchStatefulCandidate(pack_, true));
}

TEST_F(StatefulIdentity, ADataDigestAloneDifferingPassesTheWorkerAndFailsTheLocalPass) {
  const std::string other = std::string(63, '0') + "1";
  // Only the .lnk digest is wrong. It is ignored when the second argument is false and checked
  // when it is true.
  identity_.builds[1].lnkDigest = other.c_str();
  EXPECT_TRUE(MatchStatefulCandidate(pack_, false));
  EXPECT_FALSE(MatchStatefulCandidate(pack_, true));
}

TEST_F(StatefulIdentity, RefusesEachOtherDifference) {
  const std::string other = std::string(64, 'a');
  const CostumePackDigests kept = identity_;
  const std::function<void()> changes[] = {
      [&] { identity_.bcmSize = 27; },
      [&] { identity_.bcmEntryCount = 4; },
      [&] { identity_.bcmDigest = other.c_str(); },
      [&] { identity_.builds[1].blpRecordCount = 4; },
      [&] { identity_.builds[1].archiveSize += 1; },
      [&] { identity_.builds[1].binDigest = other.c_str(); },
      [&] { identity_.builds[1].blpDigest = other.c_str(); },
      [&] { pack_.number = 990015; },
  };
  // Each change is made alone, and then the identity and the pack are put back, so each failure
  // comes from one difference. The last change gives the pack the base number.
  for (size_t i = 0; i < std::size(changes); ++i) {
    const Pack saved = pack_;
    changes[i]();
    EXPECT_FALSE(MatchStatefulCandidate(pack_, false)) << i;
    identity_ = kept;
    pack_ = saved;
  }
}

TEST_F(StatefulIdentity, TheShippedIdentityIsTheSupportedBuilds) {
  UseStatefulIdentityForTests(nullptr);
  const CostumePackDigests& shipped = StatefulPackIdentity();
  EXPECT_EQ(shipped.bcmSize, 542u);
  EXPECT_EQ(shipped.bcmEntryCount, 73u);
  EXPECT_EQ(shipped.builds[0].blpRecordCount, 924u);
  EXPECT_EQ(shipped.builds[0].archiveSize, 0x8C6D2000u);
  EXPECT_EQ(shipped.builds[1].blpRecordCount, 1314u);
  EXPECT_EQ(shipped.builds[1].archiveSize, 0x8CBFA000u);
  // This small pack matches none of the shipped builds.
  EXPECT_FALSE(MatchStatefulCandidate(pack_, false));
}

// ---- Read locks ----

TEST_F(StatefulIdentity, ReadLocksKeepWritersOutAndCloseWithTheirOwner) {
  const std::string blp = pack_.folder + "\\data\\990016.blp";
  {
    PackReadLocks locks;
    // While the locks are held, opening for write fails even with full sharing, yet reading still
    // works. When the scope ends the locks close, and the same write open succeeds.
    ASSERT_TRUE(locks.Open(pack_));
    HANDLE writer = CreateFileA(blp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(blp.c_str(), bytes, 40960));
  }
  HANDLE writer = CreateFileA(blp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

TEST_F(StatefulIdentity, ReadLocksStopAtTheFirstMissingFile) {
  fs::remove(fs::path(pack_.folder) / "data" / "990016.blp");
  PackReadLocks locks;
  // Open stops at the missing .blp, the third file. The two handles already opened stay open, and
  // the fourth is never tried.
  EXPECT_FALSE(locks.Open(pack_));
  EXPECT_NE(locks.handles[0], INVALID_HANDLE_VALUE);
  EXPECT_NE(locks.handles[1], INVALID_HANDLE_VALUE);
  EXPECT_EQ(locks.handles[2], INVALID_HANDLE_VALUE);
  EXPECT_EQ(locks.handles[3], INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace vesk::extra::test
