// The stage-load pool hook as a state machine over loads: console stages get the
// private pools after the Crimson hook, every other stage gets back the native pools
// this hook replaced, and each refusal leaves the host's pointers as they were.
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "common/host/host_address.h"
#include "maps/extra_stages/menu/stage_pools.h"
#include "tests/maps_stages/stages_fixture.h"

namespace {

using namespace TarnMaps::ExtraStages;
namespace host = vesk::test;

// TITAN is the only stage that SetUp marks ready, 44 is the Crimson load, and 19 stands for any
// other stage.
constexpr uint32_t kTitan = 28;
constexpr uint32_t kCrimson = 44;
constexpr uint32_t kStock = 19;

// A memory source that hands out addresses without touching them.
struct FakeMemory {
  // Counters and failure switches reset by SetUp; the fail flags make each later call fail until
  // they are cleared.
  static inline int reserves = 0;
  static inline int resets = 0;
  static inline bool failReserve = false;
  static inline bool failReset = false;
  // Bump address: blocks are never handed out twice, so an equal block address means a record
  // reused its block.
  static inline uintptr_t next = 0x40000000;

  static void* Reserve(size_t size) {
    ++reserves;
    if (failReserve) return nullptr;
    void* block = reinterpret_cast<void*>(next);
    next += size;
    return block;
  }
  static bool Reset(void*, size_t) {
    ++resets;
    return !failReset;
  }
};

// The host's stage-load object and native descriptors live in the test image, below
// 4 GiB like the host's.
uint8_t g_object[64];
// Native descriptors per side and pool, which the host slots point at; g_pools is rebuilt by each
// SetUp.
PoolDescriptor g_native[2][2];
std::optional<StagePools> g_pools;

uint32_t Word(const void* address) { return HostWordOf(address); }

// Host offset of a pool pointer: the models or textures table plus 4 bytes per side, e.g. side 1
// textures is at GameTexturePools + 4.
uint32_t Slot(size_t side, size_t pool) {
  return (pool == 0 ? TarnMaps::GameModelPools : TarnMaps::GameTexturePools) + 4 * static_cast<uint32_t>(side);
}

class PoolRun : public stagetest::StagesRun {
 protected:
  void SetUp() override {
    StagesRun::SetUp();
    WritePack(stagepack::MakePack().Image());
    game.Write(stagetest::kSettings, stagetest::WithBaseline("[Log]\r\nEnabled=1\r\n[Pools]\r\nRelease=1\r\n"));
    ASSERT_EQ(Run([] { return true; }), InstallerState::Installed);
    FakeMemory::reserves = FakeMemory::resets = 0;
    FakeMemory::failReserve = FakeMemory::failReset = false;
    // A fresh StagePools for each test, so no record or saved native survives from an earlier
    // test.
    g_pools.emplace(PoolMemory{&FakeMemory::Reserve, &FakeMemory::Reset});
    ready_.fill(0);
    ready_[kTitan] = 1;
    const uint32_t granularity[2] = {256, 4096};
    for (size_t side = 0; side < 2; ++side) {
      for (size_t pool = 0; pool < 2; ++pool) {
        // Worked bases: 0x10000000, 0x11000000, 0x12000000 and 0x13000000 for side 0 models, side
        // 0 textures, side 1 models and side 1 textures. Each is 8 MiB with end = begin + size,
        // and rest[0] is tagged 0xA0 to 0xA3 so a copy shows its source.
        const uint32_t begin = 0x10000000 + 0x1000000 * static_cast<uint32_t>(2 * side + pool);
        g_native[side][pool] = {begin, begin + 0x800000, 0x800000, granularity[pool], {}};
        g_native[side][pool].rest[0] = static_cast<uint8_t>(0xA0 + 2 * side + pool);
        host::WriteHostU32(Slot(side, pool), Word(&g_native[side][pool]));
      }
    }
  }

  void Load(uint32_t stage, PoolPhase phase, uint8_t side = 0, uint32_t state = 1, uint8_t skip = 0) {
    // The object is zeroed, then given the fields the hook reads: a state word at 8, the stage
    // byte at 16, side at 32 and a skip byte at 45.
    std::memset(g_object, 0, sizeof g_object);
    std::memcpy(g_object + 8, &state, sizeof state);
    g_object[16] = static_cast<uint8_t>(stage);
    g_object[32] = side;
    g_object[45] = skip;
    g_pools->OnLoad(vesk::HostBase(), Word(g_object), phase, ready_, release_);
  }

  // Both phases, with the Crimson hook between them doing nothing.
  void LoadWhole(uint32_t stage, uint8_t side = 0) {
    Load(stage, PoolPhase::BeforeCrimson, side);
    Load(stage, PoolPhase::AfterCrimson, side);
  }

  static uint32_t HostSlot(size_t side, size_t pool) { return host::ReadHostU32(Slot(side, pool)); }
  static uint32_t Private(size_t side, size_t pool) { return Word(&g_pools->Record(side, pool).descriptor); }
  static uint32_t Native(size_t side, size_t pool) { return Word(&g_native[side][pool]); }

  // Counts exact matches, so a line logged twice can be told from one logged once.
  int Count(const std::string& text) const {
    int count = 0;
    for (const std::string& line : LogTexts()) count += line == text ? 1 : 0;
    return count;
  }

  std::array<uint8_t, kHostStageIds> ready_{};
  bool release_ = true;
};

TEST_F(PoolRun, AConsoleStageGetsBothPrivatePoolsAfterTheCrimsonHook) {
  Load(kTitan, PoolPhase::BeforeCrimson);
  // Phase 0 on a fresh host changes no slot and reserves nothing.
  EXPECT_EQ(HostSlot(0, 0), Native(0, 0));
  EXPECT_EQ(FakeMemory::reserves, 0);
  Load(kTitan, PoolPhase::AfterCrimson);
  EXPECT_EQ(HostSlot(0, 0), Private(0, 0));
  EXPECT_EQ(HostSlot(0, 1), Private(0, 1));
  EXPECT_EQ(HostSlot(1, 0), Native(1, 0));  // the other side is not touched

  const PoolRecord& models = g_pools->Record(0, 0);
  EXPECT_EQ(models.savedNative, Native(0, 0));
  // The private descriptor spans its own block, and copies the native granularity and further
  // bytes.
  EXPECT_EQ(models.descriptor.begin, Word(models.block));
  EXPECT_EQ(models.descriptor.end, Word(models.block) + 128u * 1024 * 1024);
  EXPECT_EQ(models.descriptor.size, 128u * 1024 * 1024);
  EXPECT_EQ(models.descriptor.granularity, 256u);
  EXPECT_EQ(models.descriptor.rest[0], 0xA0);  // the native descriptor's further bytes
  const PoolRecord& textures = g_pools->Record(0, 1);
  EXPECT_EQ(textures.descriptor.size, 192u * 1024 * 1024);
  EXPECT_EQ(textures.descriptor.granularity, 4096u);
  EXPECT_EQ(FakeMemory::reserves, 2);
  EXPECT_EQ(Count("Pool: models 128 MiB."), 1);
  EXPECT_EQ(Count("Pool: textures 192 MiB."), 1);
}

TEST_F(PoolRun, ACrimsonLoadMakesPhaseOneDoNothing) {
  Load(kCrimson, PoolPhase::BeforeCrimson);
  // Stands in for the Crimson hook changing the models slot between the phases; phase 1 must leave
  // that pointer.
  const uint32_t crimsonPool = Word(&g_native[1][1]);  // what the Crimson hook points at
  host::WriteHostU32(Slot(0, 0), crimsonPool);
  Load(kCrimson, PoolPhase::AfterCrimson);
  EXPECT_EQ(HostSlot(0, 0), crimsonPool);
  EXPECT_EQ(HostSlot(0, 1), Native(0, 1));
  EXPECT_EQ(FakeMemory::reserves, 0);
}

// After a console stage, the Crimson hook took the textures pool over; the next other
// stage gets back the models pool only.
TEST_F(PoolRun, TheNextOtherLoadRestoresOnlyThisHooksPools) {
  LoadWhole(kTitan);
  const uint32_t foreign = Word(&g_native[1][1]);
  // After this takeover of the textures slot, phase 0 restores the models slot alone and releases
  // once.
  host::WriteHostU32(Slot(0, 1), foreign);
  Load(kStock, PoolPhase::BeforeCrimson);
  EXPECT_EQ(HostSlot(0, 0), Native(0, 0));
  EXPECT_EQ(HostSlot(0, 1), foreign);
  EXPECT_EQ(FakeMemory::resets, 1);
  EXPECT_EQ(Count("Pool: native descriptor restored, private pool memory released."), 1);
  Load(kStock, PoolPhase::AfterCrimson);
  EXPECT_EQ(HostSlot(0, 0), Native(0, 0));
}

TEST_F(PoolRun, ARestoreWithoutReleaseOrWithAFailedResetKeepsThePages) {
  LoadWhole(kTitan);
  // With release off, both pools are restored without any reset, logging the plain line once per
  // pool.
  release_ = false;
  Load(kStock, PoolPhase::BeforeCrimson);
  EXPECT_EQ(HostSlot(0, 0), Native(0, 0));
  EXPECT_EQ(HostSlot(0, 1), Native(0, 1));
  EXPECT_EQ(FakeMemory::resets, 0);
  EXPECT_EQ(Count("Pool: native descriptor restored."), 2);

  release_ = true;
  // A failed reset also logs the plain line, once per pool: 2 + 2 = 4.
  FakeMemory::failReset = true;
  LoadWhole(kTitan);
  Load(kStock, PoolPhase::BeforeCrimson);
  EXPECT_EQ(Count("Pool: native descriptor restored."), 4);
}

TEST_F(PoolRun, LoadingAConsoleStageAgainReusesTheSameBlocks) {
  LoadWhole(kTitan);
  const PoolRecord first = g_pools->Record(0, 0);
  LoadWhole(kStock);
  LoadWhole(kTitan);
  // The second TITAN load reuses the first blocks, so there are still two reservations. The models
  // line is logged at each installation but not at the last load, where the private pools were
  // already in place.
  EXPECT_EQ(FakeMemory::reserves, 2);
  EXPECT_EQ(g_pools->Record(0, 0).block, first.block);
  EXPECT_EQ(HostSlot(0, 0), Private(0, 0));
  // A console load while the private pools are in place changes nothing.
  LoadWhole(kTitan);
  EXPECT_EQ(Count("Pool: models 128 MiB."), 2);
}

TEST_F(PoolRun, AReservationFailureRefusesCleanly) {
  FakeMemory::failReserve = true;
  LoadWhole(kTitan);
  EXPECT_EQ(HostSlot(0, 0), Native(0, 0));
  EXPECT_EQ(HostSlot(0, 1), Native(0, 1));
  // Models are reserved first, and that failure stops before textures; savedNative stays 0.
  EXPECT_EQ(FakeMemory::reserves, 1);  // the textures pool is not tried
  EXPECT_EQ(g_pools->Record(0, 0).savedNative, 0u);
  EXPECT_EQ(Count("Pool refused: allocation failed."), 1);

  // The next console load, with memory to be had, installs both.
  FakeMemory::failReserve = false;
  LoadWhole(kTitan);
  EXPECT_EQ(HostSlot(0, 0), Private(0, 0));
  EXPECT_EQ(HostSlot(0, 1), Private(0, 1));
}

TEST_F(PoolRun, ANativeDescriptorOfAnotherLayoutIsRefused) {
  // Each case changes the native models descriptor of side 0. A size 256 bytes above 128 MiB is
  // refused, exactly 128 MiB is accepted, and a refusal leaves both slots native.
  const struct {
    const char* name;
    void (*change)(PoolDescriptor&);
    bool refused;
  } cases[] = {
      {"end - begin differs from size", [](PoolDescriptor& d) { d.end += 1; }, true},
      {"granularity", [](PoolDescriptor& d) { d.granularity = 4096; }, true},
      {"size above the pool", [](PoolDescriptor& d) { d.end = d.begin + (d.size = (128u << 20) + 256); }, true},
      {"size of the pool", [](PoolDescriptor& d) { d.end = d.begin + (d.size = 128u << 20); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds g_pools, the descriptors and the slots for each case.
    TearDown();
    SetUp();
    game.Write(stagetest::kLogFile, "");
    c.change(g_native[0][0]);
    LoadWhole(kTitan);
    EXPECT_EQ(HostSlot(0, 0), c.refused ? Native(0, 0) : Private(0, 0));
    EXPECT_EQ(HostSlot(0, 1), c.refused ? Native(0, 1) : Private(0, 1));
    EXPECT_EQ(Count("Pool refused: descriptor layout differs."), c.refused ? 1 : 0);
  }
  TearDown();
  SetUp();
  game.Write(stagetest::kLogFile, "");
  // A null models slot is refused as a differing layout, and the textures pool is not installed
  // either.
  host::WriteHostU32(Slot(0, 0), 0);
  LoadWhole(kTitan);
  EXPECT_EQ(HostSlot(0, 0), 0u);
  EXPECT_EQ(HostSlot(0, 1), Native(0, 1));
  EXPECT_EQ(Count("Pool refused: descriptor layout differs."), 1);
}

TEST_F(PoolRun, ABankReplacedByAnotherModuleIsRefused) {
  LoadWhole(kTitan);
  LoadWhole(kStock);
  const uint32_t other = Word(&g_native[1][0]);
  // A pointer other than the saved native in slot 0 refuses the whole install, so the textures
  // slot stays native too.
  host::WriteHostU32(Slot(0, 0), other);
  LoadWhole(kTitan);
  EXPECT_EQ(HostSlot(0, 0), other);
  EXPECT_EQ(HostSlot(0, 1), Native(0, 1));
  EXPECT_EQ(Count("Pool refused: another module replaced this bank."), 1);
}

TEST_F(PoolRun, OnlyALoadOfSide0Or1InStateOneIsServed) {
  const struct {
    const char* name;
    uint8_t side;
    uint32_t state;
    uint8_t skip;
  } cases[] = {{"side 2", 2, 1, 0}, {"state 0", 0, 0, 0}, {"state 2", 0, 2, 0}, {"skip byte", 0, 1, 1}};
  // Each case differs from a served load in one field, and none of them reserves.
  for (const auto& c : cases) {
    Load(kTitan, PoolPhase::AfterCrimson, c.side, c.state, c.skip);
    EXPECT_EQ(FakeMemory::reserves, 0) << c.name;
  }
  // An object word of 0 is also ignored.
  g_pools->OnLoad(vesk::HostBase(), 0, PoolPhase::AfterCrimson, ready_, true);
  EXPECT_EQ(FakeMemory::reserves, 0);
  // A side 1 load touches only the side 1 slots.
  Load(kTitan, PoolPhase::AfterCrimson, 1);
  EXPECT_EQ(HostSlot(1, 0), Private(1, 0));
  EXPECT_EQ(HostSlot(0, 0), Native(0, 0));
}

// The hook the chain calls, on the process's memory: the private blocks lie below 4 GiB.
TEST_F(PoolRun, TheChainsHookReservesItsPoolsBelow4GiB) {
  // Uses the process's memory and the host ready bytes instead of FakeMemory. The ready byte is
  // cleared before the checks, so the third call sees TITAN not ready.
  HostReadyBytes()[kTitan] = 1;
  std::memset(g_object, 0, sizeof g_object);
  g_object[8] = 1;
  g_object[16] = kTitan;
  StagePoolHook(Word(g_object), 0);
  StagePoolHook(Word(g_object), 1);
  HostReadyBytes()[kTitan] = 0;
  ASSERT_NE(HostSlot(0, 0), Native(0, 0));
  PoolDescriptor installed;
  std::memcpy(&installed, reinterpret_cast<const void*>(vesk::HostPointer(HostSlot(0, 0))), sizeof installed);
  EXPECT_EQ(installed.size, 128u << 20);
  // The block's end is summed in 64 bits so the check cannot wrap.
  EXPECT_LE(uint64_t{installed.begin} + installed.size, uint64_t{1} << 32);
  // Writing the last byte shows that the whole 128 MiB is usable.
  reinterpret_cast<volatile uint8_t*>(vesk::HostPointer(installed.begin))[installed.size - 1] = 1;
  StagePoolHook(Word(g_object), 0);  // TITAN is no longer ready: the native pools come back
  EXPECT_EQ(HostSlot(0, 0), Native(0, 0));
  EXPECT_EQ(HostSlot(0, 1), Native(0, 1));
  // Released once per pool, so twice.
  EXPECT_EQ(Count("Pool: native descriptor restored, private pool memory released."), 2);
}

}  // namespace
