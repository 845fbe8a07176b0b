// The five hooks in the fake host, the host's functions standing at their offsets.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>

#include "archive_builder.h"
#include "burst_host.h"
#include "common/host/host_address.h"
#include "extra/burst/open_burst.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra::OpenBurst;
using vesk::extra::GameEffectSystemPtr;

// Sixteen creations fill every burst slot, and each of objects 0 to 15 gets one; the seventeenth
// still reaches the host's create, so creates is 17, but it gets no slot and the created count
// stays at 16.
TEST_F(BurstHost, ASeventeenthBurstIsNotCreatedWhileTheHostsEffectIs) {
  for (int k = 0; k < 16; ++k) Create(k);
  for (int k = 0; k < 16; ++k) EXPECT_NE(FindBurstSlot(BurstObject(k)), nullptr) << k;
  Create(16);
  EXPECT_EQ(Calls().creates, 17u);
  EXPECT_EQ(FindBurstSlot(BurstObject(16)), nullptr);
  EXPECT_EQ(State().created, 16u);
  // The texture handles come from the host for indices relative to the descriptor's first.
  const BurstSlot* slot = FindBurstSlot(BurstObject(0));
  // The expected handle is 100 plus the texture index minus 6, so index 214 gives 308 and index
  // 216 gives 310; the render tests expect the same 308 to 310 in preparedTextures.
  EXPECT_EQ(slot->texture[0], 100u + 214 - 6);
  EXPECT_EQ(slot->texture[2], 100u + 216 - 6);
  EXPECT_TRUE(Logged("CB created: pos=1.000,2.000,3.000 basis=1.000,0.000,0.000 / 0.000,1.000,0.000"));
}

// Each row breaks one condition of the creation; the host's effect is created in every case.
TEST_F(BurstHost, ACreationThatFailsACheckMakesNoBurst) {
  // Each row pairs a label with a lambda that damages one input before the creation, plus the mode
  // and b passed to Create; the unspoiled rows use mode 1 and b 0.
  const struct {
    const char* what;
    void (*spoil)();
    uintptr_t mode, b;
  } rows[] = {
      {"mode 2", [] {}, 2, 0},
      {"b not 0", [] {}, 1, 1},
      {"not ready", [] { State().ready = 0; }, 1, 0},
      {"kind 2", [] { std::memcpy(reinterpret_cast<void*>(BurstDescriptor(0) + kDescriptorKind), "\2\0\0\0", 4); }, 1, 0},
      {"first texture 7",
       [] { std::memcpy(reinterpret_cast<void*>(BurstDescriptor(0) + kDescriptorFirstTexture), "\7\0\0\0", 4); }, 1, 0},
      {"member below 24",
       [] { std::memcpy(reinterpret_cast<void*>(BurstDescriptor(0) + kDescriptorMember), "\x17\0\0\0", 4); }, 1, 0},
      {"foreign class",
       [] { std::memcpy(reinterpret_cast<void*>(uintptr_t{BurstObject(0)}), "\0\0\0\0", 4); }, 1, 0},
      {"handle 12", [] { Calls().textureBase = 12u - (214u - 6u); }, 1, 0},
      {"index below the first", [] { State().textureIndex[1] = 5; }, 1, 0},
      {"infinite basis",
       [] {
         const float inf = INFINITY;
         // Byte 60 of the basis is its sixteenth float, which is overwritten here with infinity.
         std::memcpy(reinterpret_cast<void*>(BurstDescriptor(0) + kDescriptorBasis + 60), &inf, 4);
       },
       1, 0},
      {"NaN position",
       [] {
         const float nan = NAN;
         std::memcpy(reinterpret_cast<void*>(BurstDescriptor(0) + 8), &nan, 4);
       },
       1, 0},
  };
  for (const auto& row : rows) {
    // SetUp runs before each row so that only that row's damage is present; otherwise the spoils
    // of earlier rows would add up.
    SetUp();
    row.spoil();
    Create(0, row.mode, row.b);
    // The host's create is expected to run exactly once per row, even though no slot is made.
    EXPECT_EQ(Calls().creates, 1u) << row.what;
    EXPECT_EQ(FindBurstSlot(BurstObject(0)), nullptr) << row.what;
  }
  // The smallest handle accepted is 13.
  SetUp();
  // With this base, index 214 maps to handle 13 (13 - 208 + 208); this is the boundary just above
  // the refused handle 12.
  Calls().textureBase = 13u - (214u - 6u);
  Create(0);
  EXPECT_NE(FindBurstSlot(BurstObject(0)), nullptr);
  // A null or unreadable descriptor reaches the host and nothing else.
  SetUp();
  // Address 0 and address 0x10 each stand for a descriptor that cannot be read; both calls still
  // reach the host's create, so the count is 2, but no burst is counted as created.
  OpenBurst_CreatedHook(0, 0, 0, 1);
  OpenBurst_CreatedHook(0x10, 0, 0, 1);
  EXPECT_EQ(Calls().creates, 2u);
  EXPECT_EQ(State().created, 0u);
}

TEST_F(BurstHost, AnUpdateAgesByItsFramesOnlyWithinItsLimits) {
  const struct {
    uint32_t frames;
    double before, after;
  } rows[] = {
      {0, 10.0, 10.0}, {601, 10.0, 10.0}, {600, 10.0, 133.0}, {2, 10.0, 12.0}, {2, 132.0, 133.0}, {1, 0.0, 1.0},
  };
  // The rows show the limits: 0 frames and 601 frames leave the age unchanged; 600 frames from 10
  // stops at 133 instead of 610; 2 frames from 132 stops at 133. So an update only ages the burst
  // for 1 to 600 frames, and the age never passes 133.
  for (const auto& row : rows) {
    SetUp();
    Create(0);
    BurstSlot* slot = FindBurstSlot(BurstObject(0));
    ASSERT_NE(slot, nullptr);
    slot->burst.ageFrames = row.before;
    Update(0, row.frames);
    EXPECT_NEAR(slot->burst.ageFrames, row.after, 1e-4) << row.frames << " from " << row.before;
    // The host's own update runs once whether or not the burst ages.
    EXPECT_EQ(Calls().updates, 1u);
  }
}

TEST_F(BurstHost, ARunningBurstKeepsItsObjectAndACompletedOneFreesItsSlot) {
  Create(0);
  const uintptr_t keepAlive = uintptr_t{BurstObject(0)} + kObjectKeepAlive;
  for (int step = 0; step < 66; ++step) Update(0, 2);  // 132 frames
  // While the burst runs, the keep-alive word in the host object stays 1.
  EXPECT_EQ(ReadHostU32(static_cast<uint32_t>(keepAlive - HostBase())), 1u);
  EXPECT_NEAR(FindBurstSlot(BurstObject(0))->burst.age, 132.0 / 60.0, 1e-4);
  // Clearing keep-alive marks the burst as complete; the next update frees its slot and logs the
  // result.
  std::memset(reinterpret_cast<void*>(keepAlive), 0, 4);
  Update(0, 2);
  EXPECT_EQ(FindBurstSlot(BurstObject(0)), nullptr);
  EXPECT_EQ(ReadHostU32(static_cast<uint32_t>(keepAlive - HostBase())), 0u);
  EXPECT_EQ(State().results, 1u);
  // The final update would bring the age to 134 frames, but it is capped at 133, and 133 / 60 =
  // 2.2167 is logged as 2.217.
  EXPECT_TRUE(Logged("CB result: completed age=2.217 renders=0 quads=0 accepted=0 pool_skipped=0"));
}

TEST_F(BurstHost, ADestroyedBurstLogsItAndTheStockDestroyRunsLast) {
  Create(0);
  // 30 frames is 0.5 seconds, the age that appears in the destroy log.
  Update(0, 30);
  // The hook returns the host destroy's value, 0xD0D0, and passes on the object and the value 7
  // unchanged.
  EXPECT_EQ(OpenBurst_DestroyHook(BurstObject(0), 7), 0xD0D0u);
  EXPECT_EQ(Calls().destroyObject, uintptr_t{BurstObject(0)});
  EXPECT_EQ(Calls().destroyValue, 7u);
  EXPECT_EQ(FindBurstSlot(BurstObject(0)), nullptr);
  EXPECT_TRUE(Logged("CB result: actor destroyed age=0.500 renders=0 quads=0 accepted=0 pool_skipped=0"));
  // An object without a burst goes straight to the host.
  EXPECT_EQ(OpenBurst_DestroyHook(BurstObject(1), 8), 0xD0D0u);
  EXPECT_EQ(Calls().destroys, 2u);
  EXPECT_EQ(State().results, 1u);
}

TEST_F(BurstHost, AStepRecordWhoseFramesCannotBeReadDoesNotAgeTheBurst) {
  Create(0);
  // A step 8 bytes before a page that is not committed: its frame count is past it.
  auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(pages, nullptr);
  ASSERT_NE(VirtualAlloc(pages, 0x1000, MEM_COMMIT, PAGE_READWRITE), nullptr);
  for (uintptr_t step : {uintptr_t{0}, uintptr_t{0x10}, reinterpret_cast<uintptr_t>(pages) + 0x1000 - 8}) {
    // Each step here (null, a low address, and the one at the page edge) leaves ageFrames at 0,
    // while the host's update still runs for all three.
    OpenBurst_UpdateHook(BurstObject(0), step);
    EXPECT_EQ(FindBurstSlot(BurstObject(0))->burst.ageFrames, 0.0) << step;
  }
  EXPECT_EQ(Calls().updates, 3u);
  VirtualFree(pages, 0, MEM_RELEASE);
}

// An emitter that shows three particles, one of each kind, in one record.
void StartWithRecord(BurstRun& run, const float position[3], uint32_t, const float*) {
  // The run is zeroed and then given one active record at the requested position, so that the
  // renderer has something to draw from age 0.
  std::memset(&run, 0, sizeof run);
  run.position = {position[0], position[1], position[2]};
  run.recordCount = 1;
  run.active = 1;
}
void ThreeParticles(const BurstRun&, ParticleSink sink, void* context) {
  // One particle is emitted for each kind 0, 1 and 2, all at the same position and size.
  for (uint32_t kind = 0; kind < 3; ++kind) {
    VisibleParticle particle{{1.0f, 2.0f, 3.0f}, {}, 0.05f, 0.5f, kind};
    sink(context, particle);
  }
}
bool Identity(const float*, const float*, const float*, const float*, float, float, float* out) {
  // i % 5 == 0 is true for indices 0, 5, 10 and 15, which are the diagonal of a 4x4 matrix, so
  // this writes the identity matrix.
  for (int i = 0; i < 16; ++i) out[i] = i % 5 == 0 ? 1.0f : 0.0f;
  return true;
}
// The emitter is built from the three functions above: start, particles and matrix.
constexpr BurstEmitter kThree{StartWithRecord, ThreeParticles, Identity};

TEST_F(BurstHost, AFullQuadPoolSkipsEveryParticleAndRoomDrawsEach) {
  SetEmitterForTest(&kThree);
  const struct {
    uint32_t cursor, end;
    bool room;
  } rows[] = {
      {0x100000, 0x100200, true}, {0x100001, 0x100200, false}, {0, 0x100200, false}, {0x100200, 0x100200, false},
      {0x100300, 0x100200, false},
  };
  // The rows cover a pool with room, a cursor one byte off, a zero cursor, a cursor equal to the
  // end, and a cursor past the end. Every row without room skips all 3 particles, and none is
  // drawn or submitted.
  for (const auto& row : rows) {
    SetUp();
    SetEmitterForTest(&kThree);
    // The cursor and end are written into host memory at the quad pool addresses, which is where
    // the render hook reads them.
    WriteHostU32(GameQuadPoolCursor, row.cursor);
    WriteHostU32(GameQuadPoolEnd, row.end);
    Calls().accept = 1;
    Create(0);
    OpenBurst_RenderHook(BurstObject(0), 0xC0);
    const BurstSlot* slot = FindBurstSlot(BurstObject(0));
    EXPECT_EQ(Calls().renders, 1u);
    EXPECT_EQ(slot->renders, 1u);
    EXPECT_EQ(slot->pool_skipped, row.room ? 0u : 3u) << std::hex << row.cursor << " " << row.end;
    EXPECT_EQ(slot->quads, row.room ? 3u : 0u);
    EXPECT_EQ(slot->accepted, row.room ? 3u : 0u);
    EXPECT_EQ(Calls().submits, row.room ? 3u : 0u);
  }
  // QuadPoolHasRoom is also called directly with the first row's values, the one case that has
  // room.
  EXPECT_EQ(QuadPoolHasRoom(0x100000, 0x100200), true);
}

TEST_F(BurstHost, AnAcceptedQuadIsSubmittedWithTheHostsArguments) {
  SetEmitterForTest(&kThree);
  Create(0);
  OpenBurst_RenderHook(BurstObject(0), 0xC0);
  // Kinds 0, 1 and 2 use texture indices 214 to 216, which give handles 308, 309 and 310 (100 +
  // index - 6).
  EXPECT_EQ(Calls().preparedTextures, (std::vector<uint32_t>{308, 309, 310}));
  // The submit gets the context given to the render hook, along with fixed values of 2 passes, 0
  // and flags 0x80000000.
  EXPECT_EQ(Calls().submitContext, 0xC0u);
  EXPECT_EQ(Calls().submitPasses, 2u);
  EXPECT_EQ(Calls().submitZero, 0u);
  EXPECT_EQ(Calls().submitFlags, 0x80000000u);
  EXPECT_TRUE(Logged("CB first render: age=0.000 context_alpha=0.750"));
  // A record the host leaves unaccepted is prepared, not submitted.
  Calls().accept = 0;
  // With accept set to 0, the three new quads are prepared and counted, bringing the total to 6,
  // but accepted and submits stay at 3.
  OpenBurst_RenderHook(BurstObject(0), 0xC0);
  const BurstSlot* slot = FindBurstSlot(BurstObject(0));
  EXPECT_EQ(slot->quads, 6u);
  EXPECT_EQ(slot->accepted, 3u);
  EXPECT_EQ(Calls().submits, 3u);
}

TEST_F(BurstHost, NothingIsDrawnWithoutTheEffectSystemOrEmissionRecords) {
  // The default console emitter has no record under way at age 0, so the render is counted but
  // nothing is prepared.
  Create(0);  // the console emitter: at age 0 no record has started
  OpenBurst_RenderHook(BurstObject(0), 0xC0);
  EXPECT_EQ(FindBurstSlot(BurstObject(0))->renders, 1u);
  EXPECT_EQ(Calls().prepares, 0u);
  SetEmitterForTest(&kThree);
  Create(1);
  // When the effect-system pointer is zeroed, the burst's render count stays at 0 and nothing is
  // prepared, though the host's render is still called for both objects.
  WriteHostU32(GameEffectSystemPtr, 0);
  OpenBurst_RenderHook(BurstObject(1), 0xC0);
  EXPECT_EQ(FindBurstSlot(BurstObject(1))->renders, 0u);
  EXPECT_EQ(Calls().prepares, 0u);
  EXPECT_EQ(Calls().renders, 2u);
}

// The console emitter behind the hooks: at 8 frames the rows of steps 6 and 7 show all
// their 600 particles (400 chips, then 200 slivers); step 8 has just begun at tf 0 and
// shows nothing yet, and nothing later is looked at.
TEST_F(BurstHost, TheConsoleEmitterDrawsTheParticlesOfTheStepsUnderway) {
  Calls().accept = 1;
  Create(0);
  // After 8 frames, the quads come from steps 6 and 7 only: 400 with handle 308 (texture index
  // 214), then 200 with handle 309.
  Update(0, 8);
  OpenBurst_RenderHook(BurstObject(0), 0xC0);
  const BurstSlot* slot = FindBurstSlot(BurstObject(0));
  EXPECT_EQ(slot->quads, 600u);
  EXPECT_EQ(slot->accepted, 600u);
  ASSERT_EQ(Calls().preparedTextures.size(), 600u);
  for (size_t i = 0; i < 600; ++i) EXPECT_EQ(Calls().preparedTextures[i], i < 400 ? 308u : 309u) << i;
}

TEST_F(BurstHost, TheThreeHundredthLineSaysTheLimitAndLaterOnesNothing) {
  // Each of the 299 lines is stored with its hex number replaced by "?".
  for (int call = 1; call <= 299; ++call) OpenBurst_Journal("line 0x12345678");
  ASSERT_EQ(Lines().size(), 299u);
  EXPECT_EQ(Lines().back(), "line ?");
  // The 300th line is replaced by the limit message, and the 301st is dropped, but State().journal
  // still counts every call.
  OpenBurst_Journal("call 300");
  ASSERT_EQ(Lines().size(), 300u);
  EXPECT_EQ(Lines().back(), "Log limit reached");
  OpenBurst_Journal("call 301");
  EXPECT_EQ(Lines().size(), 300u);
  EXPECT_EQ(State().journal, 301u);
}

// Two 8 MiB pools the host would fill, the fixture's archive at their start.
class CommonLoad : public BurstHost {
 protected:
  void SetUp() override {
    BurstHost::SetUp();
    // ready starts at 0, so no burst can be created until a load succeeds.
    State().ready = 0;
    // The pools are allocated only once per fixture, so calling SetUp again does not leak them.
    if (pool_ == nullptr) {
      pool_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, kPool, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
      raw_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, kPool, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
  }
  void TearDown() override {
    BurstHost::TearDown();
    VirtualFree(pool_, 0, MEM_RELEASE);
    VirtualFree(raw_, 0, MEM_RELEASE);
  }
  // The archive is rebuilt with the given count, and both pools are zeroed before it is copied in,
  // so nothing from an earlier layout remains.
  void Lay(uint32_t count) {
    ArchiveLayout layout;
    layout.count = count;
    const Archive archive = BuildArchive(layout);
    std::memset(pool_, 0, kPool);
    std::memset(raw_, 0, kPool);
    std::memcpy(pool_, archive.pool.data(), archive.pool.size());
    std::memcpy(raw_, archive.raw.data(), archive.raw.size());
  }
  void Load() {
    OpenBurst_CommonMergeHook(reinterpret_cast<uintptr_t>(pool_), reinterpret_cast<uintptr_t>(raw_));
  }
  static constexpr size_t kPool = 0x800000;
  uint8_t* pool_ = nullptr;
  uint8_t* raw_ = nullptr;
};

TEST_F(CommonLoad, ASecondLoadFreesEverySlotAndIsReadyOnlyWhenItsMergeSucceeds) {
  Lay(214);
  Load();
  EXPECT_EQ(State().ready, 1);
  // The three textures get indices 214 to 216, right after the 214 existing ones.
  EXPECT_EQ(State().textureIndex[0], 214u);
  EXPECT_EQ(State().textureIndex[2], 216u);
  EXPECT_TRUE(Logged("READY: three procedural textures; count=214->217; no external runtime"));
  EXPECT_EQ(Calls().loads, 1u);
  EXPECT_EQ(Calls().loadPool, reinterpret_cast<uintptr_t>(pool_));
  EXPECT_EQ(Calls().loadRaw, reinterpret_cast<uintptr_t>(raw_));
  Create(0);
  Create(1);
  ASSERT_NE(FindBurstSlot(BurstObject(1)), nullptr);

  // A count of 215 is refused. The host's load still runs, ready falls to 0, every slot key is
  // cleared, and creation is refused.
  Lay(215);  // a count the merge does not take
  Load();
  EXPECT_EQ(Calls().loads, 2u);
  EXPECT_EQ(State().ready, 0);
  for (const BurstSlot& slot : Slots()) EXPECT_EQ(slot.key, 0u);
  Create(2);
  EXPECT_EQ(FindBurstSlot(BurstObject(2)), nullptr);

  // Rebuilding with 214 and loading again makes the burst system ready once more.
  Lay(214);
  Load();
  EXPECT_EQ(State().ready, 1);
  Create(2);
  EXPECT_NE(FindBurstSlot(BurstObject(2)), nullptr);
}

TEST_F(CommonLoad, UnreachablePoolsLeaveTheLoadToTheHost) {
  // A null pool, a low address, and an address near the top (0xFF800000) are all treated as
  // unreachable. The host's load still gets the same pool each time, and ready stays 0.
  for (uintptr_t pool : {uintptr_t{0}, uintptr_t{0x10}, uintptr_t{0xFF800000}}) {
    OpenBurst_CommonMergeHook(pool, reinterpret_cast<uintptr_t>(raw_));
    EXPECT_EQ(Calls().loadPool, pool);
  }
  EXPECT_EQ(Calls().loads, 3u);
  EXPECT_EQ(State().ready, 0);
  EXPECT_TRUE(Logged("Common pools inaccessible; native effects retained"));
}

}  // namespace
}  // namespace vesk::test
