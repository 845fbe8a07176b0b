// What the stage tests share: the host base set, no stage scene, every recent streamed
// object and stage block forgotten, the expert switches as a fresh start leaves them,
// and a few host places and helpers written from the host's own layout.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/host/host_address.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/heap/stage_blocks.h"
#include "rollback/objects/tracking/recent_objects.h"
#include "testsupport/fake_host.h"
#include "testsupport/fight_host.h"

namespace vesk::rollback {

using vesk::test::LowMemory;
using vesk::test::PeekWord;
using vesk::test::PokeU32;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Host places, as the host lays them out.
inline constexpr uint32_t kStageScenePtr = 0x2072580;
inline constexpr uint32_t kSpecialClassA = 0xBF7A24;
inline constexpr uint32_t kSpecialClassB = 0xBF9A20;
// Free host data words the tests use for class tables and type records.
inline constexpr uint32_t kTestData = 0xCA0000;

inline uint32_t Host32(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

inline void ForgetStage() {
  WriteHostU32(kStageScenePtr, 0);
  std::fill(std::begin(StreamedObjects), std::end(StreamedObjects), StreamedEntry{});
  FightStepCounter = 0;
  StageBlock = {};
  StageDataBlockCount = 0;
  SceneHorsExe = SolElargi = PoseDynamique = PredictionSequences = 0;
  ZoneSitesKnown = 0;
  EssaiPermanentCount = 0;
}

class StageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHostBase(HostBase());
    ForgetStage();
  }
  void TearDown() override { ForgetStage(); }

  // A stage scene whose stage object (size bytes of low memory) has the class table
  // at host offset stageClass; the stage object's address.
  uint32_t LayStage(uint32_t stageClass, uint32_t size = 0x100) {
    const uint32_t scene = memory_.Take(0x20);
    const uint32_t object = memory_.Take(size);
    PokeU32(scene + 0xC, object);
    PokeU32(scene + 0x10, 1);
    PokeU32(object, Host32(stageClass));
    WriteHostU32(kStageScenePtr, scene);
    return object;
  }

  LowMemory memory_{0x100000, PAGE_READWRITE};
};

}  // namespace vesk::rollback
