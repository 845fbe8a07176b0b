/*
 * Decides whether a stretch of this process's memory can be read or written by asking VirtualQuery
 * region by region and testing each region's state and protection. The protection predicates serve
 * both on their own and as the test that EveryRegion applies to each region. ImageSize reads a
 * loaded module's size from its PE header.
 */
#include "common/memory/memory_region.h"

#include "common/host/host_check.h"

namespace vesk {
namespace {

// PAGE_GUARD lies above the low byte, so this mask is tested on the full protection value before
// ProtectionByte strips the modifiers.
constexpr DWORD kNoAccessOrGuard = PAGE_NOACCESS | PAGE_GUARD;
constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// The protection byte without the modifier bits (guard, no-cache, write-combine).
DWORD ProtectionByte(DWORD protect) { return protect & 0xFF; }

template <typename Test>
bool EveryRegion(uintptr_t address, size_t n, Test test) {
  // Rejects a wrapping range: on 32 bits, address 0xFFFFFFF0 with n 0x20 overflows to 0x10.
  if (address == 0 || n == 0 || address + n < address) return false;
  const uintptr_t end = address + n;
  uintptr_t cursor = address;
  while (cursor < end) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(cursor), &info, sizeof info) != sizeof info) return false;
    if (!test(info.State, info.Protect)) return false;
    const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    // A region that does not move the cursor forward would loop forever, so it counts as failure.
    if (next <= cursor) return false;
    cursor = next;
  }
  return true;
}

}  // namespace

bool ReadableProtection(DWORD state, DWORD protect) {
  // Reserved or free memory fails here whatever its protection says.
  if (state != MEM_COMMIT || (protect & kNoAccessOrGuard) != 0) return false;
  return (ProtectionByte(protect) & kReadable) != 0;
}

bool WritableProtection(DWORD state, DWORD protect) {
  return ReadableProtection(state, protect) && (ProtectionByte(protect) & kWritable) != 0;
}

bool ExecutableProtection(DWORD protect) { return (ProtectionByte(protect) & kExecutable) != 0; }

bool RangeReadable(uintptr_t address, size_t n) { return EveryRegion(address, n, ReadableProtection); }

bool RangeWritable(uintptr_t address, size_t n) { return EveryRegion(address, n, WritableProtection); }

uint32_t ImageSize(uintptr_t moduleBase) {
  PeIdentity identity;
  return ReadPeIdentity(moduleBase, &identity) ? identity.sizeOfImage : 0;
}

}  // namespace vesk
