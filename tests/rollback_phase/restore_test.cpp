// What a rollback step repairs beside the rows, in the fake host: the speed factors, the
// host word a photo would clear, the actors and scene event nodes created after the
// photo; and the scene clock a phase arms on the clock stages.
#include "match_driver.h"
#include "common/data/hash.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/phase/step/fight_step.h"
#include "rollback/photo/photo_tables.h"
#include "rollback/physics/physics_layout.h"
#include "rollback/physics/physics_sites.h"
#include "rollback/scene/scene_state.h"
#include "tests/rollback/test_log.h"

namespace vesk::rollback {
namespace {

using test::FightHost;
using test::PeekWord;
using test::PokeU32;

class RestoreRepairs : public PhaseTest {
 protected:
  static void RunUntilArmed(MatchDriver& match) {
    for (uint32_t i = 0; i < 200 && PhaseArmed.load() == 0; ++i) match.RunImage();
  }
  // The next step rolls back to frame t.
  static void RollBackTo(MatchDriver& match, uint32_t t) {
    RestoreTarget = t;
    RestoreScheduled = 1;
    StepsThisUpdate = 0;
    match.Step();
  }
  // A node of the scene's sequence ring after the head (node +0 next, +0xC running).
  uint32_t AddSceneNode(uint32_t head, uint8_t running) {
    const uint32_t node = fight_.Allocate(0x60);
    PokeU32(node, PeekWord(head));
    PokeU32(head, node);
    test::At(node + 0xC)[0] = running;
    return node;
  }
  // An actor in the host's actor list (node +0 next, +8 actor), word +4 set.
  uint32_t AddActor(uint32_t active) {
    const uint32_t actor = fight_.Allocate(0x20);
    const uint32_t node = fight_.Allocate(0x10);
    PokeU32(actor + 4, active);
    PokeU32(node + 8, actor);
    PokeU32(node, test::ReadHostU32(kGameActorList));
    test::WriteHostU32(kGameActorList, node);
    return actor;
  }

  FightHost fight_;
};

TEST_F(RestoreRepairs, WhatCameAfterThePhotoIsClearedAndWhatItHeldComesBack) {
  MatchDriver match(fight_);
  RunUntilArmed(match);
  ASSERT_NE(PhaseArmed.load(), 0);
  const uint32_t scene = fight_.Allocate(0x40);
  const uint32_t head = fight_.Allocate(0x60);
  PokeU32(head, head);
  PokeU32(scene + 0x10, head);
  test::WriteHostU32(kGameSceneWord, scene);
  const uint32_t oldNode = AddSceneNode(head, 1);
  const uint32_t oldActor = AddActor(9);
  WriteHostF32(kGameSpeedA, 1.0f);
  WriteHostF32(kGameSpeedB, 0.998f);
  match.RunImage();
  const uint32_t t = CurrentFrame;

  const uint32_t newNode = AddSceneNode(head, 1);
  const uint32_t newActor = AddActor(7);
  WriteHostF32(kGameSpeedA, 0.5f);
  WriteHostF32(kGameSpeedB, 0.5f);
  test::WriteHostU32(0xFCDDCC, 5);  // zero in the photo of t
  test::WriteHostU32(0xFCDDD0, 5);
  EffetsAnnules = 1;
  RollBackTo(match, t);

  EXPECT_EQ(Core.rollbacksDone, 1u);
  EXPECT_EQ(Resimulating, 1);
  EXPECT_EQ(CurrentFrame, t);
  EXPECT_EQ(Core.expectedNext, t + 1);
  EXPECT_EQ(test::At(newNode + 0xC)[0], 0) << "a scene node created after t";
  EXPECT_EQ(test::At(oldNode + 0xC)[0], 1) << "a scene node of t";
  EXPECT_EQ(PeekWord(newActor + 4), 0u) << "an actor created after t";
  EXPECT_EQ(PeekWord(oldActor + 4), 9u) << "an actor of t";
  EXPECT_FLOAT_EQ(ReadHostF32(kGameSpeedA), 1.0f) << "1 at t";
  EXPECT_FLOAT_EQ(ReadHostF32(kGameSpeedB), 0.5f) << "0.998 at t";
  EXPECT_EQ(test::ReadHostU32(0xFCDDCC), 5u) << "kept through the restore";
  EXPECT_EQ(test::ReadHostU32(0xFCDDD0), 0u) << "a word of the rows beside it";
}

TEST_F(RestoreRepairs, ActorsKeepTheirWordWithoutEffetsAnnules) {
  MatchDriver match(fight_);
  RunUntilArmed(match);
  match.RunImage();
  const uint32_t t = CurrentFrame;
  const uint32_t newActor = AddActor(7);
  EffetsAnnules = 0;
  RollBackTo(match, t);
  EXPECT_EQ(Core.rollbacksDone, 1u);
  EXPECT_EQ(PeekWord(newActor + 4), 7u);
}

// The host's bytes under the photo's rows, as the layout listed them (the layout itself
// is dropped when the phase ends).
uint64_t RowsHash(const std::vector<PhotoRange>& rows) {
  uint64_t hash = kFnv64Offset;
  for (const PhotoRange& row : rows)
    hash = Fnv1a64(reinterpret_cast<const void*>(HostPointer(row.address)), row.size, hash);
  return hash;
}

std::vector<PhotoRange> PhotoRows() {
  const PhotoLayout& layout = Layout(LayoutSide::Photo);
  return std::vector<PhotoRange>(layout.ranges, layout.ranges + layout.rangeCount);
}

// The host's physics thread still holds the world's event when the restore waits for
// it: the physics scene could not follow the rows, so the restore is refused; the wait
// comes before anything is written, so the game stays as it was before the rollback
// was tried, and the line says the restore was refused, not left incomplete.
TEST_F(RestoreRepairs, APhysicsSceneStillMovingAfterTheWaitEndsThePhaseAsARefusedRestore) {
  TestLog log;
  MatchDriver match(fight_);
  RunUntilArmed(match);
  match.RunImage();
  const uint32_t t = CurrentFrame;
  const std::vector<PhotoRange> rows = PhotoRows();
  ASSERT_FALSE(rows.empty());
  const uint64_t photoOfT = RowsHash(rows);
  uint64_t beforeRollback = 0;
  match.beforeHook = [&] { beforeRollback = RowsHash(rows); };
  const HANDLE busy = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(busy, nullptr);
  const uint32_t world = fight_.Allocate(0x20);
  const uint32_t scene = fight_.Allocate(0x10);
  PokeU32(world + kWorldScene, scene);
  PokeU32(world + kWorldEvent, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(busy)));
  test::WriteHostU32(kGamePhysicsWorldPtr, world);
  Physics.world = world;
  Physics.scene = scene;
  Physics.tags[t & 31] = t;
  Physics.enabled = true;
  RollBackTo(match, t);
  ASSERT_NE(beforeRollback, photoOfT) << "the step after t changed the rows";
  EXPECT_EQ(RowsHash(rows), beforeRollback) << "the refused rollback wrote rows of t";
  EXPECT_EQ(Core.rollbacksDone, 0u);
  EXPECT_EQ(Core.rollbacksNotDone, 1u);
  EXPECT_EQ(RollbacksNotDone, 1u);
  EXPECT_EQ(PhaseArmed.load(), 0);
  EXPECT_EQ(Resimulating, 0);
  EXPECT_EQ(StepHeld.load(), 1u);  // the extra steps do not run on the mixed state
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "Fin de la phase de rollback a l'image " + std::to_string(t + 1) +
                                  " : divergence : restauration refusee (photo de l'image " + std::to_string(t) +
                                  ")"),
            1u)
      << log.Text();
  EXPECT_EQ(Count(log.Text(), "restauration incomplete"), 0u) << log.Text();
  test::WriteHostU32(kGamePhysicsWorldPtr, 0);
  BuildPhysicsSceneLayout();
  CloseHandle(busy);
}

using ClockAtArming = PhaseTest;

void SetStage(FightHost& fight, uint32_t stageClass) {
  const uint32_t scene = fight.Allocate(0x40);
  const uint32_t object = fight.Allocate(0x100);
  PokeU32(object, static_cast<uint32_t>(HostBase() + stageClass));
  PokeU32(scene + 0xC, object);
  test::WriteHostU32(kGameStageScenePtr, scene);
}

TEST_F(ClockAtArming, OnTheFlowStageTheClockFollowsTheFramesOrKeepsItsValue) {
  const struct {
    uint32_t stageClass;
    uint8_t horloge;
    uint8_t mode2;
    float expected;
    uint8_t armed;
  } cases[] = {
      {0xBF48D0, 1, 1, 1.0f, 1},   // frame 60 / 60
      {0xBF58BC, 1, 1, 1.0f, 1},
      {0xBF48D0, 1, 0, 12.5f, 1},  // HorlogeImage 1: kept
      {0xBF48D0, 0, 0, 12.5f, 0},
      {0x9AFD64, 1, 1, 12.5f, 0},  // another stage: not touched
  };
  for (const auto& c : cases) {
    FightHost fight;
    MatchDriver match(fight);
    SetStage(fight, c.stageClass);
    HorlogeImage = c.horloge;
    HorlogeImageMode2 = c.mode2;
    WriteHostF32(kGameClockA, 12.5f);
    WriteHostF32(kGameClockCopy, 12.5f);
    for (uint32_t i = 0; i < 60; ++i) match.RunImage();
    ASSERT_EQ(PhaseStartFrame, 60u) << c.stageClass;
    EXPECT_FLOAT_EQ(ReadHostF32(kGameClockA), c.expected) << std::hex << c.stageClass << " " << +c.mode2;
    EXPECT_FLOAT_EQ(ReadHostF32(kGameClockCopy), c.expected);
    EXPECT_EQ(ImageClockArmed, c.armed);
    EXPECT_EQ(ClockBaseFrame, 60u);
    EXPECT_FLOAT_EQ(ClockBaseTime, 12.5f);
    EndRollbackPhase("test");
    ResetLoopState();
    DecisionRan = 0;
    ResetCore();
    test::WriteHostU32(kGameStageScenePtr, 0);
  }
}

}  // namespace
}  // namespace vesk::rollback
