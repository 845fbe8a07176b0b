// The host lists kept per ring slot, over synthetic lists in low memory: the two
// sequence lists lose the nodes made after the photo (unlinked, counted down and
// released), and the scene object's sequence ring gets its nodes' state back.
#include <gtest/gtest.h>

#include <vector>

#include "rollback/stage/sequences/scene_ring.h"
#include "rollback/stage/sequences/sequence_lists.h"
#include "stage_test.h"
#include "tests/rollback_loop/host_code.h"

namespace vesk::rollback {
namespace {

// Host words for the two lists' head pointers, with their node counts beside them.
constexpr uint32_t kListHeads[2] = {0xFD14BC, 0xFD14C8};
constexpr uint32_t kListCounts[2] = {0xFD14C0, 0xFD14CC};
// Host address where the node release is planted. Each call lands in ReleaseStandIn.
constexpr uint32_t kNodeRelease = 0x85B14B;
constexpr uint32_t kSceneWord = 0xFCE348;

// Release order, checked against the unlinking order: list 0 before list 1.
std::vector<uint32_t> g_released;
void ReleaseStandIn(uintptr_t node) { g_released.push_back(static_cast<uint32_t>(node)); }

// A ring list with a sentinel: node +0 next, +4 previous.
class SequenceListTest : public StageTest {
 protected:
  // Each list gets a 16-byte sentinel that its head word points at. Chain(j, {}) links the
  // sentinel to itself with a count of 0.
  void SetUp() override {
    StageTest::SetUp();
    g_released.clear();
    PlantHostFunction(kNodeRelease, reinterpret_cast<const void*>(&ReleaseStandIn));
    for (uint32_t j = 0; j < 2; ++j) {
      sentinels_[j] = memory_.Take(16);
      WriteHostU32(kListHeads[j], sentinels_[j]);
      Chain(j, {});
    }
  }
  // Clears the head words so the host words no longer point into this fixture's memory.
  void TearDown() override {
    for (uint32_t j = 0; j < 2; ++j) WriteHostU32(kListHeads[j], 0);
    StageTest::TearDown();
  }
  // Links sentinel, nodes, sentinel forward through +0, sets each node's +4 to its predecessor and
  // the sentinel's +4 to the last node, and stores the count.
  void Chain(uint32_t j, std::vector<uint32_t> nodes) {
    uint32_t previous = sentinels_[j];
    for (uint32_t node : nodes) {
      PokeU32(previous, node);
      PokeU32(node + 4, previous);
      previous = node;
    }
    PokeU32(previous, sentinels_[j]);
    PokeU32(sentinels_[j] + 4, previous);
    WriteHostU32(kListCounts[j], static_cast<uint32_t>(nodes.size()));
  }
  uint32_t Node() { return memory_.Take(16); }

  uint32_t sentinels_[2] = {};
};

// List 0 was stored as {kept} and grows to {kept, later}. List 1 was stored empty and gains other.
// The restore must drop both new nodes.
TEST_F(SequenceListTest, NodesMadeAfterThePhotoAreUnlinkedAndReleased) {
  const uint32_t kept = Node();
  const uint32_t later = Node();
  const uint32_t other = Node();
  Chain(0, {kept});
  SaveSequenceLists(7);
  Chain(0, {kept, later});
  Chain(1, {other});

  RestoreSequenceLists(7);

  uint32_t nodes[8];
  ASSERT_EQ(ListSequenceNodes(0, nodes), 1u);
  EXPECT_EQ(nodes[0], kept);
  // Kept's next word and the sentinel's previous word are relinked around the dropped node.
  EXPECT_EQ(PeekWord(kept), sentinels_[0]);
  EXPECT_EQ(PeekWord(sentinels_[0] + 4), kept);
  EXPECT_EQ(ReadHostU32(kListCounts[0]), 1u);
  // List 1 was stored empty: every node goes.
  EXPECT_EQ(ListSequenceNodes(1, nodes), 0u);
  EXPECT_EQ(PeekWord(sentinels_[1] + 4), sentinels_[1]);
  EXPECT_EQ(ReadHostU32(kListCounts[1]), 0u);
  EXPECT_EQ(g_released, (std::vector<uint32_t>{later, other}));
}

// Nine nodes are linked, but the walk fills at most eight, and the eighth output is the eighth
// node.
TEST_F(SequenceListTest, WalkStopsAtEightNodes) {
  std::vector<uint32_t> nodes(9);
  for (uint32_t& node : nodes) node = Node();
  Chain(0, nodes);
  uint32_t out[8];
  EXPECT_EQ(ListSequenceNodes(0, out), 8u);
  EXPECT_EQ(out[7], nodes[7]);
}

// The running scene object M with its ring head at +0x10 and one node; the stage is a
// sequence-end stage.
class SceneRingTest : public StageTest {
 protected:
  // PredictionSequences must be set, or nothing is stored (see NothingWithoutPredictionSequences).
  void SetUp() override {
    StageTest::SetUp();
    LayStage(kSpecialClassA);
    PredictionSequences = 1;
    // The scene words are seeded with 0x100 + offset so each restored word shows where it came
    // from.
    scene_ = memory_.Take(48);
    head_ = memory_.Take(16);
    // The node has +0 next, with 96 bytes of state from +8. Its first and last state words are
    // seeded.
    node_ = memory_.Take(8 + 96);
    for (uint32_t o = 0; o < 48; o += 4) PokeU32(scene_ + o, 0x100 + o);
    PokeU32(scene_ + 0x10, head_);
    PokeU32(head_, node_);
    PokeU32(node_, head_);
    PokeU32(node_ + 8, 0xA1);
    PokeU32(node_ + 8 + 92, 0xA2);
    // The host word through which the restore finds the running scene object.
    WriteHostU32(kSceneWord, scene_);
  }
  void TearDown() override {
    WriteHostU32(kSceneWord, 0);
    StageTest::TearDown();
  }
  uint32_t scene_ = 0;
  uint32_t head_ = 0;
  uint32_t node_ = 0;
};

TEST_F(SceneRingTest, StateBackButTheRingWordsKeepTheirValues) {
  SaveSceneEvents(9);
  for (uint32_t o = 0; o < 48; o += 4) {
    if (o != 0x10) PokeU32(scene_ + o, 0xF00 + o);
  }
  PokeU32(node_ + 8, 0xB1);
  PokeU32(node_ + 8 + 92, 0xB2);
  RestoreSceneEvents(9);
  EXPECT_EQ(PeekWord(scene_), 0x100u);
  EXPECT_EQ(PeekWord(scene_ + 0xC), 0x10Cu);
  EXPECT_EQ(PeekWord(scene_ + 0x10), head_);
  // +0x14 keeps its changed value while +0x18 onward and the words below +0x10 come back. The ring
  // head at +0x10 is never written.
  EXPECT_EQ(PeekWord(scene_ + 0x14), 0xF14u);
  EXPECT_EQ(PeekWord(scene_ + 0x18), 0x118u);
  EXPECT_EQ(PeekWord(scene_ + 0x2C), 0x12Cu);
  EXPECT_EQ(PeekWord(node_ + 8), 0xA1u);
  EXPECT_EQ(PeekWord(node_ + 8 + 92), 0xA2u);
}

// Linking the head to itself takes the node out of the ring, so its changed state stays.
TEST_F(SceneRingTest, ANodeThatLeftTheRingIsNotWritten) {
  SaveSceneEvents(10);
  PokeU32(head_, head_);
  PokeU32(node_ + 8, 0xB1);
  RestoreSceneEvents(10);
  EXPECT_EQ(PeekWord(node_ + 8), 0xB1u);
}

// The save runs with the flag off and stores nothing. The restore, run with the flag on, then
// leaves the scene alone.
TEST_F(SceneRingTest, NothingWithoutPredictionSequences) {
  PredictionSequences = 0;
  SaveSceneEvents(11);
  PredictionSequences = 1;
  PokeU32(scene_, 0xBAD);
  RestoreSceneEvents(11);
  EXPECT_EQ(PeekWord(scene_), 0xBADu);
}

TEST_F(SceneRingTest, RunningSequenceByTheNodesRunningByte) {
  EXPECT_FALSE(SequenceRunning());
  // A nonzero byte at node +12 marks a running sequence.
  vesk::test::At(node_ + 12)[0] = 1;
  EXPECT_TRUE(SequenceRunning());
}

}  // namespace
}  // namespace vesk::rollback
