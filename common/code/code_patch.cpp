#include "common/code/code_patch.h"

#include <cstring>

#include "common/memory/guarded.h"
#include "common/memory/thread_hold.h"
#include "common/test_seams.h"

namespace vesk {
namespace {

constexpr size_t kCompareChunk = 64;
// A hold that meets threads starting or ending: at most this many tries, this far apart.
constexpr int kHoldAttempts = 10;
constexpr DWORD kHoldRetryMs = 50;

bool RangeSane(const ByteChange& change) {
  return change.address != 0 && change.length != 0 && change.expected != nullptr && change.replacement != nullptr &&
         change.address + change.length > change.address;
}

TransactionResult Failure(ChangeFailure failure, size_t index, DWORD error = 0) {
  TransactionResult result;
  result.failure = failure;
  result.failedIndex = index;
  result.error = error;
  return result;
}

// The first count changes, newest first.
bool RestoreFrom(std::span<const ByteChange> changes, size_t count) {
  bool complete = true;
  for (size_t i = count; i-- > 0;) {
    const ByteChange& change = changes[i];
    if (BytesAt(change.address, change.expected, change.length)) continue;
    if (!BytesAt(change.address, change.replacement, change.length) ||
        !WriteVerifiedBytes(change.address, change.expected, change.length))
      complete = false;
  }
  return complete;
}

// The compare-and-write pass shared by both transactions; no allocation.
TransactionResult WritePass(std::span<const ByteChange> changes, bool checkAllFirst) {
  for (size_t i = 0; i < changes.size(); ++i) {
    if (!RangeSane(changes[i])) return Failure(ChangeFailure::Empty, i);
    if (checkAllFirst && !BytesAt(changes[i].address, changes[i].expected, changes[i].length))
      return Failure(ChangeFailure::Unexpected, i);
  }
  for (size_t i = 0; i < changes.size(); ++i) {
    const ByteChange& change = changes[i];
    ChangeFailure failure = ChangeFailure::None;
    DWORD error = 0;
    if (!BytesAt(change.address, change.expected, change.length)) {
      failure = ChangeFailure::Unexpected;
    } else if (!WriteVerifiedBytes(change.address, change.replacement, change.length)) {
      failure = ChangeFailure::WriteFailed;
      error = GetLastError();
    }
    if (failure == ChangeFailure::None) continue;
    TransactionResult result = Failure(failure, i, error);
    result.written = i;
    // A change whose own write failed may be half written: the walk starts with it.
    result.rollbackComplete = RestoreFrom(changes, failure == ChangeFailure::WriteFailed ? i + 1 : i);
    return result;
  }
  TransactionResult result;
  result.applied = true;
  result.written = changes.size();
  return result;
}

// What the transaction does once the hold has ended in status.
TransactionResult HeldPass(std::span<const ByteChange> changes, ThreadHold::Status status, const ThreadHold& hold) {
  switch (status) {
    case ThreadHold::Status::Ok:
      return WritePass(changes, true);
    case ThreadHold::Status::ListFailed:
      return Failure(ChangeFailure::ThreadList, 0, hold.Error());
    case ThreadHold::Status::OpenFailed:
      return Failure(ChangeFailure::ThreadOpen, hold.FailedThread(), hold.Error());
    case ThreadHold::Status::SuspendFailed:
      return Failure(ChangeFailure::ThreadSuspend, hold.FailedThread(), hold.Error());
    case ThreadHold::Status::ContextFailed:
      return Failure(ChangeFailure::ThreadContext, hold.FailedThread(), hold.Error());
    case ThreadHold::Status::Inside:
      return Failure(ChangeFailure::ThreadInside, hold.FailedThread());
  }
  return Failure(ChangeFailure::ThreadList, 0);
}

}  // namespace

bool WriteProtectedBytes(uintptr_t address, const void* bytes, size_t n) {
  void* target = reinterpret_cast<void*>(address);
  DWORD old = 0;
  if (!VirtualProtect(target, n, PAGE_EXECUTE_READWRITE, &old)) return false;
  const bool copied = GuardedWrite(address, bytes, n);
  DWORD unused = 0;
  VirtualProtect(target, n, old, &unused);
  FlushInstructionCache(GetCurrentProcess(), target, n);
  return copied;
}

bool WriteVerifiedBytes(uintptr_t address, const void* bytes, size_t n) {
  void* target = reinterpret_cast<void*>(address);
  DWORD old = 0;
  if (!VirtualProtect(target, n, PAGE_EXECUTE_READWRITE, &old)) return false;
  const bool copied = GuardedWrite(address, bytes, n);
  FlushInstructionCache(GetCurrentProcess(), target, n);
  const bool equal = copied && BytesAt(address, bytes, n);
  DWORD unused = 0;
  const bool restored = VirtualProtect(target, n, old, &unused) != 0;
  return restored && equal;
}

bool BytesAt(uintptr_t address, const void* bytes, size_t n) {
  const auto* expected = static_cast<const uint8_t*>(bytes);
  uint8_t chunk[kCompareChunk];
  for (size_t done = 0; done < n;) {
    const size_t step = n - done < kCompareChunk ? n - done : kCompareChunk;
    if (!GuardedRead(chunk, address + done, step)) return false;
    if (std::memcmp(chunk, expected + done, step) != 0) return false;
    done += step;
  }
  return true;
}

TransactionResult ApplyChanges(std::span<const ByteChange> changes, TransactionOptions options) {
  return WritePass(changes, options.checkAllFirst);
}

bool RestoreChanges(std::span<const ByteChange> changes) { return RestoreFrom(changes, changes.size()); }

TransactionResult ApplyChangesSuspended(std::span<const ByteChange> changes) {
  // The largest list written in one transaction: the extra-stage install's 512 records.
  constexpr size_t kMaxRanges = 512;
  if (changes.size() > kMaxRanges) return Failure(ChangeFailure::Empty, kMaxRanges);
  CodeRange ranges[kMaxRanges];
  for (size_t i = 0; i < changes.size(); ++i) ranges[i] = {changes[i].address, changes[i].length};

  // The fault guard allocates when it is installed: never while threads are suspended.
  InstallFaultGuard();
  // Threads of the game and of the other plug-ins start and end at any time: a hold that
  // meets one half started or half ended is let go and taken again a little later.
  for (int attempt = 1;; ++attempt) {
    ThreadHold hold;
    ThreadHold::Status status = hold.Open();
    if (status == ThreadHold::Status::Ok) status = hold.Suspend();
    if (status == ThreadHold::Status::Ok) status = hold.CheckOutside(ranges, changes.size());
    if (HoldMayRetry(status) && attempt < kHoldAttempts) {
      hold.Resume();
      Attendre(kHoldRetryMs);
      continue;
    }
    const TransactionResult result = HeldPass(changes, status, hold);
    hold.Resume();
    return result;
  }
}

}  // namespace vesk
