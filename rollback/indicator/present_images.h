// What both Present replacements (the indicator's PresentHook and the takeover's own
// relay) do before presenting: skip 7 images of 8 while a replay catch-up runs, and
// draw the takeover's panel, once per image whichever of them the image passes.
// The takeover's relay and the Presents it replaced stand here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"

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

// Present table: method tables whose slot 17 now holds TakeoverPresentRelay, and the
// Present each held before. A table is recorded once: when another hook was put over
// the relay there, it stays and nothing changes.
inline constexpr int kPresentTableSize = 4;
inline constexpr size_t kPresentSlot = 17;
bool HookPresentSlot(uintptr_t* methodTable);
bool PresentTableRecorded(uintptr_t methodTable);
// The Present that slot 17 of methodTable held before, else the first entry's, else 0.
uintptr_t PreviousPresent(uintptr_t methodTable);
#ifdef VESK_TEST_SEAMS
// The table emptied, so that one test can hook more than kPresentTableSize tables.
void ForgetPresentTablesForTests();
#endif
// IDirect3DDevice9::Present relay: the catch-up's image skipping and the takeover's
// panel (unless the image passed the indicator's hook first), then the replaced Present
// of the device's class.
long VESK_STDCALL TakeoverPresentRelay(void* device, const void* sourceRect, const void* destRect, void* window,
                                       const void* dirtyRegion);

// One image's way through the plug-in's Present replacements. Both can stand in one
// chain, in either order and with other modules' hooks between them (the indicator's
// hook put over the takeover's relay, or the relay put back over it): the first one the
// image reaches makes the skip decision and draws the panel, the next one only hands
// the image on, so that the counter moves once per image and the panel is blended once.
class ImagePass {
 public:
  ImagePass();
  ~ImagePass();
  ImagePass(const ImagePass&) = delete;
  ImagePass& operator=(const ImagePass&) = delete;

  // The first of the plug-in's replacements in this image's Present.
  bool First() const { return first_; }
  // The skip decision, made by the first replacement only.
  bool Skips() const { return first_ && SkipCatchUpImage(); }

 private:
  bool first_;
};

// The takeover's panel over the image (takeover_overlay.cpp).
void DrawTakeoverOverlay(void* device);

}  // namespace vesk::rollback
