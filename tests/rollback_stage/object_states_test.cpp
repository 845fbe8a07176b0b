// The streamed objects' states through stand-ins for their stream methods in host code:
// which objects enter the hash and the record, and the record's round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rollback/photo/photo_ring.h"
#include "rollback/stage/objects/object_states.h"
#include "rollback/stage/objects/streamed_objects.h"
#include "stage_test.h"
#include "tests/rollback_loop/host_code.h"

namespace vesk::rollback {
namespace {

// A streamed object as the stand-ins read it: +0 its class table, +4 the length of its
// state, +8 the state.
constexpr uint32_t kStateLength = 4;
// State offset in the object. kMaxState is the room AddStreamed reserves after it.
constexpr uint32_t kState = 8;
constexpr uint32_t kMaxState = 128;
// Host places: the method table (data), its two methods and the stream finish (code).
constexpr uint32_t kMethods = kTestData + 0x1000;
constexpr uint32_t kReadMethod = 0x3C0000;
constexpr uint32_t kWriteMethod = 0x3C0100;
constexpr uint32_t kStreamFinish = 0x59EBC0;

// The host's stream object, at its 32-bit address in the wrapper's first word.
struct Stream {
  uint32_t classTable;
  uint32_t buffer;
  uint32_t limit;
  uint32_t cursor;
};
// The wrapper's first word is the stream's 32-bit host address, turned into a usable pointer.
Stream& StreamOf(uintptr_t wrapper) { return *reinterpret_cast<Stream*>(HostPointer(PeekWord(wrapper))); }

// Records what the last read saw: its limit and the whole buffer up to it.
uint32_t g_lastLimit = 0;
std::vector<uint8_t> g_lastRead;

// Appends the object's length bytes at the stream's cursor.
void WriteStandIn(uintptr_t object, uintptr_t wrapper) {
  Stream& stream = StreamOf(wrapper);
  const auto x = static_cast<uint32_t>(object);
  const uint32_t length = PeekWord(x + kStateLength);
  std::memcpy(vesk::test::At(stream.buffer + stream.cursor), vesk::test::At(x + kState), length);
  stream.cursor += length;
}

// Copies the object's state from the buffer's start, not from cursor, after recording the full
// buffer.
void ReadStandIn(uintptr_t object, uintptr_t wrapper) {
  Stream& stream = StreamOf(wrapper);
  const auto x = static_cast<uint32_t>(object);
  const uint32_t length = PeekWord(x + kStateLength);
  g_lastLimit = stream.limit;
  g_lastRead.assign(vesk::test::At(stream.buffer), vesk::test::At(stream.buffer) + stream.limit);
  std::memcpy(vesk::test::At(x + kState), vesk::test::At(stream.buffer), length);
  stream.cursor += length;
}

void FinishStandIn(uintptr_t, uintptr_t) {}

class ObjectStatesTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    PlantHostFunction(kReadMethod, reinterpret_cast<const void*>(&ReadStandIn));
    PlantHostFunction(kWriteMethod, reinterpret_cast<const void*>(&WriteStandIn));
    PlantHostFunction(kStreamFinish, reinterpret_cast<const void*>(&FinishStandIn));
    // The word in front of the table is 0, slot 0 is read, slot 1 is write, and slot 2 ends the
    // table with 0.
    WriteHostU32(kMethods - 4, 0);
    WriteHostU32(kMethods, Host32(kReadMethod));
    WriteHostU32(kMethods + 4, Host32(kWriteMethod));
    WriteHostU32(kMethods + 8, 0);
    // High enough that the steps 600 and 601 behind it stay positive.
    FightStepCounter = 1000;
  }
  // Entry index of the recent streamed objects: a holder O with {X, C}, X's state of
  // length bytes (byte i = seed + i).
  uint32_t AddStreamed(uint32_t index, uint32_t length, uint8_t seed) {
    // The holder holds {X, method table}, and X holds a class word, the length at +4 and the state
    // at +8.
    const uint32_t holder = memory_.Take(8);
    const uint32_t object = memory_.Take(kState + kMaxState);
    PokeU32(holder, object);
    PokeU32(holder + 4, Host32(kMethods));
    PokeU32(object, Host32(kTestData + 0x2000));
    PokeU32(object + kStateLength, length);
    for (uint32_t i = 0; i < length; ++i) vesk::test::At(object + kState)[i] = static_cast<uint8_t>(seed + i);
    // The entry takes the holder first and X third, stamped with the current step.
    StreamedObjects[index] = {holder, FightStepCounter, object, Host32(kMethods)};
    return object;
  }
};

// A 65-byte state is hashed but not recorded, while the 64-byte one in RecordRoundTrip is
// recorded.
TEST_F(ObjectStatesTest, SixtyFiveBytesAreHashedButNotRecorded) {
  const uint32_t large = AddStreamed(0, 65, 0x10);
  const uint32_t small = AddStreamed(1, 8, 0x40);
  ObjectStateRecord record{};
  const uint32_t hash = BuildObjectStateRecord(record);
  EXPECT_EQ(hash, StableStateHash());
  EXPECT_EQ(record.zone, kZoneUnknown);
  ASSERT_EQ(record.count, 1u);
  EXPECT_EQ(record.entries[0].object, small);
  EXPECT_EQ(record.entries[0].length, 8u);

  // The large object's 65th byte enters the hash.
  vesk::test::At(large + kState)[64] ^= 1;
  EXPECT_NE(StableStateHash(), hash);
}

// Index 1 is empty and skipped. Each object's RangeHash is XORed with the method table word, and
// from the second on also with the previous hash times 16777619.
TEST_F(ObjectStatesTest, HashFoldsEachObjectInTableOrder) {
  AddStreamed(0, 8, 0x40);
  AddStreamed(2, 12, 0x60);
  std::vector<uint8_t> first(8);
  std::vector<uint8_t> second(12);
  for (uint32_t i = 0; i < 8; ++i) first[i] = static_cast<uint8_t>(0x40 + i);
  for (uint32_t i = 0; i < 12; ++i) second[i] = static_cast<uint8_t>(0x60 + i);
  const uint32_t methods = Host32(kMethods);
  const uint32_t h1 = RangeHash(reinterpret_cast<uintptr_t>(first.data()), 8) ^ methods;
  const uint32_t h2 = RangeHash(reinterpret_cast<uintptr_t>(second.data()), 12) ^ (h1 * 16777619u) ^ methods;
  EXPECT_EQ(StableStateHash(), h2);
}

// An entry 600 steps old still counts and one 601 old does not. A third word that no longer
// matches the holder also leaves the entry out.
TEST_F(ObjectStatesTest, StaleOrChangedEntriesAreLeftOut) {
  AddStreamed(0, 8, 0x40);
  const uint32_t alone = StableStateHash();
  AddStreamed(1, 8, 0x50);
  StreamedObjects[1].step = FightStepCounter - 600;
  EXPECT_NE(StableStateHash(), alone);
  StreamedObjects[1].step = FightStepCounter - 601;
  EXPECT_EQ(StableStateHash(), alone);
  StreamedObjects[1].step = FightStepCounter;
  StreamedObjects[1].word0 ^= 4;  // the holder no longer holds the entry's object
  EXPECT_EQ(StableStateHash(), alone);
}

TEST_F(ObjectStatesTest, RecordRoundTrip) {
  const uint32_t a = AddStreamed(0, 8, 0x40);
  const uint32_t b = AddStreamed(1, 64, 0x80);
  ObjectStateRecord record{};
  BuildObjectStateRecord(record);
  ASSERT_EQ(record.count, 2u);
  // The record's holder is the table entry's first word, the holder address.
  EXPECT_EQ(record.entries[1].holder, StreamedObjects[1].object);
  EXPECT_EQ(record.entries[1].methods, Host32(kMethods));
  EXPECT_EQ(record.entries[1].bytes[63], 0x80 + 63);

  std::memset(vesk::test::At(a + kState), 0xEE, 8);
  std::memset(vesk::test::At(b + kState), 0xEE, 64);
  RestoreObjectStates(record);
  EXPECT_EQ(vesk::test::At(a + kState)[0], 0x40);
  EXPECT_EQ(vesk::test::At(a + kState)[7], 0x47);
  EXPECT_EQ(vesk::test::At(b + kState)[63], 0x80 + 63);
  // The last stream read the 64 bytes with 16 zero bytes after them.
  EXPECT_EQ(g_lastLimit, 80u);
  EXPECT_EQ(g_lastRead, [] {
    std::vector<uint8_t> bytes(80, 0);
    for (uint32_t i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(0x80 + i);
    return bytes;
  }());

  // A holder that holds another object now is left alone.
  std::memset(vesk::test::At(a + kState), 0xEE, 8);
  // The holder now holds b, so a's recorded state is not written back.
  PokeU32(StreamedObjects[0].object, b);
  RestoreObjectStates(record);
  EXPECT_EQ(vesk::test::At(a + kState)[0], 0xEE);
}

// The record stops at four entries, yet the fifth object still enters the hash: clearing it
// changes the result.
TEST_F(ObjectStatesTest, AtMostFourEntriesWhileLaterObjectsStillHash) {
  for (uint32_t i = 0; i < 5; ++i) AddStreamed(i, 4, static_cast<uint8_t>(i * 16));
  ObjectStateRecord record{};
  const uint32_t five = BuildObjectStateRecord(record);
  EXPECT_EQ(record.count, 4u);
  StreamedObjects[4] = {};
  EXPECT_NE(StableStateHash(), five);
}

// Log of zone calls. 0xA0 marks the apply call.
std::vector<uint32_t> g_zoneCalls;
void ZoneSwitchStandIn(uintptr_t zone) { g_zoneCalls.push_back(static_cast<uint32_t>(zone)); }
void ZoneApplyStandIn() { g_zoneCalls.push_back(0xA0); }

// Zones 2 and 255 are refused. Zone 1 calls the switch with 1 and then the apply. An all-ones word
// at +168 refuses zone 1. Zone 0 fails when the apply faults, after its switch call.
// ZoneSitesKnown = 0 refuses without calling, which leaves three calls in all.
TEST_F(ObjectStatesTest, ZoneSwitchOnlyForZonesZeroAndOneWithAssets) {
  constexpr uint32_t kAssetRows = 0x2054558;
  g_zoneCalls.clear();
  PlantHostFunction(0x597AF0, reinterpret_cast<const void*>(&ZoneSwitchStandIn));
  PlantHostFunction(0x597B10, reinterpret_cast<const void*>(&ZoneApplyStandIn));
  WriteHostU32(kAssetRows, 0);
  WriteHostU32(kAssetRows + 168, 0);
  ZoneSitesKnown = 1;
  ObjectStateRecord record{};
  for (uint32_t zone : {2u, 255u}) {
    record.zone = zone;
    EXPECT_FALSE(PrepareZoneSwitch(record)) << zone;
  }
  record.zone = 1;
  EXPECT_TRUE(PrepareZoneSwitch(record));
  EXPECT_EQ(g_zoneCalls, (std::vector<uint32_t>{1, 0xA0}));
  WriteHostU32(kAssetRows + 168, 0xFFFFFFFF);
  EXPECT_FALSE(PrepareZoneSwitch(record));
  record.zone = 0;
  PlantFaultingFunction(0x597B10);
  EXPECT_FALSE(PrepareZoneSwitch(record));
  ZoneSitesKnown = 0;
  EXPECT_FALSE(PrepareZoneSwitch(record));
  EXPECT_EQ(g_zoneCalls.size(), 3u);
}

}  // namespace
}  // namespace vesk::rollback
