// The burst's patch list: the bytes of each patch, the transaction on pages of the
// test's own with threads of its own, and the worker installing on the host's stock
// bytes or leaving every byte alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "burst_host.h"
#include "common/host/host_address.h"
#include "extra/burst/burst_patch.h"
#include "extra/burst/open_burst.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra::OpenBurst;
using vesk::extra::GameEffectSlot0;
using vesk::extra::GameEffectSlot1;
using Bytes = std::vector<uint8_t>;

// A call patch is E8 followed by the little-endian rel32 hook - (address + 5), where address is
// siteVa moved from 0x400000 to base. In the third row 0x8A5D41 - 0x400000 + 0x10000000 =
// 0x104A5D41, and 0x10000000 - 0x104A5D46 = -0x4A5D46, which is stored as BA A2 B5 FF.
TEST(BurstPatch, ACallPatchIsE8AndTheDistanceFromTheEndOfTheCall) {
  const struct {
    uintptr_t base;
    uint32_t siteVa;
    uintptr_t hook;
    uint32_t address;
    Bytes replacement;
  } rows[] = {
      // 0x900000 - (0x83075D + 5) = 0x000CF89E
      {0x400000, 0x83075D, 0x900000, 0x83075D, {0xE8, 0x9E, 0xF8, 0x0C, 0x00}},
      // 0x401000 - 0x830762 = -0x42F762 = 0xFFBD089E
      {0x400000, 0x83075D, 0x401000, 0x83075D, {0xE8, 0x9E, 0x08, 0xBD, 0xFF}},
      // a host loaded at 0x10000000: the site moves with it
      {0x10000000, 0x8A5D41, 0x10000000, 0x104A5D41, {0xE8, 0xBA, 0xA2, 0xB5, 0xFF}},
  };
  for (const auto& row : rows) {
    PatchList list;
    // Each call must yield exactly one entry, and its expected bytes are the first five stock
    // bytes whatever the hook or base.
    ASSERT_TRUE(MakeCallPatch(list, row.base, row.siteVa, row.hook, kCommonLoaderCallStock));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].address, row.address);
    EXPECT_EQ(list[0].expected, Bytes(kCommonLoaderCallStock, kCommonLoaderCallStock + 5));
    EXPECT_EQ(list[0].replacement, row.replacement) << std::hex << row.hook;
  }
}

// The rows agree with a slot address of 0xFDAE34 + 4 * slot, moved by base - 0x400000. The
// expected bytes are stockVa moved the same way: 0x8A5D70 becomes 0x104A5D70, stored as 70 5D 4A
// 10. The replacement is the hook's low 32 bits, little-endian.
TEST(BurstPatch, ASlotPatchExpectsTheStockFunctionAndHoldsTheHook) {
  const struct {
    uintptr_t base;
    uint32_t slot, stockVa;
    uintptr_t hook;
    uint32_t address;
    Bytes expected, replacement;
  } rows[] = {
      {0x400000, 0, 0x53DB00, 0x12345678, 0xFDAE34, {0x00, 0xDB, 0x53, 0x00}, {0x78, 0x56, 0x34, 0x12}},
      {0x400000, 1, 0x57EDD0, 0x14001000, 0xFDAE38, {0xD0, 0xED, 0x57, 0x00}, {0x00, 0x10, 0x00, 0x14}},
      {0x10000000, 2, 0x8A5D70, 0x14001000, 0x10BDAE3C, {0x70, 0x5D, 0x4A, 0x10}, {0x00, 0x10, 0x00, 0x14}},
  };
  for (const auto& row : rows) {
    PatchList list;
    ASSERT_TRUE(MakeSlotPatch(list, row.base, row.slot, row.stockVa, row.hook));
    EXPECT_EQ(list[0].address, row.address);
    EXPECT_EQ(list[0].expected, row.expected);
    EXPECT_EQ(list[0].replacement, row.replacement);
  }
}

// Worker threads that keep counting while the transaction runs.
class Workers {
 public:
  // counts_ is built at full size before any thread starts and is never resized, so each thread's
  // counts_[i] stays valid. stop_ is declared first, so it is already false when the threads first
  // read it.
  explicit Workers(int n) : counts_(n) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this, i] {
        while (!stop_.load()) counts_[i].fetch_add(1);
      });
  }
  // The destructor body runs before the members are destroyed, so every thread has stopped and
  // been joined before counts_ goes away.
  ~Workers() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }
  // Every worker counted on after the call: none was left suspended.
  bool AllGoOn() const {
    // Every counter is snapshotted first; then AllGoOn waits up to kGenerousWaitMs for each one to
    // move strictly past its snapshot. A thread still suspended never advances, so the wait runs
    // out and false is returned.
    std::vector<uint64_t> from;
    for (const auto& c : counts_) from.push_back(c.load());
    return WaitUntil(
        [&] {
          for (size_t i = 0; i < from.size(); ++i)
            if (counts_[i].load() <= from[i]) return false;
          return true;
        },
        kGenerousWaitMs);
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::atomic<uint64_t>> counts_;
  std::vector<std::thread> threads_;
};

// Three patches on a page of the test's own: a call, a slot and a call.
class OwnPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page is executable so that one test can start a thread on its bytes.
    page_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    ASSERT_NE(page_, nullptr);
    // The 0xCC fill gives every byte outside the patches a known value, so a whole-page comparison
    // catches a stray write anywhere on the page.
    std::memset(page_, 0xCC, 0x1000);
    list_ = {
        {At(0x100), {0xE8, 0x0E, 0x49, 0x01, 0x00}, {0xE8, 0x01, 0x02, 0x03, 0x04}},
        {At(0x200), {0x00, 0xDB, 0x53, 0x00}, {0x78, 0x56, 0x34, 0x12}},
        {At(0x300), {0xE8, 0xFA, 0xE9, 0xFF, 0xFF}, {0xE8, 0x05, 0x06, 0x07, 0x08}},
    };
    // Laying each patch's expected bytes makes every site match, so a refused transaction is
    // refused only for the case its test sets up.
    for (const Patch& patch : list_) std::memcpy(Ptr(patch.address), patch.expected.data(), patch.expected.size());
  }
  void TearDown() override { VirtualFree(page_, 0, MEM_RELEASE); }

  // Patch addresses are 32 bits. At truncates the page address and Ptr widens it back, which
  // round-trips only for a page below 4 GiB.
  uint32_t At(uint32_t offset) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page_) + offset); }
  static uint8_t* Ptr(uint32_t address) { return reinterpret_cast<uint8_t*>(uintptr_t{address}); }
  Bytes Page() const { return Bytes(page_, page_ + 0x1000); }
  bool Holds(const Patch& patch, const Bytes& bytes) const {
    return Bytes(Ptr(patch.address), Ptr(patch.address) + bytes.size()) == bytes;
  }

  uint8_t* page_ = nullptr;
  PatchList list_;
};

TEST_F(OwnPages, EveryPatchIsWrittenWhileTheOtherThreadsRunOn) {
  // The page must lie below 4 GiB before any byte is written through a truncated address.
  ASSERT_LT(reinterpret_cast<uintptr_t>(page_), uintptr_t{1} << 32);
  Workers workers(3);
  EXPECT_TRUE(ApplyPatches(list_));
  for (const Patch& patch : list_) EXPECT_TRUE(Holds(patch, patch.replacement));
  EXPECT_TRUE(workers.AllGoOn());
  // An empty list succeeds too.
  EXPECT_TRUE(ApplyPatches({}));
}

TEST_F(OwnPages, ASecondPatchWhoseBytesDifferWritesNothingNotEvenTheFirst) {
  Workers workers(2);
  // Only the second site's last byte changes, yet the first patch isn't written either, so every
  // site is compared before any byte is written.
  Ptr(list_[1].address)[3] = 0x01;
  const Bytes before = Page();
  EXPECT_FALSE(ApplyPatches(list_));
  EXPECT_EQ(Page(), before);
  EXPECT_TRUE(workers.AllGoOn());
}

TEST_F(OwnPages, AThreadThatEndedBeforeItWasOpenedDoesNotStopTheTransaction) {
  // Its handle stays open, so the thread object outlives the thread.
  HANDLE ended = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
  ASSERT_NE(ended, nullptr);
  // Waiting for the handle to signal makes sure the thread has exited before ApplyPatches runs;
  // the first patch is still written.
  ASSERT_EQ(WaitForSingleObject(ended, kGenerousWaitMs), WAIT_OBJECT_0);
  EXPECT_TRUE(ApplyPatches(list_));
  EXPECT_TRUE(Holds(list_[0], list_[0].replacement));
  CloseHandle(ended);
}

// The thread's instruction pointer, read while it is held.
bool RunsAt(HANDLE thread, uintptr_t address) {
  // SuspendThread returns (DWORD)-1 when it fails; then nothing is held and false is returned.
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  const bool read = GetThreadContext(thread, &context) != 0;
  // The thread is resumed whether or not its context was read, so this check never leaves it
  // suspended.
  ResumeThread(thread);
  // Rip exists only in the x64 CONTEXT.
  return read && context.Rip == address;
}

TEST_F(OwnPages, AThreadOnTheFirstByteOfAPatchedCallStopsIt) {
  Workers workers(1);
  // The third patch's first two bytes become "jmp $": the thread stays on its first byte.
  const uint8_t spin[] = {0xEB, 0xFE};
  std::memcpy(Ptr(list_[2].address), spin, sizeof spin);
  // The expected bytes are set to the spin, so the site comparison passes and the refusal comes
  // only from the thread sitting on the patch's first byte.
  list_[2].expected[0] = 0xEB;
  list_[2].expected[1] = 0xFE;
  // The spin was written as data; flushing before the thread starts makes it the code that runs.
  FlushInstructionCache(GetCurrentProcess(), page_, 0x1000);
  HANDLE spinner = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(Ptr(list_[2].address)), nullptr,
                                0, nullptr);
  ASSERT_NE(spinner, nullptr);
  // ApplyPatches must not run until the spinner is seen on that byte; otherwise the test could
  // pass without the case it checks.
  ASSERT_TRUE(WaitUntil([&] { return RunsAt(spinner, list_[2].address); }, kGenerousWaitMs));
  const Bytes before = Page();
  EXPECT_FALSE(ApplyPatches(list_));
  EXPECT_EQ(Page(), before);
  EXPECT_TRUE(workers.AllGoOn());
  EXPECT_TRUE(RunsAt(spinner, list_[2].address));  // resumed, and still spinning
  // The spin never returns, so the thread is ended by force and waited for before its handle is
  // closed.
  TerminateThread(spinner, 0);
  WaitForSingleObject(spinner, kGenerousWaitMs);
  CloseHandle(spinner);
}

TEST_F(OwnPages, AFailedThirdWriteRestoresTheSecondAndTheFirst) {
  // A read-only section view: its bytes read, but it cannot be made writable.
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0x1000, nullptr);
  ASSERT_NE(section, nullptr);
  auto* view = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0x1000));
  ASSERT_NE(view, nullptr);
  // The view must lie below 4 GiB to be named by a 32-bit patch address.
  ASSERT_LT(reinterpret_cast<uintptr_t>(view), uintptr_t{1} << 32);
  // Five zero bytes match the fresh section's zero fill, so the comparison passes and the failure
  // comes only when the third site is written, after the first two.
  list_[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(view)), Bytes(5, 0), Bytes(5, 1)};
  Workers workers(2);
  const Bytes before = Page();
  EXPECT_FALSE(ApplyPatches(list_));
  // The whole page equals its snapshot, so the first two writes were undone, and the view keeps
  // its zeros.
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(Bytes(view, view + 5), Bytes(5, 0));
  EXPECT_TRUE(workers.AllGoOn());
  UnmapViewOfFile(view);
  CloseHandle(section);
}

// The worker on the fake host: the two call sites and the class table at their offsets.
class BurstWorker : public BurstHost {
 protected:
  void SetUp() override {
    // The base fixture's SetUp runs first, so the host image exists before the stock bytes are
    // laid on it.
    BurstHost::SetUp();
    LayStock();
  }
  static void LayStock() {
    WriteHost(GameCommonLoaderCall, Bytes(kCommonLoaderCallStock, kCommonLoaderCallStock + 5));
    WriteHost(GameEffectCreateCall, Bytes(kEffectCreateCallStock, kEffectCreateCallStock + 5));
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t stock[] = {GameEffectSlot0, GameEffectSlot1, GameEffectSlot2};
      // Slots hold absolute addresses, HostBase() plus each stock offset, so they move with the
      // host's base.
      WriteHostU32(GameBurstEffectClass + 4 * i, static_cast<uint32_t>(HostBase() + stock[i]));
    }
  }
  static Bytes Sites() {
    // The result is 5 + 5 + 12 = 22 bytes: both call sites, then the three slot words, so one
    // comparison covers every byte the worker could patch.
    Bytes all = ReadHost(GameCommonLoaderCall, 5);
    for (const Bytes& more : {ReadHost(GameEffectCreateCall, 5), ReadHost(GameBurstEffectClass, 12)})
      all.insert(all.end(), more.begin(), more.end());
    return all;
  }
  static Bytes Call(uint32_t site, uintptr_t hook) {
    // This is the same rel32 as a call patch, hook - (site address + 5), truncated to 32 bits and
    // stored little-endian after E8.
    const uint32_t rel = static_cast<uint32_t>(hook - (HostAt(site) + 5));
    return {0xE8, uint8_t(rel), uint8_t(rel >> 8), uint8_t(rel >> 16), uint8_t(rel >> 24)};
  }
};

TEST_F(BurstWorker, ArmsOnTheStockBytesWithEverySiteReadBack) {
  OpenBurst_Worker(nullptr);
  EXPECT_TRUE(Logged("ARMED: OpenBurst v3.1 common compatibility (214/225 textures)"));
  EXPECT_EQ(ReadHost(GameCommonLoaderCall, 5),
            Call(GameCommonLoaderCall, reinterpret_cast<uintptr_t>(OpenBurst_CommonMergeHook)));
  EXPECT_EQ(ReadHost(GameEffectCreateCall, 5),
            Call(GameEffectCreateCall, reinterpret_cast<uintptr_t>(OpenBurst_CreatedHook)));
  // The three slots take the destroy, update and render hooks, in that order, at +0, +4 and +8.
  EXPECT_EQ(uintptr_t{ReadHostU32(GameBurstEffectClass)}, reinterpret_cast<uintptr_t>(OpenBurst_DestroyHook));
  EXPECT_EQ(uintptr_t{ReadHostU32(GameBurstEffectClass + 4)}, reinterpret_cast<uintptr_t>(OpenBurst_UpdateHook));
  EXPECT_EQ(uintptr_t{ReadHostU32(GameBurstEffectClass + 8)}, reinterpret_cast<uintptr_t>(OpenBurst_RenderHook));
}

TEST_F(BurstWorker, RefusesWhenAnySiteDiffersAndLeavesEveryByte) {
  const struct {
    const char* what;
    uint32_t offset;
  } rows[] = {
      {"creation call", GameEffectCreateCall + 4},
      {"destroy slot", GameBurstEffectClass},
      {"draw slot", GameBurstEffectClass + 8},
  };
  for (const auto& row : rows) {
    // SetUp runs again so each row starts from the stock bytes and breaks only its own site. One
    // flipped bit at any of these sites refuses the whole install.
    SetUp();
    *Host(row.offset) ^= 0x01;
    const Bytes before = Sites();
    OpenBurst_Worker(nullptr);
    EXPECT_TRUE(Logged("REFUSED: hook mismatch; no patch installed")) << row.what;
    EXPECT_EQ(Sites(), before) << row.what;
  }
}

TEST_F(BurstWorker, AnotherLoaderCallIsWaitedForAndThenRefused) {
  // Only the loader call's last byte differs from the call form the other sites use.
  WriteHost(GameCommonLoaderCall, {0xE8, 0x0E, 0x49, 0x01, 0x01});
  const Bytes before = Sites();
  OpenBurst_Worker(nullptr);
  // The log holds only the unsupported-loader line, not the mismatch line, and none of the 22
  // bytes change.
  EXPECT_EQ(Lines(), std::vector<std::string>{"REFUSED: unsupported common loader"});
  EXPECT_EQ(Sites(), before);
}

}  // namespace
}  // namespace vesk::test
