// The takeover's own Present relay: when no Present hook of the indicator stands on the
// device class, a hidden device of the same class is made only to put
// TakeoverPresentRelay into its method table, which every device of the class shares.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// The hidden 8 x 8 window, its device and the relay placed; everything made is
// released again. False when d3d9.dll is not loaded, a step failed or the table is full.
bool PlaceOwnPresentRelay();
// The host device's method table (GameRendererPtr, +0xC4, its first word), 0 when a
// pointer on the way is missing.
uintptr_t HostDeviceMethodTable();
// Another tool may have given the host device a method table of its own: the relay goes
// into that one too. A table already recorded keeps what another hook put over the
// relay there.
void KeepRelayPlaced();

}  // namespace vesk::rollback
