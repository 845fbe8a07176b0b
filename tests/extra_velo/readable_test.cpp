// The readability test of the engine's hooks: which protections count, ranges across
// regions, and the per-call cache that keeps repeated checks from asking the system.
#include <windows.h>

#include <gtest/gtest.h>

#include "extra/physics/velo/velo_access.h"
#include "testsupport/fake_host.h"
#include "tests/extra_costume/costume_builder.h"

namespace vesk::test {
namespace {

using vesk::extra::IsReadableCached;
using vesk::extra::ReadableCache;
using vesk::extra::SwapCurrentReadableCache;

TEST(VeloReadable, ProtectionsThatCountAsReadable) {
  struct Case {
    DWORD protect;
    bool readable;
  };
  const Case cases[] = {{PAGE_READONLY, true},          {PAGE_READWRITE, true},
                        {PAGE_EXECUTE_READ, true},      {PAGE_EXECUTE_READWRITE, true},
                        {PAGE_EXECUTE, false},          {PAGE_NOACCESS, false},
                        {PAGE_READWRITE | PAGE_GUARD, false}};
  for (const Case& c : cases) {
    // A block of its own for each case: the thread's answers of this millisecond stay.
    LowBlock block(0x2000);
    block.Protect(c.protect);
    EXPECT_EQ(IsReadableCached(block.Address(), 16), c.readable) << std::hex << c.protect;
    block.Protect(PAGE_READWRITE);
  }
}

TEST(VeloReadable, ARangeMustBeReadableToItsLastByte) {
  LowBlock block(0x2000);
  DWORD old = 0;
  VirtualProtect(block.Bytes() + 0x1000, 0x1000, PAGE_NOACCESS, &old);
  EXPECT_TRUE(IsReadableCached(block.Address() + 0xFF0, 16));
  EXPECT_FALSE(IsReadableCached(block.Address() + 0xFF0, 17));
  EXPECT_FALSE(IsReadableCached(0, 4));
  EXPECT_FALSE(IsReadableCached(~uintptr_t{0} - 2, 4));  // wraps
  VirtualProtect(block.Bytes() + 0x1000, 0x1000, PAGE_READWRITE, &old);
}

TEST(VeloReadable, ThePerCallCacheAnswersRepeatedChecksAndCanBeSwappedOut) {
  WriteHostU32(0x1000, 0);  // the host image: one region
  ReadableCache call{};
  ReadableCache* previous = SwapCurrentReadableCache(&call);
  EXPECT_TRUE(IsReadableCached(reinterpret_cast<uintptr_t>(Host(0x1000)), 64));
  EXPECT_TRUE(IsReadableCached(reinterpret_cast<uintptr_t>(Host(0x2000)), 64));
  EXPECT_TRUE(IsReadableCached(reinterpret_cast<uintptr_t>(Host(0x3000)), 64));
  EXPECT_EQ(call.misses, 1u);
  EXPECT_EQ(call.hits, 2u);
  EXPECT_EQ(call.count, 1u);
  EXPECT_EQ(SwapCurrentReadableCache(previous), &call);
}

}  // namespace
}  // namespace vesk::test
