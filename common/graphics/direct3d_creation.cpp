#include "common/graphics/direct3d_creation.h"

#include <windows.h>

#include <atomic>

#include "common/export.h"

namespace vesk {
namespace {

std::atomic<int> g_underway{0};

}  // namespace

Direct3DCreation::Direct3DCreation() { g_underway.fetch_add(1); }

Direct3DCreation::~Direct3DCreation() { g_underway.fetch_sub(1); }

#ifdef VESK_TEST_SEAMS
VESK_EXPORT void VeskTest_WaitDirect3DCreations() {
  while (g_underway.load() != 0) Sleep(1);
}
#endif

}  // namespace vesk
