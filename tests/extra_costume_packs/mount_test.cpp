// The base pack mounted into the fake host: archive maps, a free archive key, the
// unique-name redirection and its undo, the host's register, parse, refresh and apply
// calls, and the pass's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "extra/costume/packs/archive_maps.h"
#include "extra/costume/packs/asset_names.h"
#include "extra/costume/packs/local_pass.h"
#include "extra/costume/startup/startup_state.h"
#include "tests/extra_costume_packs/mount_host.h"

namespace vesk::extra::test {
namespace {

// Three resources with distinct sizes (40, 9 and 3 bytes), listed out of id order; LayPack, the
// name checks and the archive built from them all use this same list.
const std::vector<Resource> kResources = {{4681, 40}, {12, 9}, {28762, 3}};

// The host's registration stores paths with forward slashes, so an expected path is converted
// before it is compared: "C:\g\DLC\990015\data\990015.lnk" becomes
// "C:/g/DLC/990015/data/990015.lnk".
std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Keys from first to last inclusive, each with its own path outside the pack; (100, 102) gives
// three entries, 100, 101 and 102.
std::vector<MapEntry> OtherEntries(int32_t first, int32_t last) {
  std::vector<MapEntry> entries;
  for (int32_t key = first; key <= last; ++key) entries.push_back({key, "C:/other/" + std::to_string(key) + ".lnk"});
  return entries;
}

// Every test starts with pack 990015 on disk, its rows in the unique-name table and the host's
// stored names in the resource table.
class Mount : public PackHostTest {
 protected:
  void SetUp() override {
    PackHostTest::SetUp();
    LayPack(990015, kResources);
  }

  // Builds a fresh Pack on each call, so a second call sees only what the first call left in the
  // host.
  MountResult MountBase() {
    Pack pack(990015, PackFolder(990015));
    return MountLocalPack(pack);
  }

  // Compares pointer values rather than text: the table must point back at the host's own stored
  // string, not at a copy that holds the same characters.
  void ExpectNamesNative() {
    for (const Resource& r : kResources) EXPECT_EQ(AssetPointer(r.id), Low(NativeName(r.id))) << r.id;
  }
  void ExpectNamesUnique() {
    for (const Resource& r : kResources) EXPECT_EQ(AssetName(r.id), UniqueName(990015, r.id)) << r.id;
  }
  void ExpectHostUntouched() {
    ExpectNamesNative();
    EXPECT_TRUE(Calls().registered.empty());
    EXPECT_EQ(Calls().blpParses, 0);
    EXPECT_TRUE(Calls().applied.empty());
  }
};

// The keys in use are pooled across both maps (100–102 in lnk, 103–104 in bin), so the first free
// key is 105, not 103 or 105 per map.
TEST_F(Mount, AFreshPackTakesTheFirstFreeKeyAfterThoseInUse) {
  SetMaps(OtherEntries(100, 102), OtherEntries(103, 104));
  ASSERT_EQ(MountBase(), MountResult::kLoaded);
  ASSERT_EQ(Calls().registered, std::vector<int32_t>{105});
  EXPECT_EQ(Calls().registeredLnk, Slashes(LnkPath(990015)));
  EXPECT_EQ(Calls().registeredBin, Slashes(BinPath(990015)));
  ExpectNamesUnique();
  EXPECT_EQ(Calls().blpParses, 1);
  EXPECT_EQ(Calls().refreshes, 1);
  ASSERT_EQ(Calls().applied.size(), 1u);
  EXPECT_EQ(Calls().applied[0].list, -1);
  EXPECT_EQ(Calls().applied[0].fresh, 1u);
  EXPECT_EQ(Calls().applied[0].pack, 990015u);
  EXPECT_TRUE(Logged("Unique-name redirects committed for 990015: 3 ASSET entries; module-owned strings retained "
                     "for process lifetime."));
  EXPECT_TRUE(Logged("Loaded 990015 at archive key 105: 3 resources, BCM type=0 count=2."));
}

TEST(FreeArchiveKey, NoneWhenEveryKeyFrom100To9999IsInUse) {
  // Two host maps of at most 4,096 entries each cannot hold all 9,900 keys: the rule is
  // checked on maps built directly.
  ArchiveMaps maps;
  // Odd keys go to the lnk map and even keys to the bin map, so between them the two maps hold
  // every key from 100 to 9999.
  for (int32_t key = 100; key <= 9999; ++key) (key % 2 ? maps.lnk : maps.bin).push_back({key, 0});
  EXPECT_EQ(FreeArchiveKey(maps), std::nullopt);
  // 9998 is the last even key, so popping it frees exactly that one key.
  maps.bin.pop_back();  // 9998 freed
  EXPECT_EQ(FreeArchiveKey(maps), std::optional<int32_t>(9998));
  // Keys outside 100..9999 (99, 10000 and -1) neither fill the range nor change the answer.
  maps.lnk.push_back({99, 0});
  maps.lnk.push_back({10000, 0});
  maps.lnk.push_back({-1, 0});
  EXPECT_EQ(FreeArchiveKey(maps), std::optional<int32_t>(9998));
}

// The bin map has no entry for the pack. The log reports the first lnk key that matches, 100,
// which holds the backslash form of the path, and -1 for the missing bin side.
TEST_F(Mount, APackOnlyInTheLnkMapIsRejectedWithBothKeys) {
  SetMaps({{100, LnkPath(990015)}, {300, Slashes(LnkPath(990015))}}, OtherEntries(100, 101));
  EXPECT_EQ(MountBase(), MountResult::kRejected);
  EXPECT_TRUE(Logged("Rejected 990015: required existing or consistent mount absent (100, -1)."));
  ExpectHostUntouched();
}

// Each map holds the pack, but under a different key (120 and 121), and the log names both keys.
TEST_F(Mount, APackUnderTwoDifferentKeysIsRejected) {
  SetMaps({{120, Slashes(LnkPath(990015))}}, {{121, Slashes(BinPath(990015))}});
  EXPECT_EQ(MountBase(), MountResult::kRejected);
  EXPECT_TRUE(Logged("Rejected 990015: required existing or consistent mount absent (120, 121)."));
  ExpectHostUntouched();
}

// With no other entries, the first mount takes key 100. Resetting Calls() means only the second
// call's effects are counted: nothing is registered or parsed, and the list is applied again with
// fresh set to 0.
TEST_F(Mount, AMountedPackIsRetainedAndItsCostumeListReapplied) {
  ASSERT_EQ(MountBase(), MountResult::kLoaded);
  Calls() = HostCalls{};
  EXPECT_EQ(MountBase(), MountResult::kAlreadyMounted);
  EXPECT_TRUE(Calls().registered.empty());
  EXPECT_EQ(Calls().blpParses, 0);
  ASSERT_EQ(Calls().applied.size(), 1u);
  EXPECT_EQ(Calls().applied[0].fresh, 0u);
  EXPECT_TRUE(Logged("Retained 990015: already mounted natively at 100."));
  EXPECT_TRUE(Logged("Reapplied 990015 costume availability/options; no archive mount or resource-counter increment."));
}

TEST_F(Mount, AMountSeenTwiceIsAmbiguous) {
  // Key 100 appears twice in the lnk map, once with slashes and once with backslashes, so the
  // existing identity is ambiguous.
  SetMaps({{100, Slashes(LnkPath(990015))}, {100, LnkPath(990015)}}, {{100, Slashes(BinPath(990015))}});
  EXPECT_EQ(MountBase(), MountResult::kRejected);
  EXPECT_TRUE(Logged("Rejected 990015: ambiguous existing archive identity."));
  EXPECT_TRUE(Calls().applied.empty());
}

// Resource 12's name pointer now holds text that is neither its native name nor its unique name.
// Afterwards 12 still points at that text and 4681 still points at its native name, which shows no
// redirect was made.
TEST_F(Mount, ANameNeitherNativeNorUniqueRejectsBeforeAnyChange) {
  static const char kOther[] = "SOMETHING_ELSE";
  SetAssetPointer(12, kOther);
  EXPECT_EQ(MountBase(), MountResult::kRejected);
  EXPECT_TRUE(Logged("Rejected 990015: current ASSET names or stored-size bindings differ."));
  EXPECT_EQ(AssetPointer(12), Low(kOther));
  EXPECT_EQ(AssetPointer(4681), Low(NativeName(4681)));
  EXPECT_TRUE(Calls().registered.empty());
}

TEST_F(Mount, AResourceWithoutItsUniqueRowRejectsThePack) {
  // Drops the last row and installs the shortened table, so one resource has no unique-name row.
  rows_.pop_back();
  UseUniqueNamesForTests(rows_);
  EXPECT_EQ(MountBase(), MountResult::kRejected);
  ExpectHostUntouched();
}

// Runs the steps by hand so that a name can change after the binding check passes. When the commit
// reaches 28762, the redirects it already made for 4681 and 12 are undone, the count drops back to
// 0, and 28762 keeps the changed pointer.
TEST_F(Mount, ANameChangedBetweenCheckAndRedirectUndoesEveryRedirect) {
  Pack pack(990015, PackFolder(990015));
  ASSERT_TRUE(PackPreflight(pack));
  ASSERT_TRUE(CheckAssetBindings(pack, kHostBase));
  static const char kChanged[] = "NATIVE_28762_NEW";
  SetAssetPointer(28762, kChanged);  // the third and last record
  NameRedirects redirects;
  EXPECT_FALSE(CommitUniqueNames(pack, kHostBase, redirects));
  EXPECT_EQ(redirects.Count(), 0u);
  EXPECT_EQ(AssetPointer(4681), Low(NativeName(4681)));
  EXPECT_EQ(AssetPointer(12), Low(NativeName(12)));
  EXPECT_EQ(AssetPointer(28762), Low(kChanged));
  EXPECT_TRUE(Logged("Rejected 990015: original ASSET names changed during unique-name redirect."));
}

TEST_F(Mount, ARedirectAlreadyMadeIsKeptAndNotNotedTwice) {
  Pack pack(990015, PackFolder(990015));
  ASSERT_TRUE(PackPreflight(pack));
  // Resource 12 already points at its unique name before the commit. The commit counts only 4681
  // and 28762, so Undo restores those two, and 12 keeps its unique name.
  SetAssetPointer(12, Row(12, 990015).uniqueName);
  NameRedirects redirects;
  ASSERT_TRUE(CommitUniqueNames(pack, kHostBase, redirects));
  EXPECT_EQ(redirects.Count(), 2u);
  ExpectNamesUnique();
  EXPECT_TRUE(redirects.Undo());
  EXPECT_EQ(AssetPointer(4681), Low(NativeName(4681)));
  EXPECT_EQ(AssetName(12), UniqueName(990015, 12));
}

TEST_F(Mount, ARegistrationTheMapsDoNotShowUndoesTheNamesAndAppliesNothing) {
  // The registration is called once but adds no entries to the maps, so the check after
  // registering fails. The names are undone before any parse or apply.
  Calls().registerAdds = false;
  EXPECT_EQ(MountBase(), MountResult::kRejected);
  EXPECT_EQ(Calls().registered.size(), 1u);
  EXPECT_TRUE(Logged("Rejected 990015: native mount verification failed; no BLP or BCM applied."));
  EXPECT_TRUE(Logged("Unique-name redirects for 990015 undone after a partial native mount; restart required."));
  ExpectNamesNative();
  EXPECT_EQ(Calls().blpParses, 0);
  EXPECT_TRUE(Calls().applied.empty());
}

TEST_F(Mount, AParserRefusalUndoesTheNamesAndAppliesNoCostumeList) {
  // The parser refuses after registration. The names are undone, and neither the refresh nor the
  // costume-list apply runs.
  Calls().blpParseResult = false;
  EXPECT_EQ(MountBase(), MountResult::kRejected);
  EXPECT_TRUE(Logged("Rejected 990015: native BLP parser rejected pack; no BCM applied."));
  EXPECT_TRUE(Logged("Unique-name redirects for 990015 undone after a partial native mount; restart required."));
  ExpectNamesNative();
  EXPECT_EQ(Calls().refreshes, 0);
  EXPECT_TRUE(Calls().applied.empty());
}

TEST_F(Mount, AnArchiveOfAnotherSizeThanTheResourceIsNotBound) {
  rows_.clear();
  // The resources are unchanged, but the link table names entry 0 as resource 12, so archive entry
  // 0 (40 bytes) would bind to a 9-byte resource. The preflight passes and the binding check
  // refuses it.
  LayPack(990015, {{4681, 40}, {12, 9}, {28762, 3}});
  PackFiles files = MakePack(990015, {{4681, 40}, {12, 9}, {28762, 3}});
  // The link table names the archive entries in another order than the resource list.
  files.bin = LinkTable({UniqueName(990015, 12), UniqueName(990015, 4681), UniqueName(990015, 28762)});
  WritePack(PackFolder(990015), "990015", files);
  EXPECT_EQ(MountBase(), MountResult::kRejected);
  EXPECT_TRUE(Logged("Rejected 990015: current ASSET names or stored-size bindings differ."));
}

TEST_F(Mount, AMissingPackIsRejectedByTheCheck) {
  // Without its folder the pack fails at the preflight, the first step.
  std::filesystem::remove_all(PackFolder(990015));
  EXPECT_EQ(MountBase(), MountResult::kRejected);
  EXPECT_TRUE(Logged("Rejected 990015: bounded preflight or allowlist fingerprint failed."));
}

TEST_F(Mount, MapsOfMoreThan4096EntriesAreInvalid) {
  // Keys 100..4195 are exactly 4,096 entries, which is still valid. A count word of 4097, or a
  // count of 1 with a null array word, makes both reads fail, and the mount is rejected at the map
  // read.
  SetMaps(OtherEntries(100, 4195), {});
  EXPECT_EQ(LnkCount(), 4096u);
  ArchiveMaps maps;
  EXPECT_TRUE(ReadBothArchiveMaps(kHostBase, maps));
  vesk::test::WriteHostU32(GameLnkMapCount, 4097);
  EXPECT_FALSE(ReadBothArchiveMaps(kHostBase, maps));
  vesk::test::WriteHostU32(GameLnkMapCount, 1);
  vesk::test::WriteHostU32(GameLnkMapArray, 0);
  EXPECT_FALSE(ReadBothArchiveMaps(kHostBase, maps));
  EXPECT_EQ(MountBase(), MountResult::kRejected);
  EXPECT_TRUE(Logged("Rejected 990015: archive maps invalid."));
}

// ---- The pass ----

TEST_F(Mount, ThePassMountsTheBasePackAndSumsUp) {
  // Without stateful costumes only the base pack is configured. A second pass finds the pack
  // already mounted and counts it there instead of as loaded.
  LocalPackPass();
  EXPECT_EQ(Lines().front(), "Begin local pass: 990015 then optional stateful990016 last.");
  EXPECT_EQ(Lines().back(),
            "Local pass complete: loaded_or_applied=1 already_mounted=0 rejected=0 configured=1. Existing tail "
            "handler follows.");
  LocalPackPass();
  EXPECT_EQ(Lines().back(),
            "Local pass complete: loaded_or_applied=0 already_mounted=1 rejected=0 configured=1. Existing tail "
            "handler follows.");
}

TEST_F(Mount, TheStatefulPackIsRefusedWhenTheBasePackWasRejected) {
  SetStatefulCostumesEnabled(true);
  // The base folder is removed. The base pack is rejected and the stateful pack is refused before
  // it mounts, so rejected=2.
  std::filesystem::remove_all(PackFolder(990015));
  LocalPackPass();
  EXPECT_TRUE(Logged("Stateful refused before mount: an earlier local package failed."));
  EXPECT_EQ(Lines().back(),
            "Local pass complete: loaded_or_applied=0 already_mounted=0 rejected=2 configured=2. Existing tail "
            "handler follows.");
}

TEST_F(Mount, TheStatefulPackWithoutItsFilesIsRefusedAtItsLocks) {
  // No 990016 files exist, so the stateful pack stops at its read locks while the base pack still
  // loads.
  SetStatefulCostumesEnabled(true);
  LocalPackPass();
  EXPECT_TRUE(Logged("Stateful refused: four archive read locks unavailable."));
  EXPECT_EQ(Lines().back(),
            "Local pass complete: loaded_or_applied=1 already_mounted=0 rejected=1 configured=2. Existing tail "
            "handler follows.");
}

TEST_F(Mount, TheStatefulPackThatIsNotAKnownBuildIsRefused) {
  SetStatefulCostumesEnabled(true);
  // 990016 is laid as a valid but unknown pack of one resource. Only the base pack is registered.
  LayPack(990016, {{5498, 8}});
  LocalPackPass();
  EXPECT_TRUE(Logged("Stateful refused: exact four-file 990016 fingerprint differs."));
  EXPECT_EQ(Calls().registered.size(), 1u);
}

}  // namespace
}  // namespace vesk::extra::test
