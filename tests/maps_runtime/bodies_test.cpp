// Body lists of TITAN and FIREWORKS: the call journal of a first build in body order,
// the host's body list, and a host's row reused.
#include "maps/extra_stages/runtime/node_runtime.h"
#include "tests/maps_runtime/runtime_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

// Drives BindHostBodies on a host laid with 120 nodes and checks the recorded host calls, the four
// body-list words at host +0x13C and the HostRow kept per host. Variant 0 (TITAN) builds nine
// 24-byte bodies and variant 2 (FIREWORKS) eight. A missing node or render object it needs, an
// untagged host, variant 1 or a zero shape function leaves no row, no calls and a zero list. A
// second bind with the same variant reuses the row's block and only resets it, while a different
// variant on a host that has a row changes nothing.
constexpr uint32_t kNodes = 120;

class BodiesTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    LayHost(kNodes);
  }
  // Bodies lie 24 bytes apart in a row's block.
  static uint32_t Body(uint32_t block, uint32_t i) { return block + 24 * i; }
  static HostCall Shape(uint32_t block, uint32_t body, uint32_t node) {
    return {host_fn::BodyShape, 0, {Body(block, body), Render(node), Display()}};
  }
  static HostCall Init(uint32_t block, uint32_t body, uint32_t node) {
    return {host_fn::BodyInit, 0, {Body(block, body), Node(node)}};
  }
  static HostCall Attach(uint32_t block, uint32_t body, uint32_t a, uint32_t b) {
    return {host_fn::BodyAttach, 0, {Body(block, body), Node(a), Node(b), 1}};
  }
  // Byte 12 of a body is its enabled flag, the byte the AZUCHI2 reapply zeroes.
  uint8_t Enabled(uint32_t block, uint32_t body) {
    return *reinterpret_cast<const uint8_t*>(uintptr_t{Body(block, body)} + 12);
  }
  // Begin, end, a third word and the body count.
  std::vector<uint32_t> BodyList() { return HostWords(At(kHostAt + 0x13C), 4); }
};

TEST_F(BodiesTest, TitanJournalInBodyOrder) {
  BindHostBodies(HostObject(), 0);
  ASSERT_EQ(HostRows().size(), 1u);
  const HostRow row = HostRows()[0];
  const uint32_t b = row.block;
  // Body 0 is shaped from node 58 and attached between 65 and 66; bodies 1 and 2 are shaped,
  // initialised and attached to their own node.
  std::vector<HostCall> expected = {Shape(b, 0, 58), Attach(b, 0, 65, 66), Shape(b, 1, 9),     Init(b, 1, 13),
                                    Attach(b, 1, 9, 9), Shape(b, 2, 10),   Init(b, 2, 14),     Attach(b, 2, 10, 10)};
  const uint32_t rest[] = {16, 17, 18, 40, 42, 44};
  for (uint32_t i = 0; i < 6; ++i) {
    expected.push_back(Init(b, 3 + i, rest[i]));
    expected.push_back(Attach(b, 3 + i, rest[i], rest[i]));
  }
  EXPECT_EQ(Calls(), expected);
  // 216 is 9 bodies of 24 bytes; the third word is 0 and the count 9.
  EXPECT_EQ(BodyList(), (std::vector<uint32_t>{b, b + 216, 0, 9}));
  EXPECT_EQ(row.host, static_cast<uint32_t>(HostObject()));
  EXPECT_EQ(row.bodyCount, 9u);
  EXPECT_EQ(row.variant, 0u);
  // The ball state starts as kBallStart, whose launchDelay is -1.
  EXPECT_EQ(std::memcmp(&row.ball, &kBallStart, sizeof kBallStart), 0);
  EXPECT_EQ(row.ball.launchDelay, -1);
  EXPECT_EQ(Enabled(b, 0), 1);
}

TEST_F(BodiesTest, FireworksJournalInBodyOrder) {
  BindHostBodies(HostObject(), 2);
  ASSERT_EQ(HostRows().size(), 1u);
  const uint32_t b = HostRows()[0].block;
  std::vector<HostCall> expected = {Shape(b, 0, 1), Attach(b, 0, 1, 1)};
  const uint32_t nodes[] = {29, 30, 62, 65, 97, 39, 99};
  for (uint32_t i = 0; i < 7; ++i) {
    expected.push_back(Init(b, 1 + i, nodes[i]));
    expected.push_back(Attach(b, 1 + i, nodes[i], nodes[i]));
  }
  // Nodes 107 to 112 are each initialised into body 7, after its attach to node 99, with no attach
  // of their own.
  for (uint32_t n = 107; n <= 112; ++n) expected.push_back(Init(b, 7, n));
  EXPECT_EQ(Calls(), expected);
  // 8 bodies of 24 bytes end the list at b + 192.
  EXPECT_EQ(BodyList(), (std::vector<uint32_t>{b, b + 192, 0, 8}));
  EXPECT_EQ(HostRows()[0].variant, 2u);
  EXPECT_EQ(HostRows()[0].bodyCount, 8u);
}

TEST_F(BodiesTest, TitanBody0FollowsTheFightObject) {
  // A nonzero fight word at +0x78 leaves body 0 disabled.
  vesk::test::WriteHostU32(kFightAt + 0x78, 1);
  BindHostBodies(HostObject(), 0);
  ASSERT_EQ(HostRows().size(), 1u);
  EXPECT_EQ(Enabled(HostRows()[0].block, 0), 0);
}

TEST_F(BodiesTest, NothingWithoutWhatItNeeds) {
  struct Case {
    const char* what;
    uint32_t variant;
    void (*change)(BodiesTest&);
  };
  const Case cases[] = {
      {"TITAN without node 66", 0, [](BodiesTest& t) { t.RemoveNode(66); }},
      {"TITAN node 44 without render object", 0, [](BodiesTest& t) { t.DropRender(44); }},
      {"FIREWORKS without node 112's render object", 2, [](BodiesTest& t) { t.DropRender(112); }},
      {"FIREWORKS with 112 nodes", 2, [](BodiesTest& t) { t.SetNodeCount(112); }},
      {"no tag", 0, [](BodiesTest&) { vesk::test::WriteHostU32(kHostAt + 0x14C, 0); }},
      {"odd variant", 1, nullptr},
      {"unknown body shape function", 0, [](BodiesTest&) { SetBodyInitShapeForTest(0); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh host and the stock shape function, so no earlier change
    // carries over.
    LayHost(kNodes);
    SetBodyInitShapeForTest(host_fn::BodyShape);
    if (c.change) c.change(*this);
    BindHostBodies(HostObject(), c.variant);
    EXPECT_TRUE(HostRows().empty()) << c.what;
    EXPECT_TRUE(Calls().empty()) << c.what;
    EXPECT_EQ(BodyList(), (std::vector<uint32_t>{0, 0, 0, 0})) << c.what;
  }
}

TEST_F(BodiesTest, TitanNode13WithoutRenderObjectIsEnough) {
  // Unlike node 44, node 13 may lack its render object.
  DropRender(13);
  BindHostBodies(HostObject(), 0);
  EXPECT_EQ(HostRows().size(), 1u);
}

TEST_F(BodiesTest, SecondBindReusesAndResetsTheRow) {
  BindHostBodies(HostObject(), 0);
  ASSERT_EQ(HostRows().size(), 1u);
  const uint32_t b = HostRows()[0].block;
  Calls();
  // Scrambles the bodies, the ball and the host's list to show what the rebind rewrites.
  for (uint32_t i = 0; i < 9; ++i) std::memset(reinterpret_cast<void*>(uintptr_t{Body(b, i)}), 0xAB, 24);
  HostRows()[0].ball = {1, 1, 1, 1, 7, 30, 5};
  std::memset(vesk::test::Host(kHostAt + 0x13C), 0, 16);
  vesk::test::WriteHostU32(kFightAt + 0x78, 3);

  BindHostBodies(HostObject(), 0);
  ASSERT_EQ(HostRows().size(), 1u);
  EXPECT_EQ(HostRows()[0].block, b);
  // The reused block is not shaped or initialised again.
  EXPECT_EQ(host.CallsOf(host_fn::BodyShape).size() + host.CallsOf(host_fn::BodyInit).size(), 0u);
  EXPECT_EQ(BodyList(), (std::vector<uint32_t>{b, b + 216, 0, 9}));
  for (uint32_t i = 0; i < 9; ++i) {
    // The first 12 bytes are zeroed and the enabled byte follows the fight word (3 disables body
    // 0), while bytes from 13 on keep the 0xAB fill.
    EXPECT_EQ(HostWords(Body(b, i), 3), (std::vector<uint32_t>{0, 0, 0})) << i;
    EXPECT_EQ(Enabled(b, i), i == 0 ? 0 : 1) << i;
    EXPECT_EQ(*reinterpret_cast<const uint8_t*>(uintptr_t{Body(b, i)} + 13), 0xAB) << i;  // the host's bytes
  }
  EXPECT_EQ(std::memcmp(&HostRows()[0].ball, &kBallStart, sizeof kBallStart), 0);
}

TEST_F(BodiesTest, AnotherVariantLeavesTheRowAlone) {
  BindHostBodies(HostObject(), 0);
  ASSERT_EQ(HostRows().size(), 1u);
  HostRows()[0].ball = {1, 1, 1, 1, 7, 30, 5};
  const HostRow before = HostRows()[0];
  std::memset(vesk::test::Host(kHostAt + 0x13C), 0, 16);
  Calls();
  // Variant 2 on a host whose row is variant 0 makes no calls and does not rewrite the zeroed
  // list.
  BindHostBodies(HostObject(), 2);
  ASSERT_EQ(HostRows().size(), 1u);
  EXPECT_EQ(std::memcmp(&HostRows()[0], &before, sizeof before), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(BodyList(), (std::vector<uint32_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
