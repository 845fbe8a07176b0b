// The TITAN spectator-sync record: its bits on a fake host stream (golden bytes, round
// trips, a reader starting mid-byte, dropped records consuming their 61 bits), the
// callbacks acting only while the component is live, and the breakables' state put on
// a synthetic 67-node TITAN host.
#include <cmath>
#include <functional>
#include <limits>

#include "maps/extra_stages/init/titan_sync.h"
#include "tests/maps_runtime/runtime_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

// The host stream objects (free host memory): a bit object {+0 byte stream, +5 byte,
// +6 mask}, the byte stream {+0 class table}, its class table.
constexpr uint32_t kBitsAt = 0x1D70000;
constexpr uint32_t kByteStreamAt = 0x1D70100;
constexpr uint32_t kStreamClassAt = 0x1D70200;
constexpr uint32_t kComponentSlotAt = 0x1D70400;
// QueryC and Prepare are planted at these two host addresses in SetUp, so the break-state code
// reaches the fakes.
constexpr uint32_t kStageQueryC = 0x365290;
constexpr uint32_t kBreakPrepare = 0x2C3500;

// A fake byte stream. The writer appends to written, the reader takes from toRead at readAt, and
// queryAnswer is what QueryC hands back.
struct Stream {
  std::vector<uint8_t> written;
  std::vector<uint8_t> toRead;
  size_t readAt = 0;
  uint8_t queryAnswer = 1;
};
// Lives only between SetUp and TearDown. The plain-function callbacks below have no other way to
// find the fixture.
Stream* g_stream = nullptr;

// Reached through the class table at +4. The stream object argument is ignored and only the low
// byte of the second argument is kept.
void StreamWrite(uintptr_t, uintptr_t byte) { g_stream->written.push_back(static_cast<uint8_t>(byte)); }
// Reached through the class table at +8. Past the end of toRead it stores 0 but still advances
// readAt, so tests can count every fetch, including ones beyond the supplied bytes.
void StreamRead(uintptr_t, uintptr_t address) {
  const uint8_t byte = g_stream->readAt < g_stream->toRead.size() ? g_stream->toRead[g_stream->readAt] : 0;
  ++g_stream->readAt;
  *reinterpret_cast<uint8_t*>(address) = byte;
}
// The query and the preparation, in call order: the query's argument, then 1.
std::vector<uint32_t>* g_prepared = nullptr;
// Logs its argument before answering, so prepared_ shows the query and any preparation in the
// order they ran.
uint8_t QueryC(uintptr_t value) {
  g_prepared->push_back(static_cast<uint32_t>(value));
  return g_stream->queryAnswer;
}
void Prepare() { g_prepared->push_back(1); }

// Truncates to 32 bits, the width of the host-word fields the tests compare against.
uint32_t HostWordOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A record as the golden case gives it (worked out by hand below).
TitanSyncState GoldenRecord() {
  TitanSyncState s = {};
  s.currentFrame = 1.5f;  // 0x3FC00000
  s.phase = 2;
  s.phase2Started = 1;
  s.bodyWord = 0x0B;  // low two bits 3 travel
  s.side = 1;
  s.node66Collision = 1;
  s.node40Rule = 1;
  // The 22 one-byte flags from side onward travel as bits 39..60 in memory order. So broken[i] is
  // bit 44 + i and events[10] is bit 60.
  s.broken[0] = 1;
  s.broken[2] = 1;
  s.broken[5] = 1;
  s.events[10] = 1;
  return s;
}

class TitanSyncTest : public RuntimeTest {
 protected:
  // Order matters. The globals must point at this fixture before any callback can run, and the bit
  // object, byte stream and class table are chained word by word so TitanSyncWrite and
  // TitanSyncRead reach StreamWrite and StreamRead.
  void SetUp() override {
    RuntimeTest::SetUp();
    g_stream = &stream_;
    g_prepared = &prepared_;
    using vesk::test::WriteHostU32;
    WriteHostU32(kBitsAt, Address(kByteStreamAt));
    WriteHostU32(kByteStreamAt, Address(kStreamClassAt));
    WriteHostU32(kStreamClassAt + 4, HostWordOf(reinterpret_cast<const void*>(&StreamWrite)));
    WriteHostU32(kStreamClassAt + 8, HostWordOf(reinterpret_cast<const void*>(&StreamRead)));
    // Mask 1 means the pending byte is empty and the next bit lands in bit 0.
    StartBits(0, 1);
    vesk::test::stages::PlantHostFunction(kStageQueryC, reinterpret_cast<const void*>(&QueryC));
    vesk::test::stages::PlantHostFunction(kBreakPrepare, reinterpret_cast<const void*>(&Prepare));
    // Each test starts with a cleared record and no TitanHost, so the component is not live until
    // MakeLive.
    TitanSync() = {};
    TitanHost() = 0;
  }
  // Clears the globals so the static callbacks cannot reach a fixture that no longer exists.
  void TearDown() override {
    TitanSync() = {};
    TitanHost() = 0;
    g_stream = nullptr;
    g_prepared = nullptr;
    RuntimeTest::TearDown();
  }
  // The byte at +5 holds the partly filled byte. The mask at +6 marks the next bit position within
  // it.
  static void StartBits(uint8_t byte, uint8_t mask) {
    *vesk::test::Host(kBitsAt + 5) = byte;
    *vesk::test::Host(kBitsAt + 6) = mask;
  }
  static uint8_t BitsByte() { return *vesk::test::Host(kBitsAt + 5); }
  static uint8_t BitsMask() { return *vesk::test::Host(kBitsAt + 6); }
  static uintptr_t Data() { return reinterpret_cast<uintptr_t>(&TitanSync()); }
  // The component installed for a live TITAN host.
  void MakeLive() {
    TitanHost() = Address(kHostAt);
    TitanSync().owner = Address(kHostAt);
    TitanSync().slot = Address(kComponentSlotAt);
    vesk::test::WriteHostU32(kComponentSlotAt, HostWordOf(&TitanSync().component));
  }
  // Writes the record as it stands, then flushes the pending byte so a reader gets all.
  std::vector<uint8_t> Wire(const TitanSyncState& record) {
    // The caller's record is restored afterwards, so Wire leaves the fixture state as it found it.
    const TitanSyncState keep = TitanSync();
    TitanSync() = record;
    MakeLive();
    stream_.written.clear();
    StartBits(0, 1);
    TitanSyncWrite(Data(), At(kBitsAt));
    std::vector<uint8_t> bytes = stream_.written;
    // Appends the still-pending byte. A 61-bit record from mask 1 then yields seven full bytes
    // plus this one.
    bytes.push_back(BitsByte());
    TitanSync() = keep;
    return bytes;
  }
  // Resets readAt and the bit object so the reader begins on a byte boundary at the start of the
  // supplied bytes.
  void Read(std::vector<uint8_t> bytes) {
    stream_.toRead = std::move(bytes);
    stream_.readAt = 0;
    StartBits(0, 1);
    TitanSyncRead(Data(), At(kBitsAt));
  }

  Stream stream_;
  std::vector<uint32_t> prepared_;
};

TEST_F(TitanSyncTest, WriterPutsTheRecordsBitsLowFirstInWireOrder) {
  TitanSync() = GoldenRecord();
  MakeLive();
  // Only seven bytes reach the stream. Bits 56..60 stay in the bit object's pending byte.
  TitanSyncWrite(Data(), At(kBitsAt));
  // Bits 0..31 the frame; 32..35 phase 2 (bit 33); 36 phase-2 flag; 37..38 body 3;
  // 39 side; 41, 42 the collision bytes; 44, 46, 49 broken 0, 2, 5; 60 event 10.
  EXPECT_EQ(stream_.written, (std::vector<uint8_t>{0x00, 0x00, 0xC0, 0x3F, 0xF2, 0x56, 0x02}));
  EXPECT_EQ(BitsByte(), 0x10);  // bits 56..60 wait for three more
  // Mask 0x20 puts the next bit at position 5 of the pending byte, which is record bit 61.
  EXPECT_EQ(BitsMask(), 0x20);
}

TEST_F(TitanSyncTest, ReaderTakesTheGoldenBytesBack) {
  MakeLive();
  TitanSync().broken[1] = 1;  // overwritten by the received flags
  // These are the writer's seven bytes plus the pending byte 0x10, which carries event 10 at bit
  // 60.
  Read({0x00, 0x00, 0xC0, 0x3F, 0xF2, 0x56, 0x02, 0x10});
  const TitanSyncState& s = TitanSync();
  // The raw received bits and the float built from them are both kept. 0x3FC00000 is 1.5f.
  EXPECT_EQ(s.receivedFrame, 0x3FC00000u);
  EXPECT_EQ(s.currentFrame, 1.5f);
  EXPECT_EQ(s.receivedPhase, 2u);
  EXPECT_EQ(s.phase, 2u);
  // Only the two body bits are sent, so the golden 0x0B arrives as 3.
  EXPECT_EQ(s.bodyWord, 3u);
  EXPECT_EQ(s.phase2Started, 1);
  EXPECT_EQ(s.side, 1);
  EXPECT_EQ(s.wagonPlaced, 0);
  EXPECT_EQ(s.node66Collision, 1);
  EXPECT_EQ(s.node40Rule, 1);
  EXPECT_EQ(std::vector<uint8_t>(s.broken, s.broken + 6), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1}));
  EXPECT_EQ(s.events[10], 1);
  EXPECT_EQ(s.events[9], 0);
  // 61 bits need eight fetched bytes. Fetching a ninth would mean the reader overran the record.
  EXPECT_EQ(stream_.readAt, 8u);
}

TEST_F(TitanSyncTest, RecordsRoundTrip) {
  std::vector<TitanSyncState> records;
  records.push_back(GoldenRecord());
  TitanSyncState all = {};
  all.currentFrame = -3.25e7f;
  all.phase = 1;
  all.phase2Started = 1;
  all.bodyWord = 2;
  // Sets all 22 one-byte flags from side onward to 1.
  std::memset(&all.side, 1, 22);
  records.push_back(all);
  TitanSyncState none = {};
  // Largest finite float, so every exponent bit but the lowest is set and must survive.
  none.currentFrame = std::numeric_limits<float>::max();
  records.push_back(none);
  TitanSyncState alternate = {};
  alternate.currentFrame = -0.0f;
  alternate.bodyWord = 1;
  // Every other flag is set, so any shift by one bit position breaks the comparison.
  for (int i = 0; i < 22; i += 2) (&alternate.side)[i] = 1;
  records.push_back(alternate);
  for (const TitanSyncState& record : records) {
    const std::vector<uint8_t> bytes = Wire(record);
    // Every record is 61 bits, which the Wire flush makes exactly eight bytes.
    ASSERT_EQ(bytes.size(), 8u);
    // The record is cleared before reading, so no field can pass by being left over from before.
    TitanSync() = {};
    MakeLive();
    Read(bytes);
    const TitanSyncState& s = TitanSync();
    // Bit patterns are compared so that -0.0f and 0.0f, which compare equal as floats, are told
    // apart.
    EXPECT_EQ(FloatBits(s.currentFrame), FloatBits(record.currentFrame));
    EXPECT_EQ(s.phase, record.phase);
    // Only the low two bits of bodyWord travel.
    EXPECT_EQ(s.bodyWord, record.bodyWord & 3);
    EXPECT_EQ(s.phase2Started, record.phase2Started);
    EXPECT_EQ(0, std::memcmp(&s.side, &record.side, 22));
  }
}

TEST_F(TitanSyncTest, ReaderStartingMidByteUsesTheCurrentByteFirst) {
  StartBits(0xA0, 0x20);  // bits 5..7 still to take: 1, 0, 1
  stream_.toRead = {0x0F};
  SyncBitReader bits(At(kBitsAt));
  // Bits 5, 6 and 7 of 0xA0 are 1, 0, 1, taken low first as 0b101 = 5. No fetch is needed.
  EXPECT_EQ(bits.Bits(3), 5u);
  EXPECT_EQ(stream_.readAt, 0u);
  // The mask runs past bit 7, so 0x0F is fetched and its low four bits give 0xF.
  EXPECT_EQ(bits.Bits(4), 0xFu);
  EXPECT_EQ(stream_.readAt, 1u);
}

TEST_F(TitanSyncTest, ARecordTheTimelineCannotTakeIsConsumedWholeAndDropped) {
  struct Case {
    float frame;
    uint32_t phase;
  };
  // Phases 3 and 15 (15 is the largest that fits in four bits), a NaN frame and both infinities
  // are each expected to be rejected.
  const Case bad[] = {{1.0f, 3},
                      {1.0f, 15},
                      {std::numeric_limits<float>::quiet_NaN(), 0},
                      {std::numeric_limits<float>::infinity(), 1},
                      {-std::numeric_limits<float>::infinity(), 2}};
  for (const Case& c : bad) {
    TitanSyncState wrong = GoldenRecord();
    wrong.currentFrame = c.frame;
    wrong.phase = c.phase;
    TitanSyncState next = {};
    next.currentFrame = 7.0f;
    next.phase = 1;
    next.broken[3] = 1;
    // Both records back to back: the second starts at bit 61, mid-byte.
    std::vector<uint8_t> bytes = Wire(wrong);
    bytes.pop_back();
    // The bad record is rewritten from a fresh bit state, and the good one continues in the same
    // bit object. The second record therefore begins at bit 61 and 122 bits go out in total.
    TitanSync() = wrong;
    MakeLive();
    stream_.written.clear();
    StartBits(0, 1);
    TitanSyncWrite(Data(), At(kBitsAt));  // again, to continue the stream below
    TitanSync() = next;
    MakeLive();
    TitanSyncWrite(Data(), At(kBitsAt));
    bytes = stream_.written;
    bytes.push_back(BitsByte());

    // A distinct kept state proves that the rejected record changes nothing, not even the flags
    // that arrived with it.
    TitanSyncState kept = {};
    kept.currentFrame = 4.0f;
    kept.broken[4] = 1;
    TitanSync() = kept;
    MakeLive();
    Read(bytes);
    EXPECT_EQ(TitanSync().currentFrame, 4.0f) << c.phase;
    EXPECT_EQ(TitanSync().broken[4], 1) << c.phase;
    EXPECT_EQ(stream_.readAt, 8u) << c.phase;  // 61 bits: 8 bytes fetched
    // The reader stopped exactly after bit 60, with its position at bit 5 of the eighth byte.
    EXPECT_EQ(BitsMask(), 0x20) << c.phase;
    // Continues from the same bit object, so the second record is read starting mid-byte.
    TitanSyncRead(Data(), At(kBitsAt));  // the next record, from bit 61
    EXPECT_EQ(TitanSync().currentFrame, 7.0f) << c.phase;
    EXPECT_EQ(TitanSync().phase, 1u) << c.phase;
    EXPECT_EQ(TitanSync().broken[3], 1) << c.phase;
    // The kept broken[4] is cleared, because the accepted record carries it as 0.
    EXPECT_EQ(TitanSync().broken[4], 0) << c.phase;
  }
}

TEST_F(TitanSyncTest, CallbacksDoNothingUnlessTheComponentIsLive) {
  // Each fault breaks one condition that MakeLive set up: no host, a host other than the owner, a
  // slot word that no longer holds the component, and a null slot.
  const std::function<void()> faults[] = {
      [] { TitanHost() = 0; },
      [] { TitanHost() = Address(kHostAt) + 4; },
      [] { vesk::test::WriteHostU32(kComponentSlotAt, 0x1234); },
      [] { TitanSync().slot = 0; },
  };
  for (const auto& fault : faults) {
    TitanSync() = GoldenRecord();
    MakeLive();
    fault();
    stream_.written.clear();
    StartBits(0, 1);
    TitanSyncWrite(Data(), At(kBitsAt));
    EXPECT_TRUE(stream_.written.empty());
    // Mask 1 shows that not even a bit went into the pending byte.
    EXPECT_EQ(BitsMask(), 1);
    Read({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(stream_.readAt, 0u);
    // Still the golden frame, even though all-ones bytes were offered.
    EXPECT_EQ(TitanSync().currentFrame, 1.5f);
    // A sentinel: if TitanSyncApply ran, it would overwrite applyFailed with 0 or 1.
    TitanSync().applyFailed = 7;
    TitanSyncApply(Data());
    EXPECT_EQ(TitanSync().applyFailed, 7);
  }
}

// ---- the breakables on a 67-node host

TEST_F(TitanSyncTest, BreakStateShowsHidesAndPacksTheSixObjects) {
  LayHost(67);
  // All ones, so the bits the apply clears and sets are both visible in the packed word checked
  // below.
  vesk::test::WriteHostU32(kHostAt + 0x168, 0xFFFFFFFF);
  TitanSyncState& s = TitanSync();
  const uint8_t broken[6] = {1, 0, 0, 1, 1, 0};
  std::memcpy(s.broken, broken, 6);
  s.node66Collision = 1;
  s.node40Rule = 1;
  s.wagonPlaced = 0;
  // A value of -1 lets the reset to 0 on success show.
  s.applyMark = -1;
  // Drains the calls made while laying the host, so only the apply's calls are compared.
  Calls();

  ASSERT_TRUE(ApplyTitanBreakState(HostObject(), &s));

  // Intact, broken and debris nodes of each object, from the breakables table.
  struct Object {
    uint32_t intact, broken, first, last;
  };
  // Object 3 has first 1 and last 0, so its debris loop runs zero times. It has only an intact and
  // a broken node.
  const Object objects[6] = {{16, 19, 22, 26}, {17, 20, 27, 34}, {18, 21, 35, 39},
                             {40, 41, 1, 0},   {42, 45, 47, 53}, {44, 46, 54, 57}};
  std::vector<HostCall> expected;
  // Each visibility change is two host calls: Show on the node's render, then Collision on the
  // node itself.
  auto show = [&](uint32_t n, bool on) {
    expected.push_back({host_fn::Show, 0, {Render(n), on ? 1u : 0u, Display()}});
    expected.push_back({host_fn::Collision, 0, {Solids(), Node(n), on ? 1u : 0u}});
  };
  // The intact node shows only while whole, and the broken node and its debris only while broken.
  // Debris is also woken when broken and put to sleep otherwise.
  for (int o = 0; o < 6; ++o) {
    const bool b = broken[o] != 0;
    show(objects[o].intact, !b);
    show(objects[o].broken, b);
    for (uint32_t n = objects[o].first; n <= objects[o].last; ++n) {
      show(n, b);
      expected.push_back({b ? host_fn::Wake : host_fn::Sleep, Node(n), {}});
    }
  }
  expected.push_back({host_fn::FlagsClear, 0, {Solids(), Node(40), 0x20000000, 0}});
  expected.push_back({host_fn::FlagsSet, 0, {Solids(), Node(40), 0, 0x80}});
  for (uint32_t n : {9u, 10u, 16u, 17u, 18u, 40u, 42u, 44u, 66u}) {
    expected.push_back({host_fn::FlagsSet, 0, {Solids(), Node(n), 0, 8}});
  }
  // Node 66's collision follows node66Collision. With wagonPlaced 0, node 40 keeps its collision
  // under node40Rule.
  expected.push_back({host_fn::Collision, 0, {Solids(), Node(66), 1}});
  expected.push_back({host_fn::Collision, 0, {Solids(), Node(40), 1}});
  const std::vector<HostCall> calls = Calls();
  // Sizes are checked first, so a missing or extra call fails before the element-wise comparison.
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], expected[i]) << i << ": " << console::Describe(calls[i]);

  // (old AND 0xBFFFFFE0) OR b0 OR b3<<30 OR b4<<3.
  EXPECT_EQ(HostWord(0x168), 0xFFFFFFE9u);
  // From an all-ones word, (0xFFFFFFFF & 0xBFFFFFE0) | 1 | 1<<30 | 1<<3 gives 0xFFFFFFE9. The
  // flags just applied are copied to appliedBroken.
  EXPECT_EQ(std::vector<uint8_t>(s.appliedBroken, s.appliedBroken + 6), std::vector<uint8_t>(broken, broken + 6));
  EXPECT_EQ(s.applyMark, 0);
  // The query ran once with 0xFFFFFFFF. Because it answered 1, Prepare did not run.
  EXPECT_EQ(prepared_, (std::vector<uint32_t>{0xFFFFFFFF}));
}

TEST_F(TitanSyncTest, NodeFortyLosesCollisionOnceTheWagonSceneIsPlaced) {
  LayHost(67);
  TitanSync().node40Rule = 1;
  TitanSync().wagonPlaced = 1;
  TitanSync().node66Collision = 0;
  Calls();
  ASSERT_TRUE(ApplyTitanBreakState(HostObject(), &TitanSync()));
  const std::vector<HostCall> calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  // With node66Collision 0, node 66 loses collision. With node40Rule and wagonPlaced both set,
  // node 40 loses it too.
  EXPECT_EQ(calls[calls.size() - 2], (HostCall{host_fn::Collision, 0, {Solids(), Node(66), 0}}));
  EXPECT_EQ(calls.back(), (HostCall{host_fn::Collision, 0, {Solids(), Node(40), 0}}));
}

TEST_F(TitanSyncTest, BreakStateRefusedWithoutItsNodes) {
  // Each fault removes something the apply needs: too few nodes (66), too many (1024), node 57,
  // the render of node 41, node 66, or the host word at +0x14C.
  const std::function<void(TitanSyncTest&)> faults[] = {
      [](TitanSyncTest& t) { t.SetNodeCount(66); },
      [](TitanSyncTest& t) { t.SetNodeCount(1024); },
      [](TitanSyncTest& t) { t.RemoveNode(57); },
      [](TitanSyncTest& t) { t.DropRender(41); },
      [](TitanSyncTest& t) { t.RemoveNode(66); },
      [](TitanSyncTest&) { vesk::test::WriteHostU32(kHostAt + 0x14C, 0); },
  };
  for (const auto& fault : faults) {
    LayHost(67);
    vesk::test::WriteHostU32(kHostAt + 0x168, 0x12345678);
    fault(*this);
    TitanSync() = {};
    TitanSync().broken[0] = 1;
    TitanSync().applyMark = -1;
    Calls();
    EXPECT_FALSE(ApplyTitanBreakState(HostObject(), &TitanSync()));
    // A refusal is all or nothing: no host calls, no change to the packed word and no reset of
    // applyMark.
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(HostWord(0x168), 0x12345678u);
    EXPECT_EQ(TitanSync().applyMark, -1);
  }
  // 1023 nodes are enough.
  LayHost(67);
  // 1023 nodes are accepted while 1024 are refused, which puts the upper bound between the two.
  SetNodeCount(1023);
  EXPECT_TRUE(ApplyTitanBreakState(HostObject(), &TitanSync()));
}

TEST_F(TitanSyncTest, PreparationRunsWhenTheStageQueryIsFalse) {
  LayHost(67);
  stream_.queryAnswer = 0;
  EXPECT_TRUE(ApplyTitanBreakState(HostObject(), &TitanSync()));
  // When the query answers 0, Prepare runs after it and logs its 1.
  EXPECT_EQ(prepared_, (std::vector<uint32_t>{0xFFFFFFFF, 1}));
}

TEST_F(TitanSyncTest, ApplyCallbackMarksSuccessAndFailure) {
  LayHost(67);
  MakeLive();
  TitanSync().broken[5] = 1;
  TitanSync().applyFailed = 1;
  // Success clears applyFailed, copies broken into appliedBroken and resets applyMark.
  TitanSyncApply(Data());
  EXPECT_EQ(TitanSync().applyFailed, 0);
  EXPECT_EQ(TitanSync().appliedBroken[5], 1);
  EXPECT_EQ(TitanSync().applyMark, 0);
  // With 66 nodes the apply refuses. applyFailed goes back to 1 and appliedBroken keeps the last
  // successful state.
  SetNodeCount(66);
  TitanSync().broken[5] = 0;
  TitanSyncApply(Data());
  EXPECT_EQ(TitanSync().applyFailed, 1);
  EXPECT_EQ(TitanSync().appliedBroken[5], 1);
}

// ---- the component in the host's sync slot

constexpr uint32_t kSyncArrayAt = 0x1D74000;
// Host word read as the index of the sync slot to use.
constexpr uint32_t kSyncSlotIndex = 0xF8E634;

TEST_F(TitanSyncTest, ComponentGoesIntoAFreeSyncSlotAndFollowsTheNewestHost) {
  LayHost(67);
  // The installed record takes its bodyWord, 9, from this host word.
  vesk::test::WriteHostU32(kHostAt + 0x148, 9);
  std::memset(vesk::test::Host(kSyncArrayAt), 0, 64);
  // The array's begin and end words give 64 bytes, that is 16 four-byte slots. Slot index 5 is
  // therefore byte offset 20.
  vesk::test::WriteHostU32(kHostAt + 0x10, Address(kSyncArrayAt));
  vesk::test::WriteHostU32(kHostAt + 0x14, Address(kSyncArrayAt) + 64);
  vesk::test::WriteHostU32(kSyncSlotIndex, 5);
  TitanSync().broken[2] = 1;
  TitanSync().applyMark = 0;
  TitanHost() = Address(kHostAt);
  InstallTitanSyncComponent(HostObject());
  const TitanSyncState& s = TitanSync();
  const uint32_t component = HostWordOf(&s.component);
  EXPECT_EQ(vesk::test::ReadHostU32(kSyncArrayAt + 20), component);
  EXPECT_EQ(s.owner, Address(kHostAt));
  EXPECT_EQ(s.slot, Address(kSyncArrayAt + 20));
  EXPECT_EQ(s.value, component);
  EXPECT_EQ(s.component.record, HostWordOf(&s));
  EXPECT_EQ(s.component.callbacks, HostWordOf(&s.callbacks));
  EXPECT_EQ(s.callbacks.read, HostWordOf(reinterpret_cast<const void*>(&TitanSyncRead)));
  EXPECT_EQ(s.callbacks.write, HostWordOf(reinterpret_cast<const void*>(&TitanSyncWrite)));
  EXPECT_EQ(s.callbacks.apply, HostWordOf(reinterpret_cast<const void*>(&TitanSyncApply)));
  EXPECT_EQ(s.titanHostAddress, HostWordOf(&TitanHost()));
  EXPECT_EQ(s.applyBreakState, HostWordOf(reinterpret_cast<const void*>(&ApplyTitanBreakState)));
  EXPECT_EQ(s.componentFlags[0], 1);
  EXPECT_EQ(s.componentFlags[1], 1);
  EXPECT_EQ(s.bodyWord, 9u);
  EXPECT_EQ(s.broken[2], 0);
  // Installation clears broken and sets applyMark to -1, so the first apply is forced to run.
  EXPECT_EQ(s.applyMark, -1);
  EXPECT_EQ(s.node66Collision, 1);
  EXPECT_EQ(s.node40Rule, 1);
  EXPECT_EQ(s.phase, 0u);
  EXPECT_EQ(s.restartPending, 1);
  EXPECT_TRUE(TitanSyncLive(s));

  // A second load: the old slot is emptied, the newest host owns the component.
  vesk::test::WriteHostU32(kSyncSlotIndex, 2);
  InstallTitanSyncComponent(HostObject());
  EXPECT_EQ(vesk::test::ReadHostU32(kSyncArrayAt + 20), 0u);
  EXPECT_EQ(vesk::test::ReadHostU32(kSyncArrayAt + 8), component);
}

TEST_F(TitanSyncTest, ComponentStaysOutOfABusyOrMissingSlotSilently) {
  // A busy slot, index 16 past the last of 16 slots, an array of 0x4004 bytes, and a null array
  // each keep the component out.
  const std::function<void()> faults[] = {
      [] { vesk::test::WriteHostU32(kSyncArrayAt + 20, 0x777); },                     // busy
      [] { vesk::test::WriteHostU32(kSyncSlotIndex, 16); },                           // index outside
      [] { vesk::test::WriteHostU32(kHostAt + 0x14, Address(kSyncArrayAt) + 0x4004); },  // too large
      [] { vesk::test::WriteHostU32(kHostAt + 0x10, 0); },                            // no array
  };
  for (const auto& fault : faults) {
    LayHost(67);
    // Clears enough to cover the 0x4004-byte array of the too-large case.
    std::memset(vesk::test::Host(kSyncArrayAt), 0, 0x4010);
    vesk::test::WriteHostU32(kHostAt + 0x10, Address(kSyncArrayAt));
    vesk::test::WriteHostU32(kHostAt + 0x14, Address(kSyncArrayAt) + 64);
    vesk::test::WriteHostU32(kSyncSlotIndex, 5);
    fault();
    const std::vector<uint8_t> before(vesk::test::Host(kSyncArrayAt), vesk::test::Host(kSyncArrayAt) + 64);
    InstallTitanSyncComponent(HostObject());
    EXPECT_EQ(TitanSync().owner, 0u);
    EXPECT_EQ(TitanSync().componentFlags[0], 0);
    EXPECT_EQ(std::vector<uint8_t>(vesk::test::Host(kSyncArrayAt), vesk::test::Host(kSyncArrayAt) + 64), before);
    // Although nothing was installed, restartPending is still 1 after the attempt.
    EXPECT_EQ(TitanSync().restartPending, 1);
  }
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
