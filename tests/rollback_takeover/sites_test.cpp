// The takeover's site checks on the host's bytes, and the re-pointing of another
// module's jump over the input update by one 8-byte compare-exchange.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "rollback/takeover/install/takeover_install.h"
#include "rollback/takeover/takeover_sites.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

// Code of another module: the stub DLL at its low base.
uintptr_t ForeignCode() {
  static HMODULE stub = test::LoadPlugin(test::WindowsPath(ROLLBACK_STUB_DLL));
  return reinterpret_cast<uintptr_t>(GetProcAddress(stub, "StubCode"));
}

// E9 to target at the host offset, then the given sixth byte and two more.
Bytes JumpWith(uint32_t offset, uintptr_t target, uint8_t sixth) {
  Bytes bytes(kRel32Size);
  EXPECT_TRUE(EncodeRel32(kOpJump, HostAt(offset), target, bytes.data()));
  bytes.insert(bytes.end(), {sixth, 0xAA, 0xBB});
  return bytes;
}

class TakeoverSitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteHost(GameReplayReadStep, Bytes(std::begin(kReadStepBytes), std::end(kReadStepBytes)));
    test::WriteHost(GameInputUpdate, Bytes(std::begin(kInputUpdateBytes), std::end(kInputUpdateBytes)));
    test::WriteHost(GameFightLoop, Bytes(std::begin(kFightLoopBytes), std::end(kFightLoopBytes)));
  }
  TakeoverSites Check(bool scene = true) { return CheckTakeoverSites(HostBase(), scene); }
};

TEST_F(TakeoverSitesTest, TheStockBytesPassAndEachDifferingSiteIsNamed) {
  EXPECT_TRUE(Check().AllGood());
  EXPECT_EQ(Check().inputForeign, 0u);
  EXPECT_FALSE(Check(false).scene);
  test::WriteHost(GameReplayReadStep + 5, {0x30});
  EXPECT_FALSE(Check().reader);
  EXPECT_TRUE(Check().input);
  test::WriteHost(GameFightLoop, {0x56});
  EXPECT_FALSE(Check().fightLoop);
  test::WriteHost(GameInputUpdate + 3, {0x81});
  EXPECT_FALSE(Check().input);
}

TEST_F(TakeoverSitesTest, AnotherModulesJumpOverTheInputUpdateIsAcceptedAsTheContinuation) {
  struct Case {
    uintptr_t target;
    uint8_t sixth;
    bool usable;
  };
  const Case cases[] = {
      {ForeignCode(), 0x6C, true},
      {ForeignCode(), 0x90, true},
      {ForeignCode(), 0x00, false},            // not the shape of a jump over the head
      {HostAt(0x43B900), 0x90, false},          // inside the host
      {0x6FFF0000, 0x90, false},  // nothing there
  };
  for (const Case& c : cases) {
    test::WriteHost(GameInputUpdate, JumpWith(GameInputUpdate, c.target, c.sixth));
    const TakeoverSites sites = Check();
    EXPECT_EQ(sites.input, c.usable) << std::hex << c.target << " " << int(c.sixth);
    EXPECT_EQ(sites.inputForeign, c.usable ? c.target : 0);
  }
}

TEST_F(TakeoverSitesTest, TheForeignJumpIsRepointedOnlyWhileItLeadsToTheRememberedCode) {
  const uintptr_t stub = HostAt(0x100000);
  const Bytes foreignJump = JumpWith(GameInputUpdate, ForeignCode(), 0x6C);
  test::WriteHost(GameInputUpdate, foreignJump);
  // Another module moved its jump meanwhile: nothing is written.
  EXPECT_FALSE(ChainInputHook(HostAt(GameInputUpdate), HostAt(0x43B900), stub));
  EXPECT_EQ(test::ReadHost(GameInputUpdate, 8), foreignJump);
  // Not 8-byte aligned.
  EXPECT_FALSE(ChainInputHook(HostAt(GameInputUpdate) + 1, ForeignCode(), stub));

  ASSERT_TRUE(ChainInputHook(HostAt(GameInputUpdate), ForeignCode(), stub));
  Bytes expected = JumpWith(GameInputUpdate, stub, 0x6C);
  EXPECT_EQ(test::ReadHost(GameInputUpdate, 8), expected);
}

}  // namespace
}  // namespace vesk::rollback
