// The per-thread region cache, the guarded reads and range tests built on it, and the
// guarded pointer exchange.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/host/host_address.h"
#include "extra/kit/fast_region.h"
#include "extra/kit/host_access.h"
#include "testsupport/fake_host.h"

namespace vesk::extra {
namespace {

// The page size every Pages allocation and protection change is counted in; Windows protects
// memory at this granularity on x86 and x64.
constexpr size_t kPage = 0x1000;

// The cache's clock in these tests; it only moves forward.
FastRegion::Clock g_now{5000, 5000};
// The clock FastRegion reads during these tests: it returns g_now, so a stored answer only ages
// when a test calls Advance.
FastRegion::Clock TestNow() { return g_now; }
// Both readings move by the same amount so the 32-bit and 64-bit ticks always agree, e.g.
// Advance(249) from 5000 leaves 5249 in each.
void Advance(DWORD ms) {
  g_now.tick += ms;
  g_now.tick64 += ms;
}

// Every test body runs on a thread of its own: the cache is per thread, so nothing kept
// by another test (or by the real clock) can answer for it.
class KitMemory : public ::testing::Test {
 protected:
  // Installed before the body runs, so every timestamp the cache stores in this fixture comes from
  // g_now and not from the real clock.
  void SetUp() override { FastRegion::SetClockForTests(TestNow); }
  // Clears the test clock so it does not outlive this fixture's tests.
  void TearDown() override { FastRegion::SetClockForTests(nullptr); }
  template <typename Body>
  static void OnFreshThread(Body body) {
    // join makes the test wait for the body, so the body's Pages are released and its expectations
    // recorded before TearDown clears the clock.
    std::thread(body).join();
  }
};

// Read-write pages followed by reserved ones.
struct Reserve {
  // Counts in pages, not bytes: the committed pages come first, then the reserved ones.
  size_t committed;
  size_t reserved;
};

// Our own pages, released at the end.
class Pages {
 public:
  // Commits and reserves count pages at once with the given protection; the tests pass
  // PAGE_EXECUTE, PAGE_NOACCESS and PAGE_GUARD combinations through here.
  explicit Pages(size_t count, DWORD protect = PAGE_READWRITE)
      : base_(VirtualAlloc(nullptr, count * kPage, MEM_COMMIT | MEM_RESERVE, protect)) {}
  // Reserves the whole span as PAGE_NOACCESS, then commits only the leading pages read-write, so
  // the page after them is reserved but uncommitted and any read crossing into it must fail. With
  // committed 0 nothing is committed at all.
  explicit Pages(Reserve layout)
      : base_(VirtualAlloc(nullptr, (layout.committed + layout.reserved) * kPage, MEM_RESERVE, PAGE_NOACCESS)) {
    if (layout.committed != 0) VirtualAlloc(base_, layout.committed * kPage, MEM_COMMIT, PAGE_READWRITE);
  }
  // MEM_RELEASE needs size 0 and the allocation's base address, which base_ is, so the whole span
  // goes at once.
  ~Pages() { VirtualFree(base_, 0, MEM_RELEASE); }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  // A byte offset into the allocation as an address, e.g. At(kPage + 0x123) lies 0x123 bytes into
  // the second page.
  uintptr_t At(size_t offset) const { return reinterpret_cast<uintptr_t>(base_) + offset; }
  // Changing protection of part of an allocation splits its real region; that is how the tests
  // make the cache's stored answer differ from what the system now holds. ASSERT_TRUE in a void
  // helper ends only this helper on failure.
  void Protect(size_t page, DWORD protect, size_t count = 1) const {
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(At(page * kPage)), count * kPage, protect, &old));
  }

 private:
  void* base_;
};

// Goes through FastRegion::Query, so the answer may come from the cache; the call must report the
// whole structure filled or the test fails.
DWORD ProtectionSeen(uintptr_t address, bool strict) {
  MEMORY_BASIC_INFORMATION info{};
  EXPECT_EQ(FastRegion::Query(reinterpret_cast<const void*>(address), &info, sizeof info, strict), sizeof info);
  return info.Protect;
}

// Asks the system directly, bypassing the cache, to see the protection a page really has now.
DWORD ProtectionNow(uintptr_t address) {
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info);
  return info.Protect;
}

// One committed page is a small private read-write region, which the lifetime table below gives 0:
// its stored answer stands only while the clock shows the millisecond it was stored in. Offset
// 0x10 hits because it lies in the region cached for offset 0, and the strict query does not take
// that same-millisecond answer.
TEST_F(KitMemory, SmallRegionsAreServedOnlyWithinTheSameMillisecond) {
  OnFreshThread([] {
    Pages page(1);
    EXPECT_EQ(ProtectionSeen(page.At(0), false), static_cast<DWORD>(PAGE_READWRITE));
    page.Protect(0, PAGE_READONLY);
    EXPECT_EQ(ProtectionSeen(page.At(0x10), false), static_cast<DWORD>(PAGE_READWRITE)) << "a hit";
    EXPECT_EQ(ProtectionSeen(page.At(0x10), true), static_cast<DWORD>(PAGE_READONLY)) << "strict asks again";
    Advance(1);
    EXPECT_EQ(ProtectionSeen(page.At(0x10), false), static_cast<DWORD>(PAGE_READONLY)) << "expired";
  });
}

// The heap is exactly kLargeRegion bytes of private read-write memory, the case the lifetime table
// gives 250. Stored at 5000, it is still served at 5249, even to a strict query, and expires at
// 5250.
TEST_F(KitMemory, LargeHeapsAreServedFor250Milliseconds) {
  OnFreshThread([] {
    Pages heap(FastRegion::kLargeRegion / kPage);
    EXPECT_EQ(ProtectionSeen(heap.At(0), false), static_cast<DWORD>(PAGE_READWRITE));
    heap.Protect(0, PAGE_READONLY);
    Advance(249);
    EXPECT_EQ(ProtectionSeen(heap.At(0), false), static_cast<DWORD>(PAGE_READWRITE));
    EXPECT_EQ(ProtectionSeen(heap.At(0), true), static_cast<DWORD>(PAGE_READWRITE)) << "its lifetime still runs";
    Advance(1);
    EXPECT_EQ(ProtectionSeen(heap.At(0), false), static_cast<DWORD>(PAGE_READONLY));
  });
}

// The first query caches one three-page region; making page 1 read-only then splits the real one.
// A hit at kPage + 0x123 reports the page holding the address as base and keeps the cached
// region's end: three pages from page 0 less the one below the base gives RegionSize 2 * kPage,
// still with the stored PAGE_READWRITE.
TEST_F(KitMemory, AHitStartsAtTheAddressPageAndEndsWithTheRegion) {
  OnFreshThread([] {
    Pages three(3);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(FastRegion::Query(reinterpret_cast<const void*>(three.At(0)), &info, sizeof info, false), sizeof info);
    three.Protect(1, PAGE_READONLY);
    ASSERT_EQ(FastRegion::Query(reinterpret_cast<const void*>(three.At(kPage + 0x123)), &info, sizeof info, false),
              sizeof info);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info.BaseAddress), three.At(kPage));
    EXPECT_EQ(info.RegionSize, 2 * kPage);
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
  });
}

// kCacheEntries + 1 single pages, each its own region. pages[0] is stored first and 31 more fill
// the cache, so pages[0] still answers from it. Storing the 33rd page replaces pages[0] although
// it was hit just before, so that hit does not keep it from being the one replaced.
TEST_F(KitMemory, KeepsThe32LatestAnswers) {
  OnFreshThread([] {
    std::vector<std::unique_ptr<Pages>> pages;
    // The <= makes kCacheEntries + 1 pages, indices 0 to kCacheEntries.
    for (int i = 0; i <= FastRegion::kCacheEntries; ++i) pages.push_back(std::make_unique<Pages>(1));
    ProtectionSeen(pages[0]->At(0), false);
    pages[0]->Protect(0, PAGE_READONLY);
    for (int i = 1; i < FastRegion::kCacheEntries; ++i) ProtectionSeen(pages[i]->At(0), false);
    EXPECT_EQ(ProtectionSeen(pages[0]->At(0), false), static_cast<DWORD>(PAGE_READWRITE)) << "32 answers kept";
    ProtectionSeen(pages[FastRegion::kCacheEntries]->At(0), false);
    EXPECT_EQ(ProtectionSeen(pages[0]->At(0), false), static_cast<DWORD>(PAGE_READONLY)) << "the 33rd replaced it";
  });
}

// Lifetime works on the structure alone, so no clock or thread is needed. The table: image pages
// that are read-only or execute-read get 1000; read-write memory of exactly kLargeRegion, image or
// private, gets 250 and one page less gets 0; other protections on large regions and mapped memory
// get 0.
TEST(RegionLifetime, FollowsTypeProtectionAndSize) {
  constexpr SIZE_T kLarge = FastRegion::kLargeRegion;
  const struct {
    DWORD type;
    DWORD protect;
    SIZE_T size;
    ULONGLONG lifetime;
  } cases[] = {
      {MEM_IMAGE, PAGE_READONLY, kPage, 1000},
      {MEM_IMAGE, PAGE_EXECUTE_READ, kPage, 1000},
      {MEM_IMAGE, PAGE_EXECUTE_READWRITE, kLarge, 0},
      {MEM_IMAGE, PAGE_WRITECOPY, kLarge, 0},
      {MEM_IMAGE, PAGE_READWRITE, kLarge, 250},
      {MEM_IMAGE, PAGE_READWRITE, kLarge - kPage, 0},
      {MEM_PRIVATE, PAGE_READWRITE, kLarge, 250},
      {MEM_PRIVATE, PAGE_READWRITE, kLarge - kPage, 0},
      {MEM_PRIVATE, PAGE_READONLY, kLarge, 0},
      {MEM_PRIVATE, PAGE_EXECUTE_READ, kLarge, 0},
      {MEM_MAPPED, PAGE_READWRITE, kLarge, 0},
  };
  for (const auto& c : cases) {
    MEMORY_BASIC_INFORMATION info{};
    info.Type = c.type;
    info.Protect = c.protect;
    info.RegionSize = c.size;
    // Every case is committed, so the state never decides a result here.
    info.State = MEM_COMMIT;
    EXPECT_EQ(FastRegion::Lifetime(info), c.lifetime) << c.type << " " << c.protect << " " << c.size;
  }
}

// Reserve{1, 1} puts an uncommitted page right after the committed one. A 4-byte read at kPage - 4
// ends exactly at the edge and succeeds, assembling 11 22 33 44 little-endian into 0x44332211; at
// kPage - 3 its last byte falls in the uncommitted page, so the read fails and the output keeps
// its old value.
TEST_F(KitMemory, GuardedReadsStopAtAnUncommittedPage) {
  OnFreshThread([] {
    Pages memory(Reserve{1, 1});
    const uint8_t tail[] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(reinterpret_cast<void*>(memory.At(kPage - 4)), tail, sizeof tail);
    uint32_t word = 0xDEADBEEF;
    EXPECT_TRUE(ReadHostU32(memory.At(kPage - 4), word));
    EXPECT_EQ(word, 0x44332211u);
    word = 0xDEADBEEF;
    EXPECT_FALSE(ReadHostU32(memory.At(kPage - 3), word));
    EXPECT_EQ(word, 0xDEADBEEFu) << "left unchanged";
    uint16_t half = 0xBEEF;
    // The same edge for 16 bits: kPage - 2 reads 0x33, 0x44 as 0x4433, while kPage - 1 crosses the
    // edge.
    EXPECT_TRUE(ReadHostU16(memory.At(kPage - 2), half));
    EXPECT_EQ(half, 0x4433);
    half = 0xBEEF;
    EXPECT_FALSE(ReadHostU16(memory.At(kPage - 1), half));
    EXPECT_EQ(half, 0xBEEF);
    // Address 0 fails, and so does UINTPTR_MAX - 2, whose four bytes would run past the top of the
    // address space.
    EXPECT_FALSE(ReadHostU32(0, word));
    EXPECT_FALSE(ReadHostU32(UINTPTR_MAX - 2, word));
  });
}

// Execute-only and guard pages are committed but not readable, so guarded reads and the range test
// refuse them; RangeCommitted accepts the execute-only page but not the guard page. Had any call
// touched the guard page, Windows would have cleared its PAGE_GUARD flag, which the last check
// reads directly.
TEST_F(KitMemory, ExecuteOnlyAndGuardPagesAreNotReadable) {
  OnFreshThread([] {
    Pages code(1, PAGE_EXECUTE);
    Pages guard(1, PAGE_READWRITE | PAGE_GUARD);
    uint32_t word = 0;
    EXPECT_FALSE(ReadHostU32(code.At(0), word));
    EXPECT_FALSE(ReadHostU32(guard.At(0), word));
    EXPECT_FALSE(RangeAccessible(code.At(0), 4, false));
    EXPECT_TRUE(RangeCommitted(code.At(0), kPage)) << "compared through a guarded read";
    EXPECT_FALSE(RangeCommitted(guard.At(0), 4));
    EXPECT_EQ(ProtectionNow(guard.At(0)), static_cast<DWORD>(PAGE_READWRITE | PAGE_GUARD)) << "never touched";
  });
}

// Page 1 is made read-only, so two pages form two regions. With the last argument true the range
// over both fails on the read-only page while page 0 alone passes, so every region a range spans
// must allow what is asked. A range of kPage + 1 in tail runs one byte into reserved memory; null,
// zero length and a range wrapping past the top also fail.
TEST_F(KitMemory, RangesNeedEveryRegion) {
  OnFreshThread([] {
    Pages two(2);
    two.Protect(1, PAGE_READONLY);
    Pages tail(Reserve{1, 1});
    EXPECT_TRUE(RangeAccessible(two.At(0), 2 * kPage, false));
    EXPECT_FALSE(RangeAccessible(two.At(0), 2 * kPage, true));
    EXPECT_TRUE(RangeAccessible(two.At(0), kPage, true));
    EXPECT_TRUE(RangeAccessible(tail.At(0), kPage, true));
    EXPECT_FALSE(RangeAccessible(tail.At(0), kPage + 1, false));
    EXPECT_FALSE(RangeAccessible(0, 4, false));
    EXPECT_FALSE(RangeAccessible(two.At(0), 0, false));
    EXPECT_FALSE(RangeAccessible(UINTPTR_MAX - 1, 4, false));
  });
}

// The last argument picks executable or not: the function's own code passes only with true, the
// static constant only with false. A wrong region type or allocation base fails too. In block page
// 0 is execute-read and page 1 read-write, so 11 bytes from kPage - 4 run into page 1 and fail
// although every byte is readable.
TEST_F(KitMemory, RegionOwnedByProvesModuleAndAllocation) {
  OnFreshThread([] {
    const auto image = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    // The function's own code lies in this test image, so its region type is MEM_IMAGE and its
    // allocation base is the module handle.
    const auto code = reinterpret_cast<uintptr_t>(&RegionOwnedBy);
    static const uint32_t kConstant = 0x600DF00D;
    const auto constant = reinterpret_cast<uintptr_t>(&kConstant);
    EXPECT_TRUE(RegionOwnedBy(code, 16, MEM_IMAGE, image, true));
    EXPECT_FALSE(RegionOwnedBy(code, 16, MEM_IMAGE, image, false));
    EXPECT_FALSE(RegionOwnedBy(code, 16, MEM_PRIVATE, image, true));
    EXPECT_FALSE(RegionOwnedBy(code, 16, MEM_IMAGE, image + 0x10000, true));
    EXPECT_TRUE(RegionOwnedBy(constant, 4, MEM_IMAGE, image, false));
    EXPECT_FALSE(RegionOwnedBy(constant, 4, MEM_IMAGE, image, true));

    Pages block(2);
    block.Protect(0, PAGE_EXECUTE_READ);
    EXPECT_TRUE(RegionOwnedBy(block.At(0), 11, MEM_PRIVATE, block.At(0), true));
    EXPECT_FALSE(RegionOwnedBy(block.At(16), 11, MEM_PRIVATE, block.At(16), true)) << "not its allocation's start";
    EXPECT_FALSE(RegionOwnedBy(block.At(kPage - 4), 11, MEM_PRIVATE, block.At(0), true))
        << "readable, but past the code region";
    EXPECT_TRUE(RegionOwnedBy(block.At(kPage), 4, MEM_PRIVATE, block.At(0), false));
  });
}

// The costume host base is one global setting, so the test clears it at both ends. HostBytesEqual
// reads the preferred address at the current base: with base 0 it fails, with HostBase() it finds
// what test::WriteHost placed. An empty compare is equal, a last byte 0x44 against 0x40 is not,
// and a base on a reserved page puts kHostPreferredBase on uncommitted memory, so the compare
// returns false.
TEST_F(KitMemory, HostBytesEqualComparesAtTheCostumeHostBase) {
  OnFreshThread([] {
    constexpr uint32_t kOffset = 0x1A0000;
    const std::vector<uint8_t> bytes = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x40};
    test::WriteHost(kOffset, bytes);
    const uint32_t va = PreferredFromOffset(kOffset);
    SetCostumeHostBase(0);
    EXPECT_FALSE(HostBytesEqual(va, bytes.data(), bytes.size())) << "no host base yet";
    SetCostumeHostBase(HostBase());
    EXPECT_TRUE(HostBytesEqual(va, bytes.data(), bytes.size()));
    EXPECT_TRUE(HostBytesEqual(va, nullptr, 0));
    const std::vector<uint8_t> other = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x44};
    EXPECT_FALSE(HostBytesEqual(va, other.data(), other.size()));
    EXPECT_FALSE(HostBytesEqual(0, bytes.data(), 1)) << "below the host base";
    Pages reserved(Reserve{0, 1});
    SetCostumeHostBase(reserved.At(0));
    EXPECT_FALSE(HostBytesEqual(kHostPreferredBase, bytes.data(), 1));
    SetCostumeHostBase(0);
  });
}

// A fresh committed page reads 0, so the first call finds the expected 0 at the slot and stores
// 0x12345678; protectionRestored 1 and the read-back PAGE_READONLY show the protection was lifted
// and put back. The second call expects 0 but finds 0x12345678: nothing is stored, yet the
// protection was still changed and restored.
TEST_F(KitMemory, ProtectedPointerExchangesOnAReadOnlyPageAndPutsItBack) {
  OnFreshThread([] {
    Pages page(1);
    const uintptr_t slot = page.At(8);
    page.Protect(0, PAGE_READONLY);
    auto outcome = ProtectedPointer::Exchange(slot, 0x12345678, 0);
    EXPECT_EQ(outcome.exchanged, 1);
    EXPECT_EQ(outcome.protectionRestored, 1);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(slot), 0x12345678u);
    EXPECT_EQ(ProtectionNow(slot), static_cast<DWORD>(PAGE_READONLY));

    outcome = ProtectedPointer::Exchange(slot, 0x0BADF00D, 0);
    EXPECT_EQ(outcome.exchanged, 0) << "another value stands there";
    EXPECT_EQ(outcome.protectionRestored, 1);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(slot), 0x12345678u);
    EXPECT_EQ(ProtectionNow(slot), static_cast<DWORD>(PAGE_READONLY));
  });
}

// Null, offset 2 (not 4-byte aligned), an execute-read page, a no-access page and a guard page are
// each refused without any protection change, so protectionRestored stays 0. The data page's word
// 0 covers bytes 2 and 3 of the misaligned slot, so reading 0 there shows no byte was written.
TEST_F(KitMemory, ProtectedPointerRefusesSlotsItCannotProve) {
  OnFreshThread([] {
    Pages data(1);
    Pages code(1, PAGE_EXECUTE_READ);
    Pages closed(1, PAGE_NOACCESS);
    Pages guard(1, PAGE_READWRITE | PAGE_GUARD);
    const uintptr_t slots[] = {0, data.At(2), code.At(8), closed.At(8), guard.At(8)};
    for (uintptr_t slot : slots) {
      const auto outcome = ProtectedPointer::Exchange(slot, 1, 0);
      EXPECT_EQ(outcome.exchanged, 0) << slot;
      EXPECT_EQ(outcome.protectionRestored, 0) << slot;
    }
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(data.At(0)), 0u);
    EXPECT_EQ(ProtectionNow(guard.At(0)), static_cast<DWORD>(PAGE_READWRITE | PAGE_GUARD));
  });
}

}  // namespace
}  // namespace vesk::extra
