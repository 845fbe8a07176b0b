// The costume module's stubs, trampolines and patches, byte for byte as the host must
// find them; each displacement worked out by hand from where the instruction ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "extra/costume/glue/costume_stubs.h"
#include "tests/extra_kit/hex_bytes.h"

namespace vesk::extra::CostumeStubs {
namespace {

using test::HexBytes;

// Checks the machine-code builders of the costume glue against golden byte strings. Each test
// builds a stub, trampoline or patch at a fixed address and compares it with HexBytes output,
// where each "addr" is filled in order from the list of Rel values. Every displacement is counted
// from the end of its own instruction, so the expected "end" arguments are the stub address plus
// the byte count up to and including that displacement. The three addresses are chosen far enough
// apart that every displacement is nonzero and easy to tell apart.
constexpr uintptr_t kAt = 0x10000000;      // where the stub lies
constexpr uintptr_t kCallee = 0x10401230;  // the plug-in's function
constexpr uintptr_t kSite = 0x6CD885;      // the host site the stub continues after

// A rel32 is the target minus the address just past the instruction, wrapped to 32 bits; for
// example, Rel(kCallee, kAt + 7) = 0x10401230 - 0x10000007 = 0x401229.
uint32_t Rel(uintptr_t target, uintptr_t end) { return static_cast<uint32_t>(target - end); }

// The plug-in call's displacement ends at kAt + 7 (two bytes, then a five-byte call). The six
// copied host bytes follow, and the closing jump's displacement ends at kAt + 20, which is also
// the stub's full size.
TEST(CostumeStubs, LocalPassStubRunsThePassThenTheHostsOwnTail) {
  const uint8_t store[6] = {0x89, 0x1D, 0x18, 0xEF, 0x0C, 0x01};
  const uintptr_t next = kSite + 6;
  EXPECT_EQ(LocalPassStub(kAt, kCallee, store, 0, next),
            HexBytes("9C 60 E8 addr 61 9D 89 1D 18 EF 0C 01 E9 addr", {Rel(kCallee, kAt + 7), Rel(next, kAt + 20)}));
  EXPECT_EQ(LocalPassStub(kAt, kCallee, store, 0, next).size(), kLocalPassStubSize);
}

// A displaced call cannot keep its rel32, because its origin has moved into the stub. It is
// re-encoded toward autoLink from its new end at kAt + 14, while its sixth byte is copied as it
// is.
TEST(CostumeStubs, LocalPassStubAimsTheOutsideModulesCallAgainFromTheStub) {
  const uint8_t call[6] = {0xE8, 0x00, 0x00, 0x00, 0x00, 0x90};  // its rel32 is not reused
  const uintptr_t autoLink = 0x7104BB80;
  EXPECT_EQ(LocalPassStub(kAt, kCallee, call, autoLink, kSite + 6),
            HexBytes("9C 60 E8 addr 61 9D E8 addr 90 E9 addr",
                     {Rel(kCallee, kAt + 7), Rel(autoLink, kAt + 14), Rel(kSite + 6, kAt + 20)}));
}

// The load is five bytes, one fewer than the store above, so the closing jump ends at kAt + 19.
TEST(CostumeStubs, CommonLoadStubAppliesTheSizesThenLoads) {
  const uint8_t load[5] = {0xA1, 0x70, 0x38, 0x45, 0x02};
  const uintptr_t next = 0x8306A5;
  const std::vector<uint8_t> stub = CommonLoadStub(kAt, kCallee, load, next);
  EXPECT_EQ(stub, HexBytes("9C 60 E8 addr 61 9D A1 70 38 45 02 E9 addr", {Rel(kCallee, kAt + 7), Rel(next, kAt + 19)}));
  EXPECT_EQ(stub.size(), kCommonLoadStubSize);
}

// The six displaced bytes come first, then the jump back, whose displacement ends at 6 + 5 = kAt +
// 11.
TEST(CostumeStubs, TrampolineRunsTheDisplacedBytesAndJumpsBack) {
  const uint8_t head[6] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x0C};
  const uintptr_t back = 0x76E966;
  EXPECT_EQ(Trampoline(kAt, head, back), HexBytes("55 8B EC 8B 45 0C E9 addr", {Rel(back, kAt + 11)}));
}

// The stub continues at kSite plus the displaced length, so the interp case with its 9 bytes
// returns to kSite + 9. Arguments pushed for the callee are popped again before the saved state is
// restored, which shifts every later displacement.
TEST(CostumeStubs, ScriptStubsHandTheirFunctionWhatTheHostCalledWith) {
  const std::vector<uint8_t> danger = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x3C};
  const std::vector<uint8_t> launch = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x50};
  const std::vector<uint8_t> interp = {0x55, 0x8B, 0xEC, 0x81, 0xEC, 0xC0, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> endLoop = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08};
  struct Case {
    ScriptCall call;
    const std::vector<uint8_t>& displaced;
    std::vector<uint8_t> golden;
  };
  // Each case places its callee displacement after a different number of argument-pushing bytes,
  // so the ends are kAt + 7, 15, 8 and 11.
  const Case cases[] = {
      {ScriptCall::kNothing, danger,
       HexBytes("9C 60 E8 addr 61 9D 55 8B EC 83 EC 3C E9 addr", {Rel(kCallee, kAt + 7), Rel(kSite + 6, kAt + 20)})},
      {ScriptCall::kTwoStackArguments, launch,
       HexBytes("9C 60 FF 74 24 2C FF 74 24 2C E8 addr 83 C4 08 61 9D 55 8B EC 83 EC 50 E9 addr",
                {Rel(kCallee, kAt + 15), Rel(kSite + 6, kAt + 31)})},
      {ScriptCall::kEcx, interp,
       HexBytes("9C 60 51 E8 addr 83 C4 04 61 9D 55 8B EC 81 EC C0 00 00 00 E9 addr",
                {Rel(kCallee, kAt + 8), Rel(kSite + 9, kAt + 27)})},
      {ScriptCall::kFirstStackArgument, endLoop,
       HexBytes("9C 60 FF 74 24 28 E8 addr 83 C4 04 61 9D 55 8B EC 56 8B 75 08 E9 addr",
                {Rel(kCallee, kAt + 11), Rel(kSite + 7, kAt + 28)})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScriptRuleStub(kAt, c.call, kCallee, c.displaced, kSite + c.displaced.size()), c.golden)
        << static_cast<int>(c.call);
  }
}

// A jump patch fills the whole site: the first five bytes are the jump and the rest are padding
// bytes. A site shorter than five bytes yields an empty vector rather than a partial patch.
TEST(CostumeStubs, PatchesOverHostSites) {
  EXPECT_EQ(JumpPatch(kSite, kAt, 6), HexBytes("E9 addr 90", {Rel(kAt, kSite + 5)}));
  EXPECT_EQ(JumpPatch(kSite, kAt, 8), HexBytes("E9 addr 90 90 90", {Rel(kAt, kSite + 5)}));
  EXPECT_EQ(JumpPatch(kSite, kAt, 4), std::vector<uint8_t>{});
  EXPECT_EQ(CallPatch(kSite, kCallee), HexBytes("E8 addr", {Rel(kCallee, kSite + 5)}));
}

#if defined(__x86_64__)
// Only a 64-bit build can place a target 2^32 bytes away, where no rel32 can reach. Each builder
// then returns an empty vector instead of truncated bytes.
TEST(CostumeStubs, ADisplacementBeyond32BitsBuildsNothing) {
  const uintptr_t distant = kAt + 0x100000000ull;
  const uint8_t head[6] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x0C};
  EXPECT_TRUE(Trampoline(kAt, head, distant).empty());
  EXPECT_TRUE(ScriptRuleStub(kAt, ScriptCall::kEcx, distant, head, kSite + 6).empty());
  // Here the distant address is passed as autoLink, so the re-aimed call is the displacement that
  // cannot fit.
  EXPECT_TRUE(LocalPassStub(kAt, kCallee, head, distant, kSite + 6).empty());
}
#endif

}  // namespace
}  // namespace vesk::extra::CostumeStubs
