// The chained call redirect on the host's image: what it takes over, chains to or refuses.
#include <gtest/gtest.h>

#include "common/code/call_chain.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

// Checks how a call site in the host image is sorted and redirected. ClassifyCallTarget sorts a
// call's target against the stock routine and the hook. The fixture lays a real five-byte call or
// jump at a host offset and runs ChainCallSite on it. On success the site calls the hook and the
// replaced target comes back through chain.
TEST(CallTarget, TheHookTheStockTargetOtherModulesAndTheRest) {
  constexpr uintptr_t kStock = 0x100, kHook = 0x200, kOther = 0x300;
  EXPECT_EQ(ClassifyCallTarget(kHook, kStock, kHook, true), CallTarget::kHook);
  EXPECT_EQ(ClassifyCallTarget(kStock, kStock, kHook, false), CallTarget::kStock);
  EXPECT_EQ(ClassifyCallTarget(kOther, kStock, kHook, true), CallTarget::kForeign);
  // A target that is neither stock nor hook is decided by the last argument: true gives kForeign,
  // false gives kRefused.
  EXPECT_EQ(ClassifyCallTarget(kOther, kStock, kHook, false), CallTarget::kRefused);
}

// Code of this executable lies past the host image's size: another module's, to the host.
void OtherPluginRoutine() {}

class CallChainSite : public ::testing::Test {
 protected:
  static constexpr uint32_t kSite = 0x3A0000;
  static constexpr uint32_t kStock = 0x3A0800;
  const uintptr_t site = HostAt(kSite);
  const uintptr_t hook = HostAt(0x3A0C00);
  // Receives the site's old target when a chain is installed; each test gets a new fixture, so it
  // starts at 0.
  uintptr_t chain = 0;

  void SetUp() override { WriteStockIdentity(); }
  void Lay(uint8_t opcode, uintptr_t target) {
    uint8_t bytes[5];
    ASSERT_TRUE(EncodeRel32(opcode, site, target, bytes));
    WriteHost(kSite, {bytes, bytes + 5});
  }
  CallChain Chain() { return ChainCallSite(HostBase(), site, HostAt(kStock), hook, &chain); }
};

TEST_F(CallChainSite, TakesTheStockTargetAndKeepsIt) {
  Lay(kOpCall, HostAt(kStock));
  EXPECT_EQ(Chain(), CallChain::kInstalled);
  EXPECT_EQ(chain, HostAt(kStock));
  EXPECT_EQ(ReadCallTarget(site), hook);
  EXPECT_EQ(Chain(), CallChain::kAlreadyHooked) << "a second time finds its own hook";
}

TEST_F(CallChainSite, ChainsInFrontOfAnotherModule) {
  // This test binary's own function lies outside the host image, so its call counts as another
  // module's and is chained to rather than refused.
  const auto other = reinterpret_cast<uintptr_t>(&OtherPluginRoutine);
  Lay(kOpCall, other);
  EXPECT_EQ(Chain(), CallChain::kInstalled);
  EXPECT_EQ(chain, other);
  EXPECT_EQ(ReadCallTarget(site), hook);
}

TEST_F(CallChainSite, RefusesAnotherHostTargetOrAnotherInstructionWithoutWriting) {
  Lay(kOpCall, HostAt(0x3A0900));
  const std::vector<uint8_t> call = ReadHost(kSite, 5);
  EXPECT_EQ(Chain(), CallChain::kRefusedTarget);
  // A refusal leaves the five bytes exactly as they were laid.
  EXPECT_EQ(ReadHost(kSite, 5), call);

  Lay(kOpJump, HostAt(kStock));
  const std::vector<uint8_t> jump = ReadHost(kSite, 5);
  EXPECT_EQ(Chain(), CallChain::kNotACall);
  EXPECT_EQ(ReadHost(kSite, 5), jump);
  // Neither refusal writes chain.
  EXPECT_EQ(chain, 0u);
}

}  // namespace
}  // namespace vesk::test
