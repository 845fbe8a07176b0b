// Heap blocks: the process heap on Windows (so callers may use HeapFree), the C heap in
// the native build of the parsers.
#include "installer/zip/heap_block.h"

#ifdef _WIN32
#include <windows.h>

void* HeapBlockAlloc(size_t n) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, n ? n : 1);
}

void HeapBlockFree(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}
#else
#include <cstdlib>

void* HeapBlockAlloc(size_t n) { return std::calloc(n ? n : 1, 1); }

void HeapBlockFree(void* block) { std::free(block); }
#endif
