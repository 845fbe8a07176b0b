// Guarded reads and range tests of host memory, for code that runs on the host's
// threads every frame: each region is tested through the per-thread cache of
// FastRegion::Query before anything is touched, and the copy itself is guarded, so an
// address that is not mapped in an unexpected host build is a plain "no". Nothing
// here logs; the callers do.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace vesk::extra {

// The host base the costume runtime compares host code against (0 until stored).
void SetCostumeHostBase(uintptr_t base);
uintptr_t CostumeHostBase();

// One implementation per width. False for address 0, a value that would pass the end
// of the address space, or a touched region that is not readable; the output is then
// left unchanged, so a caller that ignores the result keeps its default.
bool ReadHostU32(uintptr_t address, uint32_t& out);
bool ReadHostU16(uintptr_t address, uint16_t& out);

// The length bytes at the costume host base + hostVa - 0x400000 equal expected. False
// without a host base, on wrap, or when a touched region is not readable; a length of
// 0 compares equal.
bool HostBytesEqual(uint32_t hostVa, const uint8_t* expected, size_t length);

// Every region of [pointer, pointer + length) readable, and writable when asked. False
// for a null pointer, zero length or a range that wraps.
bool RangeAccessible(uintptr_t pointer, size_t length, bool needWrite);

// Every region of the range committed without the no-access or guard bit (execute-only
// code counts): enough to compare it through a guarded read.
bool RangeCommitted(uintptr_t pointer, size_t length);

// Proves that a range lies in a given module (allocationBase = its handle, memoryType
// MEM_IMAGE) or at the start of its own private allocation (MEM_PRIVATE): readable as
// for RangeAccessible, then one fresh VirtualQuery of pointer must show that type,
// committed, that allocation base, a region holding the whole range, and a code
// (execute-read, execute-read-write, execute-write-copy) or data (read-only,
// read-write, write-copy) protection as asked.
bool RegionOwnedBy(uintptr_t pointer, size_t length, DWORD memoryType, uintptr_t allocationBase, bool code);

namespace ProtectedPointer {

struct Outcome {
  uint8_t exchanged = 0;
  uint8_t protectionRestored = 0;
};

// Replaces the 4-byte host pointer at slot with desired, only while it holds expected,
// by one atomic compare-exchange under a PAGE_READWRITE protection change; the previous
// protection is put back whether or not the value was replaced. The slot must be
// 4-byte aligned in one committed data region (read-only, read-write or write-copy,
// neither no-access nor guard) with 4 bytes of room. A failed check or protection
// change gives {0, 0}.
Outcome Exchange(uintptr_t slot, uint32_t desired, uint32_t expected);

}  // namespace ProtectedPointer

}  // namespace vesk::extra
