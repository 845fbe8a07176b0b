// Expected-bytes transactions on the fake host image, plain and with every other thread
// suspended.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/code/code_bytes.h"
#include "common/code/code_patch.h"
#include "common/host/host_address.h"
#include "common/memory/thread_hold.h"
#include "testsupport/fake_host.h"

namespace {

using vesk::ByteChange;
using vesk::ChangeFailure;
using vesk::test::ReadHost;
using vesk::test::WriteHost;

using Bytes = std::vector<uint8_t>;

struct Site {
  uint32_t offset;
  Bytes stock;
  Bytes replacement;
};

std::vector<Site> ThreeSites(uint32_t first) {
  return {
      {first, {0x55, 0x8B, 0xEC, 0x83, 0xEC}, {0xE9, 0x01, 0x02, 0x03, 0x04}},
      {first + 0x100, {0x8B, 0x44, 0x24, 0x04}, {0x11, 0x22, 0x33, 0x44}},
      {first + 0x200, {0x6A, 0x00, 0xE8, 0x10, 0x20, 0x30}, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90}},
  };
}

std::vector<ByteChange> ChangesFor(const std::vector<Site>& sites) {
  std::vector<ByteChange> changes;
  for (const Site& site : sites)
    changes.push_back({vesk::HostAt(site.offset), site.stock.data(), site.replacement.data(), site.stock.size()});
  return changes;
}

void LayStock(const std::vector<Site>& sites) {
  for (const Site& site : sites) WriteHost(site.offset, site.stock);
}

TEST(Transaction, AppliesEveryChange) {
  const auto sites = ThreeSites(0x300000);
  LayStock(sites);
  const auto result = vesk::ApplyChanges(ChangesFor(sites));
  EXPECT_TRUE(result.applied);
  EXPECT_EQ(result.written, 3u);
  for (const Site& site : sites) EXPECT_EQ(ReadHost(site.offset, site.replacement.size()), site.replacement);
  EXPECT_TRUE(vesk::RestoreChanges(ChangesFor(sites)));
  for (const Site& site : sites) EXPECT_EQ(ReadHost(site.offset, site.stock.size()), site.stock);
}

TEST(Transaction, FailingThirdChangeRestoresTheFirstTwo) {
  const auto sites = ThreeSites(0x310000);
  LayStock(sites);
  // The third place was changed by someone else after the list was built.
  const Bytes foreign = {0xE9, 0xAA, 0xBB, 0xCC, 0xDD, 0x90};
  WriteHost(sites[2].offset, foreign);
  const Bytes before = ReadHost(sites[0].offset, 0x300);
  const auto result = vesk::ApplyChanges(ChangesFor(sites), {.checkAllFirst = false});
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.failure, ChangeFailure::Unexpected);
  EXPECT_EQ(result.failedIndex, 2u);
  EXPECT_EQ(result.written, 2u);
  EXPECT_TRUE(result.rollbackComplete);
  EXPECT_EQ(ReadHost(sites[0].offset, 0x300), before);
}

TEST(Transaction, DifferingExpectedBytesWriteNothing) {
  const auto sites = ThreeSites(0x320000);
  LayStock(sites);
  WriteHost(sites[1].offset, {0x8B, 0x44, 0x24, 0x08});
  const Bytes before = ReadHost(sites[0].offset, 0x300);
  const auto result = vesk::ApplyChanges(ChangesFor(sites));
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.failedIndex, 1u);
  EXPECT_EQ(result.written, 0u);
  EXPECT_EQ(ReadHost(sites[0].offset, 0x300), before);
}

// A read-only section view: its bytes read, but it cannot be made writable.
TEST(Transaction, WriteFailureOnTheThirdRestoresTheFirstTwo) {
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0x1000, nullptr);
  ASSERT_NE(section, nullptr);
  auto* view = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0x1000));
  ASSERT_NE(view, nullptr);
  auto sites = ThreeSites(0x3D0000);
  LayStock(sites);
  const Bytes zeros(4, 0);
  const Bytes ones(4, 1);
  auto changes = ChangesFor(sites);
  changes[2] = {reinterpret_cast<uintptr_t>(view), zeros.data(), ones.data(), 4};
  const Bytes before = ReadHost(sites[0].offset, 0x200);
  const auto result = vesk::ApplyChanges(changes);
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.failure, ChangeFailure::WriteFailed);
  EXPECT_EQ(result.failedIndex, 2u);
  EXPECT_TRUE(result.rollbackComplete);
  EXPECT_EQ(ReadHost(sites[0].offset, 0x200), before);
  EXPECT_EQ(Bytes(view, view + 4), zeros);
  UnmapViewOfFile(view);
  CloseHandle(section);
}

TEST(Transaction, RestoreReportsATargetHoldingNeither) {
  const auto sites = ThreeSites(0x3E0000);
  LayStock(sites);
  ASSERT_TRUE(vesk::ApplyChanges(ChangesFor(sites)).applied);
  WriteHost(sites[1].offset, {0xDE, 0xAD, 0xBE, 0xEF});
  EXPECT_FALSE(vesk::RestoreChanges(ChangesFor(sites)));
  EXPECT_EQ(ReadHost(sites[0].offset, sites[0].stock.size()), sites[0].stock);
  EXPECT_EQ(ReadHost(sites[2].offset, sites[2].stock.size()), sites[2].stock);
  EXPECT_EQ(ReadHost(sites[1].offset, 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST(Transaction, UnreadableTargetIsRefused) {
  const Bytes expected = {1, 2, 3, 4};
  const Bytes replacement = {5, 6, 7, 8};
  const ByteChange changes[] = {{0x10, expected.data(), replacement.data(), 4}};
  const auto result = vesk::ApplyChanges(changes);
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.failure, ChangeFailure::Unexpected);
  const ByteChange empty[] = {{vesk::HostAt(0x330000), expected.data(), replacement.data(), 0}};
  EXPECT_EQ(vesk::ApplyChanges(empty).failure, ChangeFailure::Empty);
}

TEST(Transaction, PageProtectionIsPutBack) {
  const Site site{0x340000, {0xC3, 0xCC}, {0x90, 0xC3}};
  WriteHost(site.offset, site.stock);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(vesk::test::Host(site.offset), 2, PAGE_EXECUTE_READ, &old));
  EXPECT_TRUE(vesk::ApplyChanges(ChangesFor({site})).applied);
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(vesk::test::Host(site.offset), &info, sizeof info);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
  VirtualProtect(vesk::test::Host(site.offset), 2, old, &old);
}

// Worker threads that keep counting while the transaction runs.
class Workers {
 public:
  explicit Workers(int n) : counts_(n) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this, i] {
        while (!stop_.load()) counts_[i].fetch_add(1);
      });
  }
  ~Workers() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }
  std::vector<uint64_t> Snapshot() const {
    std::vector<uint64_t> out;
    for (const auto& c : counts_) out.push_back(c.load());
    return out;
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::atomic<uint64_t>> counts_;
  std::vector<std::thread> threads_;
};

bool AllAdvanced(const Workers& workers, const std::vector<uint64_t>& from) {
  return vesk::test::WaitUntil(
      [&] {
        const auto now = workers.Snapshot();
        for (size_t i = 0; i < now.size(); ++i)
          if (now[i] <= from[i]) return false;
        return true;
      },
      vesk::test::kGenerousWaitMs);
}

TEST(SuspendedTransaction, WritesWhileWorkersRunAndResumesThemAll) {
  Workers workers(4);
  const auto sites = ThreeSites(0x350000);
  LayStock(sites);
  const auto result = vesk::ApplyChangesSuspended(ChangesFor(sites));
  ASSERT_TRUE(result.applied) << static_cast<int>(result.failure) << " error " << result.error;
  for (const Site& site : sites) EXPECT_EQ(ReadHost(site.offset, site.replacement.size()), site.replacement);
  EXPECT_TRUE(AllAdvanced(workers, workers.Snapshot()));
}

TEST(SuspendedTransaction, DifferingBytesWriteNothingAndResumeAll) {
  Workers workers(2);
  const auto sites = ThreeSites(0x360000);
  LayStock(sites);
  WriteHost(sites[2].offset, {0, 0, 0, 0, 0, 0});
  const Bytes before = ReadHost(sites[0].offset, 0x300);
  const auto result = vesk::ApplyChangesSuspended(ChangesFor(sites));
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.failure, ChangeFailure::Unexpected);
  EXPECT_EQ(ReadHost(sites[0].offset, 0x300), before);
  EXPECT_TRUE(AllAdvanced(workers, workers.Snapshot()));
}

// The thread's instruction pointer lies in [code, code + size).
bool RunsInside(HANDLE thread, const uint8_t* code, size_t size) {
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  const bool read = GetThreadContext(thread, &context) != 0;
  ResumeThread(thread);
  return read && context.Rip - reinterpret_cast<uintptr_t>(code) < size;
}

// A thread spinning on "jmp $" inside a changed range: the transaction must refuse.
TEST(SuspendedTransaction, RefusesWhileAThreadRunsInsideAChangedRange) {
  auto* code = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  const Bytes spin = {0x90, 0xEB, 0xFE, 0x90};  // nop; jmp $; nop
  std::memcpy(code, spin.data(), spin.size());
  FlushInstructionCache(GetCurrentProcess(), code, spin.size());
  HANDLE spinner = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(code), nullptr, 0, nullptr);
  ASSERT_NE(spinner, nullptr);
  // Under load the thread may not have reached its loop yet: wait until it is seen there.
  ASSERT_TRUE(vesk::test::WaitUntil([&] { return RunsInside(spinner, code, spin.size()); },
                                       vesk::test::kGenerousWaitMs));
  const Bytes replacement = {0xC3, 0xC3, 0xC3, 0xC3};
  const ByteChange changes[] = {{reinterpret_cast<uintptr_t>(code), spin.data(), replacement.data(), spin.size()}};
  const auto result = vesk::ApplyChangesSuspended(changes);
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.failure, ChangeFailure::ThreadInside);
  EXPECT_EQ(std::memcmp(code, spin.data(), spin.size()), 0);
  TerminateThread(spinner, 0);
  WaitForSingleObject(spinner, 5000);
  CloseHandle(spinner);
  VirtualFree(code, 0, MEM_RELEASE);
}

// A thread that keeps starting threads, each of which keeps counting: a listing taken
// before the starter was suspended misses the threads it started since, and those would
// go on counting while the others are held.
class Spawner {
 public:
  static constexpr int kThreads = 24;
  Spawner() : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    spawner_ = std::thread([this] {
      for (int i = 0; i < kThreads && WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, Count, this, 0, nullptr);
        if (thread != nullptr) threads_[started_++] = thread;
      }
    });
  }
  ~Spawner() {
    SetEvent(stop_);
    spawner_.join();
    // The counting threads end on the event; they are gone when this test ends.
    WaitForMultipleObjects(static_cast<DWORD>(started_), threads_, TRUE, INFINITE);
    for (int i = 0; i < started_; ++i) CloseHandle(threads_[i]);
    CloseHandle(stop_);
  }
  uint64_t Counted() const { return counted_.load(); }

 private:
  static DWORD WINAPI Count(void* self) {
    auto* spawner = static_cast<Spawner*>(self);
    while (WaitForSingleObject(spawner->stop_, 1) == WAIT_TIMEOUT) spawner->counted_.fetch_add(1);
    return 0;
  }
  HANDLE stop_;
  std::atomic<uint64_t> counted_{0};
  HANDLE threads_[kThreads] = {};
  int started_ = 0;  // written by the spawner thread only, read after it is joined
  std::thread spawner_;
};

// Spins for ms milliseconds without calling anything that could wait on a held thread.
void Spin(double ms) {
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  do {
    QueryPerformanceCounter(&now);
  } while (static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 < ms * static_cast<double>(frequency.QuadPart));
}

TEST(ThreadHold, HoldsThreadsStartedWhileItSuspends) {
  Spawner spawner;
  int moved = 0;
  for (int round = 0; round < 12; ++round) {
    vesk::ThreadHold hold;
    ASSERT_EQ(hold.Open(), vesk::ThreadHold::Status::Ok);
    ASSERT_EQ(hold.Suspend(), vesk::ThreadHold::Status::Ok);
    // Nothing that allocates until the hold ends: a held thread may own the heap.
    const uint64_t before = spawner.Counted();
    Spin(10);
    if (spawner.Counted() != before) ++moved;
  }
  EXPECT_EQ(moved, 0) << "rounds in which a thread ran while all were held";
}

// Threads that all run, then end together just as a hold begins: the hold meets threads
// ending while it lists, opens, suspends and reads them. They are all running before the
// hold (a thread whose creator is held in the middle of starting it is another case).
class Enders {
 public:
  static constexpr int kThreads = 8;
  Enders() : go_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    for (HANDLE& thread : threads_) thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    vesk::test::WaitUntil([&] { return running_.load() == kThreads; }, vesk::test::kGenerousWaitMs);
  }
  ~Enders() {
    SetEvent(go_);
    for (HANDLE thread : threads_) {
      if (thread == nullptr) continue;
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    CloseHandle(go_);
  }
  bool AllRunning() const { return running_.load() == kThreads; }
  void End() { SetEvent(go_); }

 private:
  // Each ends a little after the others, so that the endings spread over the hold.
  static DWORD WINAPI Run(void* self) {
    auto* enders = static_cast<Enders*>(self);
    const int order = enders->running_.fetch_add(1);
    WaitForSingleObject(enders->go_, INFINITE);
    for (volatile int spin = 0; spin < order * 20000; spin = spin + 1) {
    }
    return 0;
  }
  HANDLE go_;
  std::atomic<int> running_{0};
  HANDLE threads_[kThreads] = {};
};

// A thread of the first listing that ends while the hold suspends it has no context to
// give: the hold passes over it instead of refusing.
TEST(ThreadHold, HoldsWhileThreadsEnd) {
  const vesk::CodeRange elsewhere = {reinterpret_cast<uintptr_t>(vesk::test::Host(0x3F8000)), 16};
  int refused = 0;
  for (int round = 0; round < 30; ++round) {
    Enders enders;
    ASSERT_TRUE(enders.AllRunning());
    enders.End();
    vesk::ThreadHold hold;
    vesk::ThreadHold::Status status = hold.Open();
    if (status == vesk::ThreadHold::Status::Ok) status = hold.Suspend();
    if (status == vesk::ThreadHold::Status::Ok) status = hold.CheckOutside(&elsewhere, 1);
    hold.Resume();
    refused += status == vesk::ThreadHold::Status::Ok ? 0 : 1;
  }
  EXPECT_EQ(refused, 0) << "holds refused among 30";
}

TEST(SuspendedTransaction, WritesWhileThreadsEnd) {
  const auto sites = ThreeSites(0x3F0000);
  LayStock(sites);
  for (int round = 0; round < 20; ++round) {
    Enders enders;
    ASSERT_TRUE(enders.AllRunning());
    enders.End();
    const auto result = vesk::ApplyChangesSuspended(ChangesFor(sites));
    ASSERT_TRUE(result.applied) << round << ": " << static_cast<int>(result.failure) << " error " << result.error;
    ASSERT_TRUE(vesk::RestoreChanges(ChangesFor(sites)));
  }
  for (const Site& site : sites) EXPECT_EQ(ReadHost(site.offset, site.stock.size()), site.stock);
}

// Only a hold that met a thread starting or ending is taken again.
TEST(ThreadHold, OnlyAHoldThatMetAThreadStartingOrEndingIsTakenAgain) {
  using Status = vesk::ThreadHold::Status;
  const struct {
    Status status;
    bool retry;
  } cases[] = {{Status::Ok, false},           {Status::ListFailed, true},    {Status::OpenFailed, true},
               {Status::SuspendFailed, true}, {Status::ContextFailed, true}, {Status::Inside, false}};
  for (const auto& c : cases) EXPECT_EQ(vesk::HoldMayRetry(c.status), c.retry) << static_cast<int>(c.status);
}

TEST(ThreadHold, TheSecondListingTellsAThreadStartedSinceTheFirst) {
  using Status = vesk::ThreadHold::Status;
  vesk::ThreadHold hold;
  ASSERT_EQ(hold.Open(), Status::Ok);
  ASSERT_EQ(hold.Suspend(), Status::Ok);
  EXPECT_EQ(hold.CheckListingUnchanged(), Status::Ok);
  hold.Resume();
  {
    Workers started(1);
    EXPECT_EQ(hold.CheckListingUnchanged(), Status::ListFailed);
  }
}

// Two holders at once would each suspend the other and leave the game frozen: a hold
// taken by another plug-in's copy of the toolkit waits until this one is over.
TEST(ThreadHold, AHoldInAnotherModuleWaitsForTheOpenOne) {
  HMODULE peer = LoadLibraryW(L"toolkit_peer.dll");
  ASSERT_NE(peer, nullptr);
  auto peerHold = reinterpret_cast<bool (*)()>(GetProcAddress(peer, "PeerThreadHold"));
  ASSERT_NE(peerHold, nullptr);
  vesk::ThreadHold first;
  ASSERT_EQ(first.Open(), vesk::ThreadHold::Status::Ok);
  std::atomic<int> second{-1};
  std::thread other([&] { second.store(peerHold() ? 1 : 0); });
  // Ample time for a hold that does not wait to have come and gone.
  Sleep(300);
  EXPECT_EQ(second.load(), -1) << "the other module's hold ran while this one was open";
  first.Resume();
  other.join();
  EXPECT_EQ(second.load(), 1);
}

TEST(ThreadList, BothListsHoldThisThreadAndAWorker) {
  Workers workers(1);
  std::vector<DWORD> listed;
  std::vector<DWORD> snapshot;
  ASSERT_TRUE(vesk::ListProcessThreads(listed));
  ASSERT_TRUE(vesk::ListProcessThreadsSnapshot(snapshot));
  EXPECT_NE(std::find(listed.begin(), listed.end(), GetCurrentThreadId()), listed.end());
  EXPECT_GE(listed.size(), 2u);
  for (DWORD id : snapshot) EXPECT_NE(std::find(listed.begin(), listed.end(), id), listed.end()) << id;
}

TEST(WriteCodeBytes, WritesAndKeepsTheProtection) {
  uint8_t* target = vesk::test::Host(0x370000);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(target, 4, PAGE_EXECUTE_READ, &old));
  const uint8_t bytes[] = {0xB8, 0x01, 0x00, 0x00};
  EXPECT_NE(vesk::WriteCodeBytes(reinterpret_cast<uintptr_t>(target), bytes, sizeof bytes), 0);
  EXPECT_EQ(std::memcmp(target, bytes, sizeof bytes), 0);
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(target, &info, sizeof info);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
  VirtualProtect(target, 4, old, &old);
  // A reserved page cannot be made writable: nothing written, 0.
  auto* reserved = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE, PAGE_NOACCESS);
  EXPECT_EQ(vesk::WriteCodeBytes(reinterpret_cast<uintptr_t>(reserved), bytes, sizeof bytes), 0);
  VirtualFree(reserved, 0, MEM_RELEASE);
}

}  // namespace
