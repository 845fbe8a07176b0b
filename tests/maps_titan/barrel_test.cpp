// The TITAN barrel reaction's test and hooks on the driver's TITAN host (stage 28, nodes
// 1..109): a player hit into barrel node 44 or 42, with its reaction record and contact
// record laid as the host keeps them, and the host's two reaction functions planted.
#include <windows.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <vector>

#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/driver/titan_barrel.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "tests/maps_driver/driver_fixture.h"
#include "testsupport/fake_stages.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

// Player n's reaction record starts at kRecords plus kRecordStride times n.
constexpr uint32_t kRecords = 0xFCF040;
constexpr uint32_t kRecordStride = 0x488;
constexpr uint32_t kContactAt = 0x1DE0000;      // one 24-byte contact record per player
constexpr uint32_t kUnreadableAt = 0x1DEF000;   // a page of the fake host made unreadable
constexpr uint32_t kKindFunction = 0x342200;
constexpr uint32_t kMotionFunction = 0x33B9F0;
constexpr uint32_t kBarrelA = 44, kBarrelB = 42, kOtherNode = 43;
// A distinct code the fake host functions set, so the tests can check that each hook leaves the
// host's last error as the host left it.
constexpr DWORD kHostsLastError = 0x5150;

// The host's reaction functions: they answer what the case wants and leave a last error.
struct Reactions {
  // By default the fake functions answer kind 9 and the first motion; seen holds the arguments of
  // the latest host call.
  uint32_t kind = 9;
  uint32_t motion = 25357;
  std::vector<uintptr_t> seen;
};
Reactions g_reactions;

uint32_t HostKind(uintptr_t hit) {
  g_reactions.seen = {hit};
  SetLastError(kHostsLastError);
  return g_reactions.kind;
}
uint32_t HostMotion(uintptr_t block, uintptr_t kind) {
  g_reactions.seen = {block, kind};
  SetLastError(kHostsLastError);
  return g_reactions.motion;
}

class BarrelTest : public DriverTest {
 protected:
  // Lays the full match, resets the answers, plants the two fake functions at the host's reaction
  // addresses, then aims the hooks at the live base.
  void SetUp() override {
    DriverTest::SetUp();
    LayMatch();
    g_reactions = {};
    vesk::test::stages::PlantHostFunction(kKindFunction, reinterpret_cast<const void*>(&HostKind));
    vesk::test::stages::PlantHostFunction(kMotionFunction, reinterpret_cast<const void*>(&HostMotion));
    AimBarrelHooks(vesk::HostBase());
  }
  void TearDown() override {
    // The ready bytes are cleared before the driver's own teardown, so a set byte cannot reach the
    // next test.
    std::fill(HostReadyBytes().begin(), HostReadyBytes().end(), uint8_t{0});
    DriverTest::TearDown();
  }

  // The player's record: reaction state 38, its signed word -1, its contact on the node
  // with the flags word's bit 27 and the flags byte's bit 7.
  static void HitInto(uint32_t player, uint32_t node) {
    const uint32_t record = kRecords + kRecordStride * player;
    const uint32_t contact = kContactAt + 0x20 * player;
    // Both areas are zeroed first so no field from an earlier case survives; contact records sit
    // 0x20 apart per player, though only 24 bytes are cleared.
    std::memset(vesk::test::Host(record), 0, kRecordStride);
    std::memset(vesk::test::Host(contact), 0, 24);
    vesk::test::WriteHostU32(record, 38);
    vesk::test::WriteHostU32(record + 0x0C, 0xFFFFFFFF);
    // The record holds the contact's live address, and the contact holds the node's, so the test
    // reads through two pointers.
    vesk::test::WriteHostU32(record + 0x18, Address(contact));
    vesk::test::WriteHostU32(contact, Node(node));
    vesk::test::WriteHostU32(contact + 0x10, 0x08000000);
    *vesk::test::Host(contact + 0x14) = 0x80;
  }
  // Both players hit into barrel 44 of the live TITAN host while TITAN (28) plays.
  void LayMatch() {
    LayHost(110);
    vesk::test::WriteHostU32(kHostAt + 0x08, kTitanStage);
    vesk::test::WriteHostU32(kNodesAt + kNodeBytes * kBarrelA, 0x0BD4002C);
    vesk::test::WriteHostU32(kNodesAt + kNodeBytes * kBarrelB, 0x0BD4002A);
    vesk::test::WriteHostU32(kNodesAt + kNodeBytes * kOtherNode, 0x0BD4002B);
    SetStageId(ConsoleStage::Titan, kTitanStage);
    std::fill(HostReadyBytes().begin(), HostReadyBytes().end(), uint8_t{0});
    HostReadyBytes()[kTitanStage] = 1;
    Answers().stage = kTitanStage;
    // TITAN is registered at kTitanStage, marked ready, reported as the playing stage, and its
    // host recorded as live; the cases below undo these one at a time.
    TitanHost() = Titan();
    for (uint32_t player = 0; player < 2; ++player) HitInto(player, kBarrelA);
  }
  static uint32_t Block(uint32_t player) { return Address(kPlayerBlocks + kPlayerStride * player); }
};

struct Condition {
  const char* what;
  std::function<void()> change;
  bool passes;
};

// Each change from the full match, one at a time, for player 0; limits taken on both
// sides. Player 1 has its own record; player 2 is none.
TEST_F(BarrelTest, OnlyAFullMatchPasses) {
  const uint32_t record = kRecords, contact = kContactAt;
  auto word = [](uint32_t offset, uint32_t value) { vesk::test::WriteHostU32(offset, value); };
  // Moves TITAN to another id in every place the test looks, setting the ready byte only for ids
  // below kHostStageIds; id 73 passes and 74 fails.
  auto titanAt = [](uint32_t id) {
    SetStageId(ConsoleStage::Titan, id);
    if (id < kHostStageIds) HostReadyBytes()[id] = 1;
    Answers().stage = id;
    vesk::test::WriteHostU32(kHostAt + 0x08, id);
  };
  // The flags word must have bit 27 and lack bit 10; 0xF7FFFBFF is every other bit, without
  // either, and fails. Node counts 44 and 45 show the node's index must be below the count.
  const Condition conditions[] = {
      {"the full match", [] {}, true},
      {"the other barrel", [] { HitInto(0, kBarrelB); }, true},
      {"TITAN at id 73", [&] { titanAt(73); }, true},
      {"TITAN at id 74", [&] { titanAt(74); }, false},
      {"no ready byte", [] { HostReadyBytes()[kTitanStage] = 0; }, false},
      {"no live TITAN host", [] { TitanHost() = 0; }, false},
      {"another stage playing", [] { Answers().stage = 27; }, false},
      {"the host untagged", [&] { word(kHostAt + 0x14C, 0); }, false},
      {"the host on another stage", [&] { word(kHostAt + 0x08, 27); }, false},
      {"reaction state 37", [&] { word(record, 37); }, false},
      {"signed word 0", [&] { word(record + 0x0C, 0); }, false},
      {"no contact record", [&] { word(record + 0x18, 0); }, false},
      {"nothing touched", [&] { word(contact, 0); }, false},
      {"flags without bit 27", [&] { word(contact + 0x10, 0x00000000); }, false},
      {"flags with bit 10 too", [&] { word(contact + 0x10, 0x08000400); }, false},
      {"other flag bits", [&] { word(contact + 0x10, 0xF7FFFBFF); }, false},
      {"flags byte without bit 7", [&] { *vesk::test::Host(contact + 0x14) = 0x7F; }, false},
      {"another TITAN node", [] { HitInto(0, kOtherNode); }, false},
      {"no node array", [&] { word(kHostAt + 0x2C, 0); }, false},
      {"node count 44", [&] { word(kHostAt + 0x30, 44); }, false},
      {"node count 45", [&] { word(kHostAt + 0x30, 45); }, true},
      {"array entry another node", [&] { word(kNodeArrayAt + 4 * 44, Node(kOtherNode)); }, false},
  };
  // The full match is laid again before each change, so every case departs from it in one way
  // only.
  for (const Condition& c : conditions) {
    LayMatch();
    c.change();
    EXPECT_EQ(TitanBarrelTest(0), c.passes) << c.what;
  }
  LayMatch();
  // Player 1 passes on its own record; player 2 has none and fails.
  EXPECT_TRUE(TitanBarrelTest(1));
  EXPECT_FALSE(TitanBarrelTest(2));
}

TEST_F(BarrelTest, AnUnreadableRecordFails) {
  DWORD old = 0;
  // The page is reached first as the contact record and then as the touched node; both must fail,
  // and the old protection is restored afterwards.
  ASSERT_TRUE(VirtualProtect(vesk::test::Host(kUnreadableAt), 0x1000, PAGE_NOACCESS, &old));
  vesk::test::WriteHostU32(kRecords + 0x18, Address(kUnreadableAt));
  EXPECT_FALSE(TitanBarrelTest(0));
  vesk::test::WriteHostU32(kRecords + 0x18, Address(kContactAt));
  vesk::test::WriteHostU32(kContactAt, Address(kUnreadableAt));  // the touched node
  EXPECT_FALSE(TitanBarrelTest(0));
  ASSERT_TRUE(VirtualProtect(vesk::test::Host(kUnreadableAt), 0x1000, old, &old));
}

TEST_F(BarrelTest, KindNineBecomesElevenOnlyOnAPassingTest) {
  // On a passing test the host's kind 9 is answered as 11; the host function is still called with
  // the same argument, and its last error is kept.
  EXPECT_EQ(BarrelKindHook(0), 11u);
  EXPECT_EQ(g_reactions.seen, std::vector<uintptr_t>{0});
  EXPECT_EQ(GetLastError(), kHostsLastError);
  // Any kind other than 9, even 11, is passed through unchanged.
  for (const uint32_t other : {0u, 8u, 10u, 11u}) {
    g_reactions.kind = other;
    EXPECT_EQ(BarrelKindHook(0), other);
  }
  g_reactions.kind = 9;
  // A failing test leaves 9 as it is, whether from player 1 on another node or from player 2.
  HitInto(1, kOtherNode);
  EXPECT_EQ(BarrelKindHook(1), 9u);
  EXPECT_EQ(BarrelKindHook(2), 9u);
  EXPECT_EQ(GetLastError(), kHostsLastError);
}

// Only motions 25357 to 25360, with kind 10, from the block of a passing player, gain 330: 25357
// becomes 25687. Motions 25356 and 25361, kinds 9 and 11, player 1's block and the address 4 past
// player 0's block are all left as the host gave them.
TEST_F(BarrelTest, TheMotionGainsThreeHundredThirtyForTheMatchingPlayerBlock) {
  HitInto(1, kOtherNode);
  const struct {
    uint32_t motion;
    uint32_t block;
    uint32_t kind;
    uint32_t expected;
  } cases[] = {
      {25357, Block(0), 10, 25687}, {25360, Block(0), 10, 25690}, {25356, Block(0), 10, 25356},
      {25361, Block(0), 10, 25361}, {25358, Block(0), 9, 25358},  {25358, Block(0), 11, 25358},
      {25358, Block(1), 10, 25358}, {25358, Block(0) + 4, 10, 25358},
  };
  for (const auto& c : cases) {
    g_reactions.motion = c.motion;
    // The last error is cleared before each call, so the check proves the host's value survives
    // the hook.
    SetLastError(0);
    EXPECT_EQ(BarrelMotionHook(c.block, c.kind), c.expected) << c.motion << " " << c.kind;
    EXPECT_EQ(g_reactions.seen, (std::vector<uintptr_t>{c.block, c.kind}));
    EXPECT_EQ(GetLastError(), kHostsLastError);
  }
  // Once player 1 hits barrel 42, its block gains too: 25359 becomes 25689.
  HitInto(1, kBarrelB);
  g_reactions.motion = 25359;
  EXPECT_EQ(BarrelMotionHook(Block(1), 10), 25689u);
}

TEST_F(BarrelTest, OnAnotherStageBothHooksAnswerTheHostsValues) {
  // With another stage playing, both hooks answer the host's values unchanged.
  Answers().stage = 27;
  EXPECT_EQ(BarrelKindHook(0), 9u);
  EXPECT_EQ(BarrelMotionHook(Block(0), 10), 25357u);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
