// The slot overrides' tests: the FIREWORKS fixture's synthetic host (tagged, stage 18,
// a FIREWORKS row, the part's log) seen through an interface object whose +0x9C names
// it, and recording stand-ins at the host functions the slots call. The stand-ins'
// offsets and shapes are the test's own reading of the host.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/maps_fireworks/fireworks_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {

namespace slot_fn {
inline constexpr uint32_t Ray = 0x63DD20;
inline constexpr uint32_t BodyQuery = 0x63A950;
inline constexpr uint32_t PlaceFighter = 0x639ED0;
inline constexpr uint32_t ZoneQuery = 0x313140;
inline constexpr uint32_t QueryC = 0x365290;
inline constexpr uint32_t QueryE = 0x266390;
inline constexpr uint32_t CurrentScene = 0x332F60;
inline constexpr uint32_t DeferQuery = 0x525E60;
inline constexpr uint32_t NativeHit = 0xF7E00;  // the native slot 18
// Test-only ids for calls through the interface's own slot 9 and a kept slot 87.
inline constexpr uint32_t OwnGround = 0x1EE0009;
inline constexpr uint32_t KeptWagon = 0x1EE0087;
}  // namespace slot_fn

inline constexpr uint32_t kInterfaceAt = 0x1DA0000;
inline constexpr uint32_t kInterfaceClassAt = 0x1DA0400;
inline constexpr uint32_t kOutAt = 0x1DA1000;  // the slots' outputs
inline constexpr uint32_t kHitRecordAt = 0x1DA2000;
inline constexpr uint32_t kSyncSlotAt = 0x1DA3000;
inline constexpr uint32_t kModeByteAt = 0xF8FF88;
inline constexpr uint32_t kViewModeAt = 0x10879B8;
inline constexpr uint32_t kPlayerBlocksAt = 0xFD0540;
inline constexpr uint32_t kPlayerBlockBytes = 0x6C8;

// What the stand-ins answer.
struct SlotAnswers {
  uint32_t rayHit = 0;  // the hit record GameRayQuery returns
  float rayY = 0.0f;    // the hit point's y it writes
  uint8_t zone[2] = {};
  uint8_t firstMap = 1;  // GameStageQueryE
  uint8_t queryC = 0;
  uint32_t scene = 0;
  uint8_t defer = 0;
  uint32_t nativeHit = 0x55;
  float ownGround = 0.75f;
  int32_t bodyQuery = 41;
  uint32_t keptWagon = 7;
};

class SlotsTest : public FireworksTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static uint32_t Interface() { return Address(kInterfaceAt); }
  static uint32_t Out(uint32_t at = 0) { return Address(kOutAt + at); }
  static float OutFloat(uint32_t at);
  static uint32_t OutWord(uint32_t at) { return vesk::test::ReadHostU32(kOutAt + at); }
  void StageId(uint32_t id) { vesk::test::WriteHostU32(kHostAt + kHostStageId, id); }
  void Untag() { vesk::test::WriteHostU32(kHostAt + 0x14C, 0); }
  static void SetNodePosition(uint32_t node, float x, float y, float z);
  static void SetPlayer(uint32_t p, float x, float y, float z, uint16_t facing, uint32_t bodyWord);
  // The TITAN host: stage 28, its row TITAN; with live, the sync component installed
  // for it.
  void MakeTitan(bool live);

 public:
  static SlotAnswers answers;
};

// A HostCall's float argument back from its bits.
float ArgFloat(uintptr_t bits);

}  // namespace TarnMaps::ExtraStages::runtime_test
