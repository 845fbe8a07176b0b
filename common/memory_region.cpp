/*
 * Answers whether an address range is committed and readable or writable by walking its
 * VirtualQuery regions from the start address to the range's end, and reads a loaded module's
 * SizeOfImage after checking that each header span it touches is readable. The tests share one
 * rule: guard and no-access pages fail outright, and only the low protection byte is matched
 * against the readable, writable and executable sets.
 */
#include "memory_region.h"

#include <cstring>

namespace vesk {
namespace {

constexpr DWORD kNoAccessOrGuard = PAGE_NOACCESS | PAGE_GUARD;
constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// The protection byte without the modifier bits (guard, no-cache, write-combine).
DWORD ProtectionByte(DWORD protect) { return protect & 0xFF; }

// Rejects a null address, a zero length or a range that wraps past the top of memory before any
// query. Example: address 0x1000, n 0x3000, regions 0x1000-0x2000 and 0x2000-0x5000: the cursor
// goes 0x1000, 0x2000, then 0x5000, which is past 0x4000, so two queries decide it.
template <typename Test>
bool EveryRegion(uintptr_t address, size_t n, Test test) {
  if (address == 0 || n == 0 || address + n < address) return false;
  const uintptr_t end = address + n;
  uintptr_t cursor = address;
  while (cursor < end) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(cursor), &info, sizeof info) != sizeof info) return false;
    if (!test(info.State, info.Protect)) return false;
    const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    // A region end that does not move past the cursor would loop forever, so it counts as failure.
    if (next <= cursor) return false;
    cursor = next;
  }
  return true;
}

}  // namespace

bool ReadableProtection(DWORD state, DWORD protect) {
  // PAGE_GUARD is tested on the full value because ProtectionByte drops it.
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
  if (moduleBase == 0 || !RangeReadable(moduleBase, sizeof(IMAGE_DOS_HEADER))) return 0;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(moduleBase);
  // e_lfanew must lie in 1..4096 so the NT header stays near the module base.
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 4096) return 0;
  const uintptr_t nt = moduleBase + static_cast<uintptr_t>(dos->e_lfanew);
  // Signature, file header, then SizeOfImage at the same offset in both optional headers.
  constexpr size_t kSizeOfImageAt = 4 + sizeof(IMAGE_FILE_HEADER) + 56;
  // With the 20-byte file header the field sits at offset 80, so 84 bytes are checked.
  if (!RangeReadable(nt, kSizeOfImageAt + 4)) return 0;
  if (*reinterpret_cast<const DWORD*>(nt) != IMAGE_NT_SIGNATURE) return 0;
  DWORD size = 0;
  // memcpy reads the field whatever the alignment that e_lfanew gives it.
  std::memcpy(&size, reinterpret_cast<const void*>(nt + kSizeOfImageAt), sizeof size);
  return size;
}

}  // namespace vesk
