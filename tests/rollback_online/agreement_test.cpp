// The start agreement between two players' states, packets handed over by hand and the
// clock set by the test: the agreed frame, the fallbacks with their limits on both
// sides, the hold at the agreed frame, a cancel, and what the service thread relays.
#include "rollback/net/online/start_agreement.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::rollback {
namespace {

// One side of the agreement: its state, its slot, the frame it last proposed and the reason
// AgreeAt gives on a fallback. Agree reuses the frame of the last Propose, so Propose comes first
// on each step.
struct Player {
  StartAgreement state;
  uint32_t slot;
  uint32_t frame = 0;
  const char* reason = nullptr;

  // Steps 1 and 2: the packet this frame sends.
  StartPacket Propose(uint32_t f, uint32_t now) {
    frame = f;
    const uint32_t marker = ProposeAt(state, f, now);
    // The packet fields go in the order slot, marker, frame, agreed, as the literal packets of the
    // later tests show.
    return {slot, marker, state.myFrame, state.published};
  }
  AgreeStep Agree(uint32_t now) { return AgreeAt(state, frame, slot, now, &reason); }
};

TEST(StartAgreement, Frames1000And1040AgreeOn1100) {
  Player zero{{}, 0};
  Player one{{}, 1};
  TakeStartPacket(one.state, zero.Propose(1000, 0), 1, 0);
  TakeStartPacket(zero.state, one.Propose(1040, 0), 0, 0);
  EXPECT_EQ(zero.Agree(0), AgreeStep::NotYet);
  EXPECT_EQ(zero.state.agreed, 1100u);  // 1040 + 20 + 40
  EXPECT_EQ(one.Agree(0), AgreeStep::NotYet);
  // Slot 1 only learns 1100 from the published agreed frame in slot 0's packet at t = 16.
  EXPECT_EQ(one.state.agreed, 0u);  // slot 1 waits for slot 0's frame
  TakeStartPacket(one.state, zero.Propose(1001, 16), 1, 16);
  TakeStartPacket(zero.state, one.Propose(1041, 16), 0, 16);
  EXPECT_EQ(one.Agree(16), AgreeStep::NotYet);
  EXPECT_EQ(one.state.agreed, 1100u);
  // Both reach 1100 with the other fresh at the same agreed frame.
  TakeStartPacket(one.state, zero.Propose(1100, 1000), 1, 1000);
  TakeStartPacket(zero.state, one.Propose(1100, 1000), 0, 1000);
  EXPECT_EQ(zero.Agree(1000), AgreeStep::Begin);
  EXPECT_EQ(one.Agree(1000), AgreeStep::Begin);
  EXPECT_EQ(zero.state.marker, 0u);
}

// A gap of 90 agrees at once and a gap of 91 does not. With 91, NotYet still holds at 10000 ms and
// Fallback comes at 10001. Slot 1 falls back at 10001 by its own clock, with no packet from slot
// 0.
TEST(StartAgreement, FramesMoreThan90ApartFallBackAfter10Seconds) {
  for (const uint32_t gap : {90u, 91u}) {
    Player zero{{}, 0};
    Player one{{}, 1};
    TakeStartPacket(zero.state, one.Propose(1000 + gap, 0), 0, 0);
    // The returned packet is dropped; only slot 0's own state is updated.
    zero.Propose(1000, 0);
    EXPECT_EQ(zero.Agree(0), AgreeStep::NotYet);
    EXPECT_EQ(zero.state.agreed != 0, gap == 90u) << gap;
    if (gap == 90u) continue;
    TakeStartPacket(zero.state, one.Propose(1091, 10000), 0, 10000);
    zero.Propose(1000, 10000);
    EXPECT_EQ(zero.Agree(10000), AgreeStep::NotYet);
    EXPECT_EQ(zero.Agree(10001), AgreeStep::Fallback);
    EXPECT_STREQ(zero.reason, "pas d'accord en 10 s");
    one.Propose(1091, 10001);
    EXPECT_EQ(one.Agree(10001), AgreeStep::Fallback);
    EXPECT_EQ(zero.state.cancelMarker, 1000u);  // the proposal's marker: nothing was agreed
  }
}

// Slot 0 at the agreed frame 1100 at t = 0, the opponent 10 frames behind.
struct AtAgreedFrame {
  // Slot 0 takes 1040, agrees on 1100 and proposes 1100 at t = 0. Slot 1's state never receives
  // anything from slot 0.
  Player zero{{}, 0};
  Player one{{}, 1};
  AtAgreedFrame() {
    TakeStartPacket(zero.state, one.Propose(1040, 0), 0, 0);
    zero.Propose(1000, 0);
    zero.Agree(0);
    zero.Propose(1100, 0);
  }
};

// The unconfirmed hold counts from the first Hold: Hold first comes at 301 and Fallback at 601,
// 300 ms later. In the confirmed case slot 1 has published 1100 and sends fresh packets at frame
// 1090 every 100 ms. There Hold lasts from 0 through 1400, and Fallback comes at 1500.
TEST(StartAgreement, HoldsAtMost300MsUnconfirmedAnd1500MsConfirmed) {
  AtAgreedFrame stale;
  EXPECT_EQ(stale.zero.Agree(301), AgreeStep::Hold);  // the opponent's packet is too old: not confirmed
  EXPECT_EQ(stale.zero.Agree(600), AgreeStep::Hold);
  EXPECT_EQ(stale.zero.Agree(601), AgreeStep::Fallback);
  EXPECT_STREQ(stale.zero.reason, "adversaire pas a l'image convenue apres 0,3 s (debut pas confirme)");

  AtAgreedFrame confirmed;
  TakeStartPacket(confirmed.one.state, confirmed.zero.Propose(1100, 0), 1, 0);
  confirmed.one.Propose(1041, 0);
  confirmed.one.Agree(0);
  for (uint32_t now = 0; now < 1500; now += 100) {
    TakeStartPacket(confirmed.zero.state, confirmed.one.Propose(1090, now), 0, now);
    EXPECT_EQ(confirmed.zero.Agree(now), AgreeStep::Hold) << now;
  }
  TakeStartPacket(confirmed.zero.state, confirmed.one.Propose(1090, 1500), 0, 1500);
  EXPECT_EQ(confirmed.zero.Agree(1500), AgreeStep::Fallback);
  EXPECT_STREQ(confirmed.zero.reason, "adversaire pas a l'image convenue apres 1,5 s (debut confirme)");
  EXPECT_EQ(confirmed.zero.state.cancelMarker, 1100u);
}

// At agreed frame 1100, an opponent at 1096 (4 behind) lets the fight begin, while 1095 (5 behind)
// still holds.
TEST(StartAgreement, TheOpponentFourFramesBehindStillBegins) {
  for (const uint32_t theirs : {1095u, 1096u}) {
    AtAgreedFrame game;
    TakeStartPacket(game.one.state, game.zero.Propose(1100, 0), 1, 0);
    game.one.Propose(1041, 0);
    game.one.Agree(0);
    TakeStartPacket(game.zero.state, game.one.Propose(theirs, 10), 0, 10);
    EXPECT_EQ(game.zero.Agree(10), theirs == 1096u ? AgreeStep::Begin : AgreeStep::Hold) << theirs;
  }
}

TEST(StartAgreement, PassedFramesAndCancelsFallBack) {
  Player one{{}, 1};
  one.Propose(1200, 0);
  // The agreed frame 1150 lies before slot 1's own frame 1200.
  EXPECT_TRUE(TakeStartPacket(one.state, {0, 1000, 1100, 1150}, 1, 0));
  EXPECT_EQ(one.Agree(0), AgreeStep::Fallback);
  EXPECT_STREQ(one.reason, "debut recu deja passe");

  Player zero{{}, 0};
  zero.Propose(1000, 0);
  // Bit 31 set on the marker marks a cancel.
  EXPECT_TRUE(TakeStartPacket(zero.state, {1, 0x80000000 | 1040, 0, 0}, 0, 0));
  EXPECT_EQ(zero.Agree(0), AgreeStep::Fallback);
  EXPECT_STREQ(zero.reason, "l'adversaire a annule");

  AtAgreedFrame late;
  // Slot 0 has moved to 1101, past its agreed 1100.
  late.zero.Propose(1101, 0);
  EXPECT_EQ(late.zero.Agree(0), AgreeStep::Fallback);
  EXPECT_STREQ(late.zero.reason, "image convenue deja passee");
}

TEST(StartAgreement, OnlyTheOtherFightersPacketsWithAMarkerCount) {
  StartAgreement state;
  EXPECT_FALSE(TakeStartPacket(state, {0, 1000, 1000, 0}, 0, 0));    // this player's own slot
  EXPECT_FALSE(TakeStartPacket(state, {2, 1000, 1000, 0}, 0, 0));    // not a fighter slot
  EXPECT_FALSE(TakeStartPacket(state, {255, 1000, 1000, 0}, 0, 0));  // a spectator
  EXPECT_FALSE(TakeStartPacket(state, {1, 0, 1000, 0}, 0, 0));       // no marker
  // Frame and agreed keep only their low 31 bits, and the last argument is stored as the packet's
  // tick.
  EXPECT_TRUE(TakeStartPacket(state, {1, 1000, 0x80000400, 0x80000450}, 0, 7));
  EXPECT_EQ(state.theirFrame, 0x400u);  // low 31 bits
  EXPECT_EQ(state.theirAgreed, 0x450u);
  EXPECT_EQ(state.theirTick, 7u);
}

// After Begin at t = 100, the proposal marker is relayed through 2099 and stops at 2100. After
// Fallback at t = 300, the cancel marker (bit 31 with 1100) is relayed through 3299 and stops at
// 3300. Once the relay has stopped, cancelMarker reads zero.
TEST(StartAgreement, TheServiceThreadRelaysTheProposalThenTheLingerOrTheCancel) {
  AtAgreedFrame game;
  EXPECT_EQ(MarkerToRelay(game.zero.state, 0), 1000u);
  TakeStartPacket(game.zero.state, {1, 1040, 1100, 1100}, 0, 100);
  ASSERT_EQ(game.zero.Agree(100), AgreeStep::Begin);
  EXPECT_EQ(MarkerToRelay(game.zero.state, 2099), 1000u);
  EXPECT_EQ(MarkerToRelay(game.zero.state, 2100), 0u);

  AtAgreedFrame failed;
  ASSERT_EQ(failed.zero.Agree(0), AgreeStep::Hold);
  ASSERT_EQ(failed.zero.Agree(300), AgreeStep::Fallback);
  EXPECT_EQ(MarkerToRelay(failed.zero.state, 3299), 0x80000000u | 1100);
  EXPECT_EQ(MarkerToRelay(failed.zero.state, 3300), 0u);
  EXPECT_EQ(failed.zero.state.cancelMarker, 0u);
}

}  // namespace
}  // namespace vesk::rollback
