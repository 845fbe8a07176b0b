// The takeover's own Present relay: when no Present hook of the indicator stands on the
// device class, a hidden device of the same class is made only to put
// TakeoverPresentRelay into its method table, which every device of the class shares.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// The hidden 8 x 8 window, its device and the relay placed; everything made is
// released again. False when d3d9.dll is not loaded, a step failed or the table is full.
bool PlaceOwnPresentRelay();

// How the catch-up's skipping and the panels reach the host's images.
enum class TakeoverDisplay : uint8_t {
  None,       // no relay could be placed
  OwnRelay,   // the takeover's own relay on the device class
  Indicator,  // the indicator's Present hook, already on a device class
};
// Relies on the indicator's Present hook once it has hooked a device; otherwise places
// the own relay. The indicator may still hook the class later, over the relay or under
// it: each image then passes both, and only the first acts on it.
TakeoverDisplay PlaceTakeoverDisplay();
// The display's word of the installation line.
const char* DisplayWord(TakeoverDisplay display);
// The host device's method table (GameRendererPtr, +0xC4, its first word), 0 when a
// pointer on the way is missing.
uintptr_t HostDeviceMethodTable();
// Another tool may have given the host device a method table of its own: the relay goes
// into that one too. A table already recorded keeps what another hook put over the
// relay there.
void KeepRelayPlaced();

}  // namespace vesk::rollback
