// The AZUCHI2 roof host's nodes: its 12-byte ops and the torch-op rule as tables, the
// scene re-apply (fallen torches keep their state, the pending list), and the init
// callback's body list, sound-binding remap and lines.
#include <algorithm>

#include "maps/extra_stages/azuchi2/petal_field.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/core/stage_data.h"
#include "tests/maps_runtime/init_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Checks the AZUCHI2 node code against a laid host. RunAzuchi2Ops and IsTorchOp are driven by case
// tables, Azuchi2ReapplyScene by ops written into the scene tables, and BindAzuchi2Nodes through
// RunInit, with its log lines read back. SetUp plants recording functions at fixed host addresses,
// so the body-finish call and the list allocator land in host.calls through the file-scope g_calls
// pointer, and g_allocFails makes the allocator refuse. The torch, tile, fall and pending records
// are process-wide vectors, so SetUp and TearDown empty them, and ClearOps zeroes the five shared
// op tables around every test.
constexpr uint32_t kBodyFinish = 0x63BEA0;
constexpr uint32_t kHeapObject = 0x1CF0100;  // the test's places for the unknown ones
constexpr uint32_t kListAlloc = 0x1CF0200;
constexpr uint32_t kAllocatorAt = 0x1D80000;
constexpr uint32_t kBodiesAt = 0x1D80400;
constexpr uint32_t kBindingsAt = 0x1D81000;
constexpr uint32_t kSoundAt = 0x1D82000;
constexpr uint32_t kSoundNameAt = 0x1D82100;
// BindRoofNode raises the host's node count to this, so roof indices such as 326, 336, 370 and 420
// pass the node-count check that rejects 128 on the smaller laid host.
constexpr uint32_t kRoofNodes = 446;

// Plain functions planted in the host cannot capture the fixture, so they record through this
// pointer into host.calls; it is valid only between SetUp and TearDown.
std::vector<HostCall>* g_calls = nullptr;
// When true, ListAlloc answers 0, which is the refused-allocation case.
bool g_allocFails = false;

// Planted at kHeapObject; once HeapOn names that address, the code gets kAllocatorAt as its
// allocator object from here.
uint32_t HeapObject() { return FakeConsoleHost::Address(kAllocatorAt); }
// Entry 23 of the allocator's table: records the allocator and the size cut to 32 bits, then hands
// out kBodiesAt, whose 0x90 bytes hold six 24-byte bodies, or 0 when g_allocFails is set.
uint32_t ListAlloc(uintptr_t allocator, uintptr_t size, uintptr_t) {
  g_calls->push_back({kListAlloc, allocator, {size & 0xFFFFFFFF}});
  return g_allocFails ? 0 : FakeConsoleHost::Address(kBodiesAt);
}
// The host's field system as the petal field's reservation meets it: no field state.
uintptr_t FieldCreate(uintptr_t, uintptr_t, uintptr_t) { return 0; }
uint32_t FieldReset(uintptr_t) { return 0; }
uint32_t FieldValid(uintptr_t) { return 0; }
// Records the three arguments in the order the init passes them; the refused-allocation test
// expects the host's own +0x13C and +0x148 words here.
void BodyFinish(uintptr_t bodies, uintptr_t solids, uintptr_t count) {
  g_calls->push_back({kBodyFinish, 0, {bodies, solids, count}});
}

std::span<uint8_t> Ops(StageTable table) { return TableBytes(table); }
// Op i starts at byte 12 * i, so op 428 starts at byte 5136; the raw copy needs Azuchi2Op's
// 12-byte layout to match the table's.
void PutOp(StageTable table, uint32_t i, const Azuchi2Op& op) { std::memcpy(Ops(table).data() + 12 * i, &op, 12); }
// Called from both SetUp and TearDown, so ops one test writes never run in the next.
void ClearOps() {
  for (StageTable table : {StageTable::Az2Ops, StageTable::Az2RoofSceneOps, StageTable::Az2CourtyardOps,
                           StageTable::Az2BirdPoses, StageTable::Az2PhysicalSoundSpecs}) {
    std::memset(Ops(table).data(), 0, Ops(table).size());
  }
}

// Fixture on a host laid with kNodeSlots nodes, with the body, allocator and field functions
// planted and the AZUCHI2 record vectors emptied before and after each test.
class Azuchi2NodesTest : public HostInitTest {
 protected:
  void SetUp() override {
    SetUpHost(kNodeSlots);
    ClearOps();
    // Must be set before anything can reach BodyFinish or ListAlloc, which write through it.
    g_calls = &host.calls;
    g_allocFails = false;
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(kBodyFinish, reinterpret_cast<const void*>(&BodyFinish));
    PlantHostFunction(kHeapObject, reinterpret_cast<const void*>(&HeapObject));
    PlantHostFunction(kListAlloc, reinterpret_cast<const void*>(&ListAlloc));
    PlantHostFunction(GameFieldCreate, reinterpret_cast<const void*>(&FieldCreate));
    PlantHostFunction(GameFieldReset, reinterpret_cast<const void*>(&FieldReset));
    PlantHostFunction(GameFieldValid, reinterpret_cast<const void*>(&FieldValid));
    // The allocator object's first word points at a table 0x100 further on, and entry 23 of that
    // table (byte 92) holds ListAlloc; the code reaches the allocator's list call through that
    // entry.
    WriteHostU32(kAllocatorAt, Address(kAllocatorAt + 0x100));
    WriteHostU32(kAllocatorAt + 0x100 + 4 * 23, Address(kListAlloc));
    // The six bodies start as 0xAB so the tests can see the init and the reapply zero them.
    std::memset(vesk::test::Host(kBodiesAt), 0xAB, 0x90);
    Azuchi2TorchRecords().clear();
    Azuchi2ReapplyPending().clear();
  }
  void TearDown() override {
    ClearOps();
    // Drops any heapObject HeapOn set, so the next test starts with no known heap function.
    SetAzuchi2HostFunctionsForTest({});
    Azuchi2TorchRecords().clear();
    Azuchi2TileRecords().clear();
    Azuchi2FallRecords().clear();
    Azuchi2ReapplyPending().clear();
    g_calls = nullptr;
    HostInitTest::TearDown();
  }
  // Roof node n (beyond the laid ones) bound to the laid node at slot.
  void BindRoofNode(uint32_t n, uint32_t slot) {
    SetNodeCount(kRoofNodes);
    // The node array holds one 4-byte pointer per node, so entry n is aimed at the laid node in
    // slot; roof node 326 bound to slot 20 then reads as Node(20).
    WriteHostU32(kNodeArrayAt + 4 * n, Node(slot));
  }
  // Sets only heapObject; every other host function keeps its default.
  static void HeapOn() {
    Azuchi2HostFunctions functions;
    functions.heapObject = kHeapObject;
    SetAzuchi2HostFunctionsForTest(functions);
  }
  // A live roof host on the roof.
  static void TagOnRoof() {
    WriteHostU32(kHostAt + 0x14C, kTag);
    // Word 0x170 picks the scene: the reapply test uses 0 for the roof ops, 1 for the courtyard
    // ops and 2 for neither.
    WriteHostU32(kHostAt + 0x170, 0);
  }
  // Bodies lie 24 bytes apart, so body 3 starts at kBodiesAt + 72.
  static uint32_t Body(uint32_t i) { return Address(kBodiesAt) + 24 * i; }
};

// Each op kind from 1 to 7 makes its own host call and counts once. Kind 1 on node 12, which has
// no render object, counts with no call. Kinds 0 and 8, the unbound node 13 and node 128 past the
// count give neither a call nor a count.
TEST_F(Azuchi2NodesTest, EachOpKindMakesItsCallAndSkipsAreNotCounted) {
  // Node 12 keeps its node but loses its render object; node 13 loses its node entry.
  DropRender(12);
  RemoveNode(13);
  struct Case {
    Azuchi2Op op;
    uint32_t counted;
    std::vector<HostCall> calls;
  };
  const Case cases[] = {
      {{5, 1, 0, 1, 0}, 1, {{host_fn::Show, 0, {Render(5), 1, Display()}}}},
      {{12, 1, 0, 1, 0}, 1, {}},  // a show without a render object still counts
      {{6, 2, 0, 1, 0}, 1, {{host_fn::Collision, 0, {Solids(), Node(6), 1}}}},
      {{7, 3, 0, 0, 0}, 1, {{host_fn::Sleep, Node(7), {}}}},
      {{8, 4, 0, 0, 0}, 1, {{host_fn::Wake, Node(8), {}}}},
      {{9, 5, 0, 0x11, 0x80000022}, 1, {{host_fn::FlagsSet, 0, {Solids(), Node(9), 0x11, 0x80000022}}}},
      {{10, 6, 0, 0x33, 0x44}, 1, {{host_fn::FlagsClear, 0, {Solids(), Node(10), 0x33, 0x44}}}},
      {{11, 7, 0, 1, 0}, 1, {{host_fn::Enable, Node(11), {1}}}},
      {{11, 0, 0, 1, 0}, 0, {}},
      {{11, 8, 0, 1, 0}, 0, {}},
      {{13, 4, 0, 0, 0}, 0, {}},   // unbound
      {{128, 4, 0, 0, 0}, 0, {}},  // outside the node count
  };
  for (const Case& c : cases) {
    // Empties the journal, so each case compares only the calls of its own op.
    host.TakeCalls();
    // The return value is the number of ops counted, compared case by case with c.counted.
    EXPECT_EQ(RunAzuchi2Ops(HostObject(), &c.op, 1), c.counted) << c.op.node << " kind " << int{c.op.kind};
    EXPECT_EQ(host.TakeCalls(), c.calls) << c.op.node << " kind " << int{c.op.kind};
  }
}

// Mask bit i stands for torch i: node 326 answers to bit 0, 336 to bit 1 and 356 to bit 3, so 356
// is false with mask 7 and true with mask 8, and mask 0 matches nothing. On a torch node only kind
// 2 with a=1 b=0, kind 4 with a=0 and kind 1 with a=1 match. Pieces 370 and 373 match bit 0 only
// as kind 1 a=0 or kind 3 a=0 b=0, 374 matches bit 1 and 385 bit 3; 369 under bit 0 and 386 under
// all four bits do not.
TEST_F(Azuchi2NodesTest, TorchOpsAreTheStandingTorchsThreeAndItsFallenPieces) {
  struct Case {
    Azuchi2Op op;
    uint32_t mask;
    bool torch;
  };
  const Case cases[] = {
      {{326, 2, 0, 1, 0}, 1, true},  {{326, 4, 0, 0, 0}, 1, true},  {{326, 1, 0, 1, 0}, 1, true},
      {{326, 2, 0, 1, 1}, 1, false}, {{326, 2, 0, 0, 0}, 1, false}, {{326, 4, 0, 1, 0}, 1, false},
      {{326, 1, 0, 0, 0}, 1, false}, {{326, 3, 0, 0, 0}, 1, false}, {{326, 2, 0, 1, 0}, 2, false},
      {{336, 2, 0, 1, 0}, 2, true},  {{356, 1, 0, 1, 0}, 8, true},  {{356, 1, 0, 1, 0}, 7, false},
      {{370, 1, 0, 0, 0}, 1, true},  {{373, 3, 0, 0, 0}, 1, true},  {{374, 1, 0, 0, 0}, 1, false},
      {{374, 1, 0, 0, 0}, 2, true},  {{369, 1, 0, 0, 0}, 1, false}, {{370, 2, 0, 0, 0}, 1, false},
      {{370, 4, 0, 0, 0}, 1, false}, {{370, 1, 0, 1, 0}, 1, false}, {{370, 3, 0, 0, 1}, 1, false},
      {{385, 3, 0, 0, 0}, 8, true},  {{386, 3, 0, 0, 0}, 15, false}, {{326, 2, 0, 1, 0}, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTorchOp(c.op, c.mask), c.torch)
        << c.op.node << " kind " << int{c.op.kind} << " a " << c.op.a << " b " << c.op.b << " mask " << c.mask;
  }
}

TEST_F(Azuchi2NodesTest, AReapplySkipsTheOpsOfFallenTorchesAndClearsTheBodies) {
  BindRoofNode(326, 20);
  BindRoofNode(336, 21);
  BindRoofNode(370, 22);
  TagOnRoof();
  // A torch record for this host whose 1 marks torch 0 as fallen, which is what makes the reapply
  // skip ops 0 and 1 below.
  Azuchi2TorchRecords().push_back({Address(kHostAt), 0, 1, 0, 0, 0});
  // Begin and end of the body list: 0x90 bytes, six bodies of 24 bytes.
  WriteHostU32(kHostAt + 0x13C, Address(kBodiesAt));
  WriteHostU32(kHostAt + 0x140, Address(kBodiesAt) + 0x90);
  PutOp(StageTable::Az2RoofSceneOps, 0, {326, 2, 0, 1, 0});  // torch 0 fell: skipped
  PutOp(StageTable::Az2RoofSceneOps, 1, {370, 3, 0, 0, 0});  // its piece: skipped
  PutOp(StageTable::Az2RoofSceneOps, 2, {5, 4, 0, 0, 0});
  // The last roof-scene op, so the reapply walks the whole table; torch 1 still stands and its
  // collision op is replayed on Node(21).
  PutOp(StageTable::Az2RoofSceneOps, 428, {336, 2, 0, 1, 0});  // torch 1 stands; the last op
  // Runs only while the scene word at 0x170 is 1.
  PutOp(StageTable::Az2CourtyardOps, 0, {6, 4, 0, 0, 0});
  host.TakeCalls();
  Azuchi2ReapplyScene(HostObject(), false);
  // Ops 0 and 1 are skipped, the zeroed ops between them make no call, op 2 wakes node 5 and op
  // 428 restores collision.
  EXPECT_EQ(host.TakeCalls(), (std::vector<HostCall>{{host_fn::Wake, Node(5), {}},
                                                     {host_fn::Collision, 0, {Solids(), Node(21), 1}}}));
  // Byte 0x0C of each body, which SetUp filled with 0xAB, reads 0 for all six after the reapply.
  for (uint32_t body = 0; body < 6; ++body) EXPECT_EQ(vesk::test::Host(kBodiesAt)[24 * body + 0x0C], 0) << body;

  WriteHostU32(kHostAt + 0x170, 1);  // the courtyard: its own ops
  Azuchi2ReapplyScene(HostObject(), false);
  EXPECT_EQ(host.TakeCalls(), (std::vector<HostCall>{{host_fn::Wake, Node(6), {}}}));
  WriteHostU32(kHostAt + 0x170, 2);
  // Scene 2 selects neither table: no calls, and even with the second argument true the pending
  // list stays empty.
  Azuchi2ReapplyScene(HostObject(), true);
  EXPECT_TRUE(host.TakeCalls().empty());
  EXPECT_TRUE(Azuchi2ReapplyPending().empty());
}

// With true, a host missing from the pending list is added; a host already in it has every copy
// removed while other entries stay, so {self, 0x1234, self} becomes {0x1234}.
TEST_F(Azuchi2NodesTest, TheSecondPassAddsTheHostOrRemovesEveryCopy) {
  const uint32_t self = Address(kHostAt);
  TagOnRoof();
  // The false pass leaves the pending list untouched.
  Azuchi2ReapplyScene(HostObject(), false);
  EXPECT_TRUE(Azuchi2ReapplyPending().empty());
  Azuchi2ReapplyScene(HostObject(), true);
  EXPECT_EQ(Azuchi2ReapplyPending(), std::vector<uint32_t>{self});
  Azuchi2ReapplyPending() = {self, 0x1234, self};
  Azuchi2ReapplyScene(HostObject(), true);
  EXPECT_EQ(Azuchi2ReapplyPending(), std::vector<uint32_t>{0x1234});
}

TEST_F(Azuchi2NodesTest, ARefusedAllocationLeavesNoBodiesWithItsLine) {
  // The refusal must look the same whether or not a heap object function is known.
  for (bool heapKnown : {false, true}) {
    SCOPED_TRACE(heapKnown);
    if (heapKnown) HeapOn();
    g_allocFails = true;
    const std::vector<std::string> lines = RunInit(&BindAzuchi2Nodes);
    EXPECT_TRUE(Has(lines, "AZUCHI2: interaction-list allocation unavailable.")) << lines.size();
    EXPECT_TRUE(CallsOf(host_fn::BodyAttach).empty());
    // With no list, both the begin word 0x13C and the end word 0x140 point at the host's own
    // +0x13C, an empty range, and 0x148 holds 6.
    EXPECT_EQ(HostWord(0x13C), Address(kHostAt + 0x13C));
    EXPECT_EQ(HostWord(0x140), Address(kHostAt + 0x13C));
    EXPECT_EQ(HostWord(0x148), 6u);
    // The finish step still runs, handed the empty list and the address of the count word.
    EXPECT_EQ(CallsOf(kBodyFinish),
              (std::vector<HostCall>{{kBodyFinish, 0, {Address(kHostAt + 0x13C), Solids(), Address(kHostAt + 0x148)}}}));
  }
}

// The init reserves the petal field's memory only while the field is on.
TEST_F(Azuchi2NodesTest, ThePetalFieldIsReservedOnlyWithItsSwitchOn) {
  // The planted field functions all answer 0, so with the switch at its default the reservation is
  // refused with this line while PetalReserve still holds a base; with AZUCHI2_PetalField=0 the
  // line does not appear.
  const char kReserved[] = "AZUCHI2 petal field: allocation refusee (reserve dediee, 524288 octets libres, besoin 370352).";
  EXPECT_TRUE(Has(RunInit(&BindAzuchi2Nodes), kReserved));
  EXPECT_NE(PetalReserve().base, 0u);
  Settings("AZUCHI2_PetalField=0\r\n");
  EXPECT_FALSE(Has(RunInit(&BindAzuchi2Nodes), kReserved));
}

// Six bodies from the allocator's list, in node order: the torches shaped, the trees
// initialised, an unbound node attached as unbound; the allocator owns the list.
TEST_F(Azuchi2NodesTest, TheBodyListComesFromTheHostAllocator) {
  HeapOn();
  // Slot i binds kAzuchi2BodyNodes[i]; the 0 leaves the fourth body node, 356, unbound.
  const uint32_t slots[6] = {20, 21, 22, 0, 24, 25};  // node 356 unbound
  for (uint32_t i = 0; i < 6; ++i) {
    if (slots[i] != 0) BindRoofNode(kAzuchi2BodyNodes[i], slots[i]);
  }
  RunInit(&BindAzuchi2Nodes);
  // One list of 0x90 bytes, six 24-byte bodies, asked of the allocator object.
  EXPECT_EQ(CallsOf(kListAlloc), (std::vector<HostCall>{{kListAlloc, Address(kAllocatorAt), {0x90}}}));
  EXPECT_EQ(HostWord(0x13C), Address(kBodiesAt));
  EXPECT_EQ(HostWord(0x140), Address(kBodiesAt) + 0x90);
  // The allocator is kept in 0x144 beside the list's begin and end.
  EXPECT_EQ(HostWord(0x144), Address(kAllocatorAt));
  // The 0xAB fill from SetUp is zeroed over the whole list.
  EXPECT_EQ(std::vector<uint8_t>(vesk::test::Host(kBodiesAt), vesk::test::Host(kBodiesAt) + 0x90),
            std::vector<uint8_t>(0x90, 0));
  // The unbound body 3 is still attached, with zero nodes and a 0 flag.
  EXPECT_EQ(CallsOf(host_fn::BodyAttach), (std::vector<HostCall>{
                                              {host_fn::BodyAttach, 0, {Body(0), Node(20), Node(20), 1}},
                                              {host_fn::BodyAttach, 0, {Body(1), Node(21), Node(21), 1}},
                                              {host_fn::BodyAttach, 0, {Body(2), Node(22), Node(22), 1}},
                                              {host_fn::BodyAttach, 0, {Body(3), 0, 0, 0}},
                                              {host_fn::BodyAttach, 0, {Body(4), Node(24), Node(24), 1}},
                                              {host_fn::BodyAttach, 0, {Body(5), Node(25), Node(25), 1}},
                                          }));
  // Only the first three bodies are shaped, and only bodies 4 and 5 are initialised; body 3 gets
  // neither.
  EXPECT_EQ(CallsOf(host_fn::BodyShape), (std::vector<HostCall>{
                                             {host_fn::BodyShape, 0, {Body(0), Render(20), Display()}},
                                             {host_fn::BodyShape, 0, {Body(1), Render(21), Display()}},
                                             {host_fn::BodyShape, 0, {Body(2), Render(22), Display()}},
                                         }));
  EXPECT_EQ(CallsOf(host_fn::BodyInit), (std::vector<HostCall>{{host_fn::BodyInit, 0, {Body(4), Node(24)}},
                                                               {host_fn::BodyInit, 0, {Body(5), Node(25)}}}));
}

// Entries of the roof stage (binder byte 32) whose sound record matches a row are pointed at
// the console record of that row; others keep theirs.
TEST_F(Azuchi2NodesTest, TheRoofsSoundBindingsAreRemappedWithTheirLine) {
  std::string name = "env_roof_tile";
  // Row layout: the name's pointer, then 7, 8, 9, 10; 20-byte rows, so row 2 starts at byte 40.
  const uint32_t row[5] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name.c_str())), 7, 8, 9, 10};
  std::memcpy(TableBytes(StageTable::Az2PhysicalSoundSpecs).data() + 20 * 2, row, sizeof row);
  std::memcpy(vesk::test::Host(kSoundNameAt), name.c_str(), name.size() + 1);
  // The host record holds the same values in another order (7, the name's address, 8, 9, 10) and
  // counts as a match.
  const uint32_t sound[5] = {7, Address(kSoundNameAt), 8, 9, 10};
  std::memcpy(vesk::test::Host(kSoundAt), sound, sizeof sound);
  // Differs only in its last word, 11, so this record keeps its pointer.
  const uint32_t other[5] = {7, Address(kSoundNameAt), 8, 9, 11};
  std::memcpy(vesk::test::Host(kSoundAt + 0x40), other, sizeof other);
  // Binding entries are 24 bytes with the sound record pointer at +0x0C; 0x124 and 0x128 bound two
  // entries, 48 bytes.
  WriteHostU32(kBindingsAt + 0x0C, Address(kSoundAt));
  WriteHostU32(kBindingsAt + 24 + 0x0C, Address(kSoundAt + 0x40));
  WriteHostU32(kHostAt + 0x124, Address(kBindingsAt));
  WriteHostU32(kHostAt + 0x128, Address(kBindingsAt) + 48);
  // Row 2 of the console record table, at byte 40 like the spec row it matches.
  const uint32_t replacement =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TableBytes(StageTable::Az2PhysicalSoundRecords).data() + 40));

  // Binder byte 18 is not the roof stage, so no remap line and the pointer stays.
  vesk::test::Host(kHostAt + 0x120)[0] = 18;
  EXPECT_FALSE(HasPrefix(RunInit(&BindAzuchi2Nodes), "AZUCHI2: 1 native PHYD"));
  EXPECT_EQ(ReadHostU32(kBindingsAt + 0x0C), Address(kSoundAt));

  vesk::test::Host(kHostAt + 0x120)[0] = 32;
  const std::vector<std::string> lines = RunInit(&BindAzuchi2Nodes);
  EXPECT_TRUE(Has(lines, "AZUCHI2: 1 native PHYD sound bindings remapped from PS4 stage 48 to PC stage 32."));
  EXPECT_EQ(ReadHostU32(kBindingsAt + 0x0C), replacement);
  // The second entry's record did not match, so its pointer stays.
  EXPECT_EQ(ReadHostU32(kBindingsAt + 24 + 0x0C), Address(kSoundAt + 0x40));
}

TEST_F(Azuchi2NodesTest, TheInitOpensTheHostAndLogsItsSummary) {
  WriteHostU32(kNodesAt + kNodeBytes * 1 + 0x40, 0x77);
  // Ops 0 and 435 name laid nodes and are counted; op 1 names node 200, outside the node count, so
  // the summary says 2.
  PutOp(StageTable::Az2Ops, 0, {4, 4, 0, 0, 0});
  PutOp(StageTable::Az2Ops, 435, {5, 3, 0, 0, 0});
  PutOp(StageTable::Az2Ops, 1, {200, 3, 0, 0, 0});
  const std::vector<std::string> lines = RunInit(&BindAzuchi2Nodes);
  EXPECT_TRUE(Has(lines, "AZUCHI2 init: 127/445 PS4 nodes bound, 2 init ops, 0 collision entries, solid manager "
                         "registered, roof ray enabled."));
  EXPECT_TRUE(HasPrefix(lines, "AZUCHI2 collision node 1: "));
  const auto node1 = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.rfind("AZUCHI2 collision node 1: ", 0) == 0; });
  ASSERT_NE(node1, lines.end());
  EXPECT_TRUE(node1->ends_with(", physics attached."));
  EXPECT_TRUE(Has(lines, "AZUCHI2 collision node 420: unbound, physics absent."));
  // The opened host carries the tag, the solid manager in 0x130, 0x134 and component 1, 0 in 0x138
  // and 0xFFFFFFFF in 0x174.
  EXPECT_EQ(HostWord(0x14C), kTag);
  EXPECT_EQ(HostWord(0x130), Solids());
  EXPECT_EQ(HostWord(0x134), Solids());
  EXPECT_EQ(HostWord(0x138), 0u);
  EXPECT_EQ(HostWord(0x174), 0xFFFFFFFFu);
  EXPECT_EQ(Component(1), Solids());
  EXPECT_EQ(LiveHostCount(), liveBefore_ + 1);
  // The host is already tagged, so the live count does not rise again.
  RunInit(&BindAzuchi2Nodes);  // a tagged host is counted once
  EXPECT_EQ(LiveHostCount(), liveBefore_ + 1);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
