/*
 * Writes the queued code changes into the running process in one pass while every other thread is
 * suspended, and repeats the whole try a bounded number of times. CommitChanges installs the fault
 * guard first. It then calls CommitOnce, which opens and suspends the threads through ThreadHold
 * and refuses when any thread is stopped inside a range about to change. Only then does it hand
 * the list to WriteHeld for the compare and write phases. Each try ends with Resume whatever
 * happened, and its outcome comes back as a CommitTry that is logged only after the threads run
 * again.
 */
#include "extra/physics/velo/velo_commit.h"

#include <cstring>

#include "common/code/code_patch.h"
#include "common/memory/guarded.h"
#include "common/memory/thread_hold.h"
#include "common/test_seams.h"
#include "extra/physics/velo/velo_engine.h"

namespace vesk::extra {
namespace {

// The longest list one try writes: the fifteen engine and menu changes, with room.
constexpr size_t kMaxChanges = 32;

// A pointer rather than a direct call so that SetCommitProtectForTests can inject failures; both
// the write and the roll-back go through it.
BOOL(WINAPI* g_protect)(LPVOID, SIZE_T, DWORD, PDWORD) = VirtualProtect;

// Protection changed, bytes copied, protection put back, instruction cache flushed.
bool WriteChangeBytes(uintptr_t address, const uint8_t* bytes, size_t n) {
  void* target = reinterpret_cast<void*>(address);
  DWORD old = 0;
  // When the range cannot be made writable, nothing is written and GetLastError still holds the
  // cause for WriteHeld to report.
  if (!g_protect(target, n, PAGE_EXECUTE_READWRITE, &old)) return false;
  std::memcpy(target, bytes, n);
  DWORD unused = 0;
  // The result of putting the old protection back is ignored: the bytes are already in place, so
  // the change counts as written even if the pages stay writable.
  g_protect(target, n, old, &unused);
  // Needed because the host may execute the new bytes as soon as the threads resume.
  FlushInstructionCache(GetCurrentProcess(), target, n);
  return true;
}

CommitTry Failed(CommitPhase phase, uintptr_t address, DWORD error) {
  CommitTry result;
  result.phase = phase;
  result.address = address;
  result.error = error;
  return result;
}

// The compare and write phases, with every other thread held.
CommitTry WriteHeld(std::span<const Change> changes) {
  // Every change is compared before any is written, so one mismatch leaves memory untouched; the
  // failure carries that change's address and error 0.
  for (const Change& change : changes) {
    if (!BytesAt(change.address, change.expected.data(), change.expected.size()))
      return Failed(CommitPhase::Signature, change.address, 0);
  }
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    if (WriteChangeBytes(change.address, change.replacement.data(), change.replacement.size())) continue;
    // GetLastError is read at once, before the roll-back's own protection calls can overwrite it.
    // The loop below then visits indexes i-1 down to 0: a failure at index 2 restores changes 1
    // and 0, newest first, and change i itself was never written.
    const CommitTry failure = Failed(CommitPhase::Write, change.address, GetLastError());
    // A written change whose protection cannot be changed again stays as it is.
    for (size_t back = i; back-- > 0;)
      WriteChangeBytes(changes[back].address, changes[back].expected.data(), changes[back].expected.size());
    return failure;
  }
  CommitTry done;
  done.committed = true;
  return done;
}

// The hold's refusal as the commit names it.
CommitTry HoldFailure(const ThreadHold& hold, ThreadHold::Status status) {
  // Only the listing, open and inside refusals get their own phase; suspend, context and an
  // unexpected Ok all fall through to the Suspend phase.
  switch (status) {
    case ThreadHold::Status::ListFailed:
      return Failed(CommitPhase::Snapshot, 0, hold.Error());
    case ThreadHold::Status::OpenFailed: {
      CommitTry result = Failed(CommitPhase::Open, 0, hold.Error());
      // FailedThread is an index into the listed thread ids; an index outside the list leaves
      // thread at 0.
      const size_t index = hold.FailedThread();
      if (index < hold.Listed().size()) result.thread = hold.Listed()[index];
      return result;
    }
    case ThreadHold::Status::Inside:
      return Failed(CommitPhase::Inside, 0, 0);
    case ThreadHold::Status::SuspendFailed:
    case ThreadHold::Status::ContextFailed:
    case ThreadHold::Status::Ok:
      break;
  }
  return Failed(CommitPhase::Suspend, 0, hold.Error());
}

}  // namespace

const char* CommitPhaseName(CommitPhase phase) {
  switch (phase) {
    case CommitPhase::Snapshot:
      return "snapshot";
    case CommitPhase::Open:
      return "open";
    case CommitPhase::Suspend:
      return "suspend";
    case CommitPhase::Inside:
      return "inside";
    case CommitPhase::Signature:
      return "signature";
    case CommitPhase::Write:
      return "write";
    case CommitPhase::None:
      break;
  }
  return "none";
}

CommitTry CommitOnce(std::span<const Change> changes) {
  // A list longer than the fixed ranges array is reported as a signature failure at address 0,
  // before any thread is touched.
  if (changes.size() > kMaxChanges) return Failed(CommitPhase::Signature, 0, 0);
  CodeRange ranges[kMaxChanges];
  // Each range spans the expected bytes, which have the replacement's length, so a thread stopped
  // anywhere in what will change is caught.
  for (size_t i = 0; i < changes.size(); ++i) ranges[i] = {changes[i].address, changes[i].expected.size()};
  ThreadHold hold;
  // Each step runs only while the previous one returned Ok, so the first non-Ok status decides the
  // failure phase.
  ThreadHold::Status status = hold.Open();
  if (status == ThreadHold::Status::Ok) status = hold.Suspend();
  if (status == ThreadHold::Status::Ok) status = hold.CheckOutside(ranges, changes.size());
  const CommitTry result = status == ThreadHold::Status::Ok ? WriteHeld(changes) : HoldFailure(hold, status);
  // Runs on every path, so threads suspended before a later step failed are released too.
  hold.Resume();
  return result;
}

bool CommitChanges(std::span<const Change> changes) {
  // The fault guard allocates when it is installed: never while threads are held.
  InstallFaultGuard();
  // With 10 tries and 50 ms between them, a list that never commits costs ten tries and about 500
  // ms of waiting, since the wait also follows the last failure.
  for (int attempt = 1; attempt <= kCommitTries; ++attempt) {
    const CommitTry result = CommitOnce(changes);
    if (result.committed) return true;
    // An open failure is logged with the thread id, because it has no address.
    if (result.phase == CommitPhase::Open) {
      VeloLog("Commit OpenThread failed thread=%lu error=%lu", static_cast<unsigned long>(result.thread),
              static_cast<unsigned long>(result.error));
    } else {
      VeloLog("Commit failed phase=%s address=%p error=%lu", CommitPhaseName(result.phase),
              reinterpret_cast<void*>(result.address), static_cast<unsigned long>(result.error));
    }
    Attendre(kCommitRetryMs);
  }
  return false;
}

#ifdef VESK_TEST_SEAMS
void SetCommitProtectForTests(BOOL(WINAPI* protect)(LPVOID, SIZE_T, DWORD, PDWORD)) {
  // Null restores VirtualProtect.
  g_protect = protect != nullptr ? protect : VirtualProtect;
}
#endif

}  // namespace vesk::extra
