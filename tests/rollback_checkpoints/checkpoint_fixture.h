// What the checkpoint tests share: a fight of a playing replay in the fake host (manager
// state 2, frame 0, no stage sequence), the takeover's state and the checkpoint's tables
// as at start, stand-in stream methods in host code, and streamed stage objects.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/host/host_address.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/tracking/recent_objects.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/takeover/checkpoints/checkpoint_manager.h"
#include "rollback/takeover/checkpoints/checkpoint_tables.h"
#include "rollback/takeover/control/takeover_state.h"
#include "testsupport/fake_host.h"
#include "testsupport/fight_host.h"
#include "tests/rollback_loop/host_code.h"

namespace vesk::rollback::test {

using vesk::test::FightHost;
using vesk::test::LowMemory;
using vesk::test::PeekWord;
using vesk::test::PokeU32;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Host places, as the host lays them out.
inline constexpr uint32_t kSequenceTable = 0xF9CB54;
inline constexpr uint32_t kGameModeWord = 0x1087A4C;
inline constexpr uint32_t kRoundByteAt = 0x10885DA;
inline constexpr uint32_t kStreamFinish = 0x59EBC0;
inline constexpr uint32_t kTankClass = 0xBEC17C;
inline constexpr uint32_t kStageScene = 0x2072580;
inline constexpr uint32_t kStateRegion = 0x1070000;
// GameHostPool: +0 its class, +0x0C the block header size, +0x10 and +0x18 the heap's
// bounds.
inline constexpr uint32_t kHostPool = 0x2066D50;
inline constexpr uint32_t kPoolClass = 0xC1262C;
// Free host data for the stand-in class tables, and host code for their methods.
inline constexpr uint32_t kTestTable = 0xCA0000;
inline constexpr uint32_t kTestObjectClass = 0xCA0100;
inline constexpr uint32_t kReadMethod = 0x3C0000;
inline constexpr uint32_t kWriteMethod = 0x3C0100;

// A stand-in stage object: +0 its class, +4 the bytes it writes to a stream, +8 on its
// state (byte i = seed + i).
inline constexpr uint32_t kStateLength = 4;
inline constexpr uint32_t kState = 8;

struct HostStreamView {
  uint32_t classTable;
  uint32_t buffer;
  uint32_t limit;
  uint32_t cursor;
};

inline HostStreamView& StreamOf(uintptr_t wrapper) {
  return *reinterpret_cast<HostStreamView*>(HostPointer(PeekWord(static_cast<uint32_t>(wrapper))));
}

// Writes as the host's streams do: up to the stream's limit, the cursor counting every
// byte the object wrote.
inline void WriteStandIn(uintptr_t object, uintptr_t wrapper) {
  HostStreamView& stream = StreamOf(wrapper);
  const auto x = static_cast<uint32_t>(object);
  const uint32_t length = PeekWord(x + kStateLength);
  const uint32_t fits = std::min(length, stream.limit - std::min(stream.limit, stream.cursor));
  std::memcpy(vesk::test::At(stream.buffer + stream.cursor), vesk::test::At(x + kState), fits);
  stream.cursor += length;
}

inline void ReadStandIn(uintptr_t, uintptr_t) {}
inline void FinishStandIn(uintptr_t, uintptr_t) {}

inline uint32_t Host32(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

inline void ForgetCheckpoints() {
  ResetCheckpointLayout();
  ResetTakeoverState();
  ResetCheckpointTables();
  std::fill(std::begin(CheckpointStreamedObjects), std::end(CheckpointStreamedObjects), CheckpointStreamedEntry{});
  CheckpointStep = 0;
  WriteHostU32(kSequenceTable, 0);
  WriteHostU32(kSequenceTable + 4, 0);
  WriteHostU32(kStageScene, 0);
  WriteHostU32(kHostPool, 0);
}

class CheckpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHostBase(HostBase());
    SetTakeoverHostBase(HostBase());
    ForgetCheckpoints();
    fight_.SetManagerState(2);
    fight_.SetFrame(0);
    PlantHostFunction(kReadMethod, reinterpret_cast<const void*>(&ReadStandIn));
    PlantHostFunction(kWriteMethod, reinterpret_cast<const void*>(&WriteStandIn));
    PlantHostFunction(kStreamFinish, reinterpret_cast<const void*>(&FinishStandIn));
    PlantTable(kTestTable);
  }
  void TearDown() override { ForgetCheckpoints(); }

  static void PlantTable(uint32_t offset) {
    WriteHostU32(offset, Host32(kReadMethod));
    WriteHostU32(offset + 4, Host32(kWriteMethod));
    WriteHostU32(offset + 8, 0);
  }

  // One fight step at frame.
  void Step(uint32_t frame) {
    fight_.SetFrame(frame);
    CheckpointManager(fight_.Reader());
  }

  // A streamed stage object in entry index writing length bytes; the object's address.
  uint32_t AddStreamed(uint32_t index, uint32_t length, uint32_t table = kTestTable, uint32_t room = 0x200) {
    const uint32_t handle = memory_.Take(8);
    const uint32_t object = memory_.Take(kState + std::max(length, room));
    PokeU32(handle, object);
    PokeU32(handle + 4, Host32(table));
    PokeU32(object, Host32(kTestObjectClass));
    PokeU32(object + kStateLength, length);
    for (uint32_t i = 0; i < length; ++i) vesk::test::At(object + kState)[i] = static_cast<uint8_t>(index + i);
    CheckpointStreamedObjects[index] = {handle, CheckpointStep};
    return object;
  }

  FightHost fight_;
  LowMemory memory_{0x200000, PAGE_READWRITE};
};

}  // namespace vesk::rollback::test
