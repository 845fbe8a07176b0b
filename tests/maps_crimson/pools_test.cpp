// The Crimson pool hook in the stage-load chain the extra-stage part builds around it
// (StagePoolHook's phase 0, the Crimson hook, phase 1), as a sequence of loads: the
// Crimson stages get the private pools, a console stage the extra-stage pools, every
// other stage the host's own, and each refusal leaves the host's pointers as they were.
#include "maps/crimson/crimson_pools.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/menu/stage_pools.h"
#include "testsupport/fake_host.h"

namespace crimsontest {
namespace {

using TarnMaps::Crimson::CrimsonPools;
using TarnMaps::ExtraStages::PoolPhase;
using TarnMaps::ExtraStages::StagePools;
using vesk::test::GameFolder;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Host offsets of two arrays of 32-bit descriptor pointers, one per pool kind, indexed by load
// slot 4 bytes apart; the model array's two slots end exactly where the texture array begins.
constexpr uint32_t kModelPointers = 0x205397C;
constexpr uint32_t kTexturePointers = 0x2053984;
constexpr uint32_t kMiB = 1024 * 1024;
constexpr uint32_t kTitan = 28;  // a console stage of the extra-stage part
constexpr uint32_t kDojo = 27;

constexpr char kModels[] = "Pool: Crimson models 64 MiB.";
constexpr char kTextures[] = "Pool: Crimson textures 192 MiB.";
constexpr char kRestored[] = "Pool: restored native descriptor for non-Crimson stage.";
constexpr char kLayout[] = "Pool refused: descriptor layout differs.";
constexpr char kReplaced[] = "Pool refused: another module replaced this bank.";
constexpr char kAllocation[] = "Pool refused: allocation failed.";

// A memory source that hands out addresses without touching them, one per pool kind.
template <uintptr_t First>
struct FakeMemory {
  // Static per instantiation, so each pool kind keeps its own count, failure switch and cursor;
  // SetUp resets the count and the switch but not the cursor, so addresses keep growing across
  // loads and tests.
  static inline int reserves = 0;
  static inline bool fail = false;
  static inline uintptr_t next = First;
  static void* Reserve(size_t size) {
    // Counted before the failure check, so a refused allocation still shows in reserves.
    ++reserves;
    if (fail) return nullptr;
    void* block = reinterpret_cast<void*>(next);
    // Blocks are handed out back to back and never dereferenced; they only need to be distinct.
    next += size;
    return block;
  }
  static bool Reset(void*, size_t) { return true; }
};
using CrimsonMemory = FakeMemory<0x40000000>;
using ConsoleMemory = FakeMemory<0x60000000>;

// The host's stage-load request and native descriptors live in the test image, below
// 4 GiB like the host's.
uint8_t g_request[64];
TarnMaps::ExtraStages::PoolDescriptor g_native[2][2];
TarnMaps::ExtraStages::PoolDescriptor g_foreign;
std::optional<CrimsonPools> g_crimson;
std::optional<StagePools> g_console;

// Truncates to 32 bits, which holds only because the request and descriptors sit below 4 GiB.
uint32_t Word(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }
// For example, slot 1 of the textures is at 0x2053984 + 4 = 0x2053988.
uint32_t Pointer(size_t slot, size_t pool) {
  return (pool == 0 ? kModelPointers : kTexturePointers) + 4 * static_cast<uint32_t>(slot);
}

class CrimsonPoolRun : public ::testing::Test {
 protected:
  void SetUp() override {
    CrimsonMemory::reserves = ConsoleMemory::reserves = 0;
    CrimsonMemory::fail = false;
    g_crimson.emplace(TarnMaps::Crimson::PoolMemory{&CrimsonMemory::Reserve, &CrimsonMemory::Reset});
    g_console.emplace(TarnMaps::ExtraStages::PoolMemory{&ConsoleMemory::Reserve, &ConsoleMemory::Reset});
    // Only kTitan is marked in the table the extra-stage part reads, so it alone counts as a
    // console stage here; 27, 44 and 45 do not.
    ready_.fill(0);
    ready_[kTitan] = 1;
    const uint32_t granularity[2] = {256, 4096};
    for (size_t slot = 0; slot < 2; ++slot) {
      for (size_t pool = 0; pool < 2; ++pool) {
        // Each native gets its own 16 MiB-spaced region of 8 MiB: slot 1's textures begin at
        // 0x10000000 + 0x1000000 * 3 = 0x13000000.
        const uint32_t begin = 0x10000000 + 0x1000000 * static_cast<uint32_t>(2 * slot + pool);
        g_native[slot][pool] = {begin, begin + 0x800000, 0x800000, granularity[pool], {}};
        // rest[0] differs per descriptor, from 0xA0 to 0xA3, and rest[15] is fixed, so a private
        // descriptor can be checked for carrying over the native's further bytes.
        g_native[slot][pool].rest[0] = static_cast<uint8_t>(0xA0 + 2 * slot + pool);
        g_native[slot][pool].rest[15] = 0x5B;
        WriteHostU32(Pointer(slot, pool), Word(&g_native[slot][pool]));
      }
    }
    // Same content as slot 0's models native but at another address, so it matches neither the
    // saved native nor a private descriptor.
    g_foreign = g_native[0][0];
  }

  // One stage load through the chain as the extra-stage part builds it.
  void Load(uint32_t stage, uint8_t slot = 0, uint32_t state = 1, uint8_t skip = 0, uintptr_t base = vesk::HostAt(0)) {
    // The request as the parts read it: a 32-bit state at byte 8, the stage at byte 16, the slot
    // at byte 32 and a skip byte at 45, all else zero.
    std::memset(g_request, 0, sizeof g_request);
    std::memcpy(g_request + 8, &state, sizeof state);
    g_request[16] = static_cast<uint8_t>(stage);
    g_request[32] = slot;
    g_request[45] = skip;
    // The Crimson hook runs between the two console phases, so on a console stage it restores the
    // natives before the console part saves them.
    g_console->OnLoad(vesk::HostAt(0), Word(g_request), PoolPhase::BeforeCrimson, ready_, false);
    g_crimson->OnLoad(base, Word(g_request), log_);
    g_console->OnLoad(vesk::HostAt(0), Word(g_request), PoolPhase::AfterCrimson, ready_, false);
  }

  static uint32_t HostPointer(size_t slot, size_t pool) { return ReadHostU32(Pointer(slot, pool)); }
  static uint32_t Private(size_t slot, size_t pool) { return Word(&g_crimson->Record(slot, pool).descriptor); }
  static uint32_t ConsolePrivate(size_t slot, size_t pool) { return Word(&g_console->Record(slot, pool).descriptor); }
  static uint32_t Native(size_t slot, size_t pool) { return Word(&g_native[slot][pool]); }

  // The log lines written since the last call.
  std::vector<std::string> NewLines() {
    std::vector<std::string> lines;
    if (!game_.Exists("crimson.log")) return lines;
    const std::string text = game_.Read("crimson.log");
    size_t at = 0;
    // Only lines ended by a newline count; a last line still being written is picked up by the
    // next call.
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
    // seen_ outlives the extra SetUp calls some tests make, because they keep the fixture and its
    // log file, so each call returns only what came after the previous one.
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen_), lines.end());
    seen_ = lines.size();
    return fresh;
  }

  GameFolder game_;
  // The same file NewLines reads.
  TarnMaps::PartLog log_{game_.Path().string() + "\\crimson.log"};
  size_t seen_ = 0;
  std::array<uint8_t, TarnMaps::ExtraStages::kHostStageIds> ready_{};
};

TEST_F(CrimsonPoolRun, ACrimsonLoadGetsPrivatePoolsOverNewBlocksThatLaterLoadsReuse) {
  Load(44);
  EXPECT_EQ(HostPointer(0, 0), Private(0, 0));
  EXPECT_EQ(HostPointer(0, 1), Private(0, 1));
  EXPECT_EQ(HostPointer(1, 0), Native(1, 0));  // the other slot is not touched
  EXPECT_EQ(HostPointer(1, 1), Native(1, 1));
  EXPECT_EQ(NewLines(), (std::vector<std::string>{kModels, kTextures}));

  const TarnMaps::Crimson::PoolRecord& models = g_crimson->Record(0, 0);
  EXPECT_EQ(models.savedNative, Native(0, 0));
  EXPECT_EQ(models.descriptor.begin, Word(models.block));
  EXPECT_EQ(models.descriptor.end, Word(models.block) + 64 * kMiB);
  EXPECT_EQ(models.descriptor.size, 64 * kMiB);
  EXPECT_EQ(models.descriptor.granularity, 256u);
  EXPECT_EQ(models.descriptor.rest[0], 0xA0);  // the native descriptor's further bytes
  EXPECT_EQ(models.descriptor.rest[15], 0x5B);
  const TarnMaps::Crimson::PoolRecord& textures = g_crimson->Record(0, 1);
  EXPECT_EQ(textures.descriptor.end - textures.descriptor.begin, 192 * kMiB);
  EXPECT_EQ(textures.descriptor.size, 192 * kMiB);
  EXPECT_EQ(textures.descriptor.granularity, 4096u);
  // One reservation per pool kind: the models block and the textures block.
  EXPECT_EQ(CrimsonMemory::reserves, 2);

  // Again at once: the pointers already hold the private descriptors.
  Load(44);
  // Nothing is logged when the pointers already hold the private descriptors.
  EXPECT_EQ(NewLines(), std::vector<std::string>{});
  // The Dojo gets the natives back, one line per pool; the next Crimson load reuses the
  // blocks and says so again.
  Load(kDojo);
  EXPECT_EQ(HostPointer(0, 0), Native(0, 0));
  EXPECT_EQ(HostPointer(0, 1), Native(0, 1));
  EXPECT_EQ(NewLines(), (std::vector<std::string>{kRestored, kRestored}));
  Load(44);
  EXPECT_EQ(HostPointer(0, 0), Private(0, 0));
  EXPECT_EQ(NewLines(), (std::vector<std::string>{kModels, kTextures}));
  // Still two after three Crimson loads, so the later loads reuse the first blocks; no console
  // stage was loaded, so ConsoleMemory was never asked.
  EXPECT_EQ(CrimsonMemory::reserves, 2);
  EXPECT_EQ(ConsoleMemory::reserves, 0);
}

TEST_F(CrimsonPoolRun, Stage45LoadsIntoTheSamePoolsInEitherSlot) {
  // Stage 45 in slot 1 swaps only slot 1's pointers.
  Load(45, 1);
  EXPECT_EQ(HostPointer(1, 0), Private(1, 0));
  EXPECT_EQ(HostPointer(1, 1), Private(1, 1));
  EXPECT_EQ(HostPointer(0, 0), Native(0, 0));
  Load(44, 1);
  EXPECT_EQ(HostPointer(1, 0), Private(1, 0));
  // Both loads' lines are read together and hold a single pair, so stage 44 after 45 in the same
  // slot found its pointers already private.
  EXPECT_EQ(NewLines(), (std::vector<std::string>{kModels, kTextures}));
}

TEST(CrimsonStages, TheIdWithItsLowestBitClearedIs44) {
  // 44 and 45 differ only in the lowest bit; the neighbours 42, 43, 46 and 47 and the far 300 are
  // refused.
  for (uint32_t stage : {44u, 45u}) EXPECT_TRUE(TarnMaps::Crimson::IsCrimsonStage(stage)) << stage;
  for (uint32_t stage : {0u, 27u, 42u, 43u, 46u, 47u, 300u}) EXPECT_FALSE(TarnMaps::Crimson::IsCrimsonStage(stage)) << stage;
}

TEST_F(CrimsonPoolRun, AConsoleStageGetsTheExtraStagePoolsAndCrimsonItsOwnBack) {
  Load(44);
  Load(kTitan);
  EXPECT_EQ(HostPointer(0, 0), ConsolePrivate(0, 0));
  EXPECT_EQ(HostPointer(0, 1), ConsolePrivate(0, 1));
  // The Crimson hook put the natives back before AfterCrimson ran, so the console part saved the
  // native descriptor.
  EXPECT_EQ(g_console->Record(0, 0).savedNative, Native(0, 0));  // not the Crimson descriptor
  // The Titan load adds the Crimson hook's two restore lines after the first load's pair.
  EXPECT_EQ(NewLines(), (std::vector<std::string>{kModels, kTextures, kRestored, kRestored}));
  // The Crimson hook accepts the pointers without a refusal line, so the BeforeCrimson phase has
  // already handed the console pools back.
  Load(44);
  EXPECT_EQ(HostPointer(0, 0), Private(0, 0));
  EXPECT_EQ(HostPointer(0, 1), Private(0, 1));
  EXPECT_EQ(NewLines(), (std::vector<std::string>{kModels, kTextures}));
  Load(kDojo);
  EXPECT_EQ(HostPointer(0, 0), Native(0, 0));
  EXPECT_EQ(HostPointer(0, 1), Native(0, 1));
}

TEST_F(CrimsonPoolRun, ADescriptorOfAnotherLayoutIsRefusedAndTheTexturesAreNotTried) {
  const struct {
    const char* what;
    uint32_t granularity;
    uint32_t size;
    uint32_t end;
  } cases[] = {
      {"granularity 255", 255, 0x800000, 0x10800000},
      {"granularity 257", 257, 0x800000, 0x10800000},
      {"one granule over 64 MiB", 256, 64 * kMiB + 256, 0x10000000 + 64 * kMiB + 256},
      {"end and size disagree", 256, 0x800000, 0x10800100},
  };
  for (const auto& c : cases) {
    // Restores the natives and builds fresh parts for each case, while the log and seen_ carry on.
    SetUp();
    g_native[0][0].granularity = c.granularity;
    g_native[0][0].size = c.size;
    g_native[0][0].end = c.end;
    Load(44);
    EXPECT_EQ(HostPointer(0, 0), Native(0, 0)) << c.what;
    EXPECT_EQ(HostPointer(0, 1), Native(0, 1)) << c.what;
    EXPECT_EQ(NewLines(), std::vector<std::string>{kLayout}) << c.what;
    // The layout is refused before anything is reserved, and the texture pool is never tried: a
    // single line.
    EXPECT_EQ(CrimsonMemory::reserves, 0) << c.what;
  }
  // Exactly 64 MiB fits.
  SetUp();
  g_native[0][0].size = 64 * kMiB;
  g_native[0][0].end = 0x10000000 + 64 * kMiB;
  Load(44);
  EXPECT_EQ(HostPointer(0, 0), Private(0, 0));
  EXPECT_EQ(NewLines(), (std::vector<std::string>{kModels, kTextures}));
  // A null pointer.
  SetUp();
  // Only the texture pointer is nulled; the models pool is swapped first and stays swapped, so a
  // refusal of the second pool does not undo the first.
  WriteHostU32(Pointer(0, 1), 0);
  Load(44);
  EXPECT_EQ(HostPointer(0, 0), Private(0, 0));  // the models pool came first
  EXPECT_EQ(HostPointer(0, 1), 0u);
  EXPECT_EQ(NewLines(), (std::vector<std::string>{kModels, kLayout}));
}

TEST_F(CrimsonPoolRun, APointerAnotherModulePutInIsLeftAlone) {
  Load(44);
  Load(kDojo);
  // Discards the lines of the first two loads.
  NewLines();
  // After the Dojo the host points at the native again; this foreign descriptor matches neither
  // what the hook saved nor its private one.
  WriteHostU32(Pointer(0, 0), Word(&g_foreign));
  Load(44);
  EXPECT_EQ(HostPointer(0, 0), Word(&g_foreign));
  // The refusal also stops the textures: their pointer stays native and only one line is written.
  EXPECT_EQ(HostPointer(0, 1), Native(0, 1));
  EXPECT_EQ(NewLines(), std::vector<std::string>{kReplaced});
}

TEST_F(CrimsonPoolRun, AFailedAllocationLeavesTheNativePool) {
  CrimsonMemory::fail = true;
  Load(44);
  EXPECT_EQ(HostPointer(0, 0), Native(0, 0));
  EXPECT_EQ(HostPointer(0, 1), Native(0, 1));
  // One line only: the failed models allocation stops the texture pool as well.
  EXPECT_EQ(NewLines(), std::vector<std::string>{kAllocation});
}

TEST_F(CrimsonPoolRun, LoadsThePoolsDoNotServeAreIgnored) {
  const struct {
    const char* what;
    uint32_t state;
    uint8_t skip;
    uint8_t slot;
    uintptr_t base;
  } cases[] = {
      {"state 0", 0, 0, 0, vesk::HostAt(0)},
      {"state 2", 2, 0, 0, vesk::HostAt(0)},
      {"skip byte 1", 1, 1, 0, vesk::HostAt(0)},
      {"slot 2", 1, 0, 2, vesk::HostAt(0)},
      {"host base not yet known", 1, 0, 0, 0},
  };
  // No SetUp between cases: since a served load would swap slot pointers, each check also proves
  // the earlier cases changed nothing.
  for (const auto& c : cases) {
    Load(44, c.slot, c.state, c.skip, c.base);
    EXPECT_EQ(HostPointer(0, 0), Native(0, 0)) << c.what;
    EXPECT_EQ(HostPointer(1, 0), Native(1, 0)) << c.what;
  }
  // A request address of 0.
  g_crimson->OnLoad(vesk::HostAt(0), 0, log_);  // no request
  EXPECT_EQ(HostPointer(0, 0), Native(0, 0));
  EXPECT_EQ(NewLines(), std::vector<std::string>{});
  // Across all ignored loads nothing was reserved and nothing logged.
  EXPECT_EQ(CrimsonMemory::reserves, 0);
}

}  // namespace
}  // namespace crimsontest
