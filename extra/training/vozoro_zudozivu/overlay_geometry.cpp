/*
 * Turns reference positions into back-buffer pixels through the ReferenceFrame that FrameFor
 * gives. It also gives the banner's and the flash's shape and opacity from their age in
 * milliseconds; BannerQuad builds on BannerFade.
 */
#include "extra/training/vozoro_zudozivu/overlay_geometry.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

constexpr double kAspectWidth = 16.0;
constexpr double kAspectHeight = 9.0;
constexpr double kTexelCentre = 0.5;
constexpr double kSlideShare = 0.35;
constexpr double kStretchShare = 0.45;
constexpr double kMinOpacityShare = 0.35;
constexpr double kFullOpacity = 255.0;
constexpr double kFlashStartZoom = 1.35;
constexpr uint32_t kFlashZoomMs = 120;
constexpr uint32_t kFlashHoldMs = 1000;

// The value is truncated, then moved back half a pixel: offset 0, scale 0.5 and position 383 give
// 191.5, then 191, then 190.5.
float Pixel(double offset, double scale, double position) {
  return static_cast<float>(static_cast<int>(offset + scale * position) - kTexelCentre);
}

}  // namespace

float ReferenceFrame::X(double x) const { return Pixel(offsetX, scale, x); }
float ReferenceFrame::Y(double y) const { return Pixel(offsetY, scale, y); }
int ReferenceFrame::Size(double length) const { return static_cast<int>(scale * length); }

ReferenceFrame FrameFor(uint32_t width, uint32_t height) {
  ReferenceFrame frame;
  const double w = width;
  const double h = height;
  // A buffer at least 16:9 gets side bars; any other gets bars above and below. 2560 x 1080 gives
  // scale 1 and offsetX 320. 1280 x 1024 gives a 720-high frame, scale 0.667 and offsetY 152.
  if (h * kAspectWidth / kAspectHeight <= w) {
    frame.scale = h / kReferenceHeight;
    frame.offsetX = (w - h * kAspectWidth / kAspectHeight) / 2.0;
  } else {
    const double frameHeight = w * kAspectHeight / kAspectWidth;
    frame.scale = frameHeight / kReferenceHeight;
    frame.offsetY = (h - frameHeight) / 2.0;
  }
  return frame;
}

double BannerFade(uint32_t ageMs) {
  if (ageMs < kBannerFadeMs) return static_cast<double>(ageMs) / kBannerFadeMs;
  if (ageMs >= kBannerLifeMs) return 0.0;
  // Age 1065 gives (1100 - 1065) / 70 = 0.5. At 1030 and below the fade stays full.
  if (ageMs > kBannerLifeMs - kBannerFadeMs) return static_cast<double>(kBannerLifeMs - ageMs) / kBannerFadeMs;
  return 1.0;
}

Quad BannerQuad(const ReferenceFrame& frame, int width, int height, uint32_t ageMs) {
  const double fade = BannerFade(ageMs);
  const double direction = ageMs < kBannerFadeMs ? 1.0 : -1.0;
  const double missing = 1.0 - fade;
  Quad quad;
  // The slide is in texture pixels, so the offset and the scaled reference left are added at scale
  // 1. A 640-wide texture at fade 0.5 while entering sits 0.5 x 0.35 x 640 = 112 pixels to the
  // right.
  quad.left = Pixel(frame.offsetX, 1.0, kBannerLeft * frame.scale + direction * missing * kSlideShare * width);
  quad.top = frame.Y(kBannerTop);
  quad.right = static_cast<float>(quad.left + width * (1.0 + kStretchShare * missing));
  quad.bottom = quad.top + static_cast<float>(height);
  // Fade 0 gives 89 and fade 1 gives 255.
  quad.opacity = static_cast<uint32_t>((kMinOpacityShare + (1.0 - kMinOpacityShare) * fade) * kFullOpacity);
  return quad;
}

double FlashZoom(uint32_t ageMs) {
  if (ageMs >= kFlashZoomMs) return 1.0;
  return kFlashStartZoom - (kFlashStartZoom - 1.0) * ageMs / kFlashZoomMs;
}

uint32_t FlashOpacity(uint32_t ageMs) {
  if (ageMs <= kFlashHoldMs) return 255;
  if (ageMs >= kFlashLifeMs) return 0;
  // This is integer arithmetic: age 1150 gives 255 x 150 / 300 = 127.
  return 255 * (kFlashLifeMs - ageMs) / (kFlashLifeMs - kFlashHoldMs);
}

}  // namespace vesk::extra::VozoroZudozivu
