// What a range of this process's memory allows, from VirtualQuery.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace vesk {

// Committed, neither PAGE_NOACCESS nor PAGE_GUARD, and a readable protection byte
// (PAGE_EXECUTE alone is not readable).
bool ReadableProtection(DWORD state, DWORD protect);
// Readable, and the protection byte is one of the read-write or write-copy kinds.
bool WritableProtection(DWORD state, DWORD protect);
// Any execute right.
bool ExecutableProtection(DWORD protect);

// Every region of [address, address + n) readable (writable); false for address 0,
// n = 0 or a range that wraps. Walks VirtualQuery region by region.
bool RangeReadable(uintptr_t address, size_t n);
bool RangeWritable(uintptr_t address, size_t n);

// SizeOfImage from the PE header of a loaded module (0 when the header is not sane).
uint32_t ImageSize(uintptr_t moduleBase);

}  // namespace vesk
