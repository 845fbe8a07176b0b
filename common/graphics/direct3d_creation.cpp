#include "common/graphics/direct3d_creation.h"

#include <windows.h>

#include <atomic>

#include "common/export.h"

namespace vesk {
namespace {

std::atomic<int> g_underway{0};

#ifdef VESK_TEST_SEAMS
// Set once the test host has begun to end: a worker that comes to its first creation
// after that never starts it, and the exit cuts it off while it waits.
std::atomic<bool> g_ending{false};

void StayOutOnceEnding() {
  if (!g_ending.load()) return;
  g_underway.fetch_sub(1);
  for (;;) Sleep(INFINITE);
}
#endif

}  // namespace

Direct3DCreation::Direct3DCreation() {
  g_underway.fetch_add(1);
#ifdef VESK_TEST_SEAMS
  StayOutOnceEnding();
#endif
}

Direct3DCreation::~Direct3DCreation() { g_underway.fetch_sub(1); }

#ifdef VESK_TEST_SEAMS
// Both sides go through sequentially consistent operations, the count before the mark
// on the worker's side and the mark before the count here: either the worker sees the
// mark and stays out, or this sees the worker's count and waits for its creation to end.
VESK_EXPORT void VeskTest_WaitDirect3DCreations() {
  g_ending.store(true);
  while (g_underway.load() != 0) Sleep(1);
}
#endif

}  // namespace vesk
