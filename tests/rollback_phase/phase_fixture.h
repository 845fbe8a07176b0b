// What the phase tests share: the compiled expert settings, the frame loop's and the
// per-step core's state as the plug-in starts with them, the allocation table reserved
// and the object tables empty, and code planted at host offsets.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "rollback/frame/settings.h"
#include "rollback/loop/state/loop_seams.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/heap/stage_blocks.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/objects/tracking/recent_objects.h"
#include "rollback/phase/step/phase_state.h"
#include "rollback/phase/step/slot_stores.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/stage/stage_sites.h"
#include "tests/rollback_loop/loop_fixture.h"
#include "testsupport/fake_host.h"
#include "testsupport/fight_host.h"

namespace vesk::rollback {

inline void PlantHostCode(uint32_t offset, std::vector<uint8_t> code) {
  DWORD old = 0;
  VirtualProtect(test::Host(offset), code.size(), PAGE_EXECUTE_READWRITE, &old);
  test::WriteHost(offset, code);
  FlushInstructionCache(GetCurrentProcess(), test::Host(offset), code.size());
}

// push rbp; pop rbp; jmp [rip]; the target's 8 bytes.
inline void PlantJump(uint32_t offset, const void* target) {
  std::vector<uint8_t> code = {0x55, 0x5D, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
  const auto address = reinterpret_cast<uint64_t>(target);
  for (int shift = 0; shift < 64; shift += 8) code.push_back(static_cast<uint8_t>(address >> shift));
  PlantHostCode(offset, code);
}

// push rbp; pop rbp; mov byte [0], 0; ret
inline void PlantFault(uint32_t offset) {
  PlantHostCode(offset, {0x55, 0x5D, 0xC6, 0x04, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC3});
}

inline uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline void WriteHostF32(uint32_t offset, float value) { test::WriteHostU32(offset, FloatBits(value)); }

inline float ReadHostF32(uint32_t offset) {
  const uint32_t bits = test::ReadHostU32(offset);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

class PhaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetExpertSettings(L"Z:\\nowhere\\VeskRollback.ini"); }
  void SetUp() override {
    SetHostBase(HostBase());
    ASSERT_TRUE(ReserveAllocationTable());
    std::memset(AllocationTable(), 0, kAllocationTableBytes);
    Clear();
  }
  void TearDown() override {
    Clear();
    SetExpertSettings(L"Z:\\nowhere\\VeskRollback.ini");
  }

 private:
  static void Clear() {
    ResetLoopState();
    DecisionRan = 0;
    ResetCore();
    Seams = DefaultSeams();
    ResetPhotoLayout();
    ClearPhotoRetry();
    FightStepCounter = 0;
    StageBlock = {};
    StageBlockKept = false;
    StageDataBlockCount = 0;
    for (uint32_t offset : {kGameStageScenePtr, kGameStageList, kGameStageListLast, kGameActorList})
      test::WriteHostU32(offset, 0);
  }
};

}  // namespace vesk::rollback
