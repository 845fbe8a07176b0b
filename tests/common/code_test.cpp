// Golden bytes of the x86-32 code writers on the fake host image.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "common/memory/memory_region.h"
#include "common/code/x86_code.h"
#include "testsupport/fake_host.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vesk::test::ReadHost;
using vesk::test::WriteHost;

// Lays out a five-byte rel32 instruction the way the encoder should: the opcode, then the signed
// displacement in the machine's little-endian order. For example, opcode 0xE8 with 0xFFB gives E8
// FB 0F 00 00.
Bytes Rel32Bytes(uint8_t opcode, int32_t rel32) {
  Bytes out = {opcode, 0, 0, 0, 0};
  std::memcpy(out.data() + 1, &rel32, 4);
  return out;
}

// The displacement counts from the end of the five-byte instruction. So 0x402000 - (0x401000 + 5)
// = 0xFFB, and 0x401000 - (0x402000 + 5) = -0x1005. Decoding the written bytes must give back the
// target.
TEST(Rel32, EncodesAndDecodesBothDirections) {
  struct Case {
    uintptr_t site, target;
    int32_t rel32;
  };
  const Case cases[] = {{0x401000, 0x401005, 0}, {0x401000, 0x402000, 0xFFB}, {0x402000, 0x401000, -0x1005}};
  for (const Case& c : cases) {
    uint8_t out[5];
    ASSERT_TRUE(vesk::EncodeRel32(vesk::kOpCall, c.site, c.target, out));
    EXPECT_EQ(Bytes(out, out + 5), Rel32Bytes(0xE8, c.rel32));
    EXPECT_EQ(vesk::DecodeRel32Target(c.site, out), c.target);
  }
#if defined(__x86_64__)
  // On a 64-bit build, 0x200000000 lies more than 2 GiB from the site, outside a signed 32-bit
  // displacement, so the encoder must refuse.
  uint8_t out[5];
  EXPECT_FALSE(vesk::EncodeRel32(vesk::kOpJump, 0x401000, uintptr_t{0x200000000}, out));
#endif
}

// A six-byte patch is a five-byte jump (0x500100 - 0x500005 = 0xFB) plus one NOP that fills the
// last replaced byte. A length under five cannot hold the jump, and one above sixteen is refused.
TEST(JumpPatch, SixBytesAreJumpAndOneNop) {
  uint8_t out[16];
  ASSERT_TRUE(vesk::BuildJumpPatch(0x500000, 0x500100, 6, out));
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xE9, 0xFB, 0x00, 0x00, 0x00, 0x90}));
  EXPECT_FALSE(vesk::BuildJumpPatch(0x500000, 0x500100, 4, out));
  EXPECT_FALSE(vesk::BuildJumpPatch(0x500000, 0x500100, 17, out));
}

// The detour is written only while the site still holds the given stock bytes. The jump goes to
// body (0x380400 - 0x380005 = 0x3FB), and the continuation is the first byte after the six
// replaced ones, where execution resumes in the host code.
TEST(Detour, InstallsOnStockBytesOnly) {
  const uint32_t offset = 0x380000;
  const Bytes stock = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
  WriteHost(offset, stock);
  const uintptr_t site = vesk::HostAt(offset);
  const uintptr_t body = vesk::HostAt(0x380400);
  uintptr_t continuation = 0;
  ASSERT_TRUE(vesk::InstallDetour(site, stock.data(), 6, body, &continuation));
  EXPECT_EQ(continuation, site + 6);
  EXPECT_EQ(ReadHost(offset, 6), (Bytes{0xE9, 0xFB, 0x03, 0x00, 0x00, 0x90}));
  // Now the bytes differ from the stock ones: refused, nothing written.
  continuation = 0;
  EXPECT_FALSE(vesk::InstallDetour(site, stock.data(), 6, vesk::HostAt(0x380800), &continuation));
  EXPECT_EQ(ReadHost(offset, 6), (Bytes{0xE9, 0xFB, 0x03, 0x00, 0x00, 0x90}));
  // A refused install leaves continuation as the caller set it.
  EXPECT_EQ(continuation, 0u);
}

// Seventeen bytes exceed the sixteen a detour may cover, so the call fails and the filler bytes
// read back unchanged.
TEST(Detour, LengthAboveSixteenIsRefusedWithoutWriting) {
  const uint32_t offset = 0x381000;
  const Bytes stock(17, 0xCC);
  WriteHost(offset, stock);
  uintptr_t continuation = 0;
  EXPECT_FALSE(vesk::InstallDetour(vesk::HostAt(offset), stock.data(), 17, vesk::HostAt(0x381800), &continuation));
  EXPECT_EQ(ReadHost(offset, 17), stock);
}

// A detour whose bytes cross a cache line is written with the other threads held; the
// bytes around either kind of write stay as they were.
TEST(Detour, InstallsWithinAndAcrossACacheLine) {
  const Bytes stock = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
  // At 0x382008 the six bytes sit inside one 64-byte line. At 0x38203B they run up to 0x382040 and
  // cross into the next line.
  for (const uint32_t offset : {0x382008u, 0x38203Bu}) {
    const Bytes around(16, 0xCC);
    WriteHost(offset - 16, around);
    WriteHost(offset, stock);
    WriteHost(offset + 6, around);
    const uintptr_t site = vesk::HostAt(offset);
    // UntornWindow is 0 only for the crossing offset, so each pass exercises a different one of
    // the two write kinds.
    ASSERT_EQ(vesk::UntornWindow(site, 6) == 0, offset == 0x38203Bu);
    uintptr_t continuation = 0;
    // A body at site + 0x105 gives a displacement of 0x105 - 5 = 0x100, hence E9 00 01 00 00
    // followed by the NOP.
    ASSERT_TRUE(vesk::InstallDetour(site, stock.data(), 6, site + 0x105, &continuation)) << offset;
    EXPECT_EQ(ReadHost(offset, 6), (Bytes{0xE9, 0x00, 0x01, 0x00, 0x00, 0x90})) << offset;
    EXPECT_EQ(ReadHost(offset - 16, 16), around) << offset;
    EXPECT_EQ(ReadHost(offset + 6, 16), around) << offset;
  }
}

// As the table reads, the window is the eight bytes ending where the range ends, moved up to the
// line's start if they would begin before it. So 0x1003 with 6 ends at 0x1009 and gives 0x1001,
// while 0x1000 with 6 stays at 0x1000. A range that leaves its 64-byte line, is longer than eight
// bytes, or is empty gives 0.
TEST(UntornWindow, EightBytesOfOneCacheLineAroundTheRange) {
  const struct {
    uintptr_t address;
    size_t n;
    uintptr_t window;
  } cases[] = {
      {0x1000, 6, 0x1000}, {0x1003, 6, 0x1001}, {0x103A, 6, 0x1038}, {0x103B, 6, 0},      {0x1038, 8, 0x1038},
      {0x1039, 8, 0},      {0x103C, 4, 0x1038}, {0x103D, 4, 0},      {0x1010, 9, 0},      {0x1010, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(vesk::UntornWindow(c.address, c.n), c.window) << c.address << " " << c.n;
}

// The expected bytes are compared with what is there, here NOPs. On a mismatch the call returns
// false and the site keeps its NOPs.
TEST(UntornWrite, RefusesWhenTheBytesAreNotTheExpectedOnes) {
  const uint32_t offset = 0x382100;
  const Bytes stock = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
  const Bytes other = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
  const Bytes patch = {0xE9, 0x00, 0x01, 0x00, 0x00, 0x90};
  WriteHost(offset, other);
  EXPECT_FALSE(vesk::WriteCodeUntorn(vesk::HostAt(offset), stock.data(), patch.data(), 6));
  EXPECT_EQ(ReadHost(offset, 6), other);
}

// Fixture that holds the host image's base and size, which the redirect calls use to tell host
// targets from others, and a call site at offset 0x390000.
class RedirectTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSite = 0x390000;
  static constexpr uint32_t kStock = 0x390800;
  uintptr_t base = vesk::HostBase();
  uint32_t size = vesk::ImageSize(vesk::HostBase());
  uintptr_t site = vesk::HostAt(kSite);

  // Writes a five-byte rel32 instruction at the site, a call unless another opcode is given. The
  // assert stops the test if the target is out of reach.
  void LayCallTo(uintptr_t target, uint8_t opcode = 0xE8) {
    uint8_t bytes[5];
    ASSERT_TRUE(vesk::EncodeRel32(opcode, site, target, bytes));
    WriteHost(kSite, Bytes(bytes, bytes + 5));
  }
};

// A call to the stock target is taken over. The previous target is reported so the hook can call
// on to it, and only the displacement changes: the E8 stays.
TEST_F(RedirectTest, StockTargetIsReplacedAndKept) {
  LayCallTo(vesk::HostAt(kStock));
  const uintptr_t hook = vesk::HostAt(0x390C00);
  uintptr_t previous = 0;
  ASSERT_TRUE(vesk::RedirectCallSite(base, size, site, vesk::HostAt(kStock), hook, &previous));
  EXPECT_EQ(previous, vesk::HostAt(kStock));
  EXPECT_EQ(vesk::ReadCallTarget(site), hook);
  EXPECT_EQ(ReadHost(kSite, 1)[0], 0xE8);
}

TEST_F(RedirectTest, ADisplacementAcrossTwoCacheLinesIsWrittenWithTheOthersHeld) {
  // The call's 4 displacement bytes start 2 bytes before a 64-byte boundary.
  constexpr uint32_t kStraddling = 0x390FBD;
  const uintptr_t at = vesk::HostAt(kStraddling);
  // Confirms that the displacement bytes, 0x390FBE to 0x390FC1, really span the boundary at
  // 0x390FC0, so the straddling write path is the one exercised.
  ASSERT_TRUE(vesk::StraddlesCacheLine(at + 1, 4));
  uint8_t bytes[5];
  ASSERT_TRUE(vesk::EncodeRel32(0xE8, at, vesk::HostAt(kStock), bytes));
  WriteHost(kStraddling, Bytes(bytes, bytes + 5));
  const uintptr_t hook = vesk::HostAt(0x390C00);
  uintptr_t previous = 0;
  ASSERT_TRUE(vesk::RedirectCallSite(base, size, at, vesk::HostAt(kStock), hook, &previous));
  EXPECT_EQ(previous, vesk::HostAt(kStock));
  EXPECT_EQ(vesk::ReadCallTarget(at), hook);
}

// Four bytes cross a 64-byte line when their start sits at offset 61, 62 or 63 within it. So
// 0x103C ends at 0x103F, but 0x103D ends at 0x1040.
TEST(CacheLine, FourBytesStraddleOnlyFromTheLastThreeOffsets) {
  const struct {
    uintptr_t address;
    bool straddles;
  } cases[] = {{0x1000, false}, {0x103C, false}, {0x103D, true}, {0x103F, true}, {0x1040, false}};
  for (const auto& c : cases) EXPECT_EQ(vesk::StraddlesCacheLine(c.address, 4), c.straddles) << c.address;
}

// ReadCallTarget answers 0 for anything but a call, and the jump stays as laid: E9 with 0x800 - 5
// = 0x7FB.
TEST_F(RedirectTest, JumpSiteIsRefusedEvenWithAPreviousPointer) {
  LayCallTo(vesk::HostAt(kStock), 0xE9);
  uintptr_t previous = 0;
  EXPECT_EQ(vesk::ReadCallTarget(site), 0u);
  EXPECT_FALSE(vesk::RedirectCallSite(base, size, site, vesk::HostAt(kStock), vesk::HostAt(0x390C00), &previous));
  EXPECT_EQ(ReadHost(kSite, 5), Rel32Bytes(0xE9, static_cast<int32_t>(kStock - kSite - 5)));
}

// A call into another module's code stands for another plug-in's redirect. With no place to store
// the previous target, the redirect is refused and the site is unchanged. With one, the hook goes
// in and previous holds the foreign code so it can still be called.
TEST_F(RedirectTest, ChainsBehindAnotherModuleOnlyWithAPreviousPointer) {
  // Code of a real loaded DLL stands for another plug-in's redirect.
  const auto foreign = reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"));
  ASSERT_NE(foreign, 0u);
  int32_t rel32 = 0;
  // A rel32 displacement cannot reach kernel32 when it is loaded more than 2 GiB away, so the test
  // is skipped in that case.
  if (!vesk::Rel32For(site, foreign, &rel32)) GTEST_SKIP() << "kernel32 lies beyond rel32 reach of the host image";
  LayCallTo(foreign);
  EXPECT_TRUE(vesk::IsForeignModuleCode(base, size, foreign));
  const uintptr_t hook = vesk::HostAt(0x390C00);
  EXPECT_FALSE(vesk::RedirectCallSite(base, size, site, vesk::HostAt(kStock), hook, nullptr));
  EXPECT_EQ(vesk::ReadCallTarget(site), foreign);
  uintptr_t previous = 0;
  ASSERT_TRUE(vesk::RedirectCallSite(base, size, site, vesk::HostAt(kStock), hook, &previous));
  EXPECT_EQ(previous, foreign);
  EXPECT_EQ(vesk::ReadCallTarget(site), hook);
}

// A call to some other host address is neither the stock target nor foreign code, so it is refused
// even when a previous pointer is given.
TEST_F(RedirectTest, OtherHostTargetIsRefusedEvenWithAPreviousPointer) {
  LayCallTo(vesk::HostAt(0x390900));
  uintptr_t previous = 0;
  EXPECT_FALSE(vesk::RedirectCallSite(base, size, site, vesk::HostAt(kStock), vesk::HostAt(0x390C00), &previous));
  EXPECT_EQ(vesk::ReadCallTarget(site), vesk::HostAt(0x390900));
}

// Executable memory from VirtualAlloc stands for code outside any module. ExchangeRel32Target
// succeeds but exchanges nothing while the jump leads elsewhere than expected. It exchanges when
// the target matches, and it fails outright when the opcode asked for is not the one at the site.
TEST_F(RedirectTest, JumpTakenOverOnlyWhileItLeadsWhereExpected) {
  auto* other = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READ);
  const auto foreign = reinterpret_cast<uintptr_t>(other);
  int32_t rel32 = 0;
  if (!vesk::Rel32For(site, foreign, &rel32)) GTEST_SKIP() << "allocation beyond rel32 reach";
  LayCallTo(foreign, 0xE9);
  EXPECT_TRUE(vesk::IsCommittedCodeOutside(base, size, vesk::ReadJumpTarget(site)));
  bool exchanged = true;
  const uintptr_t hook = vesk::HostAt(0x390C00);
  ASSERT_TRUE(vesk::ExchangeRel32Target(site, 0xE9, vesk::HostAt(kStock), hook, &exchanged));
  EXPECT_FALSE(exchanged);
  EXPECT_EQ(vesk::ReadJumpTarget(site), foreign);
  ASSERT_TRUE(vesk::ExchangeRel32Target(site, 0xE9, foreign, hook, &exchanged));
  EXPECT_TRUE(exchanged);
  EXPECT_EQ(vesk::ReadJumpTarget(site), hook);
  EXPECT_FALSE(vesk::ExchangeRel32Target(site, 0xE8, hook, foreign, &exchanged));
  EXPECT_FALSE(vesk::IsCommittedCodeOutside(base, size, hook));
  VirtualFree(other, 0, MEM_RELEASE);
}

// Only code inside a loaded module other than the host counts as foreign. A kernel32 function
// does; 0, a host address and executable memory from VirtualAlloc do not.
TEST(ForeignCode, TellsModulesFromOtherMemory) {
  const uintptr_t base = vesk::HostBase();
  const uint32_t size = vesk::ImageSize(base);
  const auto kernel = reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "Sleep"));
  EXPECT_TRUE(vesk::IsForeignModuleCode(base, size, kernel));
  EXPECT_FALSE(vesk::IsForeignModuleCode(base, size, 0));
  EXPECT_FALSE(vesk::IsForeignModuleCode(base, size, vesk::HostAt(0x1000)));
  auto* heap = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
  EXPECT_FALSE(vesk::IsForeignModuleCode(base, size, reinterpret_cast<uintptr_t>(heap)));
  VirtualFree(heap, 0, MEM_RELEASE);
}

// The table page is made read-only, as a method table's page is. The slot writes must go through
// it, and its protection is read back at the end.
TEST(Slots, SwapAndCompareExchangeKeepProtection) {
  auto* table = static_cast<uint32_t*>(VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  table[3] = 0x401234;
  DWORD old = 0;
  VirtualProtect(table, 0x1000, PAGE_READONLY, &old);
  uint32_t previous = 0;
  ASSERT_TRUE(vesk::SwapSlotU32(table + 3, 0x10001000, &previous));
  EXPECT_EQ(previous, 0x401234u);
  EXPECT_EQ(table[3], 0x10001000u);
  bool exchanged = true;
  bool restored = false;
  // The call expects 0x401234 where 0x10001000 now stands, so nothing is exchanged, the slot keeps
  // its value and restored comes back true.
  ASSERT_TRUE(vesk::CompareExchangeSlotU32(table + 3, 0x401234, 0x20002000, &exchanged, &restored));
  EXPECT_FALSE(exchanged);
  EXPECT_TRUE(restored);
  EXPECT_EQ(table[3], 0x10001000u);
  ASSERT_TRUE(vesk::CompareExchangeSlotU32(table + 3, 0x10001000, 0x20002000, &exchanged));
  EXPECT_TRUE(exchanged);
  EXPECT_EQ(table[3], 0x20002000u);
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(table, &info, sizeof info);
  // After both writes, the page is still read-only.
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READONLY));
  VirtualFree(table, 0, MEM_RELEASE);
}

}  // namespace
