// The desync checks of an online phase in the fake host: a fight state the test writes
// frame by frame, hashes and fingerprints worked out here from their formats, the
// publish rule with a held-back event, the opponent's hash compared once, the
// fingerprints sent at the first desync and the service thread's report.
#include <gtest/gtest.h>

#include <cstring>

#include "rollback/net/desync/desync.h"
#include "rollback/net/service/service_seams.h"
#include "tests/rollback/test_log.h"
#include "tests/rollback_online/online_fixture.h"

namespace vesk::rollback {
namespace {

// The byte size of FightState::rng (624 four-byte words), so WriteState and ExpectedHash cover the
// whole generator array.
constexpr uint32_t kRngBytes = 2496;

// One FNV-1a pass over n bytes starting from h. Passing an earlier result as h continues the same
// pass, so chained calls hash the concatenation of their inputs.
uint32_t Fnv(const uint8_t* p, size_t n, uint32_t h = 0x811C9DC5u) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The fight state of frame f: both positions, both lives and the generator, all derived
// from f and a twist the test sets per field.
struct FightState {
  float p1[3];
  float p2[3];
  uint32_t life1;
  uint32_t life2;
  uint32_t rng[624];
};

// Every field moves with f, so neighbouring frames differ. p2Twist touches only p2 and rngTwist
// only rng, so one field can be made to differ alone. For f = 120: p1 = {120, 120.25, 120.5}, p2 =
// {-120, -120.5, -121}, life1 = 0xAB000370 (880), life2 = 0xCD00030C (780).
FightState StateOf(uint32_t f, float p2Twist = 0.0f, uint32_t rngTwist = 0) {
  FightState s{};
  for (int i = 0; i < 3; ++i) {
    s.p1[i] = static_cast<float>(f) + 0.25f * static_cast<float>(i);
    s.p2[i] = -static_cast<float>(f) - 0.5f * static_cast<float>(i) + p2Twist;
  }
  // The high bytes lie outside the two low bytes ExpectedHash and ExpectedWords read. HashRing
  // only matches if the hash under test leaves them out too.
  s.life1 = 0xAB000000u | (1000 - f % 1000);
  s.life2 = 0xCD000000u | (900 - f % 900);
  for (uint32_t i = 0; i < 624; ++i) s.rng[i] = f * 2654435761u + i + rngTwist;
  return s;
}

// Puts the state at the host places StateHash and RecordFrameFingerprint read. Step calls it
// first, so both see this frame's state.
void WriteState(const FightState& s) {
  std::memcpy(test::Host(kGameP1Position), s.p1, 12);
  std::memcpy(test::Host(kGameP2Position), s.p2, 12);
  std::memcpy(test::Host(kGameP1LifeWord), &s.life1, 4);
  std::memcpy(test::Host(kGameP2LifeWord), &s.life2, 4);
  std::memcpy(test::Host(kGameRng), s.rng, kRngBytes);
}

// The state hash by its definition: positions, the two low bytes of each life, the
// generator's bytes, FNV-1a byte by byte.
uint32_t ExpectedHash(const FightState& s) {
  uint32_t h = Fnv(reinterpret_cast<const uint8_t*>(s.p1), 12);
  h = Fnv(reinterpret_cast<const uint8_t*>(s.p2), 12, h);
  h = Fnv(reinterpret_cast<const uint8_t*>(&s.life1), 2, h);
  h = Fnv(reinterpret_cast<const uint8_t*>(&s.life2), 2, h);
  return Fnv(reinterpret_cast<const uint8_t*>(s.rng), kRngBytes, h);
}

// Folds a word to 16 bits by XOR of its halves: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C.
uint32_t Fold(uint32_t x) { return (x >> 16) ^ (x & 0xFFFF); }

// The fingerprint words by their definition.
std::pair<uint32_t, uint32_t> ExpectedWords(const FightState& s) {
  // Each field gets its own 16-bit half: p1 the high half of a, p2 the low half. A differing half
  // therefore names one field, which is what DifferenceNames decodes.
  const uint32_t a = Fold(Fnv(reinterpret_cast<const uint8_t*>(s.p1), 12)) << 16 |
                     Fold(Fnv(reinterpret_cast<const uint8_t*>(s.p2), 12));
  // Only the two low bytes of each life, low byte first, as the hash reads them.
  const uint8_t lives[] = {static_cast<uint8_t>(s.life1), static_cast<uint8_t>(s.life1 >> 8),
                           static_cast<uint8_t>(s.life2), static_cast<uint8_t>(s.life2 >> 8)};
  // Unlike the state hash, the generator is folded word by word, each 32-bit word XORed in whole
  // before the multiply.
  uint32_t r = 0x811C9DC5u;
  for (uint32_t w : s.rng) r = (r ^ w) * 16777619u;
  return {a, Fold(Fnv(lives, 4)) << 16 | Fold(r)};
}

// TearDown also clears the held-back event and blocked KO frames. They are shared atomics that
// some tests set, and a leftover value would hold back publishing in the next test.
class Desync : public OnlineHost {
 public:
  void SetUp() override {
    OnlineHost::SetUp();
    ResetDesyncState();
  }
  void TearDown() override {
    ResetDesyncState();
    FirstWithheldEventFrame.store(0);
    FirstBlockedKoFrame.store(0);
    OnlineHost::TearDown();
  }

  // Plays side 0 against the fixture's opponent and puts CurrentFrame at the phase start, as the
  // loop would be there.
  static void Begin(uint32_t start) {
    SetSide(0);
    BeginOnlinePhase(g_online.opponent, start);
    CurrentFrame = start;
  }

  // The fight step of frame f as the frame loop runs it: the fingerprint every frame, the
  // hash every 30th.
  static void Step(uint32_t f, const FightState& s) {
    // The state is written before anything is recorded, so both records belong to frame f.
    WriteState(s);
    CurrentFrame = f;
    RecordFrameFingerprint(f);
    // Only multiples of 30 are hashed. The ring has 256 slots: frame 600 lands in slot 88.
    if (f % 30 != 0) return;
    HashRing[f % 256] = StateHash();
    // Stored as f + 1. This is the same one-ahead numbering the published pair and the packet's
    // hashFrame carry (601 for frame 600).
    HashRingFrame[f % 256] = f + 1;
  }

  // All frames are stepped before any is confirmed, as the loop simulates ahead of confirmation.
  static void StepAndConfirm(uint32_t from, uint32_t to) {
    for (uint32_t f = from; f <= to; ++f) Step(f, StateOf(f));
    for (uint32_t f = from; f <= to; ++f) ConfirmFrame(f);
  }

  static std::pair<uint32_t, uint32_t> Published() {
    uint32_t frame = 0, hash = 0;
    PublishedHash(&frame, &hash);
    return {frame, hash};
  }

  // Collects every lobby-channel packet sent so far, each expected to go to player B.
  // g_online.sent is not cleared here, so a repeated call counts earlier packets again.
  static std::vector<BisectPacket> SentBisections() {
    std::vector<BisectPacket> out;
    for (const SentPacket& p : SentOn(kLobbyChannel)) {
      EXPECT_EQ(p.to, kPlayerB);
      out.push_back(*DecodeBisect(kLobbyChannel, p.bytes.data(), p.bytes.size()));
    }
    return out;
  }
};

// 120 is a multiple of 30 and below 256, so its hash sits in slot 120.
TEST_F(Desync, TheHashAndFingerprintOfAFrameFollowTheirDefinitions) {
  Begin(100);
  const FightState s = StateOf(120);
  Step(120, s);
  EXPECT_EQ(HashRing[120], ExpectedHash(s));
  ConfirmFrame(120);
  const FrameFingerprint* e = ConfirmedFingerprint(120);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->a, ExpectedWords(s).first);
  EXPECT_EQ(e->b, ExpectedWords(s).second);
  EXPECT_EQ(e->life1, static_cast<uint16_t>(s.life1));
  EXPECT_EQ(e->life2, static_cast<uint16_t>(s.life2));
  EXPECT_EQ(0, std::memcmp(e->p2, s.p2, 12));
}

// Nothing is published until frame 300 is confirmed. A withheld event at 295 blocks both the
// publish and the fingerprints from 295 on.
TEST_F(Desync, FrameThreeHundredIsPublishedOnlyOnceConfirmedAndPastAWithheldEvent) {
  Begin(280);
  for (uint32_t f = 281; f <= 300; ++f) Step(f, StateOf(f));
  for (uint32_t f = 281; f <= 294; ++f) ConfirmFrame(f);
  EXPECT_EQ(Published().first, 0u);  // frame 300 not confirmed yet
  FirstWithheldEventFrame.store(295);
  for (uint32_t f = 295; f <= 300; ++f) ConfirmFrame(f);
  EXPECT_EQ(Published().first, 0u);
  EXPECT_EQ(ConfirmedFingerprint(300), nullptr);
  // The entry looked up for 294 holds frame 295, again one ahead.
  EXPECT_EQ(ConfirmedFingerprint(294)->frame, 295u);
  // The re-simulation ran: the loop confirms the frames again.
  FirstWithheldEventFrame.store(0);
  for (uint32_t f = 295; f <= 300; ++f) ConfirmFrame(f);
  EXPECT_EQ(Published(), std::make_pair(301u, ExpectedHash(StateOf(300))));
  EXPECT_NE(ConfirmedFingerprint(300), nullptr);
  // A blocked KO holds back the same way.
  for (uint32_t f = 301; f <= 330; ++f) Step(f, StateOf(f));
  // A blocked KO at 330 holds frame 330 back; moved to 331 it lets 330 publish as 331.
  FirstBlockedKoFrame.store(330);
  ConfirmFrame(330);
  EXPECT_EQ(Published().first, 301u);
  FirstBlockedKoFrame.store(331);
  ConfirmFrame(330);
  EXPECT_EQ(Published().first, 331u);
}

TEST_F(Desync, TheSentInputPacketCarriesTheLatestPublishedHash) {
  Begin(570);
  StepAndConfirm(571, 600);
  SendInputs();
  const auto sent = SentOn(kInputChannel);
  ASSERT_FALSE(sent.empty());
  const auto packet = DecodeInput(kInputChannel, sent.back().bytes.data(), sent.back().bytes.size());
  EXPECT_EQ(packet->hashFrame, 601u);
  EXPECT_EQ(packet->hash, ExpectedHash(StateOf(600)));
}

// A one-input packet from slot 1 carrying a chosen hash. EncodeInput returns the bytes it wrote
// into the buffer.
Bytes InputWithHash(uint32_t phase, uint32_t first, uint32_t hashFrame, uint32_t hash) {
  InputPacket header{};
  header.slot = 1;
  header.count = 1;
  header.phase = phase;
  header.first = first;
  header.hashFrame = hashFrame;
  header.hash = hash;
  const uint32_t input = 0;
  uint8_t bytes[kInputMaxSize];
  return Bytes(bytes, bytes + EncodeInput(header, &input, bytes));
}

TEST_F(Desync, AnEarlyOpponentHashIsComparedOnceThisPeerPublishesItsFrame) {
  Begin(570);
  for (uint32_t f = 571; f <= 600; ++f) Step(f, StateOf(f));
  const uint32_t theirs = ExpectedHash(StateOf(600));
  Deliver(kInputChannel, kPlayerB, InputWithHash(570, 571, 601, theirs));
  ReceiveInputs();
  // The opponent's hash is kept, not dropped, while this peer's frame 600 is still unconfirmed.
  EXPECT_EQ(LastMatchedHashFrame, -1);  // frame 600 not confirmed here yet
  for (uint32_t f = 571; f <= 600; ++f) ConfirmFrame(f);
  Deliver(kInputChannel, kPlayerB, InputWithHash(570, 572, 601, theirs));
  ReceiveInputs();
  EXPECT_EQ(LastMatchedHashFrame, 600);
  EXPECT_EQ(DesyncCount.load(), 0);
  // Compared once: a later packet with another hash of the same frame changes nothing.
  Deliver(kInputChannel, kPlayerB, InputWithHash(570, 573, 601, theirs ^ 1));
  ReceiveInputs();
  EXPECT_EQ(DesyncCount.load(), 0);
}

// The mismatch at hash frame 391 is frame 390. FirstBisectFrame(390, 100) is 361, so 361..390 go
// out. Each key is the offset into the phase plus the start shifted by 16: frame 361 gives 261 |
// 100 << 16.
TEST_F(Desync, AFirstDesyncSendsTheLastThirtyConfirmedFingerprintsAndCountsLaterOnes) {
  TestLog log;
  Begin(100);
  StepAndConfirm(101, 400);
  // XOR with 0x10 makes the received hash certainly differ.
  CheckStateHash(391, ExpectedHash(StateOf(390)) ^ 0x10);
  const auto sent = SentBisections();
  ASSERT_EQ(sent.size(), 30u);
  for (uint32_t i = 0; i < 30; ++i) {
    const uint32_t g = 361 + i;
    EXPECT_EQ(sent[i].key, (g - 100) | 100u << 16);
    EXPECT_EQ(sent[i].a, ExpectedWords(StateOf(g)).first);
    EXPECT_EQ(sent[i].b, ExpectedWords(StateOf(g)).second);
  }
  EXPECT_EQ(DesyncCount.load(), 1);
  EXPECT_EQ(FirstDesyncFrame, 390);
  CheckStateHash(391, 0);  // compared already
  EXPECT_EQ(DesyncCount.load(), 1);
  StepAndConfirm(401, 420);
  CheckStateHash(421, 0);
  EXPECT_EQ(DesyncCount.load(), 2);
  EXPECT_EQ(FirstDesyncFrame, 390);
  EXPECT_EQ(SentBisections().size(), 30u);  // only the first desync is bisected
  EndOnlinePhase("essai");
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "Reseau : DESYNCHRONISATION : l'image confirmee 390 differe de celle de l'adversaire."),
            1u);
  EXPECT_EQ(Count(log.Text(), "2 desynchro(s) au total (premiere ci-dessus), 0 rollback(s) demande(s) non fait(s)."),
            1u);
}

// The phase starts at 20. Frame 60 is 40 frames in, so FirstBisectFrame(60, 20) = 31 and 30 frames
// go out. For the phase at 10, a desync at 30 starts at 10 and sends 21 frames, keys 0..20 over
// start 10.
TEST_F(Desync, ADesyncNearThePhaseStartLooksFromTheStartOnly) {
  Begin(20);
  StepAndConfirm(20, 60);
  CheckStateHash(60, 1);  // frame 59 was never published: nothing
  EXPECT_TRUE(SentBisections().empty());
  CheckStateHash(61, 1);  // frame 60, 40 frames into the phase
  ASSERT_EQ(SentBisections().size(), 30u);
  // A desync 20 frames into a phase (frame 30 of a phase at 10) looks at 10..30 only.
  ResetDesyncState();
  g_online.sent.clear();
  Begin(10);
  StepAndConfirm(10, 30);
  CheckStateHash(31, 1);
  const auto sent = SentBisections();
  ASSERT_EQ(sent.size(), 21u);
  EXPECT_EQ(sent.front().key, 10u << 16);
  EXPECT_EQ(sent.back().key, 20u | 10u << 16);
}

struct NamesCase {
  uint32_t da;
  uint32_t db;
  const char* names;
};

// da's high half names J1 and its low half J2; db's high half names the lives and its low half the
// generator. Names are joined by ", " in that order, and none gives "".
TEST(DesyncNames, TheSetHalvesNameTheFieldsInOrder) {
  const NamesCase cases[] = {
      {0x00010000, 0, "position J1"},
      {0x00000001, 0x00000100, "position J2, alea"},
      {0, 0x80000000, "vies"},
      {0xFFFFFFFF, 0xFFFFFFFF, "position J1, position J2, vies, alea"},
      {0, 0, ""},
  };
  for (const NamesCase& c : cases) EXPECT_EQ(DifferenceNames(c.da, c.db), c.names) << c.da << " " << c.db;
}

// The first frame is the later of the phase start and frame - 29: 400 gives 371, 49 gives 20, 50
// gives 21. The key keeps only the start's low 16 bits: 0x12345 becomes 0x2345.
TEST(DesyncRules, TheBisectionStartsAtThePhaseStartWithinThirtyFramesOfIt) {
  EXPECT_EQ(FirstBisectFrame(400, 100), 371u);
  EXPECT_EQ(FirstBisectFrame(390, 100), 361u);
  EXPECT_EQ(FirstBisectFrame(40, 20), 20u);
  EXPECT_EQ(FirstBisectFrame(49, 20), 20u);
  EXPECT_EQ(FirstBisectFrame(50, 20), 21u);
  EXPECT_EQ(BisectKey(0x12345 + 7, 0x12345), 7u | 0x2345u << 16);
}

// The opponent's fingerprints, as this peer sent its own, with fields twisted from a
// frame on.
void ReceiveTheirs(const std::vector<BisectPacket>& mine, uint32_t fromIndex, uint32_t da, uint32_t db, DWORD now,
                   size_t count) {
  // Replays this peer's own fingerprints as received ones. From index fromIndex on, a and b are
  // XORed with da and db. Index 14 is frame 361 + 14 = 375.
  for (size_t i = 0; i < count; ++i) {
    BisectPacket p = mine[i];
    if (i >= fromIndex) p.a ^= da, p.b ^= db;
    StoreBisection(p, now);
  }
}

// The equal check at 361 gives "previous identical check 360". da = 1 hits p2 and db = 0x100 hits
// the generator. Frames 375..390 make 16 differing frames.
TEST_F(Desync, TheReportNamesTheFirstDifferingFrameAndItsFields) {
  TestLog log;
  Begin(100);
  StepAndConfirm(101, 400);
  CheckStateHash(361, ExpectedHash(StateOf(360)));  // an equal check before
  CheckStateHash(391, 0);
  const auto mine = SentBisections();
  ReceiveTheirs(mine, 14, 0x00000001, 0x00000100, 5000, 30);  // from frame 375 on
  ReportDesyncBisection(5000);
  ReportDesyncBisection(5250);  // reported once
  FlushLog(0);
  const FightState s = StateOf(375);
  char expected[400];
  std::snprintf(expected, sizeof expected,
                "Reseau : BISSECTION de la desynchro de l'image 390 : 1re image differente 375 (position J2, alea), "
                "derniere identique avant elle 374, verification identique precedente image 360 ; 16 image(s) "
                "differente(s) sur 30 recue(s). Chez moi a l'image 375 : J1 %.4f %.4f %.4f, J2 %.4f %.4f %.4f, vies "
                "%u %u.",
                s.p1[0], s.p1[1], s.p1[2], s.p2[0], s.p2[1], s.p2[2], s.life1 & 0xFFFF, s.life2 & 0xFFFF);
  EXPECT_EQ(Count(log.Text(), expected), 1u) << log.Text();
}

// One fingerprint is missing, so the report waits. At 7999, 2999 ms after 5000, nothing is
// written; at 8000 the 29 received frames are used.
TEST_F(Desync, TheReportWaitsThreeSecondsForMissingFingerprintsThenUsesWhatCame) {
  TestLog log;
  Begin(100);
  StepAndConfirm(101, 400);
  CheckStateHash(391, 0);
  const auto mine = SentBisections();
  ReceiveTheirs(mine, 30, 0, 0, 5000, 29);  // frame 390's never came; all equal
  ReportDesyncBisection(5000);
  ReportDesyncBisection(7999);
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "BISSECTION"), 0u);
  ReportDesyncBisection(8000);
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(),
                  "Reseau : BISSECTION de la desynchro de l'image 390 : les 29 image(s) recue(s) sur 30 ont les memes "
                  "empreintes (positions, vies, alea) : l'image fautive manque ?"),
            1u);
}

// The first 15 were stored 10000 ms before the report, and the rest carry another phase's start.
// None counts, so no line is written even after the wait.
TEST_F(Desync, StaleOrForeignFingerprintsDoNotCountAndNoneMeansNoLine) {
  TestLog log;
  Begin(100);
  StepAndConfirm(101, 400);
  CheckStateHash(391, 0);
  auto mine = SentBisections();
  ReceiveTheirs(mine, 0, 1, 0, 1000, 15);  // older than 10 s at the report
  for (size_t i = 15; i < 30; ++i) {
    mine[i].key ^= 1u << 16;  // another phase
    StoreBisection(mine[i], 11000);
  }
  NetSeams.reportDesyncBisection(11000);
  NetSeams.reportDesyncBisection(14000);
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "BISSECTION"), 0u);
}

// Every frame differs from the first received one on, so there is no identical frame before 361.
TEST_F(Desync, TheFirstReceivedDifferenceWithNoEqualFrameBeforeSaysNoneReceived) {
  TestLog log;
  Begin(100);
  StepAndConfirm(101, 400);
  CheckStateHash(391, 0);
  const auto mine = SentBisections();
  ReceiveTheirs(mine, 0, 0x00010000, 0x00010000, 5000, 30);
  ReportDesyncBisection(5000);
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(),
                  "1re image differente 361 (position J1, vies), derniere identique avant elle aucune recue, "
                  "verification identique precedente aucune ; 30 image(s) differente(s) sur 30 recue(s)."),
            1u)
      << log.Text();
}

}  // namespace
}  // namespace vesk::rollback
