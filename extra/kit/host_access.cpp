/*
 * Tests host address ranges region by region through FastRegion's per-thread cache, and reads host
 * values only after such a test passes. The copy stays guarded, since a cached answer may be a
 * little old. EveryRegion is the shared walk: it asks the cache about the region at a cursor,
 * applies a test, then jumps to that region's end until the range is covered. The ownership and
 * slot-exchange checks call VirtualQuery directly, so their answer is never a cached one. The
 * costume host base is atomic because one thread may store it while others read it.
 */
#include "extra/kit/host_access.h"

#include <atomic>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"
#include "extra/kit/fast_region.h"

namespace vesk::extra {
namespace {

constexpr DWORD kNoAccessOrGuard = PAGE_NOACCESS | PAGE_GUARD;
constexpr DWORD kCodeProtections = PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kDataProtections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY;

std::atomic<uintptr_t> g_costumeHostBase{0};

DWORD ProtectionByte(DWORD protect) { return protect & 0xFF; }

// Unsigned overflow shows as a smaller sum: 0xFFFFFFF0 plus 0x20 gives 0x10 on 32 bits.
bool Wraps(uintptr_t pointer, size_t length) { return pointer + length < pointer; }

// Walks the cached answers region by region until the range is covered.
template <typename Test>
bool EveryRegion(uintptr_t pointer, size_t length, Test test) {
  if (pointer == 0 || length == 0 || Wraps(pointer, length)) return false;
  const uintptr_t end = pointer + length;
  for (uintptr_t cursor = pointer; cursor < end;) {
    MEMORY_BASIC_INFORMATION info{};
    if (FastRegion::Query(reinterpret_cast<const void*>(cursor), &info, sizeof info, false) != sizeof info)
      return false;
    if (!test(info)) return false;
    const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    // Stops on an answer that does not move the cursor forward, which would otherwise loop
    // forever.
    if (next <= cursor) return false;
    cursor = next;
  }
  return true;
}

bool Readable(const MEMORY_BASIC_INFORMATION& info) { return ReadableProtection(info.State, info.Protect); }
bool Writable(const MEMORY_BASIC_INFORMATION& info) { return WritableProtection(info.State, info.Protect); }
bool Accessible(const MEMORY_BASIC_INFORMATION& info) {
  return info.State == MEM_COMMIT && (info.Protect & kNoAccessOrGuard) == 0;
}

template <typename T>
bool ReadHost(uintptr_t address, T& out) {
  // Checks only the last byte's address, so a value ending exactly at the top of the address space
  // still counts; 0xFFFFFFFC plus 3 does not wrap.
  if (address == 0 || Wraps(address, sizeof(T) - 1)) return false;
  if (!RangeAccessible(address, sizeof(T), false)) return false;
  // The cache may be a millisecond old: the copy stays guarded.
  T value{};
  if (!GuardedCopy(&value, reinterpret_cast<const void*>(address), sizeof value)) return false;
  out = value;
  return true;
}

bool SlotInOneDataRegion(uintptr_t slot) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(slot), &info, sizeof info) != sizeof info) return false;
  if (info.State != MEM_COMMIT || (info.Protect & kNoAccessOrGuard) != 0) return false;
  if ((ProtectionByte(info.Protect) & kDataProtections) == 0) return false;
  const uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  // The slot's four bytes must fit before the region ends, so one protection change covers the
  // whole word.
  return end - slot >= sizeof(uint32_t);
}

}  // namespace

void SetCostumeHostBase(uintptr_t base) { g_costumeHostBase.store(base); }

uintptr_t CostumeHostBase() { return g_costumeHostBase.load(); }

bool ReadHostU32(uintptr_t address, uint32_t& out) { return ReadHost(address, out); }

bool ReadHostU16(uintptr_t address, uint16_t& out) { return ReadHost(address, out); }

bool HostBytesEqual(uint32_t hostVa, const uint8_t* expected, size_t length) {
  const uintptr_t base = CostumeHostBase();
  if (base == 0) return false;
  // Worked out wide: a site below the preferred base or past the end of the address
  // space is a wrap, not another address.
  const int64_t wide = static_cast<int64_t>(base) + hostVa - kHostPreferredBase;
  if (wide <= 0 || static_cast<uint64_t>(wide) > UINTPTR_MAX) return false;
  const auto address = static_cast<uintptr_t>(wide);
  // The address is still checked before an empty comparison returns true.
  if (length == 0) return true;
  if (expected == nullptr || !RangeAccessible(address, length, false)) return false;
  return BytesAt(address, expected, length);
}

bool RangeAccessible(uintptr_t pointer, size_t length, bool needWrite) {
  return needWrite ? EveryRegion(pointer, length, Writable) : EveryRegion(pointer, length, Readable);
}

bool RangeCommitted(uintptr_t pointer, size_t length) { return EveryRegion(pointer, length, Accessible); }

// The cached walk proves the range readable first; the fresh query then checks ownership only at
// pointer, so the whole range must sit inside that one region.
bool RegionOwnedBy(uintptr_t pointer, size_t length, DWORD memoryType, uintptr_t allocationBase, bool code) {
  if (!RangeAccessible(pointer, length, false)) return false;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(pointer), &info, sizeof info) != sizeof info) return false;
  if (info.Type != memoryType || info.State != MEM_COMMIT) return false;
  if (reinterpret_cast<uintptr_t>(info.AllocationBase) != allocationBase) return false;
  if ((info.Protect & kNoAccessOrGuard) != 0) return false;
  const uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  // Rejects a range that runs past the region reported at pointer, even when the next region would
  // also be readable.
  if (end - pointer < length) return false;
  const DWORD wanted = code ? kCodeProtections : kDataProtections;
  return (ProtectionByte(info.Protect) & wanted) != 0;
}

namespace ProtectedPointer {

Outcome Exchange(uintptr_t slot, uint32_t desired, uint32_t expected) {
  // An aligned slot keeps the four bytes in one page and lets the compare-exchange act on them as
  // one word.
  if (slot == 0 || slot % sizeof(uint32_t) != 0 || !SlotInOneDataRegion(slot)) return {};
  bool exchanged = false;
  bool restored = false;
  if (!CompareExchangeSlotU32(reinterpret_cast<uint32_t*>(slot), expected, desired, &exchanged, &restored)) return {};
  // Only these two flags come back; a failure inside the exchange call gives the empty outcome
  // instead.
  return {static_cast<uint8_t>(exchanged), static_cast<uint8_t>(restored)};
}

}  // namespace ProtectedPointer

}  // namespace vesk::extra
