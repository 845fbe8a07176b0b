// The AZUCHI1 initialiser on a synthetic AZUCHI1 host with recording host functions, the
// part's settings and log: its body block (built once per host, then reused), its break
// and fall records, the ceiling nodes and the summary.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>

#include "maps/extra_stages/host/host_install.h"
#include "maps/extra_stages/init/azuchi1_init.h"
#include "maps/extra_stages/init/fireworks_init.h"
#include "tests/maps_runtime/init_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::WriteHostU32;

// Body i's node, in body order.
constexpr uint32_t kBodyNodes[16] = {11, 19, 12, 20, 13, 21, 14, 22, 1, 3, 5, 7, 9, 51, 53, 52};
// Byte 12 of body i must hold kEnabled[i] after every init: the first eight bodies alternate on
// and off, and the last eight are all on.
constexpr uint8_t kEnabled[16] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};

// Each test starts from a 62-node host with the AZUCHI1 ops table zeroed and no blocks or records.
// TearDown frees every block left behind with HeapFree on the process heap and clears the records,
// so no test sees another's.
class Azuchi1InitTest : public HostInitTest {
 protected:
  void SetUp() override {
    SetUpHost(62);
    std::fill(TableBytes(StageTable::AZUCHI1Ops).begin(), TableBytes(StageTable::AZUCHI1Ops).end(), 0);
    Azuchi1BodyBlocks().clear();
    Azuchi1BreakRecords().clear();
    Azuchi1FallRecords().clear();
  }
  void TearDown() override {
    for (const Azuchi1BodyBlock& entry : Azuchi1BodyBlocks()) {
      HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(uintptr_t{entry.block}));
    }
    Azuchi1BodyBlocks().clear();
    Azuchi1BreakRecords().clear();
    Azuchi1FallRecords().clear();
    HostInitTest::TearDown();
  }
  std::vector<std::string> Run() { return RunInit(&InitAzuchi1Host); }
  // Bodies are 24 bytes apiece, so the 16 fill 384 bytes from the block's start.
  static uint8_t* Body(uint32_t block, uint32_t i) {
    return reinterpret_cast<uint8_t*>(uintptr_t{block}) + 24 * i;
  }
};

// Body i is initialised and attached with kBodyNodes[i]'s node, in body order. Afterwards 0x13C
// and 0x140 span the block (block to block + 384), 0x144 is 0 and 0x148 holds the count 16.
TEST_F(Azuchi1InitTest, SixteenBoundNodesGiveTheHostItsBodyBlock) {
  const std::vector<std::string> lines = Run();
  ASSERT_EQ(Azuchi1BodyBlocks().size(), 1u);
  const Azuchi1BodyBlock entry = Azuchi1BodyBlocks()[0];
  EXPECT_EQ(entry.host, Address(kHostAt));
  const std::vector<HostCall> inits = CallsOf(host_fn::BodyInit);
  const std::vector<HostCall> attaches = CallsOf(host_fn::BodyAttach);
  ASSERT_EQ(inits.size(), 16u);
  ASSERT_EQ(attaches.size(), 16u);
  for (uint32_t i = 0; i < 16; ++i) {
    const uintptr_t body = entry.block + 24 * i;
    EXPECT_EQ(inits[i].args, (std::vector<uintptr_t>{body, Node(kBodyNodes[i])})) << i;
    EXPECT_EQ(attaches[i].args, (std::vector<uintptr_t>{body, Node(kBodyNodes[i]), Node(kBodyNodes[i]), 0})) << i;
    EXPECT_EQ(Body(entry.block, i)[12], kEnabled[i]) << i;
  }
  EXPECT_EQ(HostWord(0x13C), entry.block);
  EXPECT_EQ(HostWord(0x140), entry.block + 384);
  EXPECT_EQ(HostWord(0x144), 0u);
  EXPECT_EQ(HostWord(0x148), 16u);
  // With every body bound, the summary comes last, reporting 61 of 62 nodes bound and all op
  // counts at 0.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "AZUCHI1 init: 61/62 PS4 nodes bound, manager on, ops show 0 coll 0 sleep 0 wake 0 flags 0 clear 0 enable "
            "0 anim 0.");
}

// The second Run finds this host's entry and makes no init or attach calls. It only zeroes each
// body's first 12 bytes and resets byte 12, so the 0x5A written from byte 13 on survives.
TEST_F(Azuchi1InitTest, ASecondInitReusesTheBlockAsAFreshOne) {
  Run();
  ASSERT_EQ(Azuchi1BodyBlocks().size(), 1u);
  const uint32_t block = Azuchi1BodyBlocks()[0].block;
  for (uint32_t i = 0; i < 16; ++i) std::memset(Body(block, i), 0x5A, 24);
  Run();
  EXPECT_EQ(Azuchi1BodyBlocks().size(), 1u);
  EXPECT_TRUE(CallsOf(host_fn::BodyInit).empty());
  EXPECT_TRUE(CallsOf(host_fn::BodyAttach).empty());
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t* body = Body(block, i);
    EXPECT_TRUE(std::all_of(body, body + 12, [](uint8_t b) { return b == 0; })) << i;
    EXPECT_EQ(body[12], kEnabled[i]) << i;
    EXPECT_EQ(body[13], 0x5A) << i;  // beyond the three words the host owns
  }
  EXPECT_EQ(HostWord(0x13C), block);
  EXPECT_EQ(HostWord(0x148), 16u);
}

// Each case makes one body node unusable: removed, without its render object, or past the node
// count. The init then allocates nothing and makes no body calls, leaves 0x13C and 0x140 both
// pointing at host + 0x13C, and leaves 9 at 0x148.
TEST_F(Azuchi1InitTest, NoBlockUnlessEveryBodyNodeIsBoundWithItsRenderObject) {
  const std::function<void(Azuchi1InitTest&)> breaks[] = {
      [](Azuchi1InitTest& t) { t.RemoveNode(52); },  // the last body's node
      [](Azuchi1InitTest& t) { t.DropRender(11); },  // the first body's node
      [](Azuchi1InitTest& t) { t.SetNodeCount(52); },  // node 53 beyond the count
  };
  for (const auto& breakIt : breaks) {
    // Each case lays a fresh host, so only one break is in force at a time.
    LayHost(62);
    WriteHostU32(kHostAt + 0x14C, 0);
    breakIt(*this);
    const std::vector<std::string> lines = Run();
    EXPECT_TRUE(Azuchi1BodyBlocks().empty());
    EXPECT_TRUE(CallsOf(host_fn::BodyInit).empty());
    EXPECT_EQ(HostWord(0x13C), Address(kHostAt + 0x13C));
    EXPECT_EQ(HostWord(0x140), Address(kHostAt + 0x13C));
    EXPECT_EQ(HostWord(0x148), 9u);
    // Only the ceiling line and the summary.
    EXPECT_EQ(lines.size(), 2u);
  }
}

// Records are keyed by host address. The init zeroes this host's break record and its fall
// record's state and requests, yet word comes out as 2, while the record of the host at 0x5150
// keeps its values.
TEST_F(Azuchi1InitTest, BreakAndFallRecordsStartAgainForTheHost) {
  const uint32_t self = Address(kHostAt);
  Azuchi1BreakRecords()[self] = {0x15, 0x04, 1, 0, 1};
  Azuchi1FallRecords()[self] = {2, 7, 1, 1};
  Azuchi1BreakRecords()[0x5150] = {0x3, 0x3, 1, 1, 1};
  Run();
  const Azuchi1BreakRecord brk = Azuchi1BreakRecords().at(self);
  EXPECT_EQ(brk.requested, 0);
  EXPECT_EQ(brk.applied, 0);
  EXPECT_EQ(brk.toggle, 0);
  EXPECT_EQ(brk.toggleSeen, 0);
  EXPECT_EQ(brk.side, 0u);
  const Azuchi1FallRecord fall = Azuchi1FallRecords().at(self);
  EXPECT_EQ(fall.state, 0u);
  EXPECT_EQ(fall.word, 2u);
  EXPECT_EQ(fall.requestA, 0);
  EXPECT_EQ(fall.requestB, 0);
  EXPECT_EQ(Azuchi1BreakRecords().at(0x5150).requested, 0x3);  // another host's stays

  // A host without records gets them.
  Azuchi1BreakRecords().clear();
  Azuchi1FallRecords().clear();
  Run();
  EXPECT_EQ(Azuchi1BreakRecords().count(self), 1u);
  EXPECT_EQ(Azuchi1FallRecords().at(self).word, 2u);
}

// The ceiling nodes are 59, 60 and 61 in the line's order. With 60 removed the line reads 1/0/1
// bound, and only 61 has a non-zero word at +0x40, giving physics 0/0/1. FlagsSet runs on the
// solids component once per bound ceiling node, and 0x168 and 0x16C are zeroed.
TEST_F(Azuchi1InitTest, CeilingNodesAndStateWords) {
  RemoveNode(60);
  WriteHostU32(kNodesAt + kNodeBytes * 61 + 0x40, 0xC0DE);  // node 61 has its physics object
  WriteHostU32(kHostAt + 0x168, 0x1234);
  WriteHostU32(kHostAt + 0x16C, 0x5678);
  const std::vector<std::string> lines = Run();
  EXPECT_TRUE(Has(lines, "AZUCHI1 ceiling nodes: 1/0/1 bound, physics 0/0/1.")) << lines.front();
  const std::vector<HostCall> flags = CallsOf(host_fn::FlagsSet);
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[0].args, (std::vector<uintptr_t>{Solids(), Node(59), 0x10000000, 0}));
  EXPECT_EQ(flags[1].args, (std::vector<uintptr_t>{Solids(), Node(61), 0x10000000, 0}));
  EXPECT_EQ(HostWord(0x168), 0u);
  EXPECT_EQ(HostWord(0x16C), 0u);

  // AZUCHI1_Ceiling=0 drops the ceiling line and every FlagsSet call. AZUCHI1_Solid=1 adds "solid
  // objects on" to the summary and puts the solids component at index 1. The count is 60/62
  // because node 60 stays removed.
  Settings("AZUCHI1_Ceiling=0\r\nAZUCHI1_Solid=1\r\n");
  const std::vector<std::string> off = Run();
  EXPECT_FALSE(HasPrefix(off, "AZUCHI1 ceiling"));
  EXPECT_TRUE(CallsOf(host_fn::FlagsSet).empty());
  ASSERT_FALSE(off.empty());
  EXPECT_EQ(off.back(),
            "AZUCHI1 init: 60/62 PS4 nodes bound, manager on, ops show 0 coll 0 sleep 0 wake 0 flags 0 clear 0 enable "
            "0 anim 0, solid objects on.");
  EXPECT_EQ(Component(1), Solids());
}

TEST_F(Azuchi1InitTest, TheBuiltClassEntriesHoldTheAzuchi1AndFireworksInitialisers) {
  // The initialiser table is indexed by HostKind and holds each initialiser's address.
  const HostClassEntries& entries = BuiltHostClassEntries();
  EXPECT_EQ(entries.initialisers[static_cast<size_t>(HostKind::Azuchi1)],
            reinterpret_cast<const void*>(&InitAzuchi1Host));
  EXPECT_EQ(entries.initialisers[static_cast<size_t>(HostKind::Fireworks)],
            reinterpret_cast<const void*>(&InitFireworksHost));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
