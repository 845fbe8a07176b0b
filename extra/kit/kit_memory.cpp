/*
 * Allocates thread memory and code blocks. On 64-bit builds both come from the first free 64 KiB
 * step between 0x40000000 and 4 GiB, so every address fits in 32 bits. Thread memory on 32-bit
 * builds comes zeroed from the process heap, and code blocks come from plain read-write
 * VirtualAlloc. Each free call matches its allocation.
 */
#include "extra/kit/kit_memory.h"

#include <windows.h>

#include <cstdint>

namespace vesk::extra {
namespace {

#if defined(__x86_64__)
constexpr uintptr_t kLowStart = 0x40000000;
constexpr uintptr_t kLowEnd = 0x100000000;
constexpr uintptr_t kGranularity = 0x10000;

void* AllocateLow(size_t size) {
  // Keeps the whole block below 4 GiB; a failed address just moves the probe up one granularity
  // step.
  for (uintptr_t at = kLowStart; at + size <= kLowEnd; at += kGranularity) {
    void* block = VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block != nullptr) return block;
  }
  return nullptr;
}
#endif

}  // namespace

void* AllocateThreadMemory(size_t size) {
#if defined(__x86_64__)
  return AllocateLow(size);
#else
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
#endif
}

void FreeThreadMemory(void* memory) {
  if (memory == nullptr) return;
#if defined(__x86_64__)
  // MEM_RELEASE needs size 0 and the allocation's base, which these blocks always are.
  VirtualFree(memory, 0, MEM_RELEASE);
#else
  HeapFree(GetProcessHeap(), 0, memory);
#endif
}

void* AllocateCodeBlock(size_t size) {
#if defined(__x86_64__)
  return AllocateLow(size);
#else
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
#endif
}

void FreeCodeBlock(void* block) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace vesk::extra
