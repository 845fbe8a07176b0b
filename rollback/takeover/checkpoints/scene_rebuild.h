// The scene rebuilt the way the host does it at a zone change, and the tank component's
// transitions replayed on the rebuilt tank. Host functions run inside an exception
// guard; a fault fails the step that called them.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// GameZoneSwitch(zone) then GameZoneApply() in one guarded call; false unless the zone
// sites are known, the zone is 0 or 1 and its asset row exists, or on a fault.
bool RebuildScene(uint32_t zone);
// One of the tank's host functions (thiscall, EDX 0) on tank; false on a fault.
bool CallTank(uint32_t site, uint32_t tank);
// The rebuilt tank (in state 0) brought to its state at the point; true when it got
// there, ReturnObject then naming it.
bool ReplayTankTransitions(uint32_t tank);

}  // namespace vesk::rollback
