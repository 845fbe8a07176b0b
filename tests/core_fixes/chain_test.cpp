// The chained entry jump on the host's image: on the stock bytes behind a continuation
// block, in front of another plug-in's jump, and refused on anything else.
#include <gtest/gtest.h>

#include <cstring>

#include "common/code/entry_chain.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "tests/core_fixes/fixes_host.h"

namespace vesk::test {
namespace {

// Its address is code inside this test executable, which the refusal loop below uses as a jump
// target that is neither the host's own code nor another plug-in's export.
void CodeOfTheHostModule() {}
constexpr uintptr_t kNowhere = 0x7F000000;

class EntryChain : public ::testing::Test {
 protected:
  static constexpr uint32_t kSite = 0x3B0000;
  // The bytes the chain compares at the site and copies into the continuation block; SetUp writes
  // three more after them, so a 5-byte jump leaves bytes 5 to 8 (0x10 A1 B2 C3) to be checked as
  // untouched.
  static constexpr uint8_t kStock[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10};
  const uintptr_t site = HostAt(kSite);
  const uintptr_t stub = HostAt(0x3B0800);
  uintptr_t continuation = 0;

  void SetUp() override {
    WriteStockIdentity();
    WriteHost(kSite, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10, 0xA1, 0xB2, 0xC3});
  }
  // Returns the continuation address, or 0 on refusal, and writes it to continuation; the tests
  // reset or keep continuation to prove that a refusal never writes it.
  uintptr_t Chain() { return ChainEntryJump(HostBase(), site, kStock, sizeof kStock, stub, &continuation); }
  void LayJump(uintptr_t target) {
    uint8_t jump[5];
    // An ASSERT in a void helper only returns from LayJump, so a failed encoding leaves the site's
    // earlier bytes in place and the calling test goes on.
    ASSERT_TRUE(EncodeRel32(kOpJump, site, target, jump));
    WriteHost(kSite, {jump, jump + 5});
  }
};

TEST_F(EntryChain, OnTheStockBytesTheContinuationRunsThemAndJumpsBackBehindThem) {
  const uintptr_t block = Chain();
  ASSERT_NE(block, 0u);
  EXPECT_EQ(continuation, block);
  EXPECT_EQ(ReadJumpTarget(site), stub);
  EXPECT_EQ(ReadHost(kSite + 5, 4), (std::vector<uint8_t>{0x10, 0xA1, 0xB2, 0xC3}))
      << "the three bytes after the jump stay as they were";
  // The block is read as 11 bytes: the six stock bytes run first, then a 5-byte jump at block + 6
  // that returns to site + 6, just behind the copied bytes.
  std::vector<uint8_t> bytes(11);
  std::memcpy(bytes.data(), reinterpret_cast<const void*>(block), bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), std::vector<uint8_t>(kStock, kStock + 6));
  EXPECT_EQ(ReadJumpTarget(block + 6), site + 6);

  // Cleared so that the next line shows the refused second chain leaves continuation at 0 instead
  // of rewriting the block address.
  continuation = 0;
  EXPECT_EQ(Chain(), 0u) << "a site already holding the stub";
  EXPECT_EQ(continuation, 0u);
}

TEST_F(EntryChain, InFrontOfAJumpIntoAnotherPluginTheContinuationIsItsTarget) {
  // With the site already jumping into a loaded peer plug-in, the chain keeps that jump's target
  // as the continuation and builds no block.
  const uintptr_t peer = PeerExport("PeerEntry");
  LayJump(peer);
  EXPECT_EQ(Chain(), peer);
  EXPECT_EQ(continuation, peer);
  EXPECT_EQ(ReadJumpTarget(site), stub);
  // The refused second call keeps continuation at peer, so an installed chain is not lost by being
  // asked again.
  EXPECT_EQ(Chain(), 0u) << "a site already holding the stub";
  EXPECT_EQ(continuation, peer);
}

TEST_F(EntryChain, OtherBytesAndJumpsIntoTheHostOrNowhereAreRefusedUntouched) {
  const std::vector<std::vector<uint8_t>> others = {
      {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x20, 0x00, 0x00},
      {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
  };
  for (const auto& bytes : others) {
    WriteHost(kSite, bytes);
    EXPECT_EQ(Chain(), 0u);
    EXPECT_EQ(ReadHost(kSite, bytes.size()), bytes);
  }
  // Host code, code of this executable (the host module's allocation), and nothing.
  for (const uintptr_t target : {HostAt(0x3B0400), reinterpret_cast<uintptr_t>(&CodeOfTheHostModule), kNowhere}) {
    LayJump(target);
    // Eight bytes cover the 5-byte jump and the three bytes after it, so any write by a refused
    // chain would show.
    const std::vector<uint8_t> before = ReadHost(kSite, 8);
    EXPECT_EQ(Chain(), 0u) << std::hex << target;
    EXPECT_EQ(ReadHost(kSite, 8), before);
  }
  EXPECT_EQ(continuation, 0u);
}

}  // namespace
}  // namespace vesk::test
