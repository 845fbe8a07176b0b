// A stage for the instant return in the fake host: the checkpoint fixture's replay fight
// with stand-in stage objects whose stream slots are test functions (reading back what
// they wrote, finishing through slot 2), the zone functions and the tank's functions as
// test functions that record what they were given, and an allocation table that bounds
// each stage object to its own block.
#pragma once

#include <vector>

#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/takeover/checkpoints/checkpoint_return.h"
#include "tests/rollback_checkpoints/checkpoint_fixture.h"

namespace vesk::rollback::test {

// Classes, host functions and tank fields as the host lays them out.
inline constexpr uint32_t kBenchClass = 0x9AA22C;
inline constexpr uint32_t kBreakableClass = 0xBFEC80;
inline constexpr uint32_t kRebuildStageClass = 0xBF1548;
inline constexpr uint32_t kCurrentZoneAt = 0x5964C0;
inline constexpr uint32_t kZoneSwitchAt = 0x597AF0;
inline constexpr uint32_t kZoneApplyAt = 0x597B10;
inline constexpr uint32_t kAssetRows = 0x2054558;
inline constexpr uint32_t kTankInitAt = 0x5C9630;
inline constexpr uint32_t kTankToThreeAt = 0x5B2170;
inline constexpr uint32_t kTankToFourAt = 0x5B2450;
inline constexpr uint32_t kTankCollisionAt = 0x5ABC00;
inline constexpr uint32_t kFinishMethod = 0x3C0200;
inline constexpr uint32_t kTankStateAt = 0x17C;

// A stand-in object serializes its bytes +8 to +0x200: every field the return reads.
inline constexpr uint32_t kObjectBytes = 0x200;
inline constexpr uint32_t kSerialized = kObjectBytes - kState;
// Its bytes from here on start at 0 (the class fields); those before hold a pattern.
inline constexpr uint32_t kFieldsFrom = 0x100;

struct HostCall {
  uint32_t site;
  uint32_t ecx;
  uint32_t edx;
  uint8_t byteA;  // the tank's +0x1C4 and +0x1C5 when the call was made
  uint8_t byteB;
};

struct StageHost {
  uint32_t zone = 0;
  std::vector<uint32_t> switched;
  uint32_t applied = 0;
  std::vector<HostCall> tankCalls;
  std::vector<uint32_t> finished;
  std::vector<uint32_t> streamedIn;
  uint32_t tank = 0;  // the zone apply puts it back to state 0, as a rebuilt scene has it
  void (*onApply)() = nullptr;
};
inline StageHost Stage;

inline void ReadBack(uintptr_t object, uintptr_t wrapper) {
  HostStreamView& stream = StreamOf(wrapper);
  const auto x = static_cast<uint32_t>(object);
  const uint32_t length = std::min(PeekWord(x + kStateLength), stream.limit - std::min(stream.limit, stream.cursor));
  std::memcpy(vesk::test::At(x + kState), vesk::test::At(stream.buffer + stream.cursor), length);
  stream.cursor += length;
  Stage.streamedIn.push_back(x);
}
inline void Finish(uintptr_t object) { Stage.finished.push_back(static_cast<uint32_t>(object)); }
inline uint32_t GetZone() { return Stage.zone; }
inline void SwitchZone(uintptr_t zone) { Stage.switched.push_back(static_cast<uint32_t>(zone)); }
inline void ApplyZone() {
  ++Stage.applied;
  if (Stage.tank != 0) {
    PokeU32(Stage.tank + kTankStateAt, 0);
    vesk::test::At(Stage.tank)[0x1C4] = 0;
    vesk::test::At(Stage.tank)[0x1C5] = 0;
  }
  if (Stage.onApply != nullptr) Stage.onApply();
}

template <uint32_t Site, uint32_t NewState>
void TankFunction(uintptr_t ecx, uintptr_t edx) {
  const auto tank = static_cast<uint32_t>(ecx);
  Stage.tankCalls.push_back({Site, tank, static_cast<uint32_t>(edx), vesk::test::At(tank)[0x1C4],
                             vesk::test::At(tank)[0x1C5]});
  if (NewState != 0) PokeU32(tank + kTankStateAt, NewState);
}

class ReturnTest : public CheckpointTest {
 protected:
  void SetUp() override {
    CheckpointTest::SetUp();
    Stage = {};
    TakeoverZoneSitesKnown = 1;
    PlantHostFunction(kReadMethod, reinterpret_cast<const void*>(&ReadBack));
    PlantHostFunction(kFinishMethod, reinterpret_cast<const void*>(&Finish));
    PlantHostFunction(kCurrentZoneAt, reinterpret_cast<const void*>(&GetZone));
    PlantHostFunction(kZoneSwitchAt, reinterpret_cast<const void*>(&SwitchZone));
    PlantHostFunction(kZoneApplyAt, reinterpret_cast<const void*>(&ApplyZone));
    PlantHostFunction(kTankInitAt, reinterpret_cast<const void*>(&TankFunction<kTankInitAt, 0>));
    PlantHostFunction(kTankToThreeAt, reinterpret_cast<const void*>(&TankFunction<kTankToThreeAt, 3>));
    PlantHostFunction(kTankToFourAt, reinterpret_cast<const void*>(&TankFunction<kTankToFourAt, 4>));
    PlantHostFunction(kTankCollisionAt, reinterpret_cast<const void*>(&TankFunction<kTankCollisionAt, 0>));
    for (const uint32_t table : {kTestTable, kTankClass, kBenchClass, kBreakableClass, kRebuildStageClass})
      PlantStageTable(table);
    WriteHostU32(kAssetRows, 0);
    WriteHostU32(kAssetRows + 168, 0);
    SetCheckpointAllocationTable(allocations_.data());
  }
  void TearDown() override {
    SetCheckpointAllocationTable(nullptr);
    TakeoverZoneSitesKnown = 0;
    CheckpointTest::TearDown();
  }

  static void PlantStageTable(uint32_t offset) {
    PlantTable(offset);
    WriteHostU32(offset + 8, Host32(kFinishMethod));
  }

  // A stage object of the class at host offset table, bounded to its block.
  uint32_t AddObject(uint32_t index, uint32_t table) {
    const uint32_t object = AddStreamed(index, kSerialized, table, kSerialized);
    std::memset(vesk::test::At(object + kFieldsFrom), 0, kObjectBytes - kFieldsFrom);
    InsertAllocation(allocations_.data(), CheckpointAllocationProbeStart(object), object, kObjectBytes);
    return object;
  }
  uint32_t AddTank(uint32_t index, uint32_t state) {
    const uint32_t tank = AddObject(index, kTankClass);
    PokeU32(tank + kTankStateAt, state);
    Stage.tank = tank;
    return tank;
  }

  // The checkpoint at frame, with the ten hashed steps after it.
  void SetAt(uint32_t frame) {
    CheckpointRequested.store(1);
    Step(frame);
    ASSERT_NE(CheckpointReady.load(), 0u);
    for (uint32_t f = frame + 1; f <= frame + 10; ++f) Step(f);
  }
  // One instant return asked at frame; true when it was made.
  bool Return(uint32_t frame) {
    InstantReturnRequested.store(1);
    Step(frame);
    return ReturnResult.exchange(0) == kReturnDone;
  }

  std::vector<AllocationEntry> allocations_ = std::vector<AllocationEntry>(kAllocationEntries);
};

}  // namespace vesk::rollback::test
