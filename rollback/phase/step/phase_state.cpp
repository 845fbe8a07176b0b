#include "rollback/phase/step/phase_state.h"

namespace vesk::rollback {

CoreState Core = {};

void ResetCore() {
  Core = {};
  Core.stableZone.value = kZoneNotQueried;
}

}  // namespace vesk::rollback
