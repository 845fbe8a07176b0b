// Another plug-in's hooks on the host functions the fixes take over: each counts its
// calls and answers a value of its own.
#include <windows.h>

#include <cstdint>

namespace {

volatile LONG g_restarts = 0;
volatile LONG g_entries = 0;

}  // namespace

extern "C" __declspec(dllexport) uint32_t PeerRestartPos(float* x, float*, int32_t*, uint32_t) {
  InterlockedIncrement(&g_restarts);
  if (x != nullptr) *x = 77.0f;
  return 0x600D;
}

extern "C" __declspec(dllexport) uint32_t PeerEntry() {
  InterlockedIncrement(&g_entries);
  return 0x5EE;
}

extern "C" __declspec(dllexport) int PeerRestartCount() { return g_restarts; }
extern "C" __declspec(dllexport) int PeerEntryCount() { return g_entries; }
