#include "rollback/indicator/present_images.h"

#include <atomic>

#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {
namespace {

// Shared by both replacements: a device class may lead through both in one image.
std::atomic<uint32_t> g_imageCounter{0};
// Set while the thread's Present runs through a replacement of the plug-in: a Present
// is a call of the thread that presents, so the chain it goes through is that thread's.
thread_local bool t_inImage = false;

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

ImagePass::ImagePass() : first_(!t_inImage) { t_inImage = true; }

ImagePass::~ImagePass() {
  if (first_) t_inImage = false;
}

}  // namespace vesk::rollback
