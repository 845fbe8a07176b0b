#include "rollback/plugin/exports.h"

#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"

using namespace vesk::rollback;

extern "C" int VeskRB_GetNetInfo(int32_t* info) {
  if (info == nullptr || info[0] < kNetInfoMinSize) return 0;
  // Read without a lock: a reader may see a mix of two updates, as the fields are independent.
  info[1] = PhaseActive.load() != 0 ? 1 : 0;
  info[2] = static_cast<int32_t>(SmoothedPing.load() + 0.5f);
  info[3] = CurrentDelay;
  info[4] = DelaySetting.load();
  info[5] = static_cast<int32_t>(RollbackLimit);
  return 1;
}

extern "C" int VeskRB_SetDelay(int d) {
  const int32_t setting = d < 0 ? kDelayAuto : static_cast<int32_t>(d > static_cast<int>(kMaxDelay) ? kMaxDelay : d);
  return DelaySetting.exchange(setting);
}
