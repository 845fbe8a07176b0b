// The banner: a two-line verdict slid over the left of the screen for 1.1 s, drawn with
// GDI into a mask and composited per pixel into a coloured texture with its glow and
// outline.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "extra/training/vozoro_zudozivu/overlay_draw.h"
#include "extra/training/vozoro_zudozivu/overlay_geometry.h"

namespace vesk::extra::VozoroZudozivu {

inline constexpr size_t kBannerTitleCapacity = 64;
inline constexpr size_t kBannerSubtitleCapacity = 128;

// Colours 0x00BBGGRR by kind: grey, green, orange, red, blue, gold.
inline constexpr uint32_t kBannerPalette[] = {0xCDCDCD, 0x46AA28, 0x148CE6, 0x2828CD, 0xEB8C3C, 0x32BEEB};
inline constexpr uint32_t kBannerKinds = sizeof kBannerPalette / sizeof kBannerPalette[0];

struct PunishBanner {
  uint32_t kind = 0;
  wchar_t title[kBannerTitleCapacity] = {};
  wchar_t subtitle[kBannerSubtitleCapacity] = {};
  uint32_t stamp = 0;  // post time with bit 0 set; 0 = no banner
};

// The posted banner, written and copied under its lock; the serial grows after every
// post so that the drawing knows to render again.
class BannerBoard {
 public:
  BannerBoard();
  BannerBoard(const BannerBoard&) = delete;
  BannerBoard& operator=(const BannerBoard&) = delete;

  void Post(uint32_t kind, const wchar_t* title, const wchar_t* subtitle, uint32_t now);
  uint32_t Stamp();
  // The record and the serial it was copied with.
  PunishBanner Copy(int32_t* serial);
  int32_t Serial() const { return serial_.load(); }

 private:
  CRITICAL_SECTION lock_;
  PunishBanner banner_;
  std::atomic<int32_t> serial_{0};
};

// Minimal display mode: only the subtitle's first part, before its first three spaces.
void CutSubtitle(wchar_t* subtitle);

// Title rows are those above 60 % of the height; the rest holds the subtitle.
int TitleRows(int height);

// First and last title row with ink (a mask value above 64); 0 and the last title row
// when there is none.
struct InkRows {
  int top = 0;
  int bottom = 0;
};
InkRows FindInkRows(const uint8_t* mask, int width, int height);
// Brightness of the title's text on a row, in percent: 125 above the ink, 55 below it.
int RowIntensity(int row, InkRows ink);

// The 3 x 3 maximum of a plane, edges limited to the plane.
void Dilate3x3(const uint8_t* source, uint8_t* destination, int width, int height);

// The planes of one banner: the text mask, its dilation and its glow.
struct BannerPlanes {
  const uint8_t* mask = nullptr;
  const uint8_t* dilation = nullptr;
  const uint8_t* glow = nullptr;
  int width = 0;
  int height = 0;
};

// Writes every pixel as A8R8G8B8 (rows pitch bytes apart): in title rows the palette
// colour shaded by row with a strong glow and a light outline, in subtitle rows light
// grey with a faint dark glow; transparent where nothing is.
void ComposeBanner(const BannerPlanes& planes, uint32_t colour, uint8_t* pixels, size_t pitch);

// The banner's rendering resources on the render thread: canvas, planes, fonts and the
// texture, rebuilt when the serial or the size changes.
class BannerOverlay {
 public:
  // Draws the banner record on target at age t; skipped for the frame when the texture
  // would have a side of 15 pixels or less or a resource cannot be made.
  void Draw(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& description,
            BannerBoard& board, uint32_t ageMs, bool minimal);
  // Hands the texture back (it holds its device); the next draw makes it again.
  void ReleaseTexture() { ReleaseOverlayTexture(&texture_); }

 private:
  bool EnsureCanvas(int width, int height);
  void MakeFonts(int height);
  void RenderText(const PunishBanner& banner);
  void BuildPlanes();
  bool Rebuild(IDirect3DDevice9* device, BannerBoard& board, bool minimal);

  OverlayCanvas canvas_;
  HFONT titleFont_ = nullptr;
  HFONT subtitleFont_ = nullptr;
  std::vector<uint8_t> mask_, dilation_, glow_, scratch_;
  IDirect3DTexture9* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  int32_t drawnSerial_ = kNeverDrawn;
  static constexpr int32_t kNeverDrawn = -1000;
};

}  // namespace vesk::extra::VozoroZudozivu
