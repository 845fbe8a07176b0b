// A fresh step state for each scene-event test: the frame loop's marks and the scene
// marks at rest, a fight running (GameMode 4) on a stage the test chooses, the
// compiled expert settings, and the per-step core seen as active.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "common/host/host_address.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/scene/scene_state.h"
#include "tests/rollback_loop/loop_fixture.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {

// Unused host memory for the records the tests lay out.
inline constexpr uint32_t kStageScene = 0x2001000;
inline constexpr uint32_t kStageObject = 0x2001100;
inline constexpr uint32_t kRecords = 0x2002000;
inline constexpr uint32_t kRecordsSize = 0x4000;
// The stage classes of the tests: one always withheld, one of EssaiPermanent, one of
// neither.
inline constexpr uint32_t kSpecialStage = 0xBF7A24;
inline constexpr uint32_t kListedStage = 0xBFC2E8;
inline constexpr uint32_t kPlainStage = 0x97ABAC;

// The scene marks at rest.
inline void ResetSceneMarks() {
  EventWithheldCount.store(0);
  EventPassed.store(0);
  PrePhaseZone.store(kNoZone);
}

// GameStageScenePtr -> scene; scene + 0x0C -> object whose first word is base + class
// (0: no scene).
inline void SetStage(uint32_t stageClass) {
  test::WriteHostU32(kGameStageScenePtr, stageClass == 0 ? 0 : static_cast<uint32_t>(HostAt(kStageScene)));
  test::WriteHostU32(kStageScene + kStageSceneObject, static_cast<uint32_t>(HostAt(kStageObject)));
  test::WriteHostU32(kStageObject, static_cast<uint32_t>(HostAt(stageClass)));
}

// The frame loop's fixture (its state at rest, the per-step core seen as active) with
// a fight running on a stage that withholds its scene events.
class SceneTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    SetHostBase(HostBase());
    ResetSceneMarks();
    std::memset(test::Host(kRecords), 0, kRecordsSize);
    test::WriteHostU32(kGameMode, kOnlineGameMode);
    SetStage(kSpecialStage);
  }
  void TearDown() override {
    LoopTest::TearDown();
    ResetSceneMarks();
    test::WriteHostU32(kGameMode, 0);
    SetStage(0);
  }
};

}  // namespace vesk::rollback
