// Stage recognition over synthetic host records: the class alias key of a class table
// cloned outside the host image, the run-time type record that keeps a streamed object
// out, the stage object's block and the list that must lie inside it.
#include <gtest/gtest.h>

#include <cstring>

#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/photo/private_regions.h"
#include "rollback/stage/objects/stage_object.h"
#include "rollback/stage/objects/streamed_objects.h"
#include "rollback/stage/recognition/stage_class.h"
#include "stage_test.h"

namespace vesk::rollback {
namespace {

TEST_F(StageTest, ClassAliasKeyFromTheClassLocator) {
  // The table sits 4 bytes after the locator word, so [table - 4] is the word the key comes from.
  const uint32_t locator = memory_.Take(16);
  const uint32_t table = locator + 4;
  // The table's address counted from the host base lies past 0x2200000, outside the host image, as
  // the assertion checks.
  const uint32_t cloned = table - Host32(0);
  ASSERT_GE(cloned, 0x2200000u);
  struct {
    uint32_t word;
    uint32_t key;
  } const cases[] = {
      {Host32(0x966000), 0},
      {Host32(0x966004), 0x10966004},
      {Host32(0x2093FFC), 0x12093FFC},
      {Host32(0x2094000), 0},
      {0, 0},
  };
  for (const auto& c : cases) {
    PokeU32(locator, c.word);
    EXPECT_EQ(ClassAliasKey(cloned), c.key) << std::hex << c.word;
  }
  // A table inside the host image has no alias, whatever is in front of it.
  WriteHostU32(0x21FFFF8, Host32(0x966004));
  // 0x21FFFFC still counts as inside the image, so a valid word before it gives no key.
  EXPECT_EQ(ClassAliasKey(0x21FFFFC), 0u);
  // The address lists match the clone through its key.
  PokeU32(locator, Host32(0x9A0000));
  // The clone matches through its key 0x109A0000. With a count of 1 only 0x97ABAC is checked, so
  // it does not match.
  const uint32_t list[] = {0x97ABAC, 0x109A0000};
  EXPECT_TRUE(InAddressList(list, 2, cloned));
  EXPECT_FALSE(InAddressList(list, 1, cloned));
}

// A method table C in the host's data with the compiler's run-time type record: the
// locator L = [C - 4], its type descriptor H = [L + 16].
class TypedClassTest : public StageTest {
 protected:
  static constexpr uint32_t kMethods = kTestData + 0x10;
  static constexpr uint32_t kLocator = kTestData + 0x100;
  static constexpr uint32_t kType = kTestData + 0x200;

  void SetUp() override {
    StageTest::SetUp();
    // Lays C - 4 = L, L + 0 = 0, L + 12 = a tables word, L + 16 = H, H + 0 = 0, H + 8 = the name
    // length, and H + 12 = the name pointer.
    WriteHostU32(kMethods - 4, Host32(kLocator));
    WriteHostU32(kLocator, 0);
    WriteHostU32(kLocator + 12, Host32(0xCB3000));
    WriteHostU32(kLocator + 16, Host32(kType));
    WriteHostU32(kType, 0);
    WriteHostU32(kType + 8, 1);
    WriteHostU32(kType + 12, Host32(kTestData + 0x300));
  }
};

TEST_F(TypedClassTest, Table) {
  struct {
    const char* name;
    uint32_t offset;
    uint32_t value;
    bool typed;
  } const cases[] = {
      {"as laid", kType + 8, 1, true},
      {"locator word set", kLocator, 1, false},
      {"locator outside the data", kMethods - 4, Host32(0xCB3000), false},
      {"tables word below the tables", kLocator + 12, Host32(0xCB2FFC), false},
      {"tables word at their last word", kLocator + 12, Host32(0x21F7FFC), true},
      {"tables word past them", kLocator + 12, Host32(0x21F8000), false},
      {"type outside the data", kLocator + 16, Host32(0x1000), false},
      {"type word set", kType, 1, false},
      {"name length 0", kType + 8, 0, false},
      {"name length 64", kType + 8, 64, true},
      {"name length 65", kType + 8, 65, false},
      {"name outside the data", kType + 12, Host32(0xCB3000), false},
  };
  // Each case changes one word and then puts it back, so every case starts from the typed layout.
  for (const auto& c : cases) {
    // The cases accept a tables word from 0xCB3000 through 0x21F7FFC and a name length from 1 to
    // 64.
    const uint32_t before = ReadHostU32(c.offset);
    WriteHostU32(c.offset, c.value);
    EXPECT_EQ(IsTypedClass(Host32(kMethods)), c.typed) << c.name;
    WriteHostU32(c.offset, before);
  }
}

class StageBlockTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    // The allocation table is zeroed on both sides of each test so recorded sizes do not carry
    // over.
    ASSERT_TRUE(ReserveAllocationTable());
    std::memset(AllocationTable(), 0, kAllocationTableBytes);
  }
  void TearDown() override {
    std::memset(AllocationTable(), 0, kAllocationTableBytes);
    StageTest::TearDown();
  }
  // The stage object moved to address (low memory), class table word classWord.
  void PointSceneAt(uint32_t object, uint32_t classWord) {
    // Writes the class word at the object, points the scene's +0xC at it, and rebuilds the region
    // map the block search reads.
    PokeU32(object, classWord);
    PokeU32(ReadHostU32(kStageScenePtr) + 0xC, object);
    BuildPrivateRegionMap();
  }
};

TEST_F(StageBlockTest, SizeFromTheRecordedAllocationAndTheRegionEnd) {
  LayStage(kSpecialClassA);
  const uint32_t regionEnd = memory_.Address() + static_cast<uint32_t>(memory_.Size());
  struct {
    uint32_t object;
    uint32_t recorded;
    uint32_t size;
  } const cases[] = {
      {memory_.Address() + 0x1000, 0, 8192},
      {memory_.Address() + 0x4000, 9000, 8192},
      {memory_.Address() + 0x8000, 0x50, 0x50},
      {memory_.Address() + 0xA000, 0x52, 0x50},
      {regionEnd - 0x100, 0, 0x100},
      {regionEnd - 0x100, 0x200, 0x100},
  };
  for (const auto& c : cases) {
    PointSceneAt(c.object, Host32(kSpecialClassA));
    if (c.recorded != 0) RecordAllocation(c.object, c.recorded);
    EXPECT_TRUE(FindStageObjectBlock()) << std::hex << c.object;
    EXPECT_EQ(StageBlock.object, c.object);
    EXPECT_EQ(StageBlock.size, c.size) << std::hex << c.object;
    EXPECT_TRUE(StageObjectStillCurrent());
  }
  // Pointing the scene at another object makes the found block stale.
  PokeU32(ReadHostU32(kStageScenePtr) + 0xC, memory_.Address() + 0x2000);
  EXPECT_FALSE(StageObjectStillCurrent());
}

TEST_F(StageBlockTest, ClassOutsideTheHostDataNeedsTheSwitchAKeyAndASize) {
  LayStage(kSpecialClassA);
  const uint32_t locator = memory_.Take(16);
  const uint32_t clone = locator + 4;
  const uint32_t object = memory_.Address() + 0x10000;
  PointSceneAt(object, clone);
  // A class outside the host data needs SceneHorsExe, a key in front of the clone and a recorded
  // size. Turning the switch off fails again and clears StageBlock.object.
  EXPECT_FALSE(FindStageObjectBlock());
  SceneHorsExe = 1;
  EXPECT_FALSE(FindStageObjectBlock());  // no key
  PokeU32(locator, Host32(0x9A0000));
  EXPECT_FALSE(FindStageObjectBlock());  // no recorded size
  RecordAllocation(object, 0x80);
  EXPECT_TRUE(FindStageObjectBlock());
  EXPECT_EQ(StageBlock.size, 0x80u);
  SceneHorsExe = 0;
  EXPECT_FALSE(FindStageObjectBlock());
  EXPECT_EQ(StageBlock.object, 0u);
}

class StageListTest : public StageTest {
 protected:
  // Host words for the list's head and for its last link.
  static constexpr uint32_t kHead = 0xF91230;
  static constexpr uint32_t kLast = 0xCC4720;

  void SetUp() override {
    StageTest::SetUp();
    object_ = memory_.Take(8192);
    StageBlock = {0x1000, object_, 8192};
  }
  void TearDown() override {
    WriteHostU32(kHead, 0);
    WriteHostU32(kLast, 0);
    StageTest::TearDown();
  }
  // Nodes at the given offsets into the block, linked in order through +4.
  void Link(std::initializer_list<uint32_t> offsets) {
    // The first link is the head word itself, and each node's +4 is the next link. The final link
    // gets 0, and kLast must name it.
    uint32_t link = Host32(kHead);
    for (uint32_t offset : offsets) {
      PokeU32(link, object_ + offset);
      link = object_ + offset + 4;
    }
    PokeU32(link, 0);
  }
  uint32_t object_ = 0;
};

TEST_F(StageListTest, EmptyListNeedsTheHeadAsItsLastLink) {
  Link({});
  WriteHostU32(kLast, Host32(kHead));
  EXPECT_TRUE(ListLinksValid());
  WriteHostU32(kLast, 0);
  EXPECT_FALSE(ListLinksValid());
}

TEST_F(StageListTest, NodesInsideTheBlockWithTheRightLastLink) {
  Link({0x10, 0x40});
  WriteHostU32(kLast, object_ + 0x44);
  EXPECT_TRUE(ListLinksValid());
  WriteHostU32(kLast, object_ + 0x14);
  EXPECT_FALSE(ListLinksValid());

  // A node at 8192 - 16 is accepted and one at 8192 - 12 is not.
  Link({0x10, 8192 - 16});
  WriteHostU32(kLast, object_ + 8192 - 12);
  EXPECT_TRUE(ListLinksValid());
  Link({0x10, 8192 - 12});
  WriteHostU32(kLast, object_ + 8192 - 8);
  EXPECT_FALSE(ListLinksValid());

  Link({0x10});
  WriteHostU32(kLast, object_ + 0x14);
  // With no block found, no node can lie inside it.
  StageBlock = {};
  EXPECT_FALSE(ListLinksValid());
}

TEST_F(StageListTest, SelfLinkAndLength) {
  Link({0x10});
  // A node whose link points back at itself is refused.
  PokeU32(object_ + 0x14, object_ + 0x10);
  WriteHostU32(kLast, object_ + 0x14);
  EXPECT_FALSE(ListLinksValid());

  // The nodes sit 16 bytes apart, so 257 of them fit in the block: the refusal of 257 comes from
  // the count, not the bounds.
  for (uint32_t n : {256u, 257u}) {
    uint32_t link = Host32(kHead);
    for (uint32_t i = 0; i < n; ++i) {
      PokeU32(link, object_ + 16 * i);
      link = object_ + 16 * i + 4;
    }
    PokeU32(link, 0);
    WriteHostU32(kLast, link);
    EXPECT_EQ(ListLinksValid(), n == 256) << n;
  }
}

}  // namespace
}  // namespace vesk::rollback
