// The FIREWORKS spectator-sync record on a fake host stream: golden bytes worked out by
// hand, the delay and counter limits, a wrong marker consuming its 35 bits, the apply
// in both modes, and the body word taken only while the body list holds that many.
#include "tests/maps_fireworks/fireworks_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::WriteHostU32;

// kBitsAt holds the bit state the sync calls take. Its first word names the byte-stream object,
// byte +5 is the partly filled byte, and byte +6 is the mask of the next bit to fill or take.
constexpr uint32_t kBitsAt = 0x1D70000;
constexpr uint32_t kByteStreamAt = 0x1D70100;
// The stream class table: SetUp puts the byte writer in word +4 and the byte reader in word +8.
constexpr uint32_t kStreamClassAt = 0x1D70200;
constexpr uint32_t kSlotAt = 0x1D70400;
// The mode byte is only half of the received-state test. The apply also asks the host function
// planted at kDeferQuery, which these tests answer through Stream::defer.
constexpr uint32_t kModeByte = 0xF8FF88;
constexpr uint32_t kDeferQuery = 0x525E60;
constexpr uint32_t kSyncObject = 0xF8F208;

// written collects every byte the writer emits. The reader takes bytes from toRead at readAt.
// defer is the defer query's answer, and deferObject is the object it was asked about.
struct Stream {
  std::vector<uint8_t> written;
  std::vector<uint8_t> toRead;
  size_t readAt = 0;
  uint8_t defer = 0;
  uintptr_t deferObject = 0;
};
// The stream callbacks are plain functions reached through host tables, so they find the fixture's
// stream through this pointer. SetUp sets it and TearDown clears it.
Stream* g_stream = nullptr;

void StreamWrite(uintptr_t, uintptr_t byte) { g_stream->written.push_back(static_cast<uint8_t>(byte)); }
void StreamRead(uintptr_t, uintptr_t address) {
  // Past the end of toRead the reader gets 0, but readAt still advances. So readAt counts every
  // byte requested, including the byte after a 35-bit record's fifth.
  const uint8_t byte = g_stream->readAt < g_stream->toRead.size() ? g_stream->toRead[g_stream->readAt] : 0;
  ++g_stream->readAt;
  *reinterpret_cast<uint8_t*>(address) = byte;
}
uint8_t DeferQuery(uintptr_t object) {
  g_stream->deferObject = object;
  return g_stream->defer;
}

// Host tables hold 32-bit words, so a pointer is stored as its low 32 bits.
uint32_t Word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Body word 0x1B (0xB travels), player 1, 17 launches (1 travels), 2 finishes, delay
// 600 (511 travels), trigger, launched and armed set, finished by contact. Bits: A7;
// 8..11 1011; 12 1; 13..16 1000; 17..20 0100; 21..29 all ones; 30..33 1101; 34 1.
const std::vector<uint8_t> kGolden = {0xA7, 0x3B, 0xE4, 0xFF, 0x06};

class FireworksSyncTest : public FireworksTest {
 protected:
  // The stream chain and the planted defer query come before StartBits and Register. That way a
  // test's first read or write finds a wired stream, an empty bit state and a registered record.
  void SetUp() override {
    FireworksTest::SetUp();
    g_stream = &stream_;
    WriteHostU32(kBitsAt, Address(kByteStreamAt));
    WriteHostU32(kByteStreamAt, Address(kStreamClassAt));
    WriteHostU32(kStreamClassAt + 4, Word(reinterpret_cast<const void*>(&StreamWrite)));
    WriteHostU32(kStreamClassAt + 8, Word(reinterpret_cast<const void*>(&StreamRead)));
    vesk::test::stages::PlantHostFunction(kDeferQuery, reinterpret_cast<const void*>(&DeferQuery));
    StartBits();
    Register();
  }
  void TearDown() override {
    g_stream = nullptr;
    FireworksTest::TearDown();
  }
  // An empty partial byte with mask 1 puts the next bit into bit 0. The golden bytes are laid out
  // from there, least significant bit first.
  static void StartBits() {
    *vesk::test::Host(kBitsAt + 5) = 0;
    *vesk::test::Host(kBitsAt + 6) = 1;
  }
  // This passes the four registration checks that UnregisteredRecordTouchesNoBits breaks one at a
  // time: registeredHost set, owner equal to it, a slot, and that slot holding the component's
  // address.
  static void Register() {
    FireworksSyncState& s = FireworksSync();
    s.owner = s.registeredHost = Address(kHostAt);
    s.slot = Address(kSlotAt);
    WriteHostU32(kSlotAt, Word(&s.component));
  }
  static uintptr_t Data() { return reinterpret_cast<uintptr_t>(&FireworksSync()); }
  void GoldenHost() {
    WriteHostU32(kHostAt + kHostBodyWord, 0x1B);
    Row().ball = {1, 1, 0, 1, 1, 600, 0};
    BallCounts() = {17, 2, 1, 0};
  }
  // The stream cursor and the bit state are reset before each read, so bytes or bits left by an
  // earlier call cannot shift the record.
  void Read(std::vector<uint8_t> bytes) {
    stream_.toRead = std::move(bytes);
    stream_.readAt = 0;
    StartBits();
    FireworksSyncRead(Data(), At(kBitsAt));
  }
  Stream stream_;
};

TEST_F(FireworksSyncTest, WriterSendsTheGoldenBits) {
  GoldenHost();
  FireworksSyncWrite(Data(), At(kBitsAt));
  // After 35 bits only four bytes are whole and sent. Bits 32..34 (0x06) wait in the partial byte
  // at +5.
  EXPECT_EQ(stream_.written, (std::vector<uint8_t>(kGolden.begin(), kGolden.begin() + 4)));
  EXPECT_EQ(*vesk::test::Host(kBitsAt + 5), kGolden[4]);
  EXPECT_EQ(*vesk::test::Host(kBitsAt + 6), 0x08);  // bit 35 comes next
}

TEST_F(FireworksSyncTest, ReaderTakesTheGoldenBitsWithTheDelayAndCountersAsTheyTravel) {
  Read(kGolden);
  const FireworksSyncState& s = FireworksSync();
  // The 35 bits take five byte reads. The fifth byte is left part used with mask 0x08.
  EXPECT_EQ(stream_.readAt, 5u);
  EXPECT_EQ(s.pending, 1);
  EXPECT_EQ(s.bodyCount, 0xBu);
  EXPECT_EQ(s.player, 1u);
  EXPECT_EQ(s.launches, 1u);  // 17 wraps
  EXPECT_EQ(s.finishes, 2u);
  EXPECT_EQ(s.delay, 510);  // 600 was sent as 511
  EXPECT_EQ(s.row[0], 1);
  EXPECT_EQ(s.row[1], 1);
  EXPECT_EQ(s.row[2], 0);
  EXPECT_EQ(s.row[3], 1);
  EXPECT_EQ(s.finishByContact, 1);
}

TEST_F(FireworksSyncTest, DelayOnTheWireTable) {
  struct Case {
    int32_t delay;
    uint32_t sent;
    int32_t received;
  };
  // Sent is the delay plus one, held to 0..511, and a negative delay sends 0. Received is sent
  // minus one. So 600 → 511 → 510, -7 → 0 → -1, and 510 and 511 both → 511 → 510.
  for (const Case c : {Case{-1, 0, -1}, Case{-7, 0, -1}, Case{0, 1, 0}, Case{509, 510, 509}, Case{510, 511, 510},
                       Case{511, 511, 510}, Case{600, 511, 510}}) {
    EXPECT_EQ(FireworksDelayOnWire(c.delay), c.sent) << c.delay;
    EXPECT_EQ(FireworksDelayFromWire(c.sent), c.received) << c.delay;
  }
}

TEST_F(FireworksSyncTest, AWrongMarkerConsumesItsBitsAndChangesNothing) {
  std::vector<uint8_t> bytes = kGolden;
  // 0xA6 differs from the marker byte 0xA7 by its lowest bit.
  bytes[0] = 0xA6;
  bytes.push_back(0xA7);  // the next record's first byte stays in the stream
  Read(bytes);
  // The reader still takes all 35 bits, which keeps the stream aligned for the next record. That
  // record's 0xA7 stays unread.
  EXPECT_EQ(stream_.readAt, 5u);
  EXPECT_EQ(*vesk::test::Host(kBitsAt + 6), 0x08);
  // All fields but the four registration ones must still be zero. Nothing of the bad record is
  // kept, not even pending.
  const FireworksSyncState before = FireworksSync();
  FireworksSyncState zero = {};
  zero.component = before.component;
  zero.owner = before.owner;
  zero.registeredHost = before.registeredHost;
  zero.slot = before.slot;
  EXPECT_EQ(std::memcmp(&before, &zero, sizeof zero), 0);
}

TEST_F(FireworksSyncTest, WithoutARowTheRowFieldsTravelAsZero) {
  GoldenHost();
  // With the TITAN variant the row is not used: player, delay and the four row bits go out as 0.
  // Body 0xB, launches 1, finishes 2 and the contact flag still travel. For example 0x2B carries
  // body bits 8..11 and player 0 at bit 12.
  Row().variant = kVariantTitan;
  FireworksSyncWrite(Data(), At(kBitsAt));
  // Marker, body 0xB, player 0, launches 1, finishes 2, delay 0, row 0, flag 1.
  EXPECT_EQ(stream_.written, (std::vector<uint8_t>{0xA7, 0x2B, 0x04, 0x00}));
  // Bit 34, the contact flag, waits in the partial byte as 0x04.
  EXPECT_EQ(*vesk::test::Host(kBitsAt + 5), 0x04);
}

TEST_F(FireworksSyncTest, UnregisteredRecordTouchesNoBits) {
  struct Case {
    const char* what;
    void (*spoil)();
  };
  // Each case breaks one registration check after Register has restored the other three.
  const Case cases[] = {
      {"not registered", [] { FireworksSync().registeredHost = 0; }},
      {"another owner", [] { FireworksSync().owner = 0x5150; }},
      {"no slot", [] { FireworksSync().slot = 0; }},
      {"slot reused", [] { WriteHostU32(kSlotAt, 0x1234); }},
  };
  for (const Case& c : cases) {
    Register();
    c.spoil();
    // Read resets readAt to 0, so a readAt of 0 afterwards shows no byte was taken. written is
    // never cleared, so staying empty covers every case run so far.
    Read(kGolden);
    FireworksSyncWrite(Data(), At(kBitsAt));
    EXPECT_EQ(stream_.readAt, 0u) << c.what;
    EXPECT_TRUE(stream_.written.empty()) << c.what;
    EXPECT_EQ(FireworksSync().pending, 0) << c.what;
  }
}

TEST_F(FireworksSyncTest, ApplyInReceivedStateModeSeedsTheSpectatorCountersOnly) {
  Read(kGolden);
  *vesk::test::Host(kModeByte) = 0x01;
  // Both the mode byte and a defer answer of 1 are needed for received-state mode.
  stream_.defer = 1;
  FireworksSyncApply(Data());
  EXPECT_EQ(stream_.deferObject, At(kSyncObject));
  EXPECT_EQ(FireworksSync().spectatorLaunches, 1u);
  EXPECT_EQ(FireworksSync().spectatorFinishes, 2u);
  EXPECT_EQ(FireworksSync().countersSeeded, 1);
  // The row and host counters stay as they were: the delay keeps its start value -1 and launches
  // stays 0.
  EXPECT_EQ(Row().ball.launchDelay, -1);
  EXPECT_EQ(BallCounts().launches, 0u);
  *vesk::test::Host(kModeByte) = 0;
}

TEST_F(FireworksSyncTest, ApplyOutsideThatModeFillsTheRowAndTheCounters) {
  Read(kGolden);
  *vesk::test::Host(kModeByte) = 0x01;
  stream_.defer = 0;  // the mode byte alone is not the mode
  // The host word, the body list and the decoded count are all 8, so the body word passes its
  // check and is rewritten with the same value.
  WriteHostU32(kHostAt + kHostBodyWord, 8);
  Bodies(8);
  FireworksSync().bodyCount = 8;
  FireworksSyncApply(Data());
  EXPECT_EQ(FireworksSync().countersSeeded, 0);
  EXPECT_EQ(vesk::test::ReadHostU32(kHostAt + kHostBodyWord), 8u);
  EXPECT_EQ(Row().ball.aux, 1u);
  // 510 is the delay decoded from the wire value 511, not the 600 the host held.
  EXPECT_EQ(Row().ball.launchDelay, 510);
  EXPECT_EQ(Row().ball.trigger, 1);
  EXPECT_EQ(Row().ball.launched, 1);
  // The row bits 1,1,0,1 from the wire land in trigger, launched, launchPending and armed, in that
  // order.
  EXPECT_EQ(Row().ball.launchPending, 0);
  EXPECT_EQ(Row().ball.armed, 1);
  // Only four bits of 17 travel, so launches arrives as 1.
  EXPECT_EQ(BallCounts().launches, 1u);
  EXPECT_EQ(BallCounts().finishes, 2u);
  EXPECT_EQ(BallCounts().finishByContact, 1);
  *vesk::test::Host(kModeByte) = 0;
}

TEST_F(FireworksSyncTest, APeersBodyWordAboveTheBodyListIsKept) {
  struct Case {
    uint32_t decoded;
    uint32_t bodies;
    uint32_t word;
  };
  // The decoded body word is written only when it is at most the body list size. 15 or 9 over 8
  // bodies, and 1 over none, keep the host's 3. 8 and 0 over 8 bodies are written.
  for (const Case c : {Case{15, 8, 3}, Case{9, 8, 3}, Case{8, 8, 8}, Case{0, 8, 0}, Case{1, 0, 3}}) {
    WriteHostU32(kHostAt + kHostBodyWord, 3);
    Bodies(c.bodies);
    Read(kGolden);
    // This overrides the decoded 0xB so each case sets its own count.
    FireworksSync().bodyCount = c.decoded;
    FireworksSyncApply(Data());
    EXPECT_EQ(vesk::test::ReadHostU32(kHostAt + kHostBodyWord), c.word) << c.decoded << " of " << c.bodies;
    EXPECT_EQ(Row().ball.launchDelay, 510) << "the rest still applied";
    // The row is reset so the next case's delay check cannot pass on this case's value.
    Row().ball = kBallStart;
  }
}

TEST_F(FireworksSyncTest, ApplyActsOnlyOnAPendingRecord) {
  // Without a Read, pending stays 0, so this delay of 5 must not reach the row.
  FireworksSync().delay = 5;
  FireworksSyncApply(Data());
  EXPECT_EQ(Row().ball.launchDelay, -1);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
