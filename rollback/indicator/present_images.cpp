#include "rollback/indicator/present_images.h"

#include <atomic>

#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {
namespace {

// Shared by both replacements: a device class may lead through both in one image.
std::atomic<uint32_t> g_imageCounter{0};

}  // namespace

bool SkipsImage(uint32_t counter) { return counter % kShownImageEvery != 0; }

bool CatchUpSkipping() {
  return TakeoverActive.load() != 0 && Takeover.skipPresent != 0 && CatchUpTarget.load() >= 0 &&
         RestartPending.load() == 0;
}

bool SkipCatchUpImage() {
  if (!CatchUpSkipping()) return false;
  return SkipsImage(g_imageCounter.fetch_add(1) + 1);
}

uint32_t ImageCounter() { return g_imageCounter.load(); }

void DrawTakeoverOverlay(void*) {}

}  // namespace vesk::rollback
