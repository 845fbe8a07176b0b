// The Replay Takeover in the fake host, fresh for each test: a replay of a fight
// playing (GameReplayManager in state 2, its reader called by the host), the host's
// fight kind a replay that can be restarted, the takeover installed and awake, its
// settings at their defaults.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "rollback/frame/shared_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_state.h"
#include "rollback/takeover/control/take_release.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/hooks/fight_loop.h"
#include "rollback/takeover/hooks/replay_input.h"
#include "rollback/takeover/takeover_sites.h"
#include "testsupport/fake_host.h"
#include "testsupport/fight_host.h"

namespace vesk::rollback {

using test::ReadHostU32;
using test::WriteHostU32;

inline constexpr uint32_t kPersonFighting = 1;
inline constexpr uint32_t kCpuFighting = 0;

class TakeoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTakeoverState();
    ResetFightLoopState();
    ResetReplayInputState();
    SetHostBase(HostBase());
    SetTakeoverHostBase(HostBase());
    PhaseActive.store(0);
    NetcodeDriving.store(0);
    for (const uint32_t word : {kAsleepWordA, kAsleepWordB, kReplayRestartWord, kCatchUpWordA, kCatchUpWordB})
      WriteHostU32(word, 0);
    test::WriteHost(kReplayRestartByte, {0});
    test::WriteHost(kGamePauseByte, {0});
    WriteHostU32(kFightKindWord, 1);
    std::memset(test::Host(GamePadWords), 0, kPadRecords * kPadRecordBytes);
    std::memset(test::Host(GameSlotBlock), 0, kInputSlots * kPadRecordBytes);
    test::WriteHost(kGamePlayerSlotBytes, {0, 1, 0xFF, 0xFF});
    SetFighters(kCpuFighting, kCpuFighting);
    fight_.SetManagerState(kReplayPlayingState);
    SetFrame(100);
    ReplayReader.store(fight_.Reader());
    TakeoverActive.store(1);
    TakeoverZoneSitesKnown = 1;
  }

  void SetFighters(uint32_t first, uint32_t second) {
    WriteHostU32(kGamePlayerBlocks, first);
    WriteHostU32(kGamePlayerBlocks + kPlayerBlockSize, second);
  }
  void SetFrame(uint32_t frame) { fight_.SetFrame(frame); }
  // The user's pad 0 as the host's input update leaves it: held buttons in the first and
  // third button words.
  void HoldPad(uint32_t pad, uint32_t buttons) {
    WriteHostU32(GamePadWords + kPadRecordBytes * pad, buttons);
    WriteHostU32(GamePadWords + kPadRecordBytes * pad + 8, buttons);
  }
  // One image of the host's input update with the takeover around it.
  void InputImage(uint32_t buttons) {
    InputBefore();
    HoldPad(0, buttons);
    InputAfter();
  }
  uint32_t SlotButtons(uint32_t slot) { return ReadHostU32(GameSlotBlock + kPadRecordBytes * slot + 8); }

  // In control of the first fighter from the current frame.
  void TakeFighterOne() {
    TakeOrReturn("F5");
    ASSERT_EQ(TakeoverPlayer.load(), 0);
  }

  test::FightHost fight_;
};

}  // namespace vesk::rollback
