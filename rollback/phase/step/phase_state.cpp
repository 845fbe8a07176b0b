/*
 * Defines the single Core and resets it to zeros, except the steady zone value, which restarts at
 * kZoneUnknown.
 */
#include "rollback/phase/step/phase_state.h"

#include "rollback/stage/objects/object_states.h"

namespace vesk::rollback {

CoreState Core = {};

void ResetCore() {
  Core = {};
  Core.stableZone.value = kZoneUnknown;
}

}  // namespace vesk::rollback
