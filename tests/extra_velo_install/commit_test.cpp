// The one commit: a failed write puts back what it wrote, newest first; a thread that
// ended is passed over; one that cannot be opened, or that stands inside a changed
// range, fails the try and the next try is taken 50 ms later, ten at most.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "common/memory/thread_hold.h"
#include "extra/physics/velo/velo_access.h"
#include "extra/physics/velo/velo_commit.h"
#include "extra/physics/velo/velo_engine.h"
#include "tests/extra_velo_install/install_fixture.h"

namespace vesk::test {
namespace {

// Holds each address that was asked to become PAGE_EXECUTE_READWRITE, whether refused or not,
// across all tries, so the test can compare the exact order of writes and restores.
std::vector<uintptr_t> g_writable;  // every range made writable, in order
// Zero lets every request through.
uintptr_t g_refused = 0;

// Stands in for VirtualProtect during the commit. Only requests for PAGE_EXECUTE_READWRITE are
// recorded, and only the one at g_refused fails, with ERROR_ACCESS_DENIED: the error=5 in the
// expected log line. Every other call goes to VirtualProtect unchanged, so protection restores are
// neither recorded nor refused.
BOOL WINAPI RecordingProtect(LPVOID at, SIZE_T n, DWORD protect, PDWORD old) {
  const auto address = reinterpret_cast<uintptr_t>(at);
  if (protect == PAGE_EXECUTE_READWRITE) {
    g_writable.push_back(address);
    // The refused address is recorded before it fails, so the forward part of each try ends with
    // the ninth site.
    if (address == g_refused) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  return VirtualProtect(at, n, protect, old);
}

using CommitInstall = InstallTest;

TEST_F(CommitInstall, AFailedNinthWriteRestoresTheEightBeforeNewestFirstAndTenFailuresLeaveVeloOff) {
  const std::vector<VeloSite> sites = VeloSites();
  g_writable.clear();
  // Index 8 is the ninth site in queue order, so eight writes succeed before the refusal.
  g_refused = HostAt(sites[8].offset);
  // The hook is set only around Run and cleared right after, so later tests use the real
  // VirtualProtect.
  extra::SetCommitProtectForTests(RecordingProtect);
  Run();
  extra::SetCommitProtectForTests(nullptr);

  // One try: sites 0 through 8 forward, then 7 down to 0 as the written sites are put back, newest
  // first; 17 entries in all.
  std::vector<uintptr_t> oneTry;
  for (size_t i = 0; i <= 8; ++i) oneTry.push_back(HostAt(sites[i].offset));
  // Starting from 8, `i-- > 0` yields 7, 6, …, 0.
  for (size_t i = 8; i-- > 0;) oneTry.push_back(HostAt(sites[i].offset));
  std::vector<uintptr_t> tenTries;
  // Ten failed tries give 170 entries.
  for (int t = 0; t < 10; ++t) tenTries.insert(tenTries.end(), oneTry.begin(), oneTry.end());
  EXPECT_EQ(g_writable, tenTries);

  char failed[128];
  std::snprintf(failed, sizeof failed, "Commit failed phase=write address=%p error=5",
                reinterpret_cast<void*>(g_refused));
  std::vector<std::string> tail(10, failed);
  tail.push_back("Installation failed/rolled back; Velo is INACTIVE");
  ASSERT_GE(Lines().size(), tail.size());
  // Only the last eleven lines are compared; the earlier start lines are left unchecked.
  EXPECT_EQ(std::vector<std::string>(Lines().end() - static_cast<long>(tail.size()), Lines().end()), tail);
  EXPECT_EQ(VeloFlag, 0);
  ExpectStock();
}

// A thread of this process parked on an event, and changes on a block of its own.
class ThreadCommit : public ::testing::Test {
 protected:
  // Sets up a page of its own code with four stock bytes, one change that replaces them with four
  // 0xC3 bytes, and a thread parked on an event, so the commit has a live thread to examine.
  void SetUp() override {
    SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
    g_lines.clear();
    extra::CaptureVeloLogForTests([](const char* line) { g_lines.emplace_back(line); });
    // The page is allocated read-execute and made writable only for the copy, so the commit has to
    // change the protection itself.
    code_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READ));
    ASSERT_NE(code_, nullptr);
    DWORD old = 0;
    VirtualProtect(code_, 0x1000, PAGE_EXECUTE_READWRITE, &old);
    std::memcpy(code_, kStock, sizeof kStock);
    VirtualProtect(code_, 0x1000, PAGE_EXECUTE_READ, &old);
    changes_.push_back({reinterpret_cast<uintptr_t>(code_), Bytes(kStock, kStock + 4), {0xC3, 0xC3, 0xC3, 0xC3}});
    // Manual-reset and unsignalled; TearDown signals it to release the parked thread.
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A capture-less lambda converts to a thread routine; the thread ends only when the wait
    // returns.
    parked_ = CreateThread(nullptr, 0, [](LPVOID event) -> DWORD { return WaitForSingleObject(event, INFINITE); },
                           stop_, 0, &parkedId_);
    ASSERT_NE(parked_, nullptr);
  }
  void TearDown() override {
    // The hooks are cleared before the thread is released and the page is freed.
    vesk::SetThreadOpenForTests(nullptr);
    extra::CaptureVeloLogForTests(nullptr);
    SetEvent(stop_);
    WaitForSingleObject(parked_, INFINITE);
    CloseHandle(parked_);
    CloseHandle(stop_);
    VirtualFree(code_, 0, MEM_RELEASE);
  }
  Bytes Code() const { return Bytes(code_, code_ + 4); }

  static constexpr uint8_t kStock[4] = {0x90, 0xEB, 0xFE, 0x90};  // nop; jmp $; nop
  static inline std::vector<std::string> g_lines;
  // Static because the capture-less hook lambdas cannot reach `this`.
  static inline DWORD parkedId_ = 0;
  // The number of OpenThread refusals still to give.
  static inline int refusals_ = 0;
  uint8_t* code_ = nullptr;
  std::vector<extra::Change> changes_;
  HANDLE stop_ = nullptr;
  HANDLE parked_ = nullptr;
};

// For the parked thread, the hook answers as OpenThread does for an id that no longer exists. The
// commit passes that thread over, logs nothing and writes the replacement on its first try.
TEST_F(ThreadCommit, AThreadThatEndedSinceTheListingIsPassedOver) {
  vesk::SetThreadOpenForTests([](DWORD access, BOOL inherit, DWORD id) -> HANDLE {
    if (id == parkedId_) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return OpenThread(access, inherit, id);
  });
  EXPECT_TRUE(extra::CommitChanges(changes_));
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(Code(), changes_[0].replacement);
}

// A single refusal with error 5 fails the first try and logs one line naming the thread. The next
// try opens the thread normally and commits.
TEST_F(ThreadCommit, AThreadThatCannotBeOpenedFailsTheTryAndTheNextCommits) {
  refusals_ = 1;
  vesk::SetThreadOpenForTests([](DWORD access, BOOL inherit, DWORD id) -> HANDLE {
    if (id == parkedId_ && refusals_ > 0) {
      --refusals_;
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    return OpenThread(access, inherit, id);
  });
  EXPECT_TRUE(extra::CommitChanges(changes_));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"Commit OpenThread failed thread=" + std::to_string(parkedId_) +
                                               " error=5"}));
  EXPECT_EQ(Code(), changes_[0].replacement);
}

// The thread's instruction pointer lies in [code, code + size).
bool RunsInside(HANDLE thread, const uint8_t* code, size_t size) {
  // (DWORD)-1 is SuspendThread's failure value; the caller then reads "not inside".
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  const bool read = GetThreadContext(thread, &context) != 0;
  // The thread is resumed before the comparison, whether the context read worked or not.
  ResumeThread(thread);
  // Unsigned subtraction makes an Rip below code wrap to a huge value, so one comparison checks
  // both bounds. For example, Rip = code + 1 gives 1 < 4.
  return read && context.Rip - reinterpret_cast<uintptr_t>(code) < size;
}

TEST_F(ThreadCommit, AThreadInsideAChangedRangeRefusesEveryTry) {
  // The thread starts at code_ itself, so it runs the stock bytes and stays on the `jmp $` inside
  // the changed range.
  HANDLE spinner = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(code_), nullptr, 0, nullptr);
  ASSERT_NE(spinner, nullptr);
  // The commit starts only once the thread has been seen inside the range.
  ASSERT_TRUE(WaitUntil([&] { return RunsInside(spinner, code_, 4); }, kGenerousWaitMs));
  // Each of the ten tries finds the thread inside, so the commit returns false and writes nothing.
  EXPECT_FALSE(extra::CommitChanges(changes_));
  ASSERT_EQ(g_lines.size(), 10u);
  for (const std::string& line : g_lines) EXPECT_EQ(line.rfind("Commit failed phase=inside ", 0), 0u) << line;
  EXPECT_EQ(Code(), Bytes(kStock, kStock + 4));
  // The spinner never ends by itself.
  TerminateThread(spinner, 0);
  WaitForSingleObject(spinner, INFINITE);
  CloseHandle(spinner);
}

}  // namespace
}  // namespace vesk::test
