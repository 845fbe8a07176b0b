// The per-frame driver's tests: the FIREWORKS tests' synthetic host and part run, laid
// again as a TITAN host (stage 28) that owns the live TITAN sync component and the TITAN
// sound chain, plus recording stand-ins at the host functions the driver calls. The
// offsets and the stand-ins' answers are the test's own reading of the host.
#pragma once

#include <cstdint>
#include <vector>

#include "maps/extra_stages/driver/gimmick_driver.h"
#include "tests/maps_fireworks/fireworks_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {

namespace driver_fn {
inline constexpr uint32_t DojoUpdate = 0x287120;
inline constexpr uint32_t AllocSiteA = 0x59EC00;
inline constexpr uint32_t AllocSiteB = 0x59ED20;
inline constexpr uint32_t BodyFinish = 0x63BEA0;
inline constexpr uint32_t NodeSound = 0x63C860;
inline constexpr uint32_t NodeSoundStop = 0x63C990;
inline constexpr uint32_t CurrentStage = 0x5964E0;
inline constexpr uint32_t ScenePost = 0x3664E0;
inline constexpr uint32_t RadialImpulse = 0x433F0;
inline constexpr uint32_t CameraGet = 0x2C2820;
inline constexpr uint32_t CameraShake = 0x2CF040;
inline constexpr uint32_t PadRumble = 0x43BDF0;
inline constexpr uint32_t NodeEventKey = 0x445310;
inline constexpr uint32_t NodeEvent = 0x13A8D0;
inline constexpr uint32_t DeferQuery = 0x525E60;
inline constexpr uint32_t NodeTransform = 0x444760;
}  // namespace driver_fn

inline constexpr uint32_t kSceneContext = 0x9779E4;
inline constexpr uint32_t kSyncModeByte = 0xF8FF88;
inline constexpr uint32_t kPlayerBlocks = 0xFD0540;
inline constexpr uint32_t kPlayerStride = 0x6C8;
inline constexpr uint32_t kCamera = 0xCA3E7A;
inline constexpr uint32_t kTitanStage = 28;
inline constexpr uint32_t kAzuchi1Stage = 23;
inline constexpr uint32_t kBank = 28;

// Free host memory of the driver's tests: the other hosts and the component slots.
inline constexpr uint32_t kOtherHostsAt = 0x1DD0000;  // 0x200 per host
inline constexpr uint32_t kSlotsAt = 0x1DD8000;

// What the stand-ins answer.
struct DriverAnswers {
  uint32_t stage = 0;
  uint8_t sceneAccepted = 1;
  uint8_t defer = 0;
  uint32_t ticks = 0;
  bool keyDown = false;
};
DriverAnswers& Answers();

class DriverTest : public FireworksTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static uint32_t OtherHost(uint32_t i) { return Address(kOtherHostsAt + 0x200 * i); }
  // A console-stage host without nodes: its stage id and, when tagged, its tag.
  static uint32_t LayBareHost(uint32_t i, uint32_t stage, bool tagged);
  // The TITAN component installed for the TITAN host, in a slot that still holds it.
  static void MakeTitanComponentLive();
  // The FIREWORKS component registered for host, in its slot.
  static void GiveFireworksComponent(uint32_t host);

  static uint32_t Titan() { return Address(kHostAt); }
  static uint32_t Event(uint32_t id) { return (kBank << 16) | (id & 0x4000FFFF); }
  static HostCall Call(uint32_t function, uintptr_t self, std::vector<uintptr_t> args) {
    return {function, self, std::move(args)};
  }
  // The calls seen since the last look, without the fake's own allocation and lookup calls.
  std::vector<HostCall> Journal();
  std::vector<HostCall> JournalOf(std::vector<uint32_t> functions);
  void Frame(uint32_t host, float step = 1.0f) { UpdateGimmicks(host, step); }
};

}  // namespace TarnMaps::ExtraStages::runtime_test
