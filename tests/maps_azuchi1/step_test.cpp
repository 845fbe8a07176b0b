// The AZUCHI1 step of the per-frame driver on the synthetic AZUCHI1 host: pieces applied
// once each with their body swaps, operations, sounds and effects, the fall with its
// floor rebuild and scene, the hold-back, the toggle handshake and the settle check.
// The break tables are written by the test.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/driver/azuchi1_step.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/installer/install_state.h"
#include "tests/maps_azuchi1/azuchi1_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Host offset of the word in which applied pieces are recorded: request bits 0 to 4 land as bits 0
// to 4, and break row j sets bit 5 + j.
constexpr uint32_t kStateBits = 0x168;
// Floor objects for nodes 1 to 10 are laid 0x20 apart here when a test binds them at a node's
// +0x58.
constexpr uint32_t kFloorObjectsAt = 0x1DBD000;  // objects at +0x58 of nodes 1..10

// Break rows are 12 bytes: the node word, the first operation index at +4, the operation count at
// +5 and the sound word at +8; bytes 6 and 7 stay 0.
void PutBreak(size_t j, uint32_t node, uint8_t first, uint8_t count, uint32_t sound) {
  uint8_t* at = TableBytes(StageTable::AzBreaks).data() + 12 * j;
  std::memcpy(at, &node, 4);
  at[4] = first;
  at[5] = count;
  std::memcpy(at + 8, &sound, 4);
}

// Operation rows are 3 bytes: kind, node and value.
void PutOp(size_t i, uint8_t kind, uint8_t node, uint8_t value) {
  uint8_t* at = TableBytes(StageTable::AzOps).data() + 3 * i;
  at[0] = kind;
  at[1] = node;
  at[2] = value;
}

// Each test gets six break rows for nodes 11, 19, 51, 53, 52 and 1, no operations, the start body
// pattern, and empty scene and call lists.
class StepTest : public Azuchi1Test {
 protected:
  void SetUp() override {
    Azuchi1Test::SetUp();
    std::fill(TableBytes(StageTable::AzBreaks).begin(), TableBytes(StageTable::AzBreaks).end(), 0);
    std::fill(TableBytes(StageTable::AzOps).begin(), TableBytes(StageTable::AzOps).end(), 0);
    PutBreak(0, 11, 0, 0, 0x40310001);
    PutBreak(1, 19, 0, 0, 0x40310002);
    PutBreak(2, 51, 0, 0, 0x40AB0005);
    PutBreak(3, 53, 0, 0, 0x40AB0006);
    PutBreak(4, 52, 0, 0, 0x40AB0007);
    PutBreak(5, 1, 0, 0, 0x40310003);
    GiveRecords();
    // Bodies 0 to 7 alternate on and off and bodies 8 to 15 are on; the floor rebuild and
    // Azuchi1BodiesEnable restore exactly this pattern.
    const uint8_t start[16] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    for (uint32_t body = 0; body < 16; ++body) SetEnabled(body, start[body]);
    RegisteredScenes().clear();
    // Calling Calls() here drains what SetUp caused, so each test sees only its own host calls.
    Calls();
  }
  void TearDown() override {
    RegisteredScenes().clear();
    Azuchi1Test::TearDown();
  }
  // A request ORs its bits in, flips the toggle and sets the side; the step acts only when the
  // toggle differs from toggleSeen, so an even number of flips between two steps goes unnoticed.
  static void Request(uint16_t bits, uint32_t side = 0) {
    Break().requested = static_cast<uint16_t>(Break().requested | bits);
    Break().toggle ^= 1;
    Break().side = side;
  }
  static uint32_t StateBits() { return ReadHostU32(kHostAt + kStateBits); }
  static std::vector<uint8_t> Bodies() {
    std::vector<uint8_t> enabled;
    for (uint32_t body = 0; body < 16; ++body) enabled.push_back(Enabled(body));
    return enabled;
  }
  static void Step() { Azuchi1Steps(Host()); }
};

// Bit 5 names break row 0 (node 11), which swaps bodies 0 and 1: the start pattern {1, 0, ...}
// becomes {0, 1, ...}.
TEST_F(StepTest, Node11SwapsBodiesZeroAndOneAndNode19None) {
  Settings("AZUCHI1_Break=1\r\n");
  Request(1u << 5);
  Step();
  EXPECT_EQ(Bodies(), (std::vector<uint8_t>{0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(StateBits(), 0x20u);
  EXPECT_EQ(Break().applied, 1u << 5);
  EXPECT_EQ(Break().toggleSeen, 1u);
  // Bit 6 names row 1 (node 19), which changes no body but still sets state bit 6.
  Request(1u << 6);
  Step();
  EXPECT_EQ(Bodies(), (std::vector<uint8_t>{0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(StateBits(), 0x20u | 0x40u);
  EXPECT_EQ(Break().applied, (1u << 5) | (1u << 6));
  // Applied once: a later frame without a new flip changes nothing.
  Step();
  EXPECT_EQ(Break().applied, (1u << 5) | (1u << 6));
  // Neither row posts a scene or plays a sound while only AZUCHI1_Break is set.
  EXPECT_TRUE(CallsOf({az_fn::ScenePost, az_fn::BoundSound, az_fn::NodeSound}).empty());
}

TEST_F(StepTest, BitsThirteenToFifteenSoundAndSpawnAtTheirSoundNodes) {
  // All four settings are on so that the pieces play both their bound and their node sounds.
  Settings("AZUCHI1_Break=1\r\nConsole_Audio=1\r\nAZUCHI1_Sounds=1\r\nAZUCHI1_TextureEffects=1\r\n");
  AzuchiChain();
  // 0xE000 is bits 13, 14 and 15, which name rows 2, 3 and 4 (nodes 51, 53 and 52) and are applied
  // in that order.
  Request(0xE000);
  Step();
  // Each piece plays a bound sound on its break node, looks up its sound node and plays a node
  // sound there with the given event.
  const auto piece = [](uint32_t node, uint32_t soundNode, uint32_t event) {
    return std::vector<HostCall>{{az_fn::BoundSound, 0, {Node(node), 0, 1}},
                                 {az_fn::NodeLookup, 0, {Node(soundNode)}},
                                 {az_fn::NodeSound, 0, {event, Node(soundNode), 1, 0}}};
  };
  std::vector<HostCall> expected = piece(51, 56, 0x40170005);
  for (const HostCall& call : piece(53, 57, 0x40170006)) expected.push_back(call);
  for (const HostCall& call : piece(52, 58, 0x40170007)) expected.push_back(call);
  EXPECT_EQ(CallsOf({az_fn::BoundSound, az_fn::NodeLookup, az_fn::NodeSound}), expected);
  // Rows 2, 3 and 4 set bits 7, 8 and 9: 0x80 + 0x100 + 0x200 = 0x380.
  EXPECT_EQ(StateBits(), 0x380u);  // rows 2, 3 and 4
  EXPECT_EQ(Break().applied, 0xE000u);
}

TEST_F(StepTest, EachBitsEffectVariant) {
  // Bits 6, 8, 10 and 12 use variant 1, bits 13 to 15 variant 2, and every other bit variant 0.
  const uint32_t variants[16] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2};
  for (uint32_t bit = 0; bit < 16; ++bit) EXPECT_EQ(Azuchi1EffectVariant(bit), variants[bit]) << bit;
  // Nodes 51, 53 and 52 sound at 56, 57 and 58; the other nodes listed sound at themselves.
  const uint32_t soundNodes[][2] = {{51, 56}, {53, 57}, {52, 58}, {1, 1}, {11, 11}, {19, 19}};
  for (const auto& pair : soundNodes) EXPECT_EQ(Azuchi1SoundNode(pair[0]), pair[1]) << pair[0];
}

// The floor rebuild as a list of (node, on), in the order the calls come.
std::vector<HostCall> RebuildCalls() {
  // Every piece below gets three calls in this order: Show on its render object, Collision on the
  // node, then Wake if on or Sleep if off.
  std::vector<std::pair<uint32_t, bool>> pieces;
  // Nodes 1 to 10 come first, the odd ones on.
  for (uint32_t n = 1; n <= 10; ++n) pieces.push_back({n, n % 2 == 1});
  // Nodes 11 to 14 and 19 to 22 are turned off in pairs, and then 11 to 14 are turned on again.
  for (uint32_t n : {11u, 19u, 12u, 20u, 13u, 21u, 14u, 22u}) pieces.push_back({n, false});
  for (uint32_t n : {11u, 12u, 13u, 14u}) pieces.push_back({n, true});
  for (uint32_t n = 15; n <= 18; ++n) pieces.push_back({n, false});
  for (uint32_t n = 23; n <= 50; ++n) pieces.push_back({n, false});
  // The break nodes 51, 53 and 52 are on and their sound nodes 56, 57 and 58 off.
  for (uint32_t n : {51u, 56u, 53u, 57u, 52u, 58u}) pieces.push_back({n, n == 51 || n == 52 || n == 53});
  for (uint32_t n : {54u, 55u}) pieces.push_back({n, false});
  std::vector<HostCall> calls;
  for (const auto& [n, on] : pieces) {
    // The render object of node n is at kRenderAt + 0x10 * n; Show also takes the host's +0x1C and
    // Collision the host's +0x130.
    calls.push_back({host_fn::Show, 0, {FakeConsoleHost::Address(kRenderAt + 0x10 * n), on ? 1u : 0u, FakeConsoleHost::Address(kHostAt + 0x1C)}});
    calls.push_back({host_fn::Collision, 0, {FakeConsoleHost::Address(kHostAt + 0x130), FakeConsoleHost::Address(kNodesAt + kNodeBytes * n), on ? 1u : 0u}});
    calls.push_back({on ? host_fn::Wake : host_fn::Sleep, FakeConsoleHost::Address(kNodesAt + kNodeBytes * n), {}});
  }
  return calls;
}

TEST_F(StepTest, AFallPieceWaitsForEveryRenderObjectThenRebuildsAndPostsTheScene) {
  Settings("AZUCHI1_Fall=1\r\n");
  RegisteredScenes().push_back({0x4ED, kAzuchi1Stage});
  // Nodes 2 and 7 are bound to zeroed floor objects so the rebuild's write at +0x0B can be
  // checked.
  for (uint32_t n : {2u, 7u}) {
    std::memset(vesk::test::Host(kFloorObjectsAt + 0x20 * n), 0, 0x20);
    WriteHostU32(kNodesAt + kNodeBytes * n + 0x58, Address(kFloorObjectsAt + 0x20 * n));
  }
  // With node 30's render object gone, the fall waits: two steps leave the request unseen, no
  // state bit set and no call made.
  DropRender(30);
  Request(1u << 0, 1);
  Step();
  Step();
  EXPECT_EQ(Break().applied, 0u);
  EXPECT_EQ(Break().toggleSeen, 0u);
  EXPECT_EQ(StateBits(), 0u);
  EXPECT_TRUE(Calls().empty());
  // Restoring node 30's render object at its +0x1C lets the third step apply the fall.
  WriteHostU32(kNodesAt + kNodeBytes * 30 + 0x1C, Render(30));
  // Bodies 0 and 9 are turned off so the rebuild is seen restoring the start pattern.
  SetEnabled(0, 0);
  SetEnabled(9, 0);
  Step();
  EXPECT_EQ(CallsOf({host_fn::Show, host_fn::Collision, host_fn::Wake, host_fn::Sleep}), RebuildCalls());
  EXPECT_EQ(Bodies(), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
  // The rebuild writes 1 at +0x0B of each bound floor object.
  EXPECT_EQ(vesk::test::Host(kFloorObjectsAt + 0x20 * 2)[0x0B], 1u);
  EXPECT_EQ(vesk::test::Host(kFloorObjectsAt + 0x20 * 7)[0x0B], 1u);
  EXPECT_EQ(Break().applied, 1u);
  // Bit 0 is the fall itself, and 0x20 << 5 = 0x400 is bit 10, break row 5 (node 1).
  EXPECT_EQ(StateBits(), 1u | (0x20u << 5));  // fell, and broke as AzBreaks row 5
  EXPECT_EQ(Fall().state, 0u);
  EXPECT_EQ(Fall().word, 0u);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"AZUCHI: fall scene 0x4ED for player 1 accepted."}));
}

TEST_F(StepTest, TheSideOfTheHitChoosesTheScenesPlayers) {
  Settings("AZUCHI1_Fall=1\r\n");
  RegisteredScenes().push_back({0x4ED, kAzuchi1Stage});
  struct Case {
    uint32_t side;
    uint8_t accepted;
    uint32_t a, b;
    const char* line;
  } cases[] = {
      {1, 1, 0, 1, "AZUCHI: fall scene 0x4ED for player 1 accepted."},
      {0, 1, 1, 0, "AZUCHI: fall scene 0x4ED for player 0 accepted."},
      {5, 0, 0, 1, "AZUCHI: fall scene 0x4ED for player 1 refused."},
  };
  // Side 1 gives the player pair (0, 1), side 0 gives (1, 0), and side 5 gives (0, 1) like side 1;
  // in the third case the scene is also refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    Break() = {};
    // A fall state of 2 means the floor has fallen already, so only the scene is posted.
    Fall() = {2, 2, 0, 0};  // fallen already: no rebuild
    // sceneAccepted sets the answer of the scene post and so whether the line says accepted or
    // refused.
    az.sceneAccepted = c.accepted;
    Request(1u << 4, c.side);
    Step();
    EXPECT_EQ(CallsOf({az_fn::ScenePost}),
              (std::vector<HostCall>{{az_fn::ScenePost, 0, {0x4ED, Address(0x9779E4), c.a, c.b}}}));
    EXPECT_EQ(NewLog(), (std::vector<std::string>{c.line}));
    EXPECT_EQ(Fall().word, 0u);
    EXPECT_EQ(Break().applied, 1u << 4);
    EXPECT_EQ(StateBits() & 0x1F, 1u << 4);
  }
}

TEST_F(StepTest, FallRequestsMoveTheStateOn) {
  Settings("AZUCHI1_Fall=1\r\n");
  struct Case {
    uint8_t a, b;
    uint32_t state;
  } cases[] = {{1, 0, 1}, {0, 1, 2}, {1, 1, 2}};
  // Request A alone moves the state to 1, request B alone or both together to 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Break() = {};
    Fall() = {0, 2, c.a, c.b};
    // Every body is turned on before the request so the clearing is visible.
    for (uint32_t body = 0; body < 16; ++body) SetEnabled(body, 1);
    Request(1u << 2);
    Step();
    EXPECT_EQ(Fall().state, c.state);
    EXPECT_EQ(Fall().requestA, 0u);
    EXPECT_EQ(Fall().requestB, 0u);
    EXPECT_EQ(Bodies(), std::vector<uint8_t>(16, 0));  // cleared, and no rebuild
    EXPECT_TRUE(CallsOf({host_fn::Show}).empty());
  }
}

TEST_F(StepTest, TwoFlipsBeforeTheDriverRunsApplyNothing) {
  Settings("AZUCHI1_Break=1\r\n");
  // These slot calls carry ids ending in 0x0B and 0x13, nodes 11 and 19, and each flips the
  // toggle, so bits 5 and 6 are requested but the toggle is back where toggleSeen left it.
  Azuchi1FloorSlot(Interface(), 0, 0x0E83000B, 0, 0, 0, 0);
  Azuchi1FloorSlot(Interface(), 0, 0x0E830013, 0, 0, 0, 0);
  Step();
  EXPECT_EQ(Break().requested, (1u << 5) | (1u << 6));
  EXPECT_EQ(Break().applied, 0u);
  EXPECT_EQ(StateBits(), 0u);
  EXPECT_EQ(Enabled(0), 1u);
  // A third flip makes the toggle differ, and both requested bits are applied at once; node 11's
  // swap turns body 0 off.
  Azuchi1FloorSlot(Interface(), 0, 0x0E830013, 0, 0, 0, 0);
  Step();
  EXPECT_EQ(Break().applied, (1u << 5) | (1u << 6));
  EXPECT_EQ(Enabled(0), 0u);
}

TEST_F(StepTest, ARecordPastTheOperationsTableRunsOnlyTheOnesInside) {
  Settings("AZUCHI1_Break=1\r\n");
  // Row 0 asks for 20 operations from index 140.
  PutBreak(0, 11, 140, 20, 0x40310001);
  // Operation 139, just before the row's first, must not run.
  PutOp(139, 4, 29, 0);
  for (uint8_t i = 0; i < 8; ++i) PutOp(140 + i, 4, static_cast<uint8_t>(30 + i), 0);
  Request(1u << 5);
  Step();
  std::vector<HostCall> expected;
  // Only the eight operations written at 140 to 147 wake their nodes, in order.
  for (uint32_t i = 0; i < 8; ++i) expected.push_back({host_fn::Wake, Address(kNodesAt + kNodeBytes * (30 + i)), {}});
  EXPECT_EQ(CallsOf({host_fn::Wake}), expected);
  EXPECT_EQ(Break().applied, 1u << 5);
}

TEST_F(StepTest, OperationsOfEachKindAndTheOnesSkipped) {
  Settings("AZUCHI1_Break=1\r\n");
  // Row 0 runs operations 10 to 15.
  PutBreak(0, 11, 10, 6, 0x40310001);
  // Kind 1 shows the node's render object with the value as the on flag, kind 2 sets its collision
  // off, kind 3 sleeps the node and kind 4 wakes it.
  PutOp(10, 1, 40, 1);
  PutOp(11, 2, 41, 0);
  PutOp(12, 3, 42, 0);
  PutOp(13, 5, 43, 0);   // no such kind
  PutOp(14, 4, 120, 0);  // beyond the host's nodes
  PutOp(15, 1, 44, 0);
  // Node 44 has no render object, so its kind-1 operation makes no call; the kind-5 and node-120
  // operations make none either.
  DropRender(44);  // hidden only with a render object
  Request(1u << 5);
  Step();
  EXPECT_EQ(CallsOf({host_fn::Show, host_fn::Collision, host_fn::Wake, host_fn::Sleep}),
            (std::vector<HostCall>{{host_fn::Show, 0, {Render(40), 1, Address(kHostAt + 0x1C)}},
                                   {host_fn::Collision, 0, {Address(kHostAt + 0x130), Node(41), 0}},
                                   {host_fn::Sleep, Node(42), {}}}));
}

TEST_F(StepTest, TheSettleCheckLandsStateOneOnceQueryDHolds) {
  // State 1 waits for queryD: with it 0 the step leaves the state at 1.
  Fall().state = 1;
  Step();
  EXPECT_EQ(Fall().state, 1u);
  az.queryD = 1;
  for (uint32_t body = 0; body < 16; ++body) SetEnabled(body, 1);
  // Once queryD is 1, the state moves to 2 and every body is turned off.
  Step();
  EXPECT_EQ(Fall().state, 2u);
  EXPECT_EQ(Bodies(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Not on another stage's host.
  Fall().state = 1;
  // With the host's stage id set to 32, the same state and queryD are left alone.
  StageId(32);
  Step();
  EXPECT_EQ(Fall().state, 1u);
}

TEST_F(StepTest, AHostWithoutABreakRecordIsNotTouched) {
  // With no break record for the host, the step makes no call and leaves the fall state even when
  // queryD holds.
  Azuchi1BreakRecords().clear();
  Fall().state = 1;
  az.queryD = 1;
  Step();
  EXPECT_EQ(Fall().state, 1u);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(StepTest, BodiesEnableAndReadiness) {
  for (uint32_t body = 0; body < 16; ++body) SetEnabled(body, 1);
  // Enabling with 1 brings back the start pattern from all bodies on.
  Azuchi1BodiesEnable(Host(), 1);
  EXPECT_EQ(Bodies(), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
  // Level 0 readiness needs node 58's render object; level 1 does not.
  EXPECT_TRUE(Azuchi1Ready(Host(), 0));
  DropRender(58);
  EXPECT_FALSE(Azuchi1Ready(Host(), 0));
  EXPECT_TRUE(Azuchi1Ready(Host(), 1));
  // Level 2 stays ready without node 1, but clearing the body blocks or the tag makes it not
  // ready.
  RemoveNode(1);
  EXPECT_TRUE(Azuchi1Ready(Host(), 2));
  Azuchi1BodyBlocks().clear();
  EXPECT_FALSE(Azuchi1Ready(Host(), 2));
  Untag();
  EXPECT_FALSE(Azuchi1Ready(Host(), 2));
}

// The driver's frame: the host's Dojo update and body finish stand in as no-ops.
void NoDojoUpdate(uintptr_t, float) {}
// The two no-ops are planted at the host addresses UpdateGimmicks calls, so the frame runs without
// a real Dojo update or body finish.
void NoBodyFinish(uintptr_t, uintptr_t, uintptr_t) {}

TEST_F(StepTest, TheFrameRunsTheStepOnlyOnTheAzuchi1Stage) {
  Settings("AZUCHI1_Break=1\r\n");
  vesk::test::stages::PlantHostFunction(0x287120, reinterpret_cast<const void*>(&NoDojoUpdate));
  vesk::test::stages::PlantHostFunction(0x63BEA0, reinterpret_cast<const void*>(&NoBodyFinish));
  SetStageId(ConsoleStage::Azuchi1, kAzuchi1Stage);
  Request(1u << 5);
  // With the current stage one past the AZUCHI1 id, the frame leaves the request unapplied.
  az.stage = kAzuchi1Stage + 1;
  UpdateGimmicks(Host(), 1.0f);
  EXPECT_EQ(Break().applied, 0u);
  az.stage = kAzuchi1Stage;
  UpdateGimmicks(Host(), 1.0f);
  EXPECT_EQ(Break().applied, 1u << 5);
  // Node 11's swap turned body 1 on.
  EXPECT_EQ(Enabled(1), 1u);
  // The stage set above is reset before the test ends so later tests do not see it.
  ResetInstalledStages();
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
