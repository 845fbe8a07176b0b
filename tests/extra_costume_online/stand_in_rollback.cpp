// Stands for VeskRollback in the trial's tests: copied into the game folder as
// scripts\VeskRollback.asi. Its NetInfo answer is what the test sets; built without
// STAND_IN_NET_INFO it has no such export at all.
#include <cstdint>

namespace {
int g_result = 1;
int32_t g_active = 0;
}  // namespace

extern "C" __declspec(dllexport) void StandIn_Answer(int result, int32_t active) {
  g_result = result;
  g_active = active;
}

#ifdef STAND_IN_NET_INFO
extern "C" __declspec(dllexport) int VeskRB_GetNetInfo(int32_t* info) {
  constexpr int32_t kSize = 24;
  if (info == nullptr || info[0] < kSize || g_result != 1) return g_result == 1 ? 0 : g_result;
  info[1] = g_active;
  info[2] = 30;
  info[3] = 2;
  info[4] = -1;
  info[5] = 8;
  return 1;
}
#endif
