// The instant return's decisions over a stage in the fake host: restore alone, scene
// rebuilt (the tank's transitions replayed) or refused with the checkpoint kept.
#include "tests/rollback_return/return_fixture.h"

namespace vesk::rollback::test {
namespace {

constexpr uint32_t kRowWord = 0x100;  // a word of the players' blocks, a checkpoint row
constexpr uint32_t kStateWord = 0x1070000 + 0x2340;  // in GameStateRegion
constexpr uint32_t kLooseByte = 0x120;  // a tank byte no rule watches

uint32_t RowAddress() { return FightHost::HostAddress(FightHost::kPlayerBlocks) + kRowWord; }

enum class Outcome { Restored, Rebuilt, Refused };

struct Case {
  const char* name;
  uint32_t tankState;  // 0: no tank on the stage
  uint8_t tankBusy;    // the tank's +0x1CF at the point
  void (*change)(uint32_t plain, uint32_t bench, uint32_t tank);
  Outcome outcome;
};

void NothingWatched(uint32_t plain, uint32_t, uint32_t) { vesk::test::At(plain + kState)[0] ^= 0xFF; }
void BenchDown(uint32_t, uint32_t bench, uint32_t) { PokeU32(bench + 0x1E8, 0); }
void BenchDownAndRetyped(uint32_t plain, uint32_t bench, uint32_t) {
  PokeU32(bench + 0x1E8, 0);
  PokeU32(plain, Host32(kTestObjectClass) + 0x40);
}
void TankMoved(uint32_t, uint32_t, uint32_t tank) { vesk::test::At(tank)[kLooseByte] = 7; }
void ZoneChanged(uint32_t, uint32_t, uint32_t) { Stage.zone = 1; }
void OtherWatchedWord(uint32_t, uint32_t bench, uint32_t) { PokeU32(bench + 0x1E8, 3); }

TEST_F(ReturnTest, EachStageChangeRestoresRebuildsOrRefuses) {
  const Case cases[] = {
      {"nothing watched changed", 3, 0, NothingWatched, Outcome::Restored},
      {"bench from 1 alone", 0, 0, BenchDown, Outcome::Rebuilt},
      {"bench with a retyped object", 0, 0, BenchDownAndRetyped, Outcome::Refused},
      {"tank at state 3", 3, 0, TankMoved, Outcome::Rebuilt},
      {"tank at state 4", 4, 0, TankMoved, Outcome::Rebuilt},
      {"tank at state 2", 2, 0, TankMoved, Outcome::Refused},
      {"tank busy", 3, 1, TankMoved, Outcome::Refused},
      {"zone changed", 3, 0, ZoneChanged, Outcome::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetCheckpoints();
    Stage = {};
    std::fill(allocations_.begin(), allocations_.end(), AllocationEntry{});
    const uint32_t plain = AddObject(0, kTestTable);
    const uint32_t bench = AddObject(1, kBenchClass);
    PokeU32(bench + 0x1E8, 1);
    uint32_t tank = 0;
    if (c.tankState != 0) {
      tank = AddTank(2, c.tankState);
      PokeU32(tank + 0x1D0, 0xFFFFFFFF);
      vesk::test::At(tank)[0x1C4] = 0x11;
      vesk::test::At(tank)[0x1C5] = 0x22;
      vesk::test::At(tank)[0x1CF] = c.tankBusy;
    }
    PokeU32(RowAddress(), 0x1234);
    vesk::test::WriteHostU32(kStateWord, 0x55);
    SetAt(20);
    const uint8_t plainByte = vesk::test::At(plain + kState)[0];

    PokeU32(RowAddress(), 0x9999);
    vesk::test::WriteHostU32(kStateWord, 0x66);
    c.change(plain, bench, tank);
    Stage.streamedIn.clear();
    const bool done = Return(40);

    EXPECT_EQ(done, c.outcome != Outcome::Refused);
    EXPECT_NE(CheckpointReady.load(), 0u);  // kept either way
    EXPECT_NE(CheckpointData(), nullptr);
    const bool rebuilt = c.outcome == Outcome::Rebuilt;
    EXPECT_EQ(Stage.switched, rebuilt ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
    EXPECT_EQ(Stage.applied, rebuilt ? 1u : 0u);
    EXPECT_EQ(SceneRebuilt, rebuilt ? 1 : 0);
    if (c.outcome == Outcome::Refused) {
      EXPECT_EQ(PeekWord(RowAddress()), 0x9999u);
      EXPECT_EQ(vesk::test::ReadHostU32(kStateWord), 0x66u);
      EXPECT_TRUE(Stage.streamedIn.empty());
      EXPECT_TRUE(Stage.tankCalls.empty());
      continue;
    }
    EXPECT_EQ(PeekWord(RowAddress()), 0x1234u);
    EXPECT_EQ(vesk::test::At(plain + kState)[0], plainByte);
    // The state region's word was steady over the ten steps: it is put back without a
    // rebuild, and with a tank rebuild.
    EXPECT_EQ(vesk::test::ReadHostU32(kStateWord), c.outcome == Outcome::Restored || tank != 0 ? 0x55u : 0x66u);
    EXPECT_NE(std::find(Stage.streamedIn.begin(), Stage.streamedIn.end(), plain), Stage.streamedIn.end());
    if (c.outcome == Outcome::Restored || tank == 0) {
      EXPECT_TRUE(Stage.tankCalls.empty());
      continue;
    }
    // The rebuilt tank's transitions, thiscall with EDX 0, then its collision reset.
    std::vector<uint32_t> sites = {kTankInitAt, kTankToThreeAt};
    if (c.tankState == 4) sites.push_back(kTankToFourAt);
    sites.push_back(kTankCollisionAt);
    ASSERT_EQ(Stage.tankCalls.size(), sites.size());
    for (size_t i = 0; i < sites.size(); ++i) {
      EXPECT_EQ(Stage.tankCalls[i].site, sites[i]) << i;
      EXPECT_EQ(Stage.tankCalls[i].ecx, tank) << i;
      EXPECT_EQ(Stage.tankCalls[i].edx, 0u) << i;
    }
    if (c.tankState == 4) {
      EXPECT_EQ(Stage.tankCalls[2].byteA, 0x11);
      EXPECT_EQ(Stage.tankCalls[2].byteB, 0x22);
    }
    EXPECT_EQ(PeekWord(tank + kTankStateAt), c.tankState);
    // Streamed back without its finishing slot while it is the returning object.
    EXPECT_EQ(std::find(Stage.finished.begin(), Stage.finished.end(), tank), Stage.finished.end());
    EXPECT_NE(std::find(Stage.finished.begin(), Stage.finished.end(), plain), Stage.finished.end());
  }
}

// A second return to a point whose scene was rebuilt rebuilds again while a reason
// holds; without a rebuild-stage object or a reason it is refused and forgets the
// rebuild.
TEST_F(ReturnTest, ASecondReturnToARebuiltPointRebuildsAgainOrIsRefused) {
  const struct {
    const char* name;
    uint32_t tankTarget;  // the tank's +0x1D0 at the point
    bool rebuildStage;
    bool again;
  } cases[] = {
      {"tank target set", 0, false, true},
      {"tank target unset", 0xFFFFFFFF, false, false},
      {"rebuild-stage object", 0xFFFFFFFF, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetCheckpoints();
    Stage = {};
    std::fill(allocations_.begin(), allocations_.end(), AllocationEntry{});
    const uint32_t tank = AddTank(0, 3);
    PokeU32(tank + 0x1D0, c.tankTarget);
    // On a stage with a rebuild-stage object, that object changing asks for the rebuild.
    const uint32_t moved = c.rebuildStage ? AddObject(1, kRebuildStageClass) : tank;
    SetAt(20);
    vesk::test::At(moved)[kLooseByte] = 7;
    ASSERT_TRUE(Return(40));
    ASSERT_EQ(SceneRebuilt, 1);
    ASSERT_EQ(Stage.applied, 1u);

    EXPECT_EQ(Return(41), c.again);
    EXPECT_EQ(Stage.applied, c.again ? 2u : 1u);
    EXPECT_EQ(SceneRebuilt, c.again ? 1 : 0);
    EXPECT_NE(CheckpointReady.load(), 0u);
  }
}

// A stage sequence refuses at once and forgets the stage reset; the reset otherwise
// rebuilds the scene.
TEST_F(ReturnTest, AStageResetRebuildsAndASequenceRefusesIt) {
  AddObject(0, kRebuildStageClass);
  SetAt(20);
  StageResetRequested.store(1);
  WriteHostU32(kSequenceTable, 1);
  EXPECT_FALSE(Return(40));
  EXPECT_EQ(StageResetRequested.load(), 0u);
  WriteHostU32(kSequenceTable, 0);
  StageResetRequested.store(1);
  EXPECT_TRUE(Return(41));
  EXPECT_EQ(Stage.switched, std::vector<uint32_t>{0});
  EXPECT_EQ(StageResetRequested.load(), 0u);
}

// The host's rebuild leaves a row that can no longer be written: the checkpoint is
// dropped and the answer tells the takeover to restart and catch up.
FightHost* g_fight = nullptr;
void RowBecomesReadOnly() { g_fight->Protect(g_fight->PoseArray(0), 0x400, PAGE_READONLY); }

TEST_F(ReturnTest, ARestoreThatFailsAfterTheRebuildDropsTheCheckpoint) {
  AddObject(0, kRebuildStageClass);
  SetAt(20);
  g_fight = &fight_;
  Stage.onApply = RowBecomesReadOnly;
  StageResetRequested.store(1);
  EXPECT_FALSE(Return(40));
  EXPECT_EQ(Stage.applied, 1u);
  EXPECT_EQ(CheckpointReady.load(), 0u);
  EXPECT_EQ(CheckpointData(), nullptr);
  EXPECT_EQ(SceneRebuilt, 0);
  EXPECT_EQ(ReturnObject, 0u);
  fight_.Protect(fight_.PoseArray(0), 0x400, PAGE_READWRITE);
}

}  // namespace
}  // namespace vesk::rollback::test
