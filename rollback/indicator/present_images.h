// What both Present replacements (the indicator's PresentHook and the takeover's own
// relay) do before presenting: skip 7 images of 8 while a replay catch-up runs, and
// draw the takeover's panel.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kShownImageEvery = 8;
// Present's answer for an image skipped on purpose.
inline constexpr long kImageSkipped = 0;
inline constexpr long kInvalidCall = static_cast<long>(0x8876086Cu);  // D3DERR_INVALIDCALL

// The image numbered counter (after its increment) is not shown.
bool SkipsImage(uint32_t counter);
// A catch-up runs with SkipPresent on and no restart pending.
bool CatchUpSkipping();
// Raises the shared image counter while a catch-up skips; true when this image is not
// presented.
bool SkipCatchUpImage();
// The counter's value (tests wait on it).
uint32_t ImageCounter();

// The takeover's panel over the image; draws nothing until the panels exist.
void DrawTakeoverOverlay(void* device);

}  // namespace vesk::rollback
