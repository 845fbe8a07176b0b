// The change queue: prologue hooks on the fake host, and the eight menu changes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "extra/physics/velo/velo_changes.h"
#include "extra/physics/velo/velo_menu.h"
#include "testsupport/fake_host.h"
#include "tests/extra_costume/costume_builder.h"

namespace vesk::test {
namespace {

using extra::ChangeList;
using extra::HookPrologue;

// Checks that hooking host code only queues changes and never writes them. HookPrologue checks the
// site's prologue against a hex pattern, copies it into a trampoline that jumps back past it, and
// queues a rel32 jump from the site to the target. QueueJumpPatch queues a bare jump.
// InstallMenuHooks queues eight such jumps for the menu sites. Each test writes the expected bytes
// into the fake host with WriteHostCode, notes ChangeList's size, then checks only the entries
// added after it, because the list keeps entries from earlier tests.
std::vector<uint8_t> Bytes(uintptr_t address, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(address);
  return {p, p + n};
}

// Builds a five-byte relative instruction whose displacement is measured from the instruction's
// end, hence the minus 5: from 0x1000 to 0x2000 gives 0xFFB, stored low byte first; a backward
// target wraps modulo 2^32.
std::vector<uint8_t> Rel32(uint8_t opcode, uintptr_t from, uintptr_t to) {
  const auto rel = static_cast<uint32_t>(to - from - 5);
  return {opcode, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8), static_cast<uint8_t>(rel >> 16),
          static_cast<uint8_t>(rel >> 24)};
}

// Host offset of the hook site; MenuSites lists the same offset with the same six bytes.
constexpr uint32_t kSite = 0xBE2A0;
// The six bytes the hex pattern given to HookPrologue describes; the hook is taken only when all
// six match.
const std::vector<uint8_t> kPrologue = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};

TEST(VeloChanges, AHookedPrologueGivesItsTrampolineAndQueuesTheJump) {
  // The six checked bytes plus two more; only the six may be copied into the trampoline, which the
  // eleven-byte comparison below shows.
  WriteHostCode(kSite, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x50, 0xC3});
  const uintptr_t site = HostAt(kSite), target = HostAt(0x2000);
  // ChangeList keeps earlier tests' entries, so growth is measured from this count.
  const size_t before = ChangeList().size();
  const uintptr_t trampoline = HookPrologue(site, "558bec8b4508", target);
  ASSERT_NE(trampoline, 0u);
  std::vector<uint8_t> golden = kPrologue;
  // The trampoline's jump follows the six copied bytes and resumes at site + 6, the first byte not
  // copied.
  const std::vector<uint8_t> back = Rel32(0xE9, trampoline + 6, site + 6);
  golden.insert(golden.end(), back.begin(), back.end());
  EXPECT_EQ(Bytes(trampoline, 11), golden);
  ASSERT_EQ(ChangeList().size(), before + 1);
  const extra::Change& change = ChangeList().back();
  EXPECT_EQ(change.address, site);
  EXPECT_EQ(change.expected, kPrologue);
  // The jump takes five of the six replaced bytes; the sixth is 0x90 so the replacement is as long
  // as the expected bytes.
  std::vector<uint8_t> jump = Rel32(0xE9, site, target);
  jump.push_back(0x90);
  EXPECT_EQ(change.replacement, jump);
  // Hooking only queues, so the host's bytes are still the original prologue.
  EXPECT_EQ(ReadHost(kSite, 6), kPrologue) << "queued, not written";
}

TEST(VeloChanges, APrologueOffByOneByteOrUnreadableQueuesNothing) {
  const size_t before = ChangeList().size();
  // Flips the low bit of each byte in turn; a mismatch at any of the six positions must refuse the
  // hook.
  for (size_t i = 0; i < kPrologue.size(); ++i) {
    std::vector<uint8_t> bytes = kPrologue;
    bytes[i] ^= 0x01;
    WriteHostCode(kSite, bytes);
    EXPECT_EQ(HookPrologue(HostAt(kSite), "558bec8b4508", HostAt(0x2000)), 0u) << i;
  }
  // A page made unreadable must make HookPrologue return 0 instead of faulting; protection is
  // restored so the block can be released normally.
  LowBlock block(0x1000);
  block.Protect(PAGE_NOACCESS);
  EXPECT_EQ(HookPrologue(block.Address(), "558bec8b4508", HostAt(0x2000)), 0u);
  block.Protect(PAGE_READWRITE);
  EXPECT_EQ(ChangeList().size(), before);
}

TEST(VeloChanges, AJumpPatchNeedsFiveBytesAndTheExpectedOnes) {
  WriteHostCode(kSite, kPrologue);
  const size_t before = ChangeList().size();
  // Four expected bytes cannot hold a five-byte jump, so this fails although they match the host.
  EXPECT_FALSE(extra::QueueJumpPatch(HostAt(kSite), kPrologue.data(), 4, HostAt(0x2000)));
  const uint8_t other[] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x09};
  // Differs from the host only in the sixth byte, which the expected-bytes check must catch.
  EXPECT_FALSE(extra::QueueJumpPatch(HostAt(kSite), other, 6, HostAt(0x2000)));
  EXPECT_EQ(ChangeList().size(), before);
  EXPECT_TRUE(extra::QueueJumpPatch(HostAt(kSite), kPrologue.data(), 5, HostAt(0x2000)));
  // With exactly five bytes expected the replacement is the bare jump, without padding.
  EXPECT_EQ(ChangeList().back().replacement, Rel32(0xE9, HostAt(kSite), HostAt(0x2000)));
}

// One hook site: its host offset and the bytes expected there, listed in the order
// InstallMenuHooks queues them.
struct Site {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

// The last site's bytes embed the absolute 32-bit address of the mode variable, so they are built
// from HostAt at call time rather than fixed.
std::vector<Site> MenuSites() {
  const uint32_t mode = static_cast<uint32_t>(HostAt(0xF744AC));
  return {{0x7D9060, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}},
          {0x6CAAC0, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}},
          {0x6CA790, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}},
          {0x6CA2C0, {0x56, 0x57, 0x8B, 0xF1, 0xBF, 0x8D, 0x00, 0x00, 0x00}},
          {0x6CC290, {0x55, 0x8B, 0xEC, 0x51, 0x56}},
          {0x6CB8C0, {0x55, 0x8B, 0xEC, 0x51, 0x56}},
          {0xBE2A0, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}},
          {0xBE130,
           {0xA1, static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8), static_cast<uint8_t>(mode >> 16),
            static_cast<uint8_t>(mode >> 24), 0xC3}}};
}

// Targets 0x10 apart, so each queued jump can be traced to one detour; refresh holds three, one
// for each refresh site.
extra::VeloMenuDetours Detours() {
  return {HostAt(0x3000), HostAt(0x3010), HostAt(0x3020), {HostAt(0x3030), HostAt(0x3040), HostAt(0x3050)},
          HostAt(0x3060), HostAt(0x3070)};
}

TEST(VeloChanges, TheMenuHooksQueueEightChangesLeadingToTheDetours) {
  for (const Site& site : MenuSites()) WriteHostCode(site.offset, site.bytes);
  const extra::VeloMenuDetours detours = Detours();
  extra::SetVeloMenuDetoursForTests(detours);
  // In queue order, matching MenuSites index for index.
  const uintptr_t targets[] = {detours.build,      detours.label,      detours.confirm, detours.refresh[0],
                               detours.refresh[1], detours.refresh[2], detours.setter,  detours.getter};
  const size_t before = ChangeList().size();
  ASSERT_TRUE(extra::InstallMenuHooks());
  ASSERT_EQ(ChangeList().size(), before + 8);
  const std::vector<Site> sites = MenuSites();
  for (size_t i = 0; i < 8; ++i) {
    const extra::Change& change = ChangeList()[before + i];
    EXPECT_EQ(change.address, HostAt(sites[i].offset)) << i;
    EXPECT_EQ(change.expected, sites[i].bytes) << i;
    // Decoding the displacement relative to the change's own address yields the absolute target,
    // so a wrong origin shows up here.
    EXPECT_EQ(DecodeRel32Target(change.address, change.replacement.data()), targets[i]) << i;
    EXPECT_EQ(change.replacement[0], 0xE9) << i;
    // Bytes past the jump pad to each site's expected length: six, nine or five.
    for (size_t k = 5; k < change.replacement.size(); ++k) EXPECT_EQ(change.replacement[k], 0x90) << i;
  }
  // The layout-load, first refresh and setter trampolines begin with the original bytes, and the
  // getter site's embedded operand becomes VeloPhysicsModeAddress.
  EXPECT_EQ(Bytes(VeloLayoutLoadTrampoline, 6), sites[0].bytes);
  EXPECT_EQ(Bytes(VeloRefreshTrampolines[0], 9), sites[3].bytes);
  EXPECT_EQ(Bytes(VeloModeSetterTrampoline, 6), sites[6].bytes);
  EXPECT_EQ(VeloPhysicsModeAddress, HostAt(0xF744AC));
}

TEST(VeloChanges, TheMenuHooksFailWhenAnyOfTheEightSitesDiffers) {
  extra::SetVeloMenuDetoursForTests(Detours());
  // The first site, a middle one and the last one; every site is rewritten each round so only one
  // differs.
  for (const size_t broken : {size_t{0}, size_t{3}, size_t{7}}) {
    const std::vector<Site> sites = MenuSites();
    for (const Site& site : sites) WriteHostCode(site.offset, site.bytes);
    std::vector<uint8_t> bytes = sites[broken].bytes;
    // Changing only the last byte shows that the whole expected range is compared, not just a
    // prefix.
    bytes.back() ^= 0x01;
    WriteHostCode(sites[broken].offset, bytes);
    EXPECT_FALSE(extra::InstallMenuHooks()) << broken;
  }
}

}  // namespace
}  // namespace vesk::test
