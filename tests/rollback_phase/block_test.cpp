// The stage object block's write-back over a saved and a live block in the fake host,
// the list-link rule, and the cut of a cycle in the host list at GameStageList.
#include "phase_fixture.h"
#include "rollback/phase/restore/block_restore.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/photo/photo_tables.h"

namespace vesk::rollback {
namespace {

using test::FightHost;
using test::PeekWord;
using test::PokeU32;

// Frame kFrame + 32, used below, falls in the same ring slot as kFrame but is a different photo.
constexpr uint32_t kFrame = 700;
// Written as the stage object's class word; with this class the block is written back.
constexpr uint32_t kStageClass = 0x9AFD64;
constexpr uint32_t kBlockBytes = 0x200;

// A scene whose stage object is a 0x200-byte block, and two 64-byte heap objects. All three
// allocations are recorded so the restore can tell heap pointers apart from plain values.
class BlockRestore : public PhaseTest {
 public:
  void SetUp() override {
    PhaseTest::SetUp();
    scene_ = fight_.Allocate(0x40);
    object_ = fight_.Allocate(kBlockBytes);
    heapA_ = fight_.Allocate(0x40);
    heapB_ = fight_.Allocate(0x40);
    RecordAllocation(heapA_, 0x40);
    RecordAllocation(heapB_, 0x40);
    RecordAllocation(object_, kBlockBytes);
    // The scene points at the object at +0xC, with 1 at +0x10. The object's first word is the
    // class, and the list-last word points at the list head, so the list starts empty.
    test::WriteHostU32(kGameStageScenePtr, scene_);
    PokeU32(scene_ + 0xC, object_);
    PokeU32(scene_ + 0x10, 1);
    PokeU32(object_, Host(kStageClass));
    StageBlock = {scene_, object_, kBlockBytes};
    StageBlockKept = true;
    test::WriteHostU32(kGameStageListLast, Host(kGameStageList));
    // One host row gives the ring a slot for the photo of kFrame.
    ASSERT_TRUE(AddPhotoRange(Host(0xFCEE78), 16, "logic"));
    ASSERT_TRUE(PreparePhotoRing());
    ASSERT_TRUE(EnsureStageBlockStore());
  }
  // The photo of kFrame is captured first, then the block is saved against the same frame.
  void Save() {
    ASSERT_TRUE(CapturePhoto(kFrame));
    SaveStageObjectBlock(kFrame);
  }
  static uint32_t Host(uint32_t offset) { return static_cast<uint32_t>(HostBase() + offset); }
  // Indexes are in 4-byte words: word 20 sits at byte 80.
  uint32_t Word(uint32_t index) const { return PeekWord(object_ + 4 * index); }
  void SetWord(uint32_t index, uint32_t value) const { PokeU32(object_ + 4 * index, value); }

  // Saved and live values of the test's words, each in a 64-byte chunk of its own but
  // the plain word beside the pointer change.
  void LayWords() {
    // Words 1 to 3 lie in bytes 0 to 63, words 20 and 21 in bytes 64 to 127, and word 40 in bytes
    // 128 to 191. Each set of values is followed by Save, then changed to the live values.
    SetWord(1, 5);
    SetWord(2, 0x01000001);
    SetWord(3, Host(0x1000));
    SetWord(20, heapA_);
    SetWord(21, 1);
    SetWord(40, 0);
    Save();
    SetWord(1, 7);
    SetWord(2, 0x00010100);
    SetWord(3, Host(0x2000));
    SetWord(20, heapB_);
    SetWord(21, 2);
    SetWord(40, heapB_);
  }

  FightHost fight_;
  uint32_t scene_ = 0;
  uint32_t object_ = 0;
  uint32_t heapA_ = 0;
  uint32_t heapB_ = 0;
};

TEST_F(BlockRestore, PlainWordsComeBackAndPointersToOtherObjectsStay) {
  RemisePartielleScene = 1;
  LayWords();
  RestoreStageObjectBlock(kFrame);
  EXPECT_EQ(Word(1), 5u) << "plain data";
  EXPECT_EQ(Word(2), 0x01000001u) << "flag values";
  EXPECT_EQ(Word(3), Host(0x1000)) << "both inside the host image";
  EXPECT_EQ(Word(20), heapB_) << "another heap object";
  // Word 21 keeps its live 2 because it shares a chunk with word 20, whose pointer changed.
  EXPECT_EQ(Word(21), 2u) << "in the chunk of a pointer change";
  EXPECT_EQ(Word(40), heapB_) << "a heap pointer where there was none";
}

TEST_F(BlockRestore, WithoutPartialRestoresAPointerChangeLeavesTheWholeBlock) {
  // Without partial restores, any pointer change keeps every live word, so words 1 and 2 keep
  // their live values.
  RemisePartielleScene = 0;
  LayWords();
  RestoreStageObjectBlock(kFrame);
  EXPECT_EQ(Word(1), 7u);
  EXPECT_EQ(Word(2), 0x00010100u);
}

TEST_F(BlockRestore, NothingIsWrittenWhereTheRestoreDoesNotApply) {
  const struct {
    const char* name;
    void (*change)(BlockRestore&);
    uint32_t frame;
  } cases[] = {
      {"another photo in the slot", [](BlockRestore&) {}, kFrame + 32},
      {"the class that keeps its block", [](BlockRestore& t) { PokeU32(t.object_, Host(0x980170)); }, kFrame},
      {"a class of SansRemiseBloc",
       [](BlockRestore&) {
         SansRemiseBloc[0] = kStageClass;
         SansRemiseBlocCount = 1;
       },
       kFrame},
      {"another stage object", [](BlockRestore& t) { PokeU32(t.scene_ + 0xC, t.heapA_); }, kFrame},
      {"no block this phase", [](BlockRestore&) { StageBlockKept = false; }, kFrame},
  };
  // Each case first puts back the class, the stage object, the kept flag and an empty
  // SansRemiseBloc, since an earlier case may have changed them; then live word 1 must stay 7.
  for (const auto& c : cases) {
    SetWord(0, Host(kStageClass));
    PokeU32(scene_ + 0xC, object_);
    StageBlockKept = true;
    SansRemiseBlocCount = 0;
    SetWord(1, 5);
    Save();
    SetWord(1, 7);
    c.change(*this);
    RestoreStageObjectBlock(c.frame);
    EXPECT_EQ(Word(1), 7u) << c.name;
  }
  // SansRemiseBloc is left empty for later tests.
  SansRemiseBlocCount = 0;
}

TEST_F(BlockRestore, ListLinksComeBackWholeOnlyWithRemiseMinuteries) {
  // Two nodes inside the block itself, with their link words at +4.
  const uint32_t first = object_ + 0x100;
  const uint32_t second = object_ + 0x140;
  // The same save and unlink is run with the setting off and on.
  for (uint8_t minuteries : {0, 1}) {
    RemiseMinuteries = minuteries;
    test::WriteHostU32(kGameStageList, first);
    PokeU32(first + 4, second);
    PokeU32(second + 4, 0);
    test::WriteHostU32(kGameStageListLast, second + 4);
    Save();
    PokeU32(first + 4, 0);  // the second node left the list
    test::WriteHostU32(kGameStageListLast, first + 4);
    RestoreStageObjectBlock(kFrame);
    if (minuteries != 0) {
      EXPECT_EQ(PeekWord(first + 4), second);
      EXPECT_EQ(test::ReadHostU32(kGameStageListLast), second + 4);
    } else {
      EXPECT_EQ(PeekWord(first + 4), 0u) << "a live link word is the host's";
      EXPECT_EQ(test::ReadHostU32(kGameStageListLast), first + 4);
    }
  }
  RemiseMinuteries = 1;
}

TEST_F(BlockRestore, ListLinkWordRules) {
  const uint32_t first = object_ + 0x100;
  const uint32_t second = object_ + 0x140;
  const uint32_t selfLinked = object_ + 0x180;
  // A node whose link word points back at the node.
  PokeU32(selfLinked + 4, selfLinked);
  const uint32_t nodes[] = {first, second};
  // The list as the rule sees it: two collected nodes and the block's range.
  const ListContext list{nodes, 2, object_, kBlockBytes};
  const uint32_t elsewhere = object_ + 0x20;
  const struct {
    const char* name;
    uint32_t w;
    uint32_t v;
    uint32_t x;
    bool expected;
  } cases[] = {
      {"a collected node's link", first + 4, 1, 2, true},
      {"floats one apart", elsewhere, FloatBits(1.0f), FloatBits(2.0f), false},
      {"floats 0.005 apart", elsewhere, FloatBits(1.0f), FloatBits(1.005f), false},
      {"floats 100 apart", elsewhere, FloatBits(1.0f), FloatBits(101.0f), false},
      {"a collected node as value", elsewhere, second, 0, true},
      {"the word's own node", elsewhere, elsewhere - 4, 9, true},
      {"a node linked to itself", elsewhere, 3, selfLinked, true},
      {"plain values", elsewhere, 5, 7, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsListLinkWord(list, c.w, c.v, c.x), c.expected) << c.name;
}

TEST_F(BlockRestore, ACycleIsCutAtTheLinkThatClosesIt) {
  // a links to b, b to c, and c back to b, so c's link closes the cycle.
  const uint32_t a = fight_.Allocate(16), b = fight_.Allocate(16), c = fight_.Allocate(16);
  test::WriteHostU32(kGameStageList, a);
  PokeU32(a + 4, b);
  PokeU32(b + 4, c);
  PokeU32(c + 4, b);
  CutListCycle();
  EXPECT_EQ(PeekWord(a + 4), b);
  EXPECT_EQ(PeekWord(b + 4), c);
  EXPECT_EQ(PeekWord(c + 4), 0u);
  EXPECT_EQ(test::ReadHostU32(kGameStageListLast), c + 4);
}

TEST_F(BlockRestore, AListWithoutACycleOrLongerThan512NodesIsLeftAlone) {
  const uint32_t a = fight_.Allocate(16), b = fight_.Allocate(16);
  test::WriteHostU32(kGameStageList, a);
  PokeU32(a + 4, b);
  PokeU32(b + 4, 0);
  // 0x1234 marks the last-link word, to show that it stays untouched.
  test::WriteHostU32(kGameStageListLast, 0x1234);
  CutListCycle();
  EXPECT_EQ(PeekWord(b + 4), 0u);
  EXPECT_EQ(test::ReadHostU32(kGameStageListLast), 0x1234u);
  // 513 nodes, the last back to the first: the walk gives up before it sees the cycle.
  const uint32_t nodes = fight_.Allocate(513 * 16);
  test::WriteHostU32(kGameStageList, nodes);
  // 16-byte nodes with the link at +4; node 512 links back to node 0.
  for (uint32_t i = 0; i < 513; ++i) PokeU32(nodes + 16 * i + 4, i + 1 < 513 ? nodes + 16 * (i + 1) : nodes);
  CutListCycle();
  EXPECT_EQ(PeekWord(nodes + 16 * 512 + 4), nodes);
  EXPECT_EQ(test::ReadHostU32(kGameStageListLast), 0x1234u);
  // 512 nodes closing on the first: cut.
  PokeU32(nodes + 16 * 511 + 4, nodes);
  CutListCycle();
  EXPECT_EQ(PeekWord(nodes + 16 * 511 + 4), 0u);
  EXPECT_EQ(test::ReadHostU32(kGameStageListLast), nodes + 16 * 511 + 4);
}

}  // namespace
}  // namespace vesk::rollback
