// The private-region map and the live-data test.
#include "rollback/photo/private_regions.h"

#include "photo_test.h"

namespace vesk::rollback::test {
namespace {

using vesk::test::FightHost;
using vesk::test::LowMemory;

// Size of each read-write test allocation; a region found inside one is expected to end at its
// address plus this.
constexpr size_t kBlock = 0x20000;

class PrivateRegionsTest : public PhotoTest {
 protected:
  // Clears the object pool span and checkpoint blocks that tests set, before the base teardown, so
  // the next test's region map is built without them.
  void TearDown() override {
    SetObjectPoolSpan(0, 0);
    SetCheckpointBlocks(0, 0);
    PhotoTest::TearDown();
  }
};

TEST_F(PrivateRegionsTest, FindsPrivateReadWriteMemoryAndItsEnd) {
  LowMemory heap(kBlock, PAGE_READWRITE);
  LowMemory readOnly(0x1000, PAGE_READONLY);
  BuildPrivateRegionMap();
  uintptr_t end = 0;
  ASSERT_TRUE(FindPrivateRegion(heap.Address() + 0x100, &end));
  EXPECT_EQ(end, heap.Address() + kBlock);
  // Offset 0x102 lies inside the block but is rejected, while 0x100 is found, so an address off a
  // 4-byte boundary does not count.
  EXPECT_FALSE(FindPrivateRegion(heap.Address() + 0x102, &end));
  EXPECT_FALSE(FindPrivateRegion(readOnly.Address(), &end));
  // A host image address is not private memory, so no region is found for it.
  EXPECT_FALSE(FindPrivateRegion(FightHost::HostAddress(0xFD0540), &end));
}

TEST_F(PrivateRegionsTest, ThePluginsOwnPoolIsNotHeapData) {
  LowMemory heap(kBlock, PAGE_READWRITE);
  // Cuts [heap+0x1000, heap+0x2000) out of the heap region: 0xFFC before it and 0x2000 just past
  // it are found, while 0x1000 and 0x1FFC inside it are not.
  SetObjectPoolSpan(heap.Address() + 0x1000, 0x1000);
  BuildPrivateRegionMap();
  uintptr_t end = 0;
  EXPECT_TRUE(FindPrivateRegion(heap.Address() + 0xFFC, &end));
  EXPECT_FALSE(FindPrivateRegion(heap.Address() + 0x1000, &end));
  EXPECT_FALSE(FindPrivateRegion(heap.Address() + 0x1FFC, &end));
  EXPECT_TRUE(FindPrivateRegion(heap.Address() + 0x2000, &end));
}

TEST_F(PrivateRegionsTest, LiveDataPointers) {
  LowMemory heap(kBlock, PAGE_READWRITE);
  LowMemory readOnly(0x1000, PAGE_READONLY);
  uint32_t released = 0;
  {
    LowMemory gone(0x1000, PAGE_READWRITE);
    released = gone.Address();
  }
  BuildPrivateRegionMap();
  const uint32_t host = FightHost::HostAddress(0xFD0540);
  // The host address is live only when forbidHost is false; committed private memory counts even
  // when it is read-only.
  const struct {
    uintptr_t pointer;
    bool forbidHost;
    bool live;
  } cases[] = {
      {heap.Address() + 0x101, true, true},  // rounded down to a word of the heap
      {host, false, true},
      {host, true, false},
      {readOnly.Address(), true, true},  // committed and private
      {released, false, false},
  };
  // Prints the pointer in hex with its flag, so a failing case names itself.
  for (const auto& c : cases)
    EXPECT_EQ(IsLiveDataPointer(c.pointer, c.forbidHost), c.live) << std::hex << c.pointer << " " << c.forbidHost;
}

TEST_F(PrivateRegionsTest, TheCheckpointListLeavesOutTheCheckpointBlocks) {
  LowMemory pool(kBlock, PAGE_READWRITE);
  LowMemory other(kBlock, PAGE_READWRITE);
  // The region list is taken here, before SetCheckpointBlocks; the block's address is then given
  // with size 0, and its last word is still left out, while the other block keeps its full end.
  ListCheckpointRegions();
  uintptr_t end = 0;
  EXPECT_TRUE(FindCheckpointPrivateRegion(pool.Address(), &end));
  SetCheckpointBlocks(pool.Address(), 0);
  EXPECT_FALSE(FindCheckpointPrivateRegion(pool.Address() + kBlock - 4, &end));
  ASSERT_TRUE(FindCheckpointPrivateRegion(other.Address() + 8, &end));
  EXPECT_EQ(end, other.Address() + kBlock);
}

}  // namespace
}  // namespace vesk::rollback::test
