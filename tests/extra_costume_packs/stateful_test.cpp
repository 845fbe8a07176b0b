// The stateful pack through the local pass, in the fake host with the runtime glue
// prepared and armed: its first mount after the base pack, the later pass that only
// verifies and reapplies, a later pass that no longer finds it, a mount that fails
// after the registration, and the glue refusing before any change.
#include <gtest/gtest.h>

#include "common/data/file_digest.h"
#include "common/data/hash.h"
#include "extra/costume/alt/alt_tables.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/packs/local_pass.h"
#include "extra/costume/packs/stateful_reload.h"
#include "extra/costume/startup/startup_state.h"
#include "tests/extra_costume_glue/glue_host.h"
#include "tests/extra_costume_packs/mount_host.h"

namespace vesk::extra::test {
namespace {

using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// Two resources for the base pack 990015 and two for the stateful pack 990016. SetUp lays the base
// first, so the tests expect it at archive key 100 and the stateful pack at 101.
const std::vector<Resource> kBaseResources = {{4681, 40}, {12, 9}};
const std::vector<Resource> kStatefulResources = {{7000, 64}, {7001, 5}};

// The pass logs this line only when 990016 is mounted after the base pack. The failure test checks
// that it is absent.
constexpr char kMountedLast[] =
    "Stateful 990016 mounted LAST: 73 costumes,2 resources; accepted content variants: the 924-resource and the "
    "1314-resource builds, each an exact four-file copy.";

// Hashes the file with SHA-256 into 64 hex characters plus the terminator. A failed read is
// reported through EXPECT_TRUE, and the hex buffer stays zeroed rather than aborting the helper.
std::string Digest(const std::string& path) {
  char hex[65] = {};
  uint64_t size = 0;
  EXPECT_TRUE(Sha256File(path.c_str(), hex, &size));
  return hex;
}

class StatefulPass : public GlueTest, protected PackHostSetup {
 protected:
  // The order matters. Both packs must be on disk before KnowThePack digests their files. Stateful
  // costumes are enabled so the pass considers 990016. Arm is left to each test, so one test can
  // leave the renderer unarmed.
  void SetUp() override {
    GlueTest::SetUp();
    Begin();
    LayPack(990015, kBaseResources);
    LayPack(990016, kStatefulResources);
    SetStatefulCostumesEnabled(true);
    KnowThePack();
    LayRescanSites();
  }
  // Both overrides are cleared before End. They hold pointers to identity_ and parserDigest_,
  // which die with the fixture.
  void TearDown() override {
    UseStatefulIdentityForTests(nullptr);
    UseBlpParserDigestForTests(nullptr);
    End();
    GlueTest::TearDown();
  }

  // ASSERT inside a void helper only leaves the helper. A failed preparation is reported, but the
  // calling test body still runs.
  void Arm() {
    ASSERT_TRUE(PrepareHost());
    ASSERT_TRUE(RuntimeGlue::ArmRenderer());
  }

  // The written stateful pack as the known build: its sizes, count and digests.
  void KnowThePack() {
    const std::string data = PackFolder(990016) + "\\data\\990016";
    bcm_ = Digest(PackFolder(990016) + "\\990016.bcm");
    bin_ = Digest(data + ".bin");
    blp_ = Digest(data + ".blp");
    lnk_ = Digest(data + ".lnk");
    const PackFiles files = MakePack(990016, kStatefulResources);
    // Two builds are described. The first has 924 resources and empty digests. The second is the
    // written pack: 2 resources, its BIN and BLP digests, its LNK size and digest. The c_str
    // pointers point into bcm_, bin_, blp_ and lnk_, so those strings must not be reassigned after
    // this.
    identity_ = {static_cast<uint32_t>(files.bcm.size()),
                 2,
                 bcm_.c_str(),
                 {{924, "", "", 1, ""}, {2, bin_.c_str(), blp_.c_str(), files.lnk.size(), lnk_.c_str()}}};
    // The override keeps the address of identity_, so later edits to identity_ in a test reach the
    // pass.
    UseStatefulIdentityForTests(&identity_);
  }

  void LayRescanSites() {
    uint8_t parser[131];
    // Byte i is 0xA0 ^ i. For example, byte 0 is 0xA0 and byte 16 is 0xB0.
    for (uint32_t i = 0; i < sizeof parser; ++i) parser[i] = static_cast<uint8_t>(0xA0 ^ i);
    WriteHost(0x436ED0, Bytes(parser, parser + sizeof parser));
    // The FNV-1a 64 digest of exactly these 131 bytes becomes the expected digest. Changing either
    // the fill or the size changes what the pass accepts.
    parserDigest_ = Fnv1a64(parser, sizeof parser);
    UseBlpParserDigestForTests(&parserDigest_);
    // The second site is written as a fixed 30-byte sequence, used as it stands.
    WriteHost(0x423570, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x0C, 0x8B, 0x10, 0x8B, 0x4D, 0x08, 0x89, 0x14, 0xCD, 0x08,
                         0x87, 0x26, 0x01, 0x8B, 0x40, 0x04, 0x89, 0x04, 0xCD, 0x0C, 0x87, 0x26, 0x01, 0x5D, 0xC3});
  }

  // Builds the closing line of LocalPackPass. configured=2 is fixed because two packs are laid.
  // For example, Summary(2, 0, 0) is the first full pass.
  std::string Summary(uint32_t loaded, uint32_t already, uint32_t rejected) const {
    return "Local pass complete: loaded_or_applied=" + std::to_string(loaded) +
           " already_mounted=" + std::to_string(already) + " rejected=" + std::to_string(rejected) +
           " configured=2. Existing tail handler follows.";
  }

  // With unique set, each stateful resource must resolve to its per-pack unique name. Otherwise it
  // must resolve to its native name, as when the redirect was undone or never made.
  void ExpectStatefulNames(bool unique) {
    for (const Resource& r : kStatefulResources) {
      EXPECT_EQ(AssetName(r.id), unique ? UniqueName(990016, r.id) : std::string(NativeName(r.id))) << r.id;
    }
  }

  // These strings own the text that identity_ points to.
  std::string bcm_, bin_, blp_, lnk_;
  CostumePackDigests identity_{};
  uint64_t parserDigest_ = 0;
};

// On the first pass both packs are registered, at keys 100 and 101. On the second pass nothing is
// registered. Two applies are recorded, and the one for 990016 reports fresh=0.
TEST_F(StatefulPass, MountsLastThenOnlyVerifiesAndReappliesOnTheNextPass) {
  Arm();
  LocalPackPass();
  EXPECT_TRUE(Logged(kMountedLast));
  EXPECT_TRUE(Logged("Loaded 990016 at archive key 101: 2 resources, BCM type=0 count=2."));
  EXPECT_EQ(Lines().back(), Summary(2, 0, 0));
  EXPECT_EQ(Calls().registered, (std::vector<int32_t>{100, 101}));
  ExpectStatefulNames(true);
  EXPECT_TRUE(ControlActive());
  EXPECT_TRUE(RuntimeGlue::ValidateAlternateTables());

  // Resetting the call record makes the second pass's registrations and applies count on their
  // own.
  Calls() = HostCalls{};
  LocalPackPass();
  EXPECT_TRUE(Logged("Retained 990015: already mounted natively at 100."));
  EXPECT_TRUE(Logged(
      "Stateful rescan metadata verified: 0/2 records restored at existing archive key 101; no mount, BCM append "
      "or refresh."));
  EXPECT_TRUE(Logged("Reapplied 990016 costume availability/options LAST; no archive mount or resource-counter "
                     "increment."));
  EXPECT_EQ(Lines().back(), Summary(0, 2, 0));
  EXPECT_TRUE(Calls().registered.empty());
  ASSERT_EQ(Calls().applied.size(), 2u);
  // Index 1 is used because the base pack's apply is recorded first.
  EXPECT_EQ(Calls().applied[1].pack, 990016u);
  EXPECT_EQ(Calls().applied[1].fresh, 0u);
}

TEST_F(StatefulPass, ALaterPassThatNoLongerFindsThePackRefusesIt) {
  Arm();
  LocalPackPass();
  ASSERT_TRUE(Logged(kMountedLast));
  // With both maps emptied, the rescan finds no paths or keys, while key 101 is still the
  // committed one. That mismatch produces the identity refusal line.
  SetMaps({}, {});
  LocalPackPass();
  EXPECT_TRUE(Logged("Stateful refused: archive identity differs; LNK=-1 paths=0 keys=0 BIN=-1 paths=0 keys=0 "
                     "committed=1 expected=101."));
}

TEST_F(StatefulPass, AFailureAfterTheRegistrationUndoesTheNamesAndKeepsTheTables) {
  Arm();
  // Disabling the stateful pack for one pass leaves the base pack alone at key 100. The next pass
  // then mounts only 990016.
  SetStatefulCostumesEnabled(false);
  LocalPackPass();  // the base pack alone, at key 100
  SetStatefulCostumesEnabled(true);
  // The host no longer adds on registration, so verification after the registration fails. The
  // names must be rolled back, while the renderer and ALT tables stay installed.
  Calls().registerAdds = false;
  LocalPackPass();
  EXPECT_TRUE(Logged("Rejected 990016: native mount verification failed; no BLP or BCM applied."));
  EXPECT_TRUE(Logged("Unique-name redirects for 990016 undone after a partial native mount; restart required."));
  EXPECT_TRUE(Logged(
      "Stateful post-mount failure: retain renderer and ALT storage because native archive operations may have "
      "applied partially; restart/rollback required."));
  EXPECT_FALSE(Logged(kMountedLast));
  // Summary(0, 1, 1): the base pack is already mounted and the stateful pack is rejected.
  EXPECT_EQ(Lines().back(), Summary(0, 1, 1));
  ExpectStatefulNames(false);
  EXPECT_TRUE(RuntimeGlue::ValidateAlternateTables());  // still installed
  EXPECT_TRUE(ControlActive());
}

TEST_F(StatefulPass, AResourceNotBoundRefusesBeforeAnyChangeAndTheTablesStayOut) {
  Arm();
  // Static, so the pointer handed to the host stays valid after the pass.
  static const char kOther[] = "ANOTHER_NAME";
  SetAssetPointer(7001, kOther);
  LocalPackPass();
  // The binding check fails before any registration. Only the base key is registered, the control
  // is inactive, and the ALT tables stay in stock mode.
  EXPECT_TRUE(Logged("Stateful refused: ASSET names or catalogue stored-size bindings differ."));
  EXPECT_EQ(Calls().registered, std::vector<int32_t>{100});
  EXPECT_FALSE(ControlActive());
  EXPECT_TRUE(CheckAltTables(AltMode::kStock));
}

TEST_F(StatefulPass, AnUnarmedRendererRefusesThePack) {
  // The host is prepared but ArmRenderer is skipped. The base pack still loads (Summary 1, 0, 1)
  // and the stateful pack is refused.
  ASSERT_TRUE(PrepareHost());
  LocalPackPass();
  EXPECT_TRUE(Logged("Stateful refused: renderer/reset hooks no longer match."));
  EXPECT_EQ(Lines().back(), Summary(1, 0, 1));
  ExpectStatefulNames(false);
}

TEST_F(StatefulPass, ADataArchiveOfAnotherDigestIsRefusedByTheLocalPass) {
  Arm();
  const std::string other(64, '0');
  // identity_ is read through the override, so this expected LNK digest replaces the written
  // file's digest. other lives until the test ends, so the pointer stays valid during the pass.
  identity_.builds[1].lnkDigest = other.c_str();
  LocalPackPass();
  EXPECT_TRUE(Logged("Stateful refused: exact four-file 990016 fingerprint differs."));
  ExpectStatefulNames(false);
}

}  // namespace
}  // namespace vesk::extra::test
