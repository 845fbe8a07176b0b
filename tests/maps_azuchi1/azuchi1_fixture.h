// The AZUCHI1 tests: the slot tests' synthetic host laid as an AZUCHI1 host (stage 23)
// with its body block, break and fall records, seen through the same interface object,
// and recording stand-ins at the further host functions the AZUCHI1 code calls. The
// offsets and the stand-ins' shapes are the test's own reading of the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maps/extra_stages/init/azuchi1_init.h"
#include "maps/extra_stages/slots/azuchi1_interface.h"
#include "tests/maps_slots/slots_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {

namespace az_fn {
inline constexpr uint32_t RayHitAny = 0x63D250;
inline constexpr uint32_t QueryD = 0x3653E0;
inline constexpr uint32_t NodeSound = 0x63C860;
inline constexpr uint32_t BoundSound = 0x63C900;
inline constexpr uint32_t CurrentStage = 0x5964E0;
inline constexpr uint32_t ScenePost = 0x3664E0;
inline constexpr uint32_t NodeLookup = 0x444C00;
}  // namespace az_fn

inline constexpr uint32_t kBlockAt = 0x1DB8000;  // the sixteen 24-byte bodies
inline constexpr uint32_t kAzuchi1Stage = 40;    // the id the install gave AZUCHI1

struct Azuchi1Answers {
  std::vector<int32_t> rays;  // GameRayHitAny's answers in turn, then 0
  uint8_t queryD = 0;
  uint32_t stage = kAzuchi1Stage;
  uint8_t sceneAccepted = 1;
};

class Azuchi1Test : public SlotsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static uint32_t Host() { return Address(kHostAt); }
  // The host's body block, break record and fall record {0, 2, 0, 0}.
  static void GiveRecords();
  static Azuchi1BreakRecord& Break() { return Azuchi1BreakRecords()[Host()]; }
  static Azuchi1FallRecord& Fall() { return Azuchi1FallRecords()[Host()]; }
  static uint8_t Enabled(uint32_t body);
  static void SetEnabled(uint32_t body, uint8_t value);
  // The generic console donor holds the slots for the host with the AZUCHI1 profile.
  static void AzuchiChain();
  std::vector<HostCall> CallsOf(std::vector<uint32_t> functions);

 public:
  static Azuchi1Answers az;
};

}  // namespace TarnMaps::ExtraStages::runtime_test
