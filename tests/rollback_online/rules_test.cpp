// The online phase's rules as tables, with the values worked out by hand: the delay, the
// hold and the frame-advantage skip, the timeouts on both sides of their limits, the
// abandon word and which abandon applies, which received packets count, the inputs
// taken in order, and the packets this phase sends, byte by byte.
#include "rollback/net/online/online_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(OnlineRules, AutoDelayFollowsThePingBands) {
  const struct {
    float ping;
    uint32_t delay;
  } cases[] = {{0.0f, 2}, {-1.0f, 2}, {60.0f, 1}, {61.0f, 2}, {100.0f, 2}, {150.0f, 3}, {151.0f, 4}, {900.0f, 4}};
  for (const auto& c : cases) EXPECT_EQ(AutoDelay(c.ping), c.delay) << c.ping;
}

TEST(OnlineRules, ABarredFrameRaisesTheDelayToCoverHalfThePingNeverAbove12) {
  // trunc((100 x 0.5 + 8) / 16.667) + 2 = 3 + 2.
  EXPECT_EQ(BarredDelay(2, 100.0f, true, true, 2), 5u);
  EXPECT_EQ(BarredDelay(6, 100.0f, true, true, 2), 6u);   // a larger delay stays
  EXPECT_EQ(BarredDelay(2, 100.0f, false, true, 2), 2u);  // not barred
  EXPECT_EQ(BarredDelay(2, 0.0f, true, true, 2), 2u);     // no ping known
  EXPECT_EQ(BarredDelay(2, 100.0f, true, false, 2), 2u);  // the barrier just ahead on a calm stage
  // trunc((400 x 0.5 + 8) / 16.667) + 2 = 12 + 2, capped.
  EXPECT_EQ(BarredDelay(2, 400.0f, true, true, 2), 12u);
  EXPECT_EQ(BarredDelay(2, 330.0f, true, true, 2), 12u);  // trunc(173 / 16.667) = 10, + 2
  EXPECT_EQ(BarredDelay(2, 300.0f, true, true, 2), 11u);  // trunc(158 / 16.667) = 9, + 2
  EXPECT_EQ(BarredDelay(20, 0.0f, false, true, 2), 12u);  // the cap holds for any delay
}

TEST(OnlineRules, TheSoftDescentGivesUpOneFrameOnlyWhenNoInputIsLost) {
  // Phase delay 4 at frame 100: the ring is filled up to 103 when nothing was lost.
  EXPECT_EQ(NextPhaseDelay(4, 2, true, 103, 100, 7, 7), 3u);
  EXPECT_EQ(NextPhaseDelay(4, 2, true, 103, 100, 7, 8), 4u);  // a distinct input would be lost
  EXPECT_EQ(NextPhaseDelay(4, 2, true, 102, 100, 7, 7), 4u);  // not filled that far
  EXPECT_EQ(NextPhaseDelay(4, 2, false, 103, 100, 7, 8), 2u);  // without the soft descent
  EXPECT_EQ(NextPhaseDelay(2, 5, true, 101, 100, 0, 0), 5u);   // going up is at once
}

TEST(OnlineRules, HoldsWhenTheFrameGoesBeyondTheLimitOrIsBarred) {
  const struct {
    uint32_t f, lastRemote;
    bool barred;
    uint32_t noPredict;
    bool hold;
  } cases[] = {
      {109, 100, false, 0, true},    // 9 beyond with a limit of 8
      {108, 100, false, 0, false},   // 8 beyond
      {101, 100, true, 0, true},     // barred: any frame without its input
      {100, 100, true, 0, false},
      {101, 100, false, 101, true},  // the frame the core marked as not to be predicted
      {101, 101, false, 101, false},
      {5, 0xFFFFFFFE, false, 0, false},  // 7 beyond across the wrap
  };
  for (const auto& c : cases) EXPECT_EQ(HoldForInputs(c.f, c.lastRemote, c.barred, 8, c.noPredict), c.hold) << c.f;
}

TEST(OnlineRules, AFrameIsSkippedWhenThisSideRunsAhead) {
  AdvantageState state;
  // 4 frames ahead of the last input, the opponent reports 0: each frame adds
  // (3 - 0) x 0.05 = 0.15 to 0.9 x the average.
  int skips = 0;
  for (uint32_t f = 100; f < 140; ++f) skips += AdvantageSkip(state, f, f - 4, 0, false) ? 1 : 0;
  // The average stays below 1.5 (its limit is 0.15 / 0.1 = 1.5, never reached).
  EXPECT_EQ(skips, 0);
  state = {};
  uint32_t firstSkip = 0;
  for (uint32_t f = 100; f < 160; ++f) {
    if (AdvantageSkip(state, f, f - 6, 0, false)) {
      if (skips++ == 0) firstSkip = f;
    }
  }
  // 5 x 0.05 = 0.25 per frame: 2.5 x (1 - 0.9^n) reaches 1.5 at the 9th frame (1.53); after
  // each skip (one less) it is back above 1.5 well before the 20 frames between skips.
  EXPECT_EQ(firstSkip, 108u);
  EXPECT_EQ(skips, 3);  // 108, 128, 148
  AdvantageState held{2.0f, 0};
  EXPECT_FALSE(AdvantageSkip(held, 100, 94, 0, true));  // never while holding anyway
}

TEST(OnlineRules, TheFrameAdvantageIsClamped) {
  EXPECT_EQ(FrameAdvantage(110, 100), 10);
  EXPECT_EQ(FrameAdvantage(100, 110), -10);
  EXPECT_EQ(FrameAdvantage(5000, 100), 999);
  EXPECT_EQ(FrameAdvantage(100, 5000), -999);
}

TEST(OnlineRules, TheTimeoutsOnBothSidesOfTheirLimits) {
  const struct {
    bool first;
    uint32_t since;
    bool roundOver;
    GiveUp expected;
  } cases[] = {
      {false, 20000, false, GiveUp::None},        {false, 20001, false, GiveUp::NoFirstPacket},
      {false, 20001, true, GiveUp::NoFirstPacket}, {true, 1000, true, GiveUp::None},
      {true, 1001, true, GiveUp::RoundDecided},    {true, 5000, false, GiveUp::None},
      {true, 5001, false, GiveUp::Silent},
  };
  for (const auto& c : cases) EXPECT_EQ(HoldTimeout(c.first, c.since, c.roundOver), c.expected) << c.since;
  EXPECT_STREQ(GiveUpReason(GiveUp::Silent), "plus rien recu de l'adversaire depuis 5 s");
}

TEST(OnlineRules, TheAbandonWordCarriesTheSlotAndTheFrameFromThePhaseStart) {
  EXPECT_EQ(AbandonWord(false, 1, 560, 400), 0);
  EXPECT_EQ(AbandonWord(true, 0, 560, 400), 0x4000 | 160);
  EXPECT_EQ(AbandonWord(true, 1, 560, 400), 0x6000 | 160);
  EXPECT_EQ(AbandonWord(true, 1, 400 + 0x2005, 400), 0x6005);  // 13 bits
}

TEST(OnlineRules, OnlyTheOpponentsOwnSlotAndAFrameInTheWindowAbandon) {
  const struct {
    const char* name;
    uint16_t word;
    uint32_t remoteSlot;
    uint32_t current;
    bool taken;
    uint32_t frame;
  } cases[] = {
      {"slot 1 at 560", 0x6000 | 160, 1, 500, true, 560},
      {"no abandon", 0x2000 | 160, 1, 500, false, 0},
      {"the other slot", 0x4000 | 160, 1, 500, false, 0},
      {"at current + 120", 0x6000 | 220, 1, 500, true, 620},
      {"beyond current + 120", 0x6000 | 221, 1, 500, false, 0},
      {"slot 0 from slot 0", 0x4000 | 10, 0, 500, true, 410},
  };
  for (const auto& c : cases) {
    AbandonMark mark;
    EXPECT_EQ(TakeAbandonWord(c.word, c.remoteSlot, 400, c.current, &mark), c.taken) << c.name;
    EXPECT_EQ(mark.set, c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(mark.frame, c.frame) << c.name;
    }
  }
  AbandonMark already{true, 450, 1};
  EXPECT_FALSE(TakeAbandonWord(0x6000 | 160, 1, 400, 500, &already));
  EXPECT_EQ(already.frame, 450u);
}

// A phase of more than 8192 frames: the 13 bits of the word name the frame nearest the
// receiver's own, which runs a few frames before or after the sender's.
TEST(OnlineRules, InALongPhaseTheAbandonWordNamesTheFrameNearestTheReceiversCurrentOne) {
  const struct {
    const char* name;
    uint32_t frame;  // the sender's abandon frame (phase start 1000)
    uint32_t current;
    bool taken;
  } cases[] = {
      {"8287 into the phase, receiver 57 behind", 9287, 9230, true},
      {"8287 into the phase, receiver 13 ahead", 9287, 9300, true},
      {"at current + 120", 9287, 9167, true},
      {"at current + 121", 9287, 9166, false},
      {"10 behind, 20000 into the phase", 20990, 21000, true},
      {"4096 behind", 6904, 11000, true},
  };
  for (const auto& c : cases) {
    const auto word = static_cast<uint16_t>(0x6000 | ((c.frame - 1000) & 0x1FFF));
    AbandonMark mark;
    EXPECT_EQ(TakeAbandonWord(word, 1, 1000, c.current, &mark), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(mark.frame, c.frame) << c.name;
    }
  }
  // The nearest frame lies from 4096 before the current one to 4095 after it.
  EXPECT_EQ(AbandonWordFrame(0x4000 | 5904, 1000, 11000), 6904u);
  EXPECT_EQ(AbandonWordFrame(0x4000 | 5903, 1000, 11000), 15095u);
  // Early in a phase the nearest frame can lie before its start: never taken.
  AbandonMark early;
  EXPECT_EQ(AbandonWordFrame(0x6000 | 8100, 1000, 1050), 908u);
  EXPECT_FALSE(TakeAbandonWord(0x6000 | 8100, 1, 1000, 1050, &early));
}

TEST(OnlineRules, BothAbandonsEndSlot0AtTheLaterFrame) {
  const AbandonMark none;
  const AbandonMark local{true, 560, 1};
  const AbandonMark remote{true, 580, 0};
  const AbandonMark both = AppliedAbandon(local, remote);
  EXPECT_TRUE(both.set);
  EXPECT_EQ(both.slot, 0u);
  EXPECT_EQ(both.frame, 580u);
  EXPECT_EQ(AppliedAbandon(local, none).slot, 1u);
  EXPECT_EQ(AppliedAbandon(none, remote).frame, 580u);
  EXPECT_FALSE(AppliedAbandon(none, none).set);
}

TEST(OnlineRules, AnAbandonOutsideAPhaseCountsOnlyForTheOpponentsSlotAndAFrameOfThisMatch) {
  const OutsideAbandonView view{false, 1, 0, 2000, 300, 1000};
  const struct {
    const char* name;
    AbandonPacket packet;
    OutsideAbandonView view;
    bool accepted;
  } cases[] = {
      {"the opponent at h + 60", {1060, 1}, view, true},
      {"at h + 120", {1120, 1}, view, true},
      {"beyond h + 120", {1121, 1}, view, false},
      {"at the match start", {300, 1}, view, true},
      {"before the match start", {299, 1}, view, false},
      {"this player's own slot", {1060, 0}, view, false},
      {"slot 255", {1060, 255}, view, false},
      {"one pending already", {1060, 1}, {true, 1, 0, 2000, 300, 1000}, false},
      {"a spectator here", {1060, 1}, {false, 0, 0, 2000, 300, 1000}, false},
      {"not known as a fighter", {1060, 1}, {false, -1, 0, 2000, 300, 1000}, false},
      {"1999 ms after the reset", {1060, 1}, {false, 1, 0, 1999, 300, 1000}, false},
      {"local slot 1, from slot 0", {1060, 0}, {false, 1, 1, 2000, 300, 1000}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptOutsideAbandon(c.packet, c.view), c.accepted) << c.name;
}

InputPacket Packet(uint8_t slot, uint32_t phase, uint32_t first, uint16_t count) {
  InputPacket packet{};
  packet.type = kInputType;
  packet.slot = slot;
  packet.phase = phase;
  packet.first = first;
  packet.count = count;
  return packet;
}

TEST(OnlineRules, OnlyThePhaseOpponentsPacketsCountAndATakeoverNeedsThePublishedFighterSlot) {
  constexpr uint64_t kOpponent = 0xB;
  constexpr uint64_t kOther = 0xC;
  const InputJudge before{kOpponent, 1, 400, false, true, 1, 255};
  const InputJudge spectator{kOpponent, 1, 400, false, true, 255, 255};
  const InputJudge after{kOpponent, 1, 400, true, true, 1, 255};
  const InputJudge stranger{kOpponent, 1, 400, false, false, 1, 255};
  const InputJudge claimed{kOpponent, 1, 400, false, true, 1, 1};  // the opponent published slot 1 too
  const struct {
    const char* name;
    uint64_t sender;
    InputPacket packet;
    InputJudge judge;
    InputVerdict verdict;
  } cases[] = {
      {"the opponent", kOpponent, Packet(1, 400, 401, 1), before, InputVerdict::Take},
      {"the opponent, another slot", kOpponent, Packet(0, 400, 401, 1), before, InputVerdict::Drop},
      {"the opponent, another phase", kOpponent, Packet(1, 399, 401, 1), before, InputVerdict::OtherPhase},
      {"a member with the fighter slot first", kOther, Packet(1, 400, 401, 1), before, InputVerdict::Correct},
      {"a member with the fighter slot, another phase", kOther, Packet(1, 399, 401, 1), before, InputVerdict::Drop},
      {"a spectator member", kOther, Packet(1, 400, 401, 1), spectator, InputVerdict::Drop},
      {"a member after the first packet", kOther, Packet(1, 400, 401, 1), after, InputVerdict::Drop},
      {"not a member", kOther, Packet(1, 400, 401, 1), stranger, InputVerdict::Drop},
      {"a second claim of the opponent's slot", kOther, Packet(1, 400, 401, 1), claimed, InputVerdict::Drop},
      {"the opponent that claimed it", kOpponent, Packet(1, 400, 401, 1), claimed, InputVerdict::Take},
  };
  for (const auto& c : cases) EXPECT_EQ(JudgeInput(c.sender, c.packet, c.judge), c.verdict) << c.name;
}

TEST(OnlineRules, InputsAreTakenInOrderWithinTheWindow) {
  const struct {
    const char* name;
    uint32_t first;
    uint16_t count;
    uint32_t lastRemote;
    uint32_t current;
    size_t from;
    size_t taken;
  } cases[] = {
      {"the next three", 101, 3, 100, 100, 0, 3},
      {"old ones skipped", 95, 10, 100, 100, 6, 4},
      {"all old", 90, 5, 100, 100, 0, 0},
      {"a gap drops all", 102, 3, 100, 100, 0, 0},
      {"n = 0", 101, 0, 100, 100, 0, 0},
      // Current 10: frames 101..129 are 91..119 ahead, frame 130 is 120 ahead.
      {"cut at current + 120", 101, 40, 100, 10, 0, 29},
      {"up to current + 119", 101, 40, 100, 11, 0, 30},
  };
  for (const auto& c : cases) {
    size_t from = 99;
    EXPECT_EQ(InputsInOrder(Packet(1, 0, c.first, c.count), c.lastRemote, c.current, &from), c.taken) << c.name;
    if (c.taken != 0) {
      EXPECT_EQ(from, c.from) << c.name;
    }
  }
}

TEST(OnlineRules, AcknowledgementsOnlyMoveForwardAndNotBeyondTheLastLocalFrame) {
  EXPECT_EQ(NextAcked(99, 0, 110), 99u);
  EXPECT_EQ(NextAcked(99, 106, 110), 105u);
  EXPECT_EQ(NextAcked(99, 111, 110), 110u);
  EXPECT_EQ(NextAcked(99, 112, 110), 99u);
  EXPECT_EQ(NextAcked(99, 99, 110), 99u);
}

TEST(OnlineRules, EveryUnacknowledgedInputGoesOutUpTo64) {
  const struct {
    uint32_t lastAcked, lastLocal, first, count;
  } cases[] = {{99, 103, 100, 4}, {103, 103, 103, 1}, {10, 200, 137, 64}, {399, 400, 400, 1}};
  for (const auto& c : cases) {
    const InputSpan span = InputsToSend(c.lastAcked, c.lastLocal);
    EXPECT_EQ(span.first, c.first) << c.lastLocal;
    EXPECT_EQ(span.count, c.count) << c.lastLocal;
  }
}

TEST(OnlineRules, ThePingIsSmoothedFromFreshEchoes) {
  float ping = 0.0f;
  EXPECT_FALSE(EchoSample(0, 5000, &ping));
  EXPECT_FALSE(EchoSample(3000, 5000, &ping));  // 2000 ms old
  EXPECT_TRUE(EchoSample(4900, 5000, &ping));
  EXPECT_FLOAT_EQ(ping, 100.0f);
  EXPECT_TRUE(EchoSample(4950, 5000, &ping));
  EXPECT_FLOAT_EQ(ping, 95.0f);  // 0.9 x 100 + 0.1 x 50
}

TEST(OnlineRules, TheStartAndInputPacketsByteByByte) {
  uint8_t start[kStartSize];
  EncodeStart({1, 0x80000400, 1040, 1100}, start);
  EXPECT_EQ(Bytes(start, start + kStartSize),
            (Bytes{'V', 'R', 'B', 'P', 1, 0, 0, 0, 0x00, 0x04, 0, 0x80, 0x10, 0x04, 0, 0, 0x4C, 0x04, 0, 0}));
  InputPacket header{};
  header.slot = 1;
  header.count = 2;
  header.phase = 0x400;
  header.first = 0x401;
  header.ack = 0x3FF;
  header.hashFrame = 0x1F;
  header.hash = 0xA1B2C3D4;
  header.advantage = -2;
  header.abandon = 0x60A0;
  header.sendTick = 0x01020304;
  header.echo = 0x0A0B0C0D;
  const uint32_t inputs[] = {0x11, 0x7FFFFFFF};
  uint8_t bytes[kInputMaxSize];
  ASSERT_EQ(EncodeInput(header, inputs, bytes), 48u);
  EXPECT_EQ(Bytes(bytes, bytes + 48),
            (Bytes{'V',  'R',  'B',  'K',  3,    1,    2,    0,    0x00, 0x04, 0,    0,    0x01, 0x04, 0,    0,
                   0xFF, 0x03, 0,    0,    0x1F, 0,    0,    0,    0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0xA0, 0x60,
                   0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x11, 0,    0,    0,    0xFF, 0xFF, 0xFF, 0x7F}));
  header.count = 0;
  EXPECT_EQ(EncodeInput(header, inputs, bytes), 40u);
  const auto decoded = DecodeInput(kInputChannel, bytes, 40);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->count, 0);
  EXPECT_EQ(decoded->echo, 0x0A0B0C0Du);
}

}  // namespace
}  // namespace vesk::rollback
