// The impact lights with the test's clock: eight slots with the oldest replaced, the
// tick at 60 frames a second capped at two frames, the frame lives and the 3 s limit.
#include <gtest/gtest.h>

#include <vector>

#include "maps/crimson_vfx/vfx_lights.h"
#include "tests/maps_crimson_vfx/vfx_fixture.h"

namespace vfxtest {
namespace {

using namespace TarnMaps::CrimsonVfx;

// The counter runs at 600 counts a second, so a difference of 10 is one 60 Hz frame and a
// difference of 15 is a frame and a half.
constexpr int64_t kFrequency = 600;  // ten counts a frame
constexpr float kPoint[4] = {1.0f, 2.0f, 3.0f, 1.0f};

class VfxLightsTest : public VfxHostTest {
 protected:
  // Each test gets fresh lights built on this frequency after the host fixture is up.
  void SetUp() override {
    VfxHostTest::SetUp();
    lights_.SetUp(kFrequency);
  }
  // Collects the handles of the recorded light calls made to one host function, in call order.
  std::vector<uint32_t> Calls(uint32_t function) const {
    std::vector<uint32_t> handles;
    for (const LightCall& call : Fake().lights) {
      if (call.function == function) handles.push_back(call.handle);
    }
    return handles;
  }
  ImpactLights lights_;
};

// Fake handles count up from 0x4000, so the light made at 100, the second one, has 0x4001 and sits
// in slot 1. The ninth light removes that handle and takes slot 1 with handle 0x4008, and as a
// blue light it gets 25 frames.
TEST_F(VfxLightsTest, ANinthLightReplacesTheOldest) {
  const DWORD created[8] = {500, 100, 700, 300, 800, 200, 600, 400};
  for (DWORD at : created) ASSERT_TRUE(lights_.Add(kPoint, LightKind::Orange, at, 0));
  EXPECT_EQ(lights_.InUse(), 8u);
  EXPECT_TRUE(Calls(kLightRemove).empty());
  ASSERT_TRUE(lights_.Add(kPoint, LightKind::Blue, 900, 0));
  EXPECT_EQ(lights_.InUse(), 8u);
  EXPECT_EQ(Calls(kLightRemove), std::vector<uint32_t>{0x4001}) << "the light made at 100";
  EXPECT_EQ(lights_.Slot(1).handle, 0x4008u);
  EXPECT_EQ(lights_.Slot(1).framesLeft, 25u);
}

// A create that returns handle 0 makes `Add` fail and leaves every slot free.
TEST_F(VfxLightsTest, ALightTheHostDidNotMakeTakesNoSlot) {
  Fake().nextLightHandle = 0;
  EXPECT_FALSE(lights_.Add(kPoint, LightKind::Orange, 100, 0));
  EXPECT_EQ(lights_.InUse(), 0u);
}

// A tick ten seconds late gives only two updates, so 50 frames become 48, and the excess is
// dropped. A later tick 15 counts on gives one frame and keeps 5 counts. The next 5 counts
// complete a second frame, which makes the cumulative update count two.
TEST_F(VfxLightsTest, TheTickCapsAtTwoFramesAndKeepsTheRest) {
  ASSERT_TRUE(lights_.Add(kPoint, LightKind::Orange, 100, 1000));
  lights_.Tick(100, 1000 + 10 * kFrequency);  // ten seconds late
  EXPECT_EQ(Calls(kLightUpdate).size(), 2u);
  EXPECT_EQ(lights_.Slot(0).framesLeft, 48u);
  Fake().lights.clear();
  lights_.Tick(100, 1000 + 10 * kFrequency + 15);  // a frame and a half
  EXPECT_EQ(Calls(kLightUpdate).size(), 1u);
  lights_.Tick(100, 1000 + 10 * kFrequency + 20);  // the half left makes a frame
  EXPECT_EQ(Calls(kLightUpdate).size(), 2u);
}

// Made at 1000 ms: at 4000 ms its age of 3000 is not over the limit, and at 4100 ms it is removed.
// The counter stays at 0, so no frames pass and only the age decides.
TEST_F(VfxLightsTest, ALightOlderThanThreeSecondsIsRemoved) {
  ASSERT_TRUE(lights_.Add(kPoint, LightKind::Orange, 1000, 0));
  lights_.Tick(4000, 0);
  EXPECT_EQ(lights_.InUse(), 1u) << "3000 ms is not older than 3000 ms";
  lights_.Tick(4100, 0);
  EXPECT_EQ(lights_.InUse(), 0u);
  EXPECT_EQ(Calls(kLightRemove), std::vector<uint32_t>{0x4000});
}

// 24 ticks of one frame each leave the blue light alive, and the 25th removes it.
TEST_F(VfxLightsTest, ABlueLightEndsAtItsTwentyFifthFrame) {
  ASSERT_TRUE(lights_.Add(kPoint, LightKind::Blue, 0, 0));
  int64_t counter = 0;
  for (int frame = 1; frame < 25; ++frame) lights_.Tick(0, counter += 10);
  EXPECT_EQ(lights_.InUse(), 1u);
  lights_.Tick(0, counter += 10);
  EXPECT_EQ(lights_.InUse(), 0u);
  EXPECT_EQ(Calls(kLightRemove), std::vector<uint32_t>{0x4000});
}

// The fake's update reports the handle gone, so the slot is freed and no remove call is made.
TEST_F(VfxLightsTest, ALightWhoseHandleIsGoneIsFreedWithoutARemove) {
  ASSERT_TRUE(lights_.Add(kPoint, LightKind::Orange, 0, 0));
  Fake().lightUpdateKeeps = false;
  lights_.Tick(0, 10);
  EXPECT_EQ(lights_.InUse(), 0u);
  EXPECT_TRUE(Calls(kLightRemove).empty());
}

}  // namespace
}  // namespace vfxtest
