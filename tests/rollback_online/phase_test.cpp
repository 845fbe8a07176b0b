// The online phase in the fake host: the netcode step agreeing a start and feeding the
// pads, the frame step filling and sending the local inputs, every refusal of a
// received input packet, an input packet without inputs, the abandon reaching both
// sides at the same frame, a forged abandon and a takeover attempt, and the timeout.
#include <gtest/gtest.h>

#include "online_fixture.h"
#include "rollback/net/online/online_host.h"
#include "rollback/net/service/abandon_key.h"
#include "tests/rollback/test_log.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kStart = 400;

void BeginAt(uint32_t slot, uint32_t current) {
  OnlineHost::SetSide(slot);
  BeginOnlinePhase(g_online.opponent, kStart);
  CurrentFrame = current;
}

TEST_F(OnlineHost, TheNetcodeStepAgreesAStartThenFeedsThePadsInsteadOfTheHost) {
  TestLog log;
  OnlineFightSeen.store(1);
  CurrentFrame = 999;
  Deliver(kStartChannel, kPlayerB, {'V', 'R', 'B', 'P', 1, 0, 0, 0, 0x10, 0x04, 0, 0, 0x10, 0x04, 0, 0, 0, 0, 0, 0});
  ReceiveStartProposals();
  NetcodeStep(0x1234, 0, 7);
  EXPECT_EQ(OnlineFightArmed.load(), 1);
  EXPECT_EQ(g_online.netcodeCalls, 1);  // the host's netcode still runs this frame
  EXPECT_EQ(g_online.netcodeSelf, 0x1234u);
  EXPECT_EQ(g_online.netcodeArgument, 7u);
  const auto proposals = SentOn(kStartChannel);
  ASSERT_FALSE(proposals.empty());
  EXPECT_EQ(proposals.back().bytes,
            (Bytes{'V', 'R', 'B', 'P', 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0}));  // 1000, 1000
  EXPECT_EQ(Agreement.agreed, 1100u);  // 1040 + 20 + 40

  // At 1100, the opponent 10 frames behind with the same agreed frame: the game holds.
  CurrentFrame = 1099;
  Deliver(kStartChannel, kPlayerB, {'V', 'R', 'B', 'P', 1, 0, 0, 0, 0x10, 0x04, 0, 0, 0x42, 0x04, 0, 0, 0x4C, 0x04, 0, 0});
  ReceiveStartProposals();
  NetcodeStep(0x1234, 0, 7);
  EXPECT_EQ(g_online.netcodeCalls, 1);
  EXPECT_EQ(*test::Host(kGameNetWaitByte), 1);
  EXPECT_EQ(PhaseActive.load(), 0);

  // The opponent at 1096: the phase begins at 1100 and the step feeds both pads.
  Deliver(kStartChannel, kPlayerB, {'V', 'R', 'B', 'P', 1, 0, 0, 0, 0x10, 0x04, 0, 0, 0x48, 0x04, 0, 0, 0x4C, 0x04, 0, 0});
  ReceiveStartProposals();
  NetcodeStep(0x1234, 0, 7);
  EXPECT_EQ(g_online.netcodeCalls, 1);
  EXPECT_EQ(PhaseActive.load(), 1);
  EXPECT_EQ(*test::Host(kGameNetWaitByte), 0);
  EXPECT_EQ(g_online.padWrites, (std::vector<PadWriteCall>{{5, 0, 0}, {6, 0, 0}}));
  EXPECT_EQ(g_online.padReads, 1);
  EXPECT_EQ(StepHeld.load(), 1u);  // the next frame waits for the opponent's input
  EXPECT_EQ(g_online.accepted, std::vector<uint64_t>{kPlayerB});
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "Reseau : phase en ligne n"), 1u);
  EXPECT_EQ(Count(log.Text(), " : rollback a partir de l'image 1100 (J1, retard 2 image(s), limite 8)."), 1u);
}

// Another plug-in member of the lobby sending in the other fighter's slot: its cancels
// and proposals change nothing; the opponent's own do.
TEST_F(OnlineHost, StartAndCancelPacketsCountOnlyFromTheChosenOpponent) {
  const Bytes cancel = {'V', 'R', 'B', 'P', 1, 0, 0, 0, 0x10, 0x04, 0, 0x80, 0x10, 0x04, 0, 0, 0, 0, 0, 0};
  const Bytes proposal = {'V', 'R', 'B', 'P', 1, 0, 0, 0, 0x10, 0x04, 0, 0, 0x10, 0x04, 0, 0, 0, 0, 0, 0};
  Deliver(kStartChannel, kSpectator, cancel);
  Deliver(kStartChannel, kSpectator, proposal);
  ReceiveStartProposals();
  EXPECT_EQ(Agreement.theirCancel, 0u);
  EXPECT_EQ(Agreement.theirMarker, 0u);
  g_online.opponent = 0;  // no opponent chosen: nobody's
  Deliver(kStartChannel, kPlayerB, proposal);
  ReceiveStartProposals();
  EXPECT_EQ(Agreement.theirMarker, 0u);
  g_online.opponent = kPlayerB;
  Deliver(kStartChannel, kPlayerB, proposal);
  ReceiveStartProposals();
  EXPECT_EQ(Agreement.theirMarker, 1040u);
  Deliver(kStartChannel, kPlayerB, cancel);
  ReceiveStartProposals();
  EXPECT_EQ(Agreement.theirCancel, 1040u);
}

TEST_F(OnlineHost, InAPhaseThePadsGetBothInputsOfTheFrameAndTheFrameBefore) {
  BeginAt(0, kStart);
  HoldButtons(0x80000011);  // bit 31 is cleared
  LocalRing[kStart + 1] = 0x21;
  Phase.lastLocalFilled = kStart + 1;
  Deliver(kInputChannel, kPlayerB, InputBytes(1, kStart, kStart + 1, {0x31, 0x32}));
  ReceiveInputs();
  PhaseArmed.store(1);
  OnlineFightSeen.store(1);
  CurrentFrame = kStart + 2;  // frame 403: 402 was received, 403 is predicted from it
  NetcodeStep(0, 0, 0);
  EXPECT_EQ(g_online.padWrites, (std::vector<PadWriteCall>{{5, 0x11, 0x11}, {6, 0x32, 0}}));
  EXPECT_EQ(UsedInput(kStart + 3)->words[0], 0x32u);
  EXPECT_EQ(g_online.netcodeCalls, 0);
  // The pad copy inside the step feeds the frame before and the one before it.
  g_online.padWrites.clear();
  UsedRing[kStart + 1] = 0x31;
  UsedRing[kStart + 2] = 0x32;
  PadFeedHook();
  EXPECT_EQ(g_online.padWrites, (std::vector<PadWriteCall>{{5, 0x11, 0x21}, {6, 0x32, 0x31}}));
}

TEST_F(OnlineHost, TheFrameStepFillsTheDelayAndSendsEveryUnacknowledgedInput) {
  BeginAt(0, kStart);
  HoldButtons(0x42);
  EXPECT_TRUE(OnlineFrameStep());  // prediction is barred before the photos: 401 waits
  EXPECT_EQ(Phase.lastLocalFilled, kStart + 3);  // delay 2 from frame 401
  const auto sent = SentOn(kInputChannel);
  // Before the first packet, the spectator member gets the packet too.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].to, kSpectator);
  EXPECT_EQ(sent[1].to, kPlayerB);
  const auto packet = DecodeInput(kInputChannel, sent[1].bytes.data(), sent[1].bytes.size());
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->first, kStart);
  ASSERT_EQ(packet->count, 4);
  EXPECT_EQ(InputAt(*packet, 0), 0u);
  EXPECT_EQ(InputAt(*packet, 3), 0x42u);
  EXPECT_EQ(packet->ack, kStart + 1);
  EXPECT_EQ(packet->sendTick, 1000u);
  EXPECT_EQ(packet->phase, kStart);
}

struct RefusalCase {
  const char* name;
  uint64_t sender;
  Bytes bytes;
};

Bytes With(Bytes bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

TEST_F(OnlineHost, EveryMalformedOrForeignInputPacketChangesNothing) {
  const Bytes good = InputBytes(1, kStart, kStart + 1, {0x31});
  Bytes many = InputBytes(1, kStart, kStart + 1, std::vector<uint32_t>(64, 1));
  many.insert(many.end(), 4, 0);
  many[6] = 65;
  const RefusalCase cases[] = {
      {"short", kPlayerB, Bytes(good.begin(), good.begin() + 39)},
      {"magic", kPlayerB, With(good, 3, 'X')},
      {"type", kPlayerB, With(good, 4, 2)},
      {"n > 64", kPlayerB, many},
      {"size", kPlayerB, Bytes(good.begin(), good.end() - 1)},
      {"longer than the buffer", kPlayerB, Bytes(400, 0)},
      {"slot", kPlayerB, InputBytes(0, kStart, kStart + 1, {0x31})},
      {"phase id", kPlayerB, InputBytes(1, kStart - 1, kStart + 1, {0x31})},
      {"a stranger", 0x0110000100000F0Full, good},
  };
  for (const RefusalCase& c : cases) {
    g_online.now = 1000;
    BeginAt(0, kStart);
    g_online.now = 5000;
    Deliver(kInputChannel, c.sender, c.bytes);
    ReceiveInputs();
    EXPECT_EQ(LastRemoteFrame, kStart) << c.name;
    EXPECT_FALSE(Phase.firstPacketSeen) << c.name;
    EXPECT_EQ(Phase.lastPacketTick, 1000u) << c.name;
    EXPECT_EQ(ConfirmedInput(kStart + 1), nullptr) << c.name;
  }
  BeginAt(0, kStart);
  const uint32_t otherPhase = Phase.otherPhasePackets;
  Deliver(kInputChannel, kPlayerB, InputBytes(1, kStart - 1, kStart + 1, {0x31}));
  Deliver(kInputChannel, kPlayerB, good);
  ReceiveInputs();
  EXPECT_EQ(Phase.otherPhasePackets, otherPhase + 1);
  EXPECT_EQ(LastRemoteFrame, kStart + 1);
  EXPECT_EQ(ConfirmedInput(kStart + 1)->words[0], 0x31u);
}

TEST_F(OnlineHost, AnInputPacketWithoutInputsOnlyRefreshesTheAckThePingAndTheTimers) {
  BeginAt(0, kStart);
  Phase.lastLocalFilled = kStart + 10;
  g_online.now = 3000;
  Deliver(kInputChannel, kPlayerB, InputBytes(1, kStart, kStart + 1, {}, 0, kStart + 4, 2900, 2920));
  ReceiveInputs();
  EXPECT_EQ(Phase.lastAcked, kStart + 3);
  EXPECT_FLOAT_EQ(SmoothedPing.load(), 80.0f);
  EXPECT_EQ(Phase.lastPacketTick, 3000u);
  EXPECT_EQ(Phase.peerTick, 2900u);
  EXPECT_TRUE(Phase.firstPacketSeen);
  EXPECT_EQ(LastRemoteFrame, kStart);
  EXPECT_EQ(ConfirmedInput(kStart + 1), nullptr);
  // The echo of the next packet: the opponent's tick plus the time since it came.
  g_online.now = 3016;
  SendInputs();
  const auto packet = DecodeInput(kInputChannel, g_online.sent.back().bytes.data(), g_online.sent.back().bytes.size());
  EXPECT_EQ(packet->echo, 2916u);
}

TEST_F(OnlineHost, F5AtFrame500EndsTheRoundOfThatPlayerAtFrame560OnBothSides) {
  // Side A, slot 0, presses F5 at frame 500.
  BeginAt(0, 500);
  OnlineFightSeen.store(1);
  InPhaseAbandonRequest.store(1);
  NetcodeStep(0, 0, 0);
  EXPECT_EQ(Phase.localAbandon.frame, 560u);
  SendInputs();
  const Bytes toB = SentOn(kInputChannel).back().bytes;
  EXPECT_EQ(toB[30] | toB[31] << 8, 0x4000 | 160);
  CurrentFrame = 558;
  PadFeedHook();
  EXPECT_EQ(Life(0), 100);
  CurrentFrame = 559;
  PadFeedHook();
  EXPECT_EQ(Life(0), 0);
  EXPECT_EQ(Life(1), 100);
  EXPECT_EQ(RoundWord(), 59);

  // Side B, slot 1, gets A's packet.
  ResetOnlineState();
  WriteOnlineMatch();
  BeginAt(1, 500);
  Deliver(kInputChannel, kPlayerA, toB);
  ReceiveInputs();
  EXPECT_TRUE(Phase.remoteAbandon.set);
  CurrentFrame = 558;
  PadFeedHook();
  EXPECT_EQ(Life(0), 100);
  CurrentFrame = 559;
  PadFeedHook();
  EXPECT_EQ(Life(0), 0);
  EXPECT_EQ(Life(1), 100);
  EXPECT_EQ(RoundWord(), 59);
}

TEST_F(OnlineHost, ASpectatorCanNeitherForfeitAFighterNorTakeTheOpponentsPlace) {
  TestLog log;
  BeginAt(0, kStart);
  // The spectator sends as slot 1 with an abandon of slot 1, before the first packet.
  Deliver(kInputChannel, kSpectator, InputBytes(1, kStart, kStart + 1, {0x55}, 0x6000 | 10));
  ReceiveInputs();
  EXPECT_FALSE(Phase.remoteAbandon.set);
  EXPECT_EQ(Phase.opponent, kPlayerB);
  EXPECT_EQ(LastRemoteFrame, kStart);
  // A stale abandon frame of the opponent itself is not taken either.
  Deliver(kInputChannel, kPlayerB, InputBytes(1, kStart, kStart + 1, {0x31}, 0x6000 | 200));
  ReceiveInputs();
  EXPECT_FALSE(Phase.remoteAbandon.set);  // 600 is beyond 400 + 120
  EXPECT_EQ(LastRemoteFrame, kStart + 1);
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "adversaire corrige"), 0u);
}

TEST_F(OnlineHost, AMemberWhoPublishedTheOtherFighterSlotCorrectsTheOpponentOnceBeforeTheFirstPacket) {
  TestLog log;
  BeginAt(0, kStart);
  Phase.opponent = kSpectator;  // the first choice was wrong
  Phase.members.ids[1] = kPlayerB;
  Phase.members.slots[1] = 1;
  Phase.members.ids[0] = kSpectator;
  Phase.members.slots[0] = kSpectatorSlot;
  Deliver(kInputChannel, kPlayerB, InputBytes(1, kStart, kStart + 1, {0x31}));
  Deliver(kInputChannel, kSpectator, InputBytes(1, kStart, kStart + 2, {0x32}));
  ReceiveInputs();
  EXPECT_EQ(Phase.opponent, kPlayerB);
  EXPECT_EQ(g_online.corrected, std::vector<uint64_t>{kPlayerB});
  EXPECT_EQ(LastRemoteFrame, kStart + 1);  // the former choice's packet no longer counts
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "Reseau : adversaire corrige : les paquets de la phase viennent d'un autre membre du "
                              "salon (marque de place en retard)."),
            1u);
}

TEST_F(OnlineHost, NoPacketFor20SecondsHandsTheRoundBackToTheHost) {
  TestLog log;
  BeginAt(0, kStart);
  g_online.now = 21000;
  EXPECT_TRUE(OnlineFrameStep());
  g_online.now = 21001;
  EXPECT_FALSE(OnlineFrameStep());
  EXPECT_EQ(PhaseActive.load(), 0);
  EXPECT_EQ(GameNetcodeFallback.load(), 1);
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "(aucun paquet de l'adversaire en 20 s au debut de la phase) : image 400, 0 "
                              "desynchro(s) au total, 0 rollback(s) demande(s) non fait(s)."),
            1u);
  // The host's netcode runs the next frames of the round.
  OnlineFightSeen.store(1);
  NetcodeStep(0, 0, 0);
  EXPECT_EQ(g_online.netcodeCalls, 1);
}

// Rollbacks asked for during the phase and not carried out: their count ends the
// phase's line, not those of an earlier phase.
TEST_F(OnlineHost, ThePhaseEndLineCountsTheRollbacksOfThePhaseThatWereNotDone) {
  TestLog log;
  RollbacksNotDone = 5;
  BeginAt(0, kStart);
  RollbacksNotDone += 2;
  EndOnlinePhase("essai");
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "Reseau : fin de la phase en ligne n1 (essai) : image 400, 0 desynchro(s) au total, 2 "
                              "rollback(s) demande(s) non fait(s)."),
            1u)
      << log.Text();
}

TEST_F(OnlineHost, WithoutPredictionASilentOpponentAlsoEndsThePhaseWhileOnlyTheNextInputIsMissing) {
  BeginAt(0, kStart);
  Deliver(kInputChannel, kPlayerB, InputBytes(1, kStart, kStart + 1, {0x31}));
  ReceiveInputs();
  // Frame 401 has its input; the netcode step still holds its step for the input of 402.
  g_online.now = 6000;
  EXPECT_FALSE(OnlineFrameStep());
  EXPECT_EQ(PhaseActive.load(), 1);
  g_online.now = 6001;
  EXPECT_FALSE(OnlineFrameStep());
  EXPECT_EQ(PhaseActive.load(), 0);
  EXPECT_EQ(GameNetcodeFallback.load(), 1);
}

TEST_F(OnlineHost, AnAbandonOutsideAPhaseComesOnlyFromTheOpponentsSlotWithinTheMatch) {
  SetLocalMemberId(kLocalMember);
  OnlineFightSeen.store(1);
  test::WriteHostU32(kGameNetFrame, 1000);
  test::WriteHostU32(kGamePhase, 0);
  NetcodeStep(0, 0, 0);  // the match starts at host frame 1000
  AbandonResetTick.store(0);
  g_online.now = 5000;
  OutsideAbandonReceived({999, 1});  // before this match
  OutsideAbandonReceived({1060, 0});  // this player's own slot
  AbandonPacket pending{};
  EXPECT_FALSE(PendingLocalAbandon(&pending));
  OutsideAbandonReceived({1060, 1});
  test::WriteHostU32(kGameNetFrame, 1059);
  NetcodeStep(0, 0, 0);
  EXPECT_EQ(Life(1), 100);
  test::WriteHostU32(kGameNetFrame, 1060);
  NetcodeStep(0, 0, 0);
  EXPECT_EQ(Life(1), 0);
  EXPECT_EQ(Life(0), 100);
  // F5 here: announced to the members by the service thread.
  OutsideAbandonRequest.store(1);
  NetcodeStep(0, 0, 0);
  ASSERT_TRUE(PendingLocalAbandon(&pending));
  EXPECT_EQ(pending.frame, 1120u);
  EXPECT_EQ(pending.slot, 0u);
  ClearOnlineAbandonState();
  EXPECT_FALSE(PendingLocalAbandon(&pending));
}

}  // namespace
}  // namespace vesk::rollback
