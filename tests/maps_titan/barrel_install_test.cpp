// The barrel reaction's install step in whole TITAN installs: both calls re-aimed when
// every guard holds, nothing queued and the host's calls kept when any differs.
#include "maps/extra_stages/driver/titan_barrel.h"
#include "tests/maps_install/install_fixture.h"

namespace installtest {
namespace {

// Settings that turn FIREWORKS off and TITAN on, so the TITAN install steps run.
constexpr char kTitanOnly[] = "[Stages]\r\nFIREWORKS=0\r\nTITAN=1\r\n";
constexpr char kRestored[] = "TITAN: PS4 barrel reaction kind11 and motions6457-645A restored.";
constexpr char kDiffer[] = "TITAN: barrel reaction guards differ; native selection retained.";
constexpr uint32_t kKindCall = 0x342601, kMotionCall = 0x33E554;
const Bytes kKindCallStock = {0xE8, 0xFA, 0xFB, 0xFF, 0xFF};    // to 0x342200
const Bytes kMotionCallStock = {0xE8, 0x97, 0xD4, 0xFF, 0xFF};  // to 0x33B9F0

// Builds a near call: opcode E8, then a little-endian displacement counted from the end of the
// 5-byte instruction. The stock kind call's FA FB FF FF is -0x406, and 0x342601 + 5 - 0x406 gives
// 0x342200.
Bytes CallBytes(uint32_t site, uintptr_t target) {
  Bytes bytes = {0xE8};
  const Bytes rel = U32Bytes({static_cast<uint32_t>(target) - (site + 5)});
  bytes.insert(bytes.end(), rel.begin(), rel.end());
  return bytes;
}

class BarrelInstall : public InstallRun {
 protected:
  void SetUp() override {
    InstallRun::SetUp();
    Settings(kTitanOnly);
    // Points the hook table's barrel step at the real installer, then writes every guard it checks
    // in its passing form: the word at 0x9BA004 as 10, four motion words 25357 to 25360, and both
    // stock call sites.
    g_hooks.titanBarrelReaction = &InstallTitanBarrelReaction;
    vesk::test::WriteHostU32(0x9BA004, 10);
    vesk::test::WriteHost(0x9BA0C8, U32Bytes({25357, 25358, 25359, 25360}));
    vesk::test::WriteHost(kKindCall, kKindCallStock);
    vesk::test::WriteHost(kMotionCall, kMotionCallStock);
  }
  size_t Count(const std::string& text) const {
    const std::vector<std::string> texts = LogTexts();
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
  }
};

TEST_F(BarrelInstall, WithEveryGuardBothCallsReachTheHooks) {
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged(kRestored));
  // Each site must now hold a call to its hook, with the displacement computed from the site's
  // live address.
  EXPECT_EQ(ReadAt(HostAddress(kKindCall), 5),
            CallBytes(HostAddress(kKindCall), reinterpret_cast<uintptr_t>(&BarrelKindHook)));
  EXPECT_EQ(ReadAt(HostAddress(kMotionCall), 5),
            CallBytes(HostAddress(kMotionCall), reinterpret_cast<uintptr_t>(&BarrelMotionHook)));
}

TEST_F(BarrelInstall, AnyGuardDifferingQueuesNothing) {
  const struct {
    const char* what;
    uint32_t offset;
    Bytes bytes;
  } guards[] = {
      {"table word 11", 0x9BA004, U32Bytes({11})},
      {"first motion", 0x9BA0C8, U32Bytes({25356})},
      {"last motion", 0x9BA0C8 + 12, U32Bytes({25361})},
      {"kind call opcode", kKindCall, {0xE9}},
      {"kind call displacement", kKindCall + 1, {0xFB}},
      {"motion call displacement", kMotionCall + 4, {0xFE}},
  };
  size_t refusals = 0;
  for (const auto& guard : guards) {
    // SetUp rebuilds every guard before one is changed, so each run differs from the passing
    // layout in a single place; TearDown is called to match.
    SetUp();
    vesk::test::WriteHost(guard.offset, guard.bytes);
    // The sites are read after the change, so an altered opcode or displacement must be left
    // exactly as written.
    const Bytes kindSite = ReadAt(HostAddress(kKindCall), 5);
    const Bytes motionSite = ReadAt(HostAddress(kMotionCall), 5);
    ASSERT_EQ(Install(), InstallerState::Installed) << guard.what;
    EXPECT_EQ(Count(kDiffer), ++refusals) << guard.what;  // the runs share one log
    EXPECT_EQ(Count(kRestored), 0u) << guard.what;
    EXPECT_EQ(ReadAt(HostAddress(kKindCall), 5), kindSite) << guard.what;
    EXPECT_EQ(ReadAt(HostAddress(kMotionCall), 5), motionSite) << guard.what;
    // Nothing may be queued for either site; leaving the bytes unwritten is not enough.
    EXPECT_EQ(InstallPatchQueue().Find(HostAddress(kKindCall)), nullptr) << guard.what;
    EXPECT_EQ(InstallPatchQueue().Find(HostAddress(kMotionCall)), nullptr) << guard.what;
    TearDown();
  }
}

}  // namespace
}  // namespace installtest
