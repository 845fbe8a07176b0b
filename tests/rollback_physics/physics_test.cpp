// The physics scene over a synthetic world in low memory, laid out from the host's own
// records: memory pools with their block headers, the scene with six embedded pools,
// and a body list with one rigid body.
#include <gtest/gtest.h>

#include <cstring>

#include "common/host/host_address.h"
#include "rollback/frame/settings.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/physics/physics_layout.h"
#include "rollback/physics/physics_motion.h"
#include "rollback/physics/physics_scene.h"
#include "testsupport/fake_host.h"
#include "testsupport/fight_host.h"

namespace vesk::rollback {
namespace {

using vesk::test::At;
using vesk::test::LowMemory;
using vesk::test::PeekWord;
using vesk::test::PokeU32;
using vesk::test::WriteHostU32;

constexpr uint32_t kStageScenePtr = 0x2072580;
constexpr uint32_t kWorldPtr = 0x2072190;
constexpr uint32_t kGlobalPool = 0x2092450;
constexpr uint32_t kPoolClass = 0xC1262C;
constexpr uint32_t kDefaultThreshold = 0xF10808;
constexpr uint32_t kPhysicsClass = 0xBF9A20;
constexpr uint32_t kOtherClass = 0x97ABAC;
constexpr uint32_t kSceneBytes = 752;
constexpr uint32_t kEmbeddedPools = 0x164;
constexpr uint32_t kPoolHeader = 0x34;

uint32_t Host32(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

void PokeF32(uint32_t address, float value) { std::memcpy(At(address), &value, sizeof value); }

// A pool header at pool: header size hsz, memory [start, end), the first block at start.
void LayPoolHeader(uint32_t pool, uint32_t hsz, uint32_t start, uint32_t end) {
  PokeU32(pool, Host32(kPoolClass));
  PokeU32(pool + 0xC, hsz);
  PokeU32(pool + 0x10, start);
  PokeU32(pool + 0x14, start);
  PokeU32(pool + 0x18, end);
}

// A block header at block: data size, negative while in use.
void LayBlock(uint32_t block, int32_t size) { PokeU32(block + 4, static_cast<uint32_t>(size)); }

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHostBase(HostBase());
    PhysiqueZonesCount = 0;
    PhysiqueAttente = 0;
    PhysiqueCalme = 10;
    LastMovingFrame = 0;
    NextFrame = 0;
    scene_ = memory_.Take(kSceneBytes);
    world_ = memory_.Take(0x20);
    PokeU32(world_ + 0xC, scene_);
    WriteHostU32(kWorldPtr, world_);
    WriteHostU32(kGlobalPool, 0);
    SetStageClass(kPhysicsClass);
  }
  void TearDown() override {
    WriteHostU32(kWorldPtr, 0);
    WriteHostU32(kStageScenePtr, 0);
    PhysiqueCalme = 0;
    NextFrame = 0;
    LastMovingFrame = 0;
    BuildPhysicsSceneLayout();
  }
  void SetStageClass(uint32_t stageClass) {
    const uint32_t stageScene = memory_.Take(0x10);
    const uint32_t stage = memory_.Take(0x10);
    PokeU32(stageScene + 0xC, stage);
    PokeU32(stage, Host32(stageClass));
    WriteHostU32(kStageScenePtr, stageScene);
  }
  uint32_t EmbeddedPool(uint32_t k) const { return scene_ + kEmbeddedPools + kPoolHeader * k; }
  // Embedded pool k over memory whose span is exactly span bytes: one block in use that
  // reaches the end, so the used end is the end (only the first header is read).
  void LayFullPool(uint32_t k, uint32_t span) {
    const uint32_t start = memory_.Take(16);
    LayPoolHeader(EmbeddedPool(k), 0, start, start + span);
    LayBlock(start, -static_cast<int32_t>(span));
  }
  // Embedded pool k over 0x100 readable bytes: a block of inUse bytes, then a free block
  // to the end; the used end is the free block's data.
  uint32_t LayRoomyPool(uint32_t k, uint32_t inUse) {
    const uint32_t start = memory_.Take(0x100);
    LayPoolHeader(EmbeddedPool(k), 16, start, start + 0x100);
    LayBlock(start, -static_cast<int32_t>(inUse));
    const uint32_t free = start + 16 + inUse;
    LayBlock(free, static_cast<int32_t>(start + 0x100 - free - 16));
    return start;
  }

  LowMemory memory_{0x100000, PAGE_READWRITE};
  uint32_t scene_ = 0;
  uint32_t world_ = 0;
};

TEST_F(PhysicsTest, PoolUsedEndTable) {
  const uint32_t pool = memory_.Take(kPoolHeader);
  const uint32_t start = memory_.Take(0x200);
  struct {
    const char* name;
    uint32_t hsz;
    uint32_t end;
    int32_t blocks[3];  // sizes of the blocks from start (0 after the last)
    uint32_t used;
  } const cases[] = {
      {"free last block: its data", 16, 0x100, {-32, 0x100 - 48 - 16}, 48 + 16},
      {"all in use: the end", 16, 0x100, {-(0x100 - 16)}, 0x100},
      {"free block in the middle goes on", 16, 0x100, {32, -48, 0x100 - 112 - 16}, 112 + 16},
      {"header size 0x40", 0x40, 0x100, {0x100 - 0x40}, 0x40},
      {"header size 0x41", 0x41, 0x100, {0x100 - 0x41}, 0},
      {"a free block short of the end does not stop", 16, 0x100, {0x20, -(0x100 - 0x40)}, 0x100},
  };
  for (const auto& c : cases) {
    LayPoolHeader(pool, c.hsz, start, start + c.end);
    uint32_t block = start;
    for (int32_t size : c.blocks) {
      if (size == 0) break;
      LayBlock(block, size);
      block += c.hsz + static_cast<uint32_t>(size < 0 ? -size : size);
    }
    EXPECT_EQ(PoolUsedEnd(pool), c.used == 0 ? 0 : start + c.used) << c.name;
  }
  LayPoolHeader(pool, 16, start, start);
  EXPECT_EQ(PoolUsedEnd(pool), 0u) << "empty memory";
  LayPoolHeader(pool, 16, start, start + 0x100);
  PokeU32(pool + 0x10, 0);
  EXPECT_EQ(PoolUsedEnd(pool), 0u) << "no memory start";
  LayPoolHeader(pool, 16, 0x1000, 0x2000);
  EXPECT_EQ(PoolUsedEnd(pool), 0u) << "headers that do not read";
  // A free block of size 0 that never reaches the end: the walk stops at its bound.
  LayPoolHeader(pool, 0, start, start + 0x100);
  LayBlock(start, 0);
  EXPECT_EQ(PoolUsedEnd(pool), start + 0x100) << "bounded walk";
}

TEST_F(PhysicsTest, SpanLimitOfTwoMiB) {
  for (uint32_t k = 2; k < 6; ++k) LayFullPool(k, 16);
  LayFullPool(1, 16);
  LayFullPool(0, 0x200000);
  BuildPhysicsSceneLayout();
  EXPECT_TRUE(Physics.enabled);
  LayFullPool(0, 0x200001);
  BuildPhysicsSceneLayout();
  EXPECT_FALSE(Physics.enabled);
  EXPECT_EQ(Physics.partCount, 0u);
}

TEST_F(PhysicsTest, TotalOfExactlyFourMiBIsAccepted) {
  for (uint32_t k = 2; k < 6; ++k) LayFullPool(k, 16);
  LayFullPool(0, 0x200000);
  const uint32_t rest = 0x400000 - kSceneBytes - 4 * 16 - 0x200000;
  LayFullPool(1, rest);
  BuildPhysicsSceneLayout();
  EXPECT_TRUE(Physics.enabled);
  EXPECT_EQ(Physics.total, 0x400000u);
  EXPECT_EQ(Physics.poolCount, 6u);
  LayFullPool(1, rest + 1);
  BuildPhysicsSceneLayout();
  EXPECT_FALSE(Physics.enabled);
  EXPECT_EQ(Physics.partCount, 0u);
}

TEST_F(PhysicsTest, NullPoolsAreAcceptedAndARefusedOneStopsTheLayout) {
  for (uint32_t k = 0; k < 6; ++k) LayFullPool(k, 16);
  BuildPhysicsSceneLayout();
  EXPECT_TRUE(Physics.enabled);  // the global pool and the two scene pools are null
  EXPECT_TRUE(AddPhysicsPool(0));
  PokeU32(EmbeddedPool(3), Host32(kPoolClass + 4));
  BuildPhysicsSceneLayout();
  EXPECT_FALSE(Physics.enabled);
}

TEST_F(PhysicsTest, NothingOnAnotherStage) {
  for (uint32_t k = 0; k < 6; ++k) LayFullPool(k, 16);
  SetStageClass(kOtherClass);
  BuildPhysicsSceneLayout();
  EXPECT_FALSE(Physics.enabled);
  EXPECT_EQ(Physics.partCount, 0u);
}

// Six pools with room; captures and restores of pool 0's bytes.
class PhysicsStoreTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    for (uint32_t k = 0; k < 6; ++k) starts_[k] = LayRoomyPool(k, 0x80);
    BuildPhysicsSceneLayout();
    ASSERT_TRUE(Physics.enabled);
  }
  uint32_t starts_[6] = {};
};

TEST_F(PhysicsStoreTest, RestoreWritesTheCapturedBytesBack) {
  PokeU32(starts_[0] + 0x20, 0x1111);
  SavePhysicsScene(40);
  EXPECT_EQ(Physics.tags[40 & 31], 40u);
  PokeU32(starts_[0] + 0x20, 0x2222);
  RestorePhysicsScene(72);  // same slot, another frame
  EXPECT_EQ(PeekWord(starts_[0] + 0x20), 0x2222u);
  RestorePhysicsScene(40);
  EXPECT_EQ(PeekWord(starts_[0] + 0x20), 0x1111u);
  EXPECT_TRUE(Physics.enabled);
}

TEST_F(PhysicsStoreTest, UsedEndWithinSixtyFourBytesOfTheSpanEnd) {
  // A used end exactly 64 bytes below the photographed end is accepted.
  LayBlock(starts_[2], -(0x100 - 16 - 16 - 0x40));
  LayBlock(starts_[2] + 0x100 - 0x40 - 16, 0x40);
  SavePhysicsScene(3);
  EXPECT_EQ(Physics.tags[3], 3u);
  // 60 bytes below: the capture leaves the slot untagged.
  LayBlock(starts_[2], -(0x100 - 16 - 16 - 0x3C));
  LayBlock(starts_[2] + 0x100 - 0x3C - 16, 0x3C);
  SavePhysicsScene(4);
  EXPECT_EQ(Physics.tags[4], 0xFFFFFFFFu);
}

TEST_F(PhysicsStoreTest, ARestoreAfterAPoolGrewIsRefusedForThePhase) {
  SavePhysicsScene(5);
  PokeU32(starts_[0] + 0x20, 0x3333);
  LayBlock(starts_[1], -(0x100 - 16));  // pool 1 now used to its end
  RestorePhysicsScene(5);
  EXPECT_EQ(PeekWord(starts_[0] + 0x20), 0x3333u);
  EXPECT_FALSE(Physics.enabled);
  // Back as it was: still no restore until the next layout.
  LayBlock(starts_[1], -0x80);
  RestorePhysicsScene(5);
  EXPECT_EQ(PeekWord(starts_[0] + 0x20), 0x3333u);
}

TEST_F(PhysicsStoreTest, ARestoreAfterTheWorldChangedIsRefused) {
  SavePhysicsScene(6);
  PokeU32(starts_[0] + 0x20, 0x4444);
  WriteHostU32(kWorldPtr, memory_.Take(0x20));
  RestorePhysicsScene(6);
  EXPECT_EQ(PeekWord(starts_[0] + 0x20), 0x4444u);
  EXPECT_FALSE(Physics.enabled);
}

// The host's physics thread still holds the world's event when the wait ends: the
// capture keeps no half-updated scene, and the restore is refused before it writes
// anything; a frame whose physics is not held needs no wait.
TEST_F(PhysicsStoreTest, AWaitThatTimesOutLeavesTheSlotUntaggedAndTheRestoreUndone) {
  const HANDLE busy = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(busy, nullptr);
  PokeU32(world_ + 0x10, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(busy)));
  PokeU32(starts_[0] + 0x20, 0x5555);
  SavePhysicsScene(7);
  EXPECT_EQ(Physics.tags[7], 0xFFFFFFFFu);
  SetEvent(busy);
  SavePhysicsScene(7);
  EXPECT_EQ(Physics.tags[7], 7u);
  PokeU32(starts_[0] + 0x20, 0x6666);
  ResetEvent(busy);
  EXPECT_FALSE(PhysicsReadyForRestore(7));
  EXPECT_TRUE(PhysicsReadyForRestore(39));  // slot 7 holds frame 7
  EXPECT_EQ(PeekWord(starts_[0] + 0x20), 0x6666u);
  SetEvent(busy);
  EXPECT_TRUE(PhysicsReadyForRestore(7));
  RestorePhysicsScene(7);
  EXPECT_EQ(PeekWord(starts_[0] + 0x20), 0x5555u);
  PokeU32(world_ + 0x10, 0);
  CloseHandle(busy);
}

// One body on the scene's body list: node +0 body, +8 next; the list ends at the
// sentinel P + 0x4C.
class MotionTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    const uint32_t node = memory_.Take(16);
    body_ = memory_.Take(0x100);
    rigid_ = memory_.Take(0x100);
    PokeU32(scene_ + 0x54, node);
    PokeU32(node, body_);
    PokeU32(node + 8, scene_ + 0x4C);
    PokeU32(body_ + 0xB0, rigid_);
    PokeF32(rigid_ + 0xE8, 1.0f);
  }
  void SetVelocity(float x, float y, float z) {
    PokeF32(rigid_ + 0x30, x);
    PokeF32(rigid_ + 0x34, y);
    PokeF32(rigid_ + 0x38, z);
  }
  bool MovingAt(uint32_t frame) {
    NextFrame = frame;
    return PhysicsMoving();
  }
  uint32_t body_ = 0;
  uint32_t rigid_ = 0;
};

TEST_F(MotionTest, CalmWindowAfterTheLastMovement) {
  SetVelocity(3.0f, 4.0f, 0.0f);
  EXPECT_TRUE(MovingAt(100));
  SetVelocity(0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(MovingAt(101));
  EXPECT_TRUE(MovingAt(110));
  EXPECT_FALSE(MovingAt(111));
  // Frames that go back forget the movement.
  EXPECT_FALSE(MovingAt(50));
  EXPECT_EQ(LastMovingFrame, 0u);

  PhysiqueCalme = 0;
  SetVelocity(3.0f, 4.0f, 0.0f);
  EXPECT_TRUE(MovingAt(200));
  SetVelocity(0.0f, 0.0f, 0.0f);
  EXPECT_FALSE(MovingAt(201));
}

TEST_F(MotionTest, SpeedAgainstTheThreshold) {
  struct {
    const char* name;
    float velocity[3];
    float bias;
    float threshold;
    float hostDefault;
    bool moving;
  } const cases[] = {
      {"5 above 4.9", {3, 4, 0}, 0, 4.9f, 100, true},
      {"5 not above 5", {3, 4, 0}, 0, 5.0f, 100, false},
      {"bias added", {3, 4, 0}, 0.5f, 5.25f, 100, true},
      {"zero threshold: the host default", {0, 0, 2}, 0, 0.0f, 1.5f, true},
      {"negative threshold: the host default", {0, 0, 2}, 0, -1.0f, 2.5f, false},
  };
  for (const auto& c : cases) {
    LastMovingFrame = 0;
    SetVelocity(c.velocity[0], c.velocity[1], c.velocity[2]);
    PokeF32(rigid_ + 0x60, c.bias);
    PokeF32(rigid_ + 0xE8, c.threshold);
    float hostDefault = c.hostDefault;
    uint32_t bits = 0;
    std::memcpy(&bits, &hostDefault, 4);
    WriteHostU32(kDefaultThreshold, bits);
    EXPECT_EQ(MovingAt(300), c.moving) << c.name;
  }
}

TEST_F(MotionTest, BodiesThatDoNotCountAndOtherStages) {
  SetVelocity(3.0f, 4.0f, 0.0f);
  PokeU32(body_ + 0x88, 1);
  EXPECT_FALSE(MovingAt(400));
  PokeU32(body_ + 0x88, 0);
  At(body_ + 0xC8)[0] = 1;
  EXPECT_FALSE(MovingAt(400));
  At(body_ + 0xC8)[0] = 0;
  EXPECT_TRUE(MovingAt(400));

  LastMovingFrame = 0;
  SetStageClass(kOtherClass);
  EXPECT_FALSE(MovingAt(500));
  // A PhysiqueZones stage moves only with PhysiqueAttente.
  PhysiqueZones[0] = kOtherClass;
  PhysiqueZonesCount = 1;
  EXPECT_FALSE(MovingAt(500));
  PhysiqueAttente = 1;
  EXPECT_TRUE(MovingAt(500));
  PhysiqueZonesCount = 0;
}

}  // namespace
}  // namespace vesk::rollback
