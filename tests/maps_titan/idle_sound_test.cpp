// The titan figure's idle sounds over the driver's TITAN host (served by the TITAN donor):
// bit 0 plays 0x40310010 at node 58, bit 1 0x4031000F at 62, bit 2 0x40310013 at 62,
// bit 3 0x40310014 at 58, each in the TITAN sound bank; a bit that cannot play stays.
#include <gtest/gtest.h>

#include <functional>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/driver/titan_figure.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/scene_release.h"
#include "tests/maps_driver/driver_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using driver_fn::NodeSound;

class IdleSoundTest : public DriverTest {
 protected:
  // Builds the NodeSound journal entry that a played idle sound is expected to leave: the event,
  // the Node() value of the node number, then the fixed 1 and 0.
  static HostCall Sound(uint32_t event, uint32_t node) { return Call(NodeSound, 0, {event, Node(node), 1, 0}); }
  // The pending bits left after one step with these bits pending.
  uint32_t Play(uint32_t pending, uint8_t enabled = 1) {
    // Binds the idle trigger to the Titan() figure and replaces any bits left from an earlier
    // call, so each Play starts from exactly the given mask.
    SceneTriggers().idle = {Titan(), pending};
    // enabled defaults to 1; the last case in SoundsThatCannotBeHeardKeepEveryBit passes 0 to show
    // that the step then plays nothing and clears nothing.
    PlayIdleSounds(enabled);
    return SceneTriggers().idle.pending;
  }
};

// Mask 0xF sets bits 0 to 3, and the journal holds their sounds in bit order. The later Play(0x4)
// journals only bit 2's sound, so that read does not include the first four calls.
TEST_F(IdleSoundTest, EveryPendingBitPlaysInOrderAtItsNode) {
  EXPECT_EQ(Play(0xF), 0u);
  // In the fixture's bank, each event goes through Event(). The bank-49 test below expects the raw
  // ids instead.
  EXPECT_EQ(JournalOf({NodeSound}), (std::vector<HostCall>{Sound(Event(0x40310010), 58), Sound(Event(0x4031000F), 62),
                                                           Sound(Event(0x40310013), 62), Sound(Event(0x40310014), 58)}));
  EXPECT_EQ(Play(0x4), 0u);
  EXPECT_EQ(JournalOf({NodeSound}), std::vector<HostCall>{Sound(Event(0x40310013), 62)});
}

// Only the node-58 bits (0 and 3, mask 0x9) can play, so they clear and 0xF & ~0x9 = 0x6 stays
// pending.
TEST_F(IdleSoundTest, WithNode62MissingBitsZeroAndThreePlayAndOneAndTwoStay) {
  RemoveNode(62);
  EXPECT_EQ(Play(0xF), 0x6u);
  EXPECT_EQ(JournalOf({NodeSound}),
            (std::vector<HostCall>{Sound(Event(0x40310010), 58), Sound(Event(0x40310014), 58)}));
}

// Each case breaks one condition that hearing needs. All four bits must then stay set and no
// NodeSound call may be journaled.
TEST_F(IdleSoundTest, SoundsThatCannotBeHeardKeepEveryBit) {
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"the donor not installed", [] { TitanDonor().installed = false; }},
      {"the donor another host's", [] { TitanDonor().host = Address(kOtherHostsAt); }},
      {"the donor not the TITAN one", [] { SetDonorOwner(DonorOwner::Free); }},
      {"not the live TITAN host", [] { TitanHost() = Address(kOtherHostsAt); }},
      {"the host untagged", [] { vesk::test::WriteHostU32(kHostAt + 0x14C, 0); }},
      {"the TITAN sounds off", [this] { Settings("TITAN_Sounds=0\r\n"); }},
  };
  // TearDown and SetUp after each case rebuild the fixture, so every change is tested alone and
  // never on top of the one before.
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(Play(0xF), 0xFu) << c.what;
    EXPECT_TRUE(JournalOf({NodeSound}).empty()) << c.what;
    TearDown();
    SetUp();
  }
  // Disabled with everything else in place: the bits are kept.
  EXPECT_EQ(Play(0xF, 0), 0xFu);
  // A zero figure in the trigger also plays nothing and keeps all four bits.
  SceneTriggers().idle = {0, 0xF};
  PlayIdleSounds(1);
  EXPECT_EQ(SceneTriggers().idle.pending, 0xFu);
  EXPECT_TRUE(JournalOf({NodeSound}).empty());
}

// In bank 49 the row ids themselves are the events. Mask 0x9 plays bits 0 and 3, both at node 58.
TEST_F(IdleSoundTest, InBank49TheEventsAreTheRowIds) {
  SetTitanSoundBank(49);
  EXPECT_EQ(Play(0x9), 0u);
  EXPECT_EQ(JournalOf({NodeSound}), (std::vector<HostCall>{Sound(0x40310010, 58), Sound(0x40310014, 58)}));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
