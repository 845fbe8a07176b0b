// The per-image update hook that replaces the host's update callback, the binding of
// the core plug-in's image-step export, and the placing of the hook in the callback
// slot (one pass of the service thread).
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::rollback {

// The core plug-in's answer for one image: 0 when the image carries no logic step.
using ImageStepFn = int(VESK_CDECL*)(int mode);
inline constexpr DWORD kImageStepBindRetryMs = 2000;

// A binding try is due: never tried yet, or the retry time passed since the last try.
bool BindingDue(bool tried, DWORD lastTry, DWORD now, DWORD retryMs);
// Binds HighFps_ImageAvecPas from "Tarn-HighFps.asi" or "VeskTools.asi" when a try is
// due; logs the first success. The bound function or null.
ImageStepFn BindImageStep();
// The mode the export is called with: 1 in an online phase, 2 while an online fight is
// armed and not handed to the host's netcode, else 0.
int ImageStepMode();

// Once per rendered image on the host's main thread.
void VESK_CDECL UpdateHook();

enum class UpdatePlacement : uint8_t {
  Placed,          // the slot held the stock update function and now holds UpdateHook
  AlreadyPlaced,   // an earlier pass placed it
  TakenByAnother,  // the slot holds another function (logged once)
  Waiting,         // the slot is still empty
};
// Looks at GameUpdateCallback and places UpdateHook when it holds the stock function.
UpdatePlacement PlaceUpdateHook();
// The update function the hook calls (0 until placed).
uint32_t ReplacedUpdate();

}  // namespace vesk::rollback
