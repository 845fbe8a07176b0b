// The bounded heap scan over a synthetic heap in low memory: roots, depth, the sizes an
// object keeps, the record, pool and seen-set limits, a cycle, the word budget, the
// class-word hash, and the checkpoint twin's own limits and allocation table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "objects_test.h"
#include "rollback/photo/private_regions.h"
#include "testsupport/fight_host.h"

namespace vesk::rollback {
namespace {

using vesk::test::At;
using vesk::test::LowMemory;
using vesk::test::PokeU32;

class HeapScanTest : public ObjectsTest {
 protected:
  // No scene: the scan starts empty, with the private regions of this test's heap.
  void SetUp() override {
    ObjectsTest::SetUp();
    StartHeapObjectScan();
  }
  // An object of bytes in the synthetic heap; recorded with its size when asked.
  uint32_t Object(uint32_t bytes, bool recorded = true) {
    const uint32_t object = heap_.Take(bytes);
    if (recorded) RecordAllocation(object, bytes);
    return object;
  }
  void SetScene(uint32_t scene) { vesk::test::WriteHostU32(kGameStageScenePtr, scene); }

  struct Expected {
    uint32_t address;
    uint32_t size;
    uint32_t poolOffset;
    uint16_t depth;
    uint8_t sizeKnown;
  };
  static void ExpectRecords(const std::vector<Expected>& expected) {
    const HeapObjectScan& scan = HeapObjects();
    ASSERT_EQ(scan.count, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const HeapObjectRecord& r = scan.records[i];
      const Expected& e = expected[i];
      EXPECT_EQ(r.address, e.address) << i;
      EXPECT_EQ(r.size, e.size) << i;
      EXPECT_EQ(r.poolOffset, e.poolOffset) << i;
      EXPECT_EQ(r.depth, e.depth) << i;
      EXPECT_EQ(r.sizeKnown, e.sizeKnown) << i;
    }
  }
  static bool Seen(uint32_t address) {
    const HeapObjectScan& scan = HeapObjects();
    return std::find(std::begin(scan.seen), std::end(scan.seen), address) != std::end(scan.seen);
  }

  LowMemory heap_{0x100000, PAGE_READWRITE};
};

TEST_F(HeapScanTest, FromTheSceneThreeLevelsDeep) {
  uint32_t chain[5];
  for (uint32_t& object : chain) object = Object(64);
  for (int i = 0; i < 4; ++i) PokeU32(chain[i], chain[i + 1]);
  SetScene(chain[0]);
  StartHeapObjectScan();
  EXPECT_TRUE(HeapObjects().started);
  EXPECT_EQ(HeapObjects().count, 1u);
  EXPECT_TRUE(ContinueHeapObjectScan(kUnlimitedScan));
  // The fourth level is kept but not followed: the fifth object is never reached.
  ExpectRecords(
      {{chain[0], 64, 0, 0, 1}, {chain[1], 64, 64, 1, 1}, {chain[2], 64, 128, 2, 1}, {chain[3], 64, 192, 3, 1}});
  EXPECT_EQ(HeapObjects().fill, 256u);
  EXPECT_EQ(HeapObjects().cursor, 4u);
}

TEST_F(HeapScanTest, WhatAnObjectKeeps) {
  const uint32_t end = heap_.Address() + static_cast<uint32_t>(heap_.Size());
  const uint32_t root = Object(0x4000, false);
  const uint32_t child = Object(0x4000, false);
  const uint32_t large = Object(0x4000, false);
  RecordAllocation(large, 10000);
  const uint32_t exact = Object(8192);
  const uint32_t under = Object(8188);
  const uint32_t odd = Object(8, false);
  RecordAllocation(odd, 6);
  const uint32_t tiny = Object(16, false);
  RecordAllocation(tiny, 3);
  TrackHeapObject(root, 0);
  TrackHeapObject(child, 1);
  TrackHeapObject(large, 0);
  TrackHeapObject(exact, 0);
  TrackHeapObject(under, 0);
  TrackHeapObject(odd, 2);
  TrackHeapObject(tiny, 1);                                        // below one word: not kept, but seen
  TrackHeapObject(end - 8, 1);                                     // the region ends first
  TrackHeapObject(root + 2, 1);                                    // not a word address
  TrackHeapObject(static_cast<uint32_t>(HostBase()) + 0x1000, 0);  // not private memory
  ExpectRecords({{root, 8192, 0, 0, 0},
                 {child, 2048, 8192, 1, 0},
                 {large, 8192, 10240, 0, 0},
                 {exact, 8192, 18432, 0, 0},
                 {under, 8188, 26624, 0, 1},
                 {odd, 4, 34812, 2, 1},
                 {end - 8, 8, 34816, 1, 0}});
  EXPECT_TRUE(Seen(tiny));
  RecordAllocation(tiny, 16);
  TrackHeapObject(tiny, 1);
  TrackHeapObject(root, 1);
  EXPECT_EQ(HeapObjects().count, 7u);
}

TEST_F(HeapScanTest, ACycleAndASharedObjectAreTrackedOnce) {
  const uint32_t scene = Object(64);
  const uint32_t a = Object(64);
  const uint32_t b = Object(64);
  PokeU32(scene, a);
  PokeU32(scene + 4, b);
  PokeU32(a, b);
  PokeU32(b, a);
  PokeU32(b + 4, b);
  SetScene(scene);
  StartHeapObjectScan();
  EXPECT_TRUE(ContinueHeapObjectScan(kUnlimitedScan));
  ExpectRecords({{scene, 64, 0, 0, 1}, {a, 64, 64, 1, 1}, {b, 64, 128, 1, 1}});
}

TEST_F(HeapScanTest, TheBudgetCountsTheWordsRead) {
  const uint32_t scene = Object(64);
  const uint32_t a = Object(64);
  const uint32_t b = Object(64);
  PokeU32(scene, a);
  PokeU32(scene + 8, b);
  SetScene(scene);
  StartHeapObjectScan();
  EXPECT_FALSE(ContinueHeapObjectScan(0));
  EXPECT_EQ(HeapObjects().cursor, 0u);
  // The scene's 16 words use the whole budget.
  EXPECT_FALSE(ContinueHeapObjectScan(16));
  EXPECT_EQ(HeapObjects().cursor, 1u);
  EXPECT_EQ(HeapObjects().count, 3u);
  // At least one object is read whenever the budget is not spent.
  EXPECT_FALSE(ContinueHeapObjectScan(1));
  EXPECT_EQ(HeapObjects().cursor, 2u);
  EXPECT_TRUE(ContinueHeapObjectScan(kScanWordsPerFrame));
  EXPECT_EQ(HeapObjects().cursor, 3u);
}

TEST_F(HeapScanTest, StreamedObjectsUpdatedWithinSixHundredStepsAreRoots) {
  const uint32_t fresh = Object(64);
  const uint32_t stale = Object(64);
  const uint32_t changed = Object(64);
  for (uint32_t object : {fresh, stale, changed}) PokeU32(object, 0x7);
  FightStepCounter = 1000;
  StreamedObjects[3] = {fresh, 400, 0x7, 0};
  StreamedObjects[5] = {stale, 399, 0x7, 0};
  StreamedObjects[9] = {changed, 900, 0x8, 0};
  StartHeapObjectScan();
  ExpectRecords({{fresh, 64, 0, 0, 1}});
}

TEST_F(HeapScanTest, NoMoreThan3000Records) {
  const uint32_t scene = Object(8192);
  std::vector<uint32_t> children(2048);
  for (uint32_t& child : children) child = Object(16);
  std::vector<uint32_t> grandchildren(1024);
  for (uint32_t& grandchild : grandchildren) grandchild = Object(16);
  for (uint32_t i = 0; i < children.size(); ++i) PokeU32(scene + 4 * i, children[i]);
  for (uint32_t i = 0; i < grandchildren.size(); ++i) PokeU32(children[i / 4] + 4 * (i % 4), grandchildren[i]);
  SetScene(scene);
  StartHeapObjectScan();
  EXPECT_TRUE(ContinueHeapObjectScan(kUnlimitedScan));
  // The scene, its 2048 children, and the first 951 grandchildren.
  const HeapObjectScan& scan = HeapObjects();
  ASSERT_EQ(scan.count, kMaxHeapObjects);
  EXPECT_EQ(scan.records[2999].address, grandchildren[950]);
  EXPECT_EQ(scan.records[2999].depth, 2);
  EXPECT_EQ(scan.cursor, kMaxHeapObjects);
  EXPECT_FALSE(Seen(grandchildren[951]));
}

TEST_F(HeapScanTest, AChildNeedsTwoKilobytesOfPoolLeft) {
  LowMemory large(0x410000, PAGE_READWRITE);
  const uint32_t scene = large.Take(8192);
  for (uint32_t i = 0; i < 2048; ++i) PokeU32(scene + 4 * i, large.Take(2048));
  SetScene(scene);
  StartHeapObjectScan();
  EXPECT_TRUE(ContinueHeapObjectScan(kUnlimitedScan));
  // 8192 + 2044 x 2048 bytes fill the pool: the 2044th child still found 2048 bytes.
  const HeapObjectScan& scan = HeapObjects();
  EXPECT_EQ(scan.count, 2045u);
  EXPECT_EQ(scan.fill, kObjectPoolBytes);
  EXPECT_EQ(scan.records[2044].poolOffset, kObjectPoolBytes - 2048);
  EXPECT_FALSE(Seen(scene + 8192 + 2044 * 2048));
  // A root that does not fit any more is seen and not kept.
  const uint32_t root = Object(64);
  TrackHeapObject(root, 0);
  EXPECT_EQ(scan.count, 2045u);
  EXPECT_TRUE(Seen(root));
}

TEST_F(HeapScanTest, ClassWordHashFoldsLiveClassWordsThenStreamedObjects) {
  ASSERT_TRUE(EnsureObjectPool());
  uint8_t* pool = ObjectPool();
  ASSERT_TRUE(EnsureObjectPool());
  EXPECT_EQ(ObjectPool(), pool);
  const uint32_t base = static_cast<uint32_t>(HostBase());
  const uint32_t scene = Object(64);
  // First words: inside the host's data, in its code, at the data's end, just before
  // the data, at the data's start.
  const uint32_t firstWords[] = {base + 0x970000, base + 0x100, base + 0xCB3000, base + 0x965FFC, base + 0x966000};
  std::vector<uint32_t> objects;
  for (uint32_t word : firstWords) {
    objects.push_back(Object(64));
    PokeU32(objects.back(), word);
    PokeU32(scene + 4 * static_cast<uint32_t>(objects.size() - 1), objects.back());
  }
  SetScene(scene);
  StartHeapObjectScan();
  ASSERT_TRUE(ContinueHeapObjectScan(kUnlimitedScan));
  ASSERT_EQ(HeapObjects().count, 6u);
  for (uint32_t i = 0; i < HeapObjects().count; ++i) {
    const HeapObjectRecord& r = HeapObjects().records[i];
    std::memcpy(pool + r.poolOffset, At(r.address), r.size);
  }
  // The live class word counts, not the pooled one.
  PokeU32(objects[0], base + 0x970008);
  StreamedObjects[0].object = 0x1234;
  StreamedObjects[2].object = 0x5678;
  // FNV-1a over 0xD70008, 0xD66000, 0x1234, 0x5678 (worked out apart).
  EXPECT_EQ(ClassWordHash(), 0x7E86A2D1u);
}

TEST_F(HeapScanTest, TheCheckpointTwinHas8000RecordsAndItsOwnSizes) {
  const uint32_t photoOnly = Object(64);
  std::vector<AllocationEntry> table(kAllocationEntries);
  SetCheckpointAllocationTable(table.data());
  LowMemory objects(0x20000, PAGE_READWRITE);
  std::vector<uint32_t> addresses(kMaxCheckpointHeapObjects + 1);
  for (uint32_t& address : addresses) {
    address = objects.Take(16);
    RecordAllocation(address, 16);
  }
  ListCheckpointRegions();
  ClearCheckpointHeapObjects();
  TrackCheckpointHeapObject(photoOnly, 1);
  TrackCheckpointHeapObject(photoOnly, 1);
  for (uint32_t address : addresses) TrackCheckpointHeapObject(address, 1);
  const CheckpointHeapObjects& twin = CheckpointHeap();
  ASSERT_EQ(twin.count, kMaxCheckpointHeapObjects);
  // Unknown to the checkpoint table: a child's 2048 bytes.
  EXPECT_EQ(twin.records[0].size, 2048u);
  EXPECT_EQ(twin.records[0].sizeKnown, 0);
  EXPECT_EQ(twin.records[1].address, addresses[0]);
  EXPECT_EQ(twin.records[1].size, 16u);
  EXPECT_EQ(twin.records[1].poolOffset, 2048u);
  EXPECT_EQ(twin.records[1].sizeKnown, 1);
  EXPECT_EQ(twin.records[1].heapHeader, 0);
  EXPECT_EQ(twin.records[7999].address, addresses[7998]);
  EXPECT_EQ(twin.fill, 2048u + 7999u * 16u);
  ClearCheckpointHeapObjects();
  EXPECT_EQ(twin.count, 0u);
  EXPECT_EQ(twin.fill, 0u);
  TrackCheckpointHeapObject(addresses[8000], 0);
  EXPECT_EQ(twin.count, 1u);
}

}  // namespace
}  // namespace vesk::rollback
