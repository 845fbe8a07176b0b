// Where the overlay's elements land on the back buffer, and how the timed ones move.
//
// Elements are laid out on a 1920 x 1080 reference: the largest 16:9 rectangle centred
// in the back buffer, scaled by its height. Positions are offset by half a pixel so
// that texels fall on pixels.
#pragma once

#include <cstdint>

namespace vesk::extra::VozoroZudozivu {

inline constexpr double kReferenceHeight = 1080.0;

struct ReferenceFrame {
  double scale = 0.0;
  double offsetX = 0.0;
  double offsetY = 0.0;

  // A reference position: integer(offset + scale x) - 0.5.
  float X(double x) const;
  float Y(double y) const;
  // A reference length: integer(scale w).
  int Size(double length) const;
};

ReferenceFrame FrameFor(uint32_t width, uint32_t height);

struct Quad {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  uint32_t opacity = 0;  // 0..255
};

// The banner shows for this long after it was posted.
inline constexpr uint32_t kBannerLifeMs = 1100;
inline constexpr uint32_t kBannerFadeMs = 70;
// Reference size and position of the banner.
inline constexpr double kBannerWidth = 640.0;
inline constexpr double kBannerHeight = 66.0;
inline constexpr double kBannerLeft = 150.0;
inline constexpr double kBannerTop = 382.0;
// A banner texture with a side at or below this many pixels is not drawn.
inline constexpr int kBannerMinSide = 15;

// Fade f (0..1) at age t: it rises over the first 70 ms and falls over the last 70.
double BannerFade(uint32_t ageMs);

// The banner's quad for a texture of width x height at age t: it slides in from the
// right stretched by up to 45 %, and leaves to the left the same way; its opacity goes
// from 35 % to full with the fade.
Quad BannerQuad(const ReferenceFrame& frame, int width, int height, uint32_t ageMs);

// The success flash: a zoom from 1.35 down to 1 over its first 120 ms, full opacity up
// to 1000 ms, then a fade to nothing at 1300 ms.
inline constexpr uint32_t kFlashLifeMs = 1300;
double FlashZoom(uint32_t ageMs);
uint32_t FlashOpacity(uint32_t ageMs);

}  // namespace vesk::extra::VozoroZudozivu
