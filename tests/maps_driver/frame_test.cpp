// One frame of the driver over a host of each kind: the body finish runs once for every
// tagged host (before the Dojo update for the TITAN host whose component is live, after
// it otherwise) and never for an untagged one, and only the FIREWORKS host that owns
// its live component pumps it.
#include <gtest/gtest.h>

#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "tests/maps_driver/driver_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using namespace driver_fn;
const std::vector<uint32_t> kFrameCalls = {DojoUpdate, BodyFinish, AllocSiteB};

class FrameTest : public DriverTest {};

HostCall Finish(uint32_t host, uint32_t bodyWord) {
  return {BodyFinish, 0, {host + 0x13Cu, host + 0x130u, host + 0x148u, bodyWord}};
}
HostCall Dojo(uint32_t host, float step) { return {DojoUpdate, host, {FloatBits(step)}}; }

TEST_F(FrameTest, EachTaggedHostFinishesItsBodiesOnceAndTheUntaggedNever) {
  MakeTitanComponentLive();
  const uint32_t fireworks = LayBareHost(0, 18, true);
  const uint32_t azuchi1 = LayBareHost(1, kAzuchi1Stage, true);
  const uint32_t untagged = LayBareHost(2, 32, false);
  GiveFireworksComponent(fireworks);
  Answers().stage = kTitanStage;

  Frame(Titan(), 0.5f);
  EXPECT_EQ(JournalOf(kFrameCalls), (std::vector<HostCall>{Finish(Titan(), 9), Dojo(Titan(), 0.5f)}));
  EXPECT_EQ(TitanSync().bodyWord, 9u);

  Frame(fireworks);
  const uint32_t component = EffectHostWord(&FireworksSync().component);
  EXPECT_EQ(JournalOf(kFrameCalls), (std::vector<HostCall>{Dojo(fireworks, 1.0f), Finish(fireworks, 4),
                                                            {AllocSiteB, component, {}}}));
  Frame(azuchi1);
  EXPECT_EQ(JournalOf(kFrameCalls), (std::vector<HostCall>{Dojo(azuchi1, 1.0f), Finish(azuchi1, 4)}));
  Frame(untagged);
  EXPECT_EQ(JournalOf(kFrameCalls), (std::vector<HostCall>{Dojo(untagged, 1.0f)}));
}

TEST_F(FrameTest, ATitanHostWithoutItsLiveComponentFinishesAfterTheDojoUpdate) {
  Frame(Titan());
  EXPECT_EQ(JournalOf(kFrameCalls), (std::vector<HostCall>{Dojo(Titan(), 1.0f), Finish(Titan(), 9)}));
  // A component whose slot no longer holds it is not live either.
  MakeTitanComponentLive();
  vesk::test::WriteHostU32(kSlotsAt, 0);
  Frame(Titan());
  EXPECT_EQ(JournalOf(kFrameCalls), (std::vector<HostCall>{Dojo(Titan(), 1.0f), Finish(Titan(), 9)}));
}

TEST_F(FrameTest, InReceivedStateModeTheTitanBodiesFollowTheReceivedBodyWord) {
  MakeTitanComponentLive();
  TitanSync().bodyWord = 3;
  // The mode bit alone, then the defer query alone, keep the host's own word.
  *vesk::test::Host(kSyncModeByte) = 1;
  Frame(Titan());
  EXPECT_EQ(JournalOf({BodyFinish}), (std::vector<HostCall>{Finish(Titan(), 9)}));
  TitanSync().bodyWord = 3;
  *vesk::test::Host(kSyncModeByte) = 0;
  Answers().defer = 1;
  Frame(Titan());
  EXPECT_EQ(JournalOf({BodyFinish}), (std::vector<HostCall>{Finish(Titan(), 9)}));
  TitanSync().bodyWord = 3;
  *vesk::test::Host(kSyncModeByte) = 1;
  Frame(Titan());
  EXPECT_EQ(JournalOf({BodyFinish}), (std::vector<HostCall>{Finish(Titan(), 3)}));
  EXPECT_EQ(HostWord(kHostBodyWord), 3u);
}

TEST_F(FrameTest, AFireworksComponentOwnedByAnotherHostIsNotPumped) {
  const uint32_t fireworks = LayBareHost(0, 18, true);
  const uint32_t other = LayBareHost(1, 18, true);
  GiveFireworksComponent(other);
  Frame(fireworks);
  EXPECT_TRUE(JournalOf({AllocSiteB}).empty());
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
