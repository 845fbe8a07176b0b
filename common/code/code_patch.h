// Expected-bytes changes of host memory and the transactions that apply them.
//
// A change is {address, expected, replacement}: it is written only where the expected
// bytes stand, with the page made writable for the write and the instruction cache
// flushed, and it can be restored by writing the expected bytes back. A transaction
// writes a list of changes all or nothing: when one fails, every change it wrote is
// restored, newest first.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk {

// A view of one change; expected and replacement have the same length.
struct ByteChange {
  uintptr_t address = 0;
  const uint8_t* expected = nullptr;
  const uint8_t* replacement = nullptr;
  size_t length = 0;
};

// VirtualProtect(PAGE_EXECUTE_READWRITE), copy, restore the protection, flush. False
// (nothing written) when the protection cannot be changed or the copy faults.
bool WriteProtectedBytes(uintptr_t address, const void* bytes, size_t n);

// WriteProtectedBytes, then read back: true only when the protection was put back and
// the target holds the bytes.
bool WriteVerifiedBytes(uintptr_t address, const void* bytes, size_t n);

// True when the n bytes at address can be read and equal the given ones.
bool BytesAt(uintptr_t address, const void* bytes, size_t n);

enum class ChangeFailure : uint8_t {
  None,
  Empty,           // null address, zero length or a range that wraps
  Unexpected,      // the target does not hold the expected bytes (or cannot be read)
  WriteFailed,     // protection change, copy or read-back failed
  ThreadList,      // the process's threads could not be listed
  ThreadOpen,      // a thread could not be opened
  ThreadSuspend,   // a thread could not be suspended
  ThreadContext,   // a suspended thread's context could not be read
  ThreadInside,    // a suspended thread's instruction pointer lies in a changed range
};

struct TransactionResult {
  bool applied = false;
  ChangeFailure failure = ChangeFailure::None;
  size_t failedIndex = 0;        // the change (or the thread, for thread failures)
  DWORD error = 0;               // GetLastError of the failing call, when there was one
  size_t written = 0;            // changes written before the failure
  bool rollbackComplete = true;  // every written change holds its expected bytes again
};

struct TransactionOptions {
  // Compare every change before writing any; otherwise each is compared just before its
  // own write (the later ones may depend on nothing written before them).
  bool checkAllFirst = true;
};

// Applies the changes in order; all or nothing.
TransactionResult ApplyChanges(std::span<const ByteChange> changes, TransactionOptions options = {});

// Restores changes written earlier: newest first, each whose target holds its
// replacement gets its expected bytes back. False when a target holds neither or a
// write fails.
bool RestoreChanges(std::span<const ByteChange> changes);

// The thread-suspending transaction: every other thread of the process is suspended;
// the transaction refuses (writing nothing) while a suspended thread's instruction
// pointer lies inside a changed range; then compares every change, writes them in
// order, restores the written ones on a failure, and resumes every thread. Nothing
// between the first suspension and the last resumption allocates or takes a lock. A
// hold that meets a thread starting or ending is let go and taken again, 50 ms later,
// up to 10 tries; the last one's failure is the result.
TransactionResult ApplyChangesSuspended(std::span<const ByteChange> changes);

}  // namespace vesk
