// Init ops over the TITAN row's own op table: each kind's exact call, and the ops that
// are skipped (and not counted).
#include "maps/extra_stages/host/host_kinds.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "tests/maps_runtime/runtime_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

// One 16-byte op: four bytes (kind, node, a, b), then words c and d and the float e.
struct Op {
  uint8_t kind, node, a, b;
  uint32_t c, d;
  float e;
};

class InitOpsTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    LayHost(kNodeCount);
    ClearOps();
  }
  void TearDown() override {
    ClearOps();
    RuntimeTest::TearDown();
  }
  // The table is the TITAN spec's own, written in place, so every test clears it in SetUp and
  // TearDown.
  static std::span<uint8_t> Ops() { return TableBytes(HostSpecOf(HostKind::Titan).initOps); }
  static void ClearOps() { std::memset(Ops().data(), 0, Ops().size()); }
  // Copies the fields into their byte offsets and writes op i at byte 16 × i.
  static void PutOp(uint32_t i, const Op& op) {
    uint8_t bytes[16] = {op.kind, op.node, op.a, op.b};
    std::memcpy(bytes + 4, &op.c, 4);
    std::memcpy(bytes + 8, &op.d, 4);
    std::memcpy(bytes + 12, &op.e, 4);
    std::memcpy(Ops().data() + 16 * i, bytes, sizeof bytes);
  }
  // One counter per op kind; RunInitOps adds to the entry of each kind that ran.
  std::vector<uint32_t> Run() {
    uint32_t counters[kInitOpKinds] = {};
    RunInitOps(HostObject(), HostSpecOf(HostKind::Titan), counters);
    return {std::begin(counters), std::end(counters)};
  }
  // Kind 0 yields all zeros, the result when an op is skipped.
  static std::vector<uint32_t> Counted(uint32_t kind) {
    std::vector<uint32_t> counters(kInitOpKinds, 0);
    if (kind != 0) counters[kind] = 1;
    return counters;
  }
  static constexpr uint32_t kNodeCount = 20;
};

TEST_F(InitOpsTest, EachKindMakesItsCall) {
  struct Case {
    Op op;
    HostCall call;
  };
  const Case cases[] = {
      {{1, 5, 1, 0, 0, 0, 0}, {host_fn::Show, 0, {Render(5), 1, Display()}}},
      {{2, 6, 0, 0, 0, 0, 0}, {host_fn::Collision, 0, {Solids(), Node(6), 0}}},
      {{3, 7, 0, 0, 0, 0, 0}, {host_fn::Sleep, Node(7), {}}},
      {{4, 8, 0, 0, 0, 0, 0}, {host_fn::Wake, Node(8), {}}},
      {{5, 9, 0, 0, 0x11, 0x80000022, 0}, {host_fn::FlagsSet, 0, {Solids(), Node(9), 0x11, 0x80000022}}},
      {{6, 10, 0, 0, 0x33, 0x44, 0}, {host_fn::FlagsClear, 0, {Solids(), Node(10), 0x33, 0x44}}},
      {{7, 11, 1, 0, 0, 0, 0}, {host_fn::Enable, Node(11), {1}}},
      {{8, 19, 2, 1, 7, 0, 1.5f}, {host_fn::AnimPlay, Anim(19), {2, 1, 7, FloatBits(1.5f)}}},
  };
  for (const Case& c : cases) {
    PutOp(0, c.op);
    // Only slot 0 is set in a cleared table, so each kind must count itself once and make exactly
    // one call.
    EXPECT_EQ(Run(), Counted(c.op.kind)) << int{c.op.kind};
    EXPECT_EQ(Calls(), std::vector<HostCall>{c.call}) << int{c.op.kind};
  }
}

TEST_F(InitOpsTest, OpsRunInTableOrder) {
  PutOp(0, {4, 3, 0, 0, 0, 0, 0});
  PutOp(125, {3, 2, 0, 0, 0, 0, 0});  // the row's last op
  // Kinds 3 and 4 each counted once, from the first and the last slot.
  EXPECT_EQ(Run(), (std::vector<uint32_t>{0, 0, 0, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Calls(), (std::vector<HostCall>{{host_fn::Wake, Node(3), {}}, {host_fn::Sleep, Node(2), {}}}));
}

TEST_F(InitOpsTest, SkippedOpsAreNotCounted) {
  struct Case {
    const char* what;
    Op op;
    void (*change)(InitOpsTest&);
  };
  // Skipped cases: node index equal to the count, kinds outside 1 to 8, a null node, a null node
  // array, a count of 1024, and an anim op on a node without animation.
  const Case cases[] = {
      {"index equal to the count", {3, kNodeCount, 0, 0, 0, 0, 0}, nullptr},
      {"kind 0", {0, 5, 0, 0, 0, 0, 0}, nullptr},
      {"kind 9", {9, 5, 0, 0, 0, 0, 0}, nullptr},
      {"null node", {3, 5, 0, 0, 0, 0, 0}, [](InitOpsTest& t) { t.RemoveNode(5); }},
      {"null array", {3, 5, 0, 0, 0, 0, 0}, [](InitOpsTest&) { vesk::test::WriteHostU32(kHostAt + 0x2C, 0); }},
      {"count of 1024", {3, 5, 0, 0, 0, 0, 0}, [](InitOpsTest& t) { t.SetNodeCount(1024); }},
      {"anim without animation", {8, 5, 0, 0, 0, 0, 0}, [](InitOpsTest& t) { t.DropAnim(5); }},
  };
  for (const Case& c : cases) {
    // The host is laid again so one case's change does not carry into the next.
    LayHost(kNodeCount);
    if (c.change) c.change(*this);
    PutOp(0, c.op);
    EXPECT_EQ(Run(), Counted(0)) << c.what;
    EXPECT_TRUE(Calls().empty()) << c.what;
  }
}

// The node index count - 1 runs, and a count of 1023 is still accepted while 1024 is refused.
TEST_F(InitOpsTest, LastIndexBelowTheCountAndCount1023Run) {
  SetNodeCount(kNodeCount);
  PutOp(0, {3, kNodeCount - 1, 0, 0, 0, 0, 0});
  EXPECT_EQ(Run(), Counted(3));
  SetNodeCount(1023);
  PutOp(0, {3, 5, 0, 0, 0, 0, 0});
  EXPECT_EQ(Run(), Counted(3));
}

// A show op on a node without a render object still counts, but makes no call.
TEST_F(InitOpsTest, ShowWithoutRenderObjectCountsWithoutACall) {
  DropRender(5);
  PutOp(0, {1, 5, 1, 0, 0, 0, 0});
  EXPECT_EQ(Run(), Counted(1));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(InitOpsTest, AnimSetsLoopingWhenItHasALoop) {
  struct Case {
    uint32_t before, after;
  };
  // The word at anim + 0x118 gains 0x4 only when 0x2 is set, and other bits are kept: 0x2 becomes
  // 0x6 and 0xFFFFFFF2 becomes 0xFFFFFFF6, while 0x0 and 0x4 stay as they are.
  for (const Case c : {Case{0x2, 0x6}, Case{0x0, 0x0}, Case{0x4, 0x4}, Case{0xFFFFFFF2, 0xFFFFFFF6}}) {
    vesk::test::WriteHostU32(kAnimAt + kNodeBytes * 5 + 0x118, c.before);
    PutOp(0, {8, 5, 1, 0, 0, 0, 0.0f});
    Run();
    EXPECT_EQ(vesk::test::ReadHostU32(kAnimAt + kNodeBytes * 5 + 0x118), c.after) << c.before;
  }
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
