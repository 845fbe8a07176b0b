// The hit effect: the kind-2 burst at once and the kind-3 burst five units later and
// 8.0 higher, driven through the class table's update slot as the host drives it; the
// switch bits of the kind word; an empty first burst and a row beyond the definition
// that destroy the actor, with the kind-2 light still spawned.
#include <vector>

#include "tests/maps_break_effects/break_fixture.h"

namespace TarnMaps::ExtraStages::break_test {
namespace {

constexpr uint32_t kKind2 = 2;
constexpr uint32_t kLightBytes = 172;

class HitTest : public BreakTest {
 protected:
  // Slot 1 of the object's class table, called as the host calls it with a step record.
  void Update(uintptr_t object, float step) {
    const uint32_t table = HostWords(object, 1)[0];
    const uint32_t slot = HostWords(vesk::HostPointer(table) + 4, 1)[0];
    const float record[1] = {step};
    reinterpret_cast<EffectSlot>(vesk::HostPointer(slot))(object, reinterpret_cast<uintptr_t>(record));
  }
};

const std::vector<uint32_t> kRow4 = {kA, kA, kB, kA, kA, kB, kA, kA, kB};
const std::vector<uint32_t> kRow5 = {kE, kE, kE, kD, kE};
const std::vector<uint32_t> kRow7 = {kA, kA, kA, kB, kA, kA, kB, kB, kB};

TEST_F(HitTest, Kind2WithTexturesOnlyBurstsNowAndAgainFiveUnitsLaterHigher) {
  Settings("TITAN_TextureEffects=1\r\n");
  host.TakeCalls();
  SpawnHitEffect(HostObject(), Node(1), kKind2);
  EXPECT_EQ(AllocationSizes(), std::vector<uint32_t>{100}) << "no light";
  const std::vector<uintptr_t> linked = Linked();
  ASSERT_EQ(linked.size(), 1u);
  const uintptr_t hit = linked[0];
  EXPECT_EQ(g_bank.views, (std::vector<View>{{0, kRow4}}));
  EXPECT_EQ(HostWords(hit + 0x48, 3), (std::vector<uint32_t>{Address(kHostAt), kKind2 | 0x100, kModel}));
  EXPECT_EQ(HostWords(hit + 0x54, 1)[0], 0u) << "timer 0.0";
  EXPECT_EQ(g_bank.heights.back(), 3.0f);

  Update(hit, 2.5f);
  EXPECT_EQ(g_bank.views.size(), 1u);
  Update(hit, 2.4f);
  EXPECT_EQ(g_bank.views.size(), 1u) << "4.9 is not yet 5.0";
  Update(hit, 0.1f);
  ASSERT_EQ(g_bank.views.size(), 2u);
  EXPECT_EQ(g_bank.views[1], (View{2, kRow7}));
  EXPECT_EQ(g_bank.heights.back(), 3.0f + 8.0f);
  EXPECT_EQ(g_bank.targets.back(), static_cast<uint32_t>(hit + 0x18));
  Update(hit, 10.0f);
  EXPECT_EQ(g_bank.views.size(), 2u) << "only once";
}

TEST_F(HitTest, AnEmptyFirstBurstDestroysTheActorAtOnce) {
  Settings("TITAN_TextureEffects=1\r\n");
  g_bank.leaveEmpty = true;
  host.TakeCalls();
  SpawnHitEffect(HostObject(), Node(1), kKind2);
  EXPECT_TRUE(Linked().empty());
  const uintptr_t object = host.CallsOf(console::GameEffectConstruct).at(0).self;
  EXPECT_EQ(host.CallsOf(console::GameEmitterStop).size(), 6u);
  EXPECT_EQ(host.CallsOf(console::GameEffectDestruct).size(), 1u);
  EXPECT_EQ(host.CallsOf(console::GameFree).at(0).args, (std::vector<uintptr_t>{object - 12}));
}

TEST_F(HitTest, ARowBeyondTheDefinitionFailsTheEmissionButTheLightComes) {
  Settings("TITAN_TextureEffects=1\r\nTITAN_AdditionalEffects=1\r\n");
  Definitions(1);  // row 6 needs element 1
  host.TakeCalls();
  SpawnHitEffect(HostObject(), Node(1), kKind2);
  EXPECT_EQ(g_bank.views, (std::vector<View>{{0, kRow4}, {0, kRow5}}));
  EXPECT_EQ(AllocationSizes(), (std::vector<uint32_t>{100, kLightBytes}));
  const uintptr_t hit = host.CallsOf(console::GameEffectConstruct).at(0).self;
  EXPECT_EQ(host.CallsOf(console::GameFree).at(0).args, (std::vector<uintptr_t>{hit - 12}));
  ASSERT_EQ(Linked().size(), 1u);
  EXPECT_EQ(HostWords(Linked()[0], 1)[0], EffectHostWord(&LightActorClass()));
}

TEST_F(HitTest, BothSwitchesOffDoNothing) {
  Settings("");
  host.TakeCalls();
  SpawnHitEffect(HostObject(), Node(1), kKind2);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(g_bank.views.empty());
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::break_test
