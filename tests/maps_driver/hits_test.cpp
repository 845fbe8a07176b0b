// The TITAN reactions to hits: breakables and barrels break once, the wagon hit arms one
// scene, events keep a 500 ms cooldown per slot that replays skip, and a host logs at
// most 64 hit lines. Expected calls and lines are worked out from the hit tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maps/extra_stages/init/titan_sync.h"
#include "tests/maps_driver/driver_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using namespace driver_fn;
// Each hit is sent with this base plus a node index as its id, so node 16 arrives as kFirstId +
// 16.
constexpr uint32_t kFirstId = 0x0BD40000;
// Host offset of the count of logged hits: one accepted non-replayed hit raises it, and it stops
// at 64.
constexpr uint32_t kHitCount = 0x16C;
// Host word where the hit reactions set bits: breakable 16 sets bit 0, barrel 42 sets bit 3 and
// the wagon scene sets bit 30.
constexpr uint32_t kStateBits = 0x168;

// Builds each hit against the TITAN host and works out from the hit tables the host calls it
// should journal.
class HitTest : public DriverTest {
 protected:
  // The defaults are side 0, not a replay, and a1 7, which is why every expected line reads
  // "a1=7".
  void Hit(uint32_t node, int32_t side = 0, uint8_t replay = 0, int32_t a1 = 7) {
    TitanHitReaction(Titan(), a1, kFirstId + node, side, replay);
  }
  // A node's visibility takes two calls: show or hide its render on the display, then turn its
  // collision in the solids on or off, with visible passed as 1 or 0.
  static std::vector<HostCall> Shown(uint32_t node, bool visible) {
    return {Call(host_fn::Show, 0, {Render(node), visible ? 1u : 0u, Display()}),
            Call(host_fn::Collision, 0, {Solids(), Node(node), visible ? 1u : 0u})};
  }
  // Appends in order, so expectations keep the sequence the driver issues them in.
  static void Add(std::vector<HostCall>& calls, const std::vector<HostCall>& more) {
    calls.insert(calls.end(), more.begin(), more.end());
  }
  // Hide the intact node, its sound, show the broken node and the woken debris.
  static std::vector<HostCall> Breaking(uint32_t intact, uint32_t sound, uint32_t broken, uint32_t first,
                                        uint32_t last) {
    std::vector<HostCall> calls = Shown(intact, false);
    calls.push_back(Call(NodeSound, 0, {sound, Node(intact), 1, 0}));
    Add(calls, Shown(broken, true));
    // The debris range is inclusive: for breakable 16 it is nodes 22 to 26, five nodes, each shown
    // and then woken.
    for (uint32_t n = first; n <= last; ++n) {
      Add(calls, Shown(n, true));
      calls.push_back(Call(host_fn::Wake, Node(n), {}));
    }
    return calls;
  }
  // The full event of node 9, with its sound stopped and replayed on node 11; only the rumble
  // depends on the side that hit.
  static std::vector<HostCall> Event9(uint32_t side) {
    return {Call(host_fn::Enable, Node(9), {1}),
            Call(host_fn::AnimPlay, Anim(9), {1, 0, 0, FloatBits(0.0f)}),
            Call(NodeSoundStop, 0, {0x401C0002, Node(11), 0}),
            Call(NodeSound, 0, {0x401C0002, Node(11), 1, 0}),
            Call(CameraShake, 0, {kCamera, 1}),
            Call(PadRumble, 0, {side, 0x2B6, 0, 0, 0})};
  }
};

// The second hit journals nothing and keeps bit 0, but it is still logged, as "already broken".
TEST_F(HitTest, ABreakableBreaksOnceThenIsAlreadyBroken) {
  Hit(16);
  EXPECT_EQ(Journal(), Breaking(16, 0x401C000B, 19, 22, 26));
  EXPECT_EQ(HostWord(kStateBits), 1u);
  Hit(16);
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN hit: a1=7 id=? (node 16) index=0 -> broken.",
                                                "TITAN hit: a1=7 id=? (node 16) index=0 -> already broken."}));
}

// Host word +0x40 stays 0 here, so no RadialImpulse call and no impulse line follow the break.
TEST_F(HitTest, ABarrelWithoutAPhysicsWorldBreaksWithoutImpulseOrLine) {
  Hit(42);
  EXPECT_EQ(Journal(), Breaking(42, 0x401C0000, 45, 47, 53));
  EXPECT_EQ(HostWord(kStateBits), 1u << 3);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN hit: a1=7 id=? (node 42) index=0 -> broken."}));
}

TEST_F(HitTest, ABarrelWithAPhysicsWorldPushesFromAboveItsBrokenNode) {
  // A nonzero physics world at host +0x40, and the broken node 46 placed at (1, 2, 3) through its
  // position at +0x9C.
  vesk::test::WriteHostU32(kHostAt + 0x40, 0x00770000);
  const float position[3] = {1.0f, 2.0f, 3.0f};
  std::memcpy(vesk::test::Host(kNodesAt + kNodeBytes * 46 + 0x9C), position, sizeof position);
  Hit(44, 1);
  std::vector<HostCall> expected = Breaking(44, 0x401C0001, 46, 54, 57);
  // The impulse starts 0.3 above the broken node: (1, 2, 3) becomes (1, 2.3, 3); the remaining
  // floats are expected as written.
  expected.push_back(Call(RadialImpulse, 0,
                          {0x00770000, 0, FloatBits(1.0f), FloatBits(2.0f + 0.3f), FloatBits(3.0f), FloatBits(20.0f),
                           FloatBits(1.75f), FloatBits(0.3f), FloatBits(0.0f)}));
  EXPECT_EQ(Journal(), expected);
  // The impulse line comes before the hit line.
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN: barrel 44 radial impulse at (1.00,2.30,3.00).",
                                                "TITAN hit: a1=7 id=? (node 44) index=1 -> broken."}));
}

TEST_F(HitTest, TheWagonHitArmsOneSceneAndNothingWhileOneIsPending) {
  Settings("TITAN_Wagon=1\r\n");
  // A side already waiting in the slot makes this wagon hit ignored: no calls, no bit, and the
  // exchange below still reads 0 while it empties the slot.
  TitanWagonSide().exchange(0);
  Hit(40, 1);
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(HostWord(kStateBits), 0u);
  EXPECT_EQ(TitanWagonSide().exchange(kNoWagonSide), 0);

  // With the slot empty, the hit arms the scene: the sound on node 40, bit 30, and the slot now
  // holds side 1.
  Hit(40, 1);
  EXPECT_EQ(Journal(), (std::vector<HostCall>{Call(NodeSound, 0, {0x401C0003, Node(40), 1, 0})}));
  EXPECT_EQ(HostWord(kStateBits), 1u << 30);
  EXPECT_EQ(TitanWagonSide().exchange(kNoWagonSide), 1);
  // With bit 30 already set, a further wagon hit is ignored and leaves the slot empty.
  Hit(40, 0);
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(TitanWagonSide().exchange(kNoWagonSide), kNoWagonSide);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN hit: a1=7 id=? (node 40) index=1 -> ignored.",
                                                "TITAN hit: a1=7 id=? (node 40) index=1 -> wagon scene.",
                                                "TITAN hit: a1=7 id=? (node 40) index=0 -> ignored."}));
}

TEST_F(HitTest, AnEventOfOneSlotWithin500MsIsDroppedAndFrom500MsPlays) {
  struct Case {
    uint32_t gap;
    bool plays;
  };
  // The cooldown drops a gap below 500: at 499 the second hit is logged as "cooldown" and journals
  // nothing, at 500 it plays in full.
  for (const Case& c : {Case{499, false}, Case{500, true}}) {
    SCOPED_TRACE(c.gap);
    // Clears the driver so each case's slot starts with no recorded time.
    Driver() = {};
    Answers().ticks = 10000;
    Hit(9, 1);
    EXPECT_EQ(Journal(), Event9(1));
    Answers().ticks = 10000 + c.gap;
    Hit(9, 0);
    EXPECT_EQ(Journal(), c.plays ? Event9(0) : std::vector<HostCall>{});
    EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN hit: a1=7 id=? (node 9) index=1 -> event.",
                                                  c.plays ? "TITAN hit: a1=7 id=? (node 9) index=0 -> event."
                                                          : "TITAN hit: a1=7 id=? (node 9) index=0 -> event (cooldown)."}));
  }
  // Another slot keeps its own time.
  Answers().ticks = 10600;
  // Node 70 is hit 600 ms after node 9's last accepted event but has its own slot. Its event has
  // no camera shake or rumble, and its sound is on node 72.
  Hit(70);
  EXPECT_EQ(Journal(), (std::vector<HostCall>{Call(host_fn::Enable, Node(70), {1}),
                                              Call(host_fn::AnimPlay, Anim(70), {1, 0, 0, FloatBits(0.0f)}),
                                              Call(NodeSoundStop, 0, {0x401C000A, Node(72), 0}),
                                              Call(NodeSound, 0, {0x401C000A, Node(72), 1, 0})}));
}

TEST_F(HitTest, AReplayedEventIsNeverThrottledNorLogged) {
  Answers().ticks = 10000;
  // The accepted event records 10000 as the slot's time and raises the hit count to 1.
  Hit(9, 0);
  // Drained so that the checks below see only the replays' calls and lines.
  Journal();
  NewLog();
  // Replays play the whole event at once, even within 500 ms, with no line and no count.
  Hit(9, 0, 1);
  EXPECT_EQ(Journal(), Event9(0));
  Hit(9, 1, 1);
  EXPECT_EQ(Journal(), Event9(1));
  EXPECT_TRUE(NewLog().empty());
  EXPECT_EQ(HostWord(kHitCount), 1u);
  // The replays left the slot's time alone: 500 ms after the accepted event it plays.
  Answers().ticks = 10500;
  // Exactly 500 ms after 10000, so it plays only because the replays did not move the slot's time.
  Hit(9, 0);
  EXPECT_EQ(Journal(), Event9(0));
}

TEST_F(HitTest, AHostLogsItsFirst64HitsOnly) {
  // One below the limit: the hit on node 3 is logged as the 64th, and the hit on node 100 is
  // neither logged nor counted.
  vesk::test::WriteHostU32(kHostAt + kHitCount, 63);
  Hit(3);
  EXPECT_EQ(HostWord(kHitCount), 64u);
  Hit(100);
  EXPECT_EQ(HostWord(kHitCount), 64u);
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN hit: a1=7 id=? (node 3) index=0 -> event."}));
}

TEST_F(HitTest, AnUntaggedHostIsLeftAlone) {
  // Zeroing host word +0x14C untags the host; after that neither the breakable nor the event
  // reacts, logs or counts.
  vesk::test::WriteHostU32(kHostAt + 0x14C, 0);
  Hit(16);
  Hit(9);
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(HostWord(kStateBits), 0u);
  EXPECT_EQ(HostWord(kHitCount), 0u);
  EXPECT_TRUE(NewLog().empty());
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
