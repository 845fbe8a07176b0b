// Heap blocks handed to callers (extracted zip entries, the manifest's file table).
//
// On Windows these are process-heap blocks, so a caller may also release them with
// HeapFree(GetProcessHeap(), 0, p); the native build of the parsers uses the C heap.
#pragma once

#include <cstddef>

// Zero-filled block of n bytes (n = 0 gives a 1-byte block), or null.
void* HeapBlockAlloc(size_t n);
// Releases a block of HeapBlockAlloc; null is allowed.
void HeapBlockFree(void* block);
