/*
 * BannerBoard keeps one posted banner behind a critical section and an atomic serial that counts
 * posts. BannerOverlay, on the render thread, renders again only when that serial or its texture
 * size has changed. A rebuild copies the record and draws title and subtitle in white with GDI on
 * the canvas. BuildPlanes reads the canvas back as a coverage mask and derives a 3 x 3 dilation
 * and a twice-blurred glow from it. ComposeBanner then writes those planes as A8R8G8B8 texels into
 * the locked texture. EnsureCanvas must run before Rebuild, since it sizes the planes and makes
 * the fonts that RenderText and BuildPlanes use.
 */
#include "extra/training/vozoro_zudozivu/banner.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "extra/training/vozoro_zudozivu/overlay_draw.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

constexpr int kTitleSharePercent = 60;
constexpr uint8_t kInkThreshold = 64;
constexpr int kInkTopPercent = 125;
constexpr int kInkBottomPercent = 55;
constexpr int kTitleGlowWeight = 6;
constexpr int kSubtitleGlowWeight = 2;
constexpr int kSubtitleText = 245;
constexpr int kSubtitleGlow = 90;
constexpr wchar_t kSubtitleBreak[] = L"   ";
constexpr int kTitleFontWeight = 900;
constexpr int kSubtitleFontWeight = 700;
// Each DrawTextW call lays out one vertically centred line, and DT_NOPREFIX prints an '&' as
// itself.
constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

struct Rgb {
  int r, g, b;
};

// Red is the low byte; e.g. 0x148CE6 gives r 230, g 140, b 20.
Rgb Channels(uint32_t colour) {
  return {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
          static_cast<int>((colour >> 16) & 0xFF)};
}

// Clamped at 255, so percentages above 100 saturate; e.g. 230 at 125 % is 287, kept as 255, and at
// 55 % it is 126.
Rgb Shade(Rgb c, int percent) {
  return {std::min(255, c.r * percent / 100), std::min(255, c.g * percent / 100), std::min(255, c.b * percent / 100)};
}

// The outline: the colour two thirds of the way to white.
Rgb Lighten(Rgb c) { return {255 - (255 - c.r) / 3, 255 - (255 - c.g) / 3, 255 - (255 - c.b) / 3}; }

struct RowInks {
  Rgb text;
  Rgb glow;
  Rgb outline;
  int glowWeight;
  bool outlined;
};

// Text over outline over glow: each layer shows where the ones above leave room.
uint32_t ComposePixel(int a, int glow, int dilation, const RowInks& inks) {
  // The outline is the dilated mask minus the text, so it is nonzero only in the ring just outside
  // the glyphs.
  const int g = std::min(255, glow * inks.glowWeight);
  const int o = inks.outlined ? std::max(0, dilation - a) : 0;
  const int alpha = std::max({a, g, o});
  // Past this return the sum below is positive: if a is 0 and o is 0, gw equals g; if o is
  // nonzero, ow equals o.
  if (alpha == 0) return 0;
  // Each layer keeps what the layers above leave; e.g. a 0, dilation 200 and glow 10 at weight 6
  // give g 60, o 200, alpha 200, gw 60*55/255 = 12 and ow 200, so the pixel is mostly outline.
  const int gw = g * (255 - std::max(a, o)) / 255;
  const int ow = o * (255 - a) / 255;
  const int sum = ow + a + gw;
  auto channel = [&](int outline, int text, int glowColour) {
    // A weighted average, not premultiplied: the colour stays at full strength and alpha alone
    // carries coverage.
    return static_cast<uint32_t>((ow * outline + a * text + gw * glowColour) / sum);
  };
  return static_cast<uint32_t>(alpha) << 24 | channel(inks.outline.r, inks.text.r, inks.glow.r) << 16 |
         channel(inks.outline.g, inks.text.g, inks.glow.g) << 8 | channel(inks.outline.b, inks.text.b, inks.glow.b);
}

void DeleteFont(HFONT& font) {
  if (font != nullptr) DeleteObject(font);
  font = nullptr;
}

}  // namespace

BannerBoard::BannerBoard() { InitializeCriticalSection(&lock_); }

// lstrcpynW cuts text longer than the arrays and always terminates it. Bit 0 keeps the stamp
// nonzero even when now is 0, because 0 means no banner.
void BannerBoard::Post(uint32_t kind, const wchar_t* title, const wchar_t* subtitle, uint32_t now) {
  EnterCriticalSection(&lock_);
  banner_.kind = kind;
  lstrcpynW(banner_.title, title, kBannerTitleCapacity);
  lstrcpynW(banner_.subtitle, subtitle, kBannerSubtitleCapacity);
  banner_.stamp = now | 1;
  LeaveCriticalSection(&lock_);
  // The serial moves after the lock is released, so Copy may return the new text with the old
  // serial; the overlay then sees a newer serial next frame and renders once more.
  serial_.fetch_add(1);
}

uint32_t BannerBoard::Stamp() {
  EnterCriticalSection(&lock_);
  const uint32_t stamp = banner_.stamp;
  LeaveCriticalSection(&lock_);
  return stamp;
}

PunishBanner BannerBoard::Copy(int32_t* serial) {
  EnterCriticalSection(&lock_);
  const PunishBanner copy = banner_;
  *serial = serial_.load();
  LeaveCriticalSection(&lock_);
  return copy;
}

void CutSubtitle(wchar_t* subtitle) {
  if (wchar_t* cut = std::wcsstr(subtitle, kSubtitleBreak)) *cut = L'\0';
}

int TitleRows(int height) { return height * kTitleSharePercent / 100; }

InkRows FindInkRows(const uint8_t* mask, int width, int height) {
  const int rows = TitleRows(height);
  // With no ink the band spans the whole title, so shading runs from row 0 to its last row; max
  // keeps bottom at 0 when there are no title rows.
  InkRows ink{0, std::max(0, rows - 1)};
  bool found = false;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = mask + y * width;
    if (!std::any_of(row, row + width, [](uint8_t v) { return v > kInkThreshold; })) continue;
    if (!found) ink.top = y;
    ink.bottom = y;
    found = true;
  }
  return ink;
}

int RowIntensity(int row, InkRows ink) {
  // When top equals bottom every row is caught by one of these two tests, so the division below
  // never sees zero.
  if (row <= ink.top) return kInkTopPercent;
  if (row >= ink.bottom) return kInkBottomPercent;
  // e.g. top 10, bottom 50, row 30: 125 - 70*20/40 = 90 %.
  return kInkTopPercent - (kInkTopPercent - kInkBottomPercent) * (row - ink.top) / (ink.bottom - ink.top);
}

void Dilate3x3(const uint8_t* source, uint8_t* destination, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t most = 0;
      for (int v = std::max(0, y - 1); v <= std::min(height - 1, y + 1); ++v) {
        for (int u = std::max(0, x - 1); u <= std::min(width - 1, x + 1); ++u) most = std::max(most, source[v * width + u]);
      }
      destination[y * width + x] = most;
    }
  }
}

void ComposeBanner(const BannerPlanes& planes, uint32_t colour, uint8_t* pixels, size_t pitch) {
  const Rgb palette = Channels(colour);
  const int titleRows = TitleRows(planes.height);
  const InkRows ink = FindInkRows(planes.mask, planes.width, planes.height);
  const RowInks subtitle{{kSubtitleText, kSubtitleText, kSubtitleText},
                         {kSubtitleGlow, kSubtitleGlow, kSubtitleGlow},
                         {0, 0, 0},
                         kSubtitleGlowWeight,
                         false};
  for (int y = 0; y < planes.height; ++y) {
    // Title rows use the palette colour shaded by row over a palette glow at weight 6 and a
    // lightened outline.
    const RowInks inks = y < titleRows
                             ? RowInks{Shade(palette, RowIntensity(y, ink)), palette, Lighten(palette), kTitleGlowWeight, true}
                             : subtitle;
    auto* out = reinterpret_cast<uint32_t*>(pixels + y * pitch);
    const size_t base = static_cast<size_t>(y) * planes.width;
    for (int x = 0; x < planes.width; ++x)
      out[x] = ComposePixel(planes.mask[base + x], planes.glow[base + x], planes.dilation[base + x], inks);
  }
}

bool BannerOverlay::EnsureCanvas(int width, int height) {
  if (canvas_.pixels != nullptr && canvas_.width == width && canvas_.height == height) return true;
  if (!canvas_.Ensure(width, height)) return false;
  const size_t area = static_cast<size_t>(width) * height;
  mask_.assign(area, 0);
  dilation_.assign(area, 0);
  glow_.assign(area, 0);
  scratch_.assign(area, 0);
  MakeFonts(height);
  return true;
}

void BannerOverlay::MakeFonts(int height) {
  DeleteFont(titleFont_);
  DeleteFont(subtitleFont_);
  // e.g. height 100 gives a 44-high title font 34 wide and a 32-high subtitle font 19 wide.
  const int title = height * 44 / 100;
  const int subtitle = height * 32 / 100;
  titleFont_ = CreateOverlayFont(title, title * 78 / 100, kTitleFontWeight, true);
  subtitleFont_ = CreateOverlayFont(subtitle, subtitle * 60 / 100, kSubtitleFontWeight, false);
}

void BannerOverlay::RenderText(const PunishBanner& banner) {
  const int w = canvas_.width;
  const int h = canvas_.height;
  HDC dc = canvas_.dc;
  // Cleared each time because DrawTextW writes only glyph pixels, and the whole canvas is read
  // back as the mask.
  std::memset(canvas_.pixels, 0, static_cast<size_t>(w) * h * sizeof *canvas_.pixels);
  SetBkMode(dc, TRANSPARENT);
  // White text makes every channel equal the coverage, so BuildPlanes can read a single byte.
  SetTextColor(dc, RGB(255, 255, 255));
  const int titleBottom = TitleRows(h);
  RECT title{w / 20, 0, w - w / 20, titleBottom};
  SelectObject(dc, titleFont_);
  SetTextCharacterExtra(dc, -(h / 60));
  DrawTextW(dc, banner.title, -1, &title, kTextFormat);
  // The subtitle starts h/12 inside the title band and reaches past the right edge, so the canvas,
  // not the rectangle, cuts long subtitles.
  RECT subtitle{2 * (w / 20), titleBottom - h / 12, w + w / 20, h};
  SelectObject(dc, subtitleFont_);
  SetTextCharacterExtra(dc, h / 90);
  DrawTextW(dc, banner.subtitle, -1, &subtitle, kTextFormat);
  // GDI may batch its drawing; flushing puts the text into the pixels before BuildPlanes reads
  // them.
  GdiFlush();
}

// The mask is the blue byte of the white text; its glow a blur twice over.
void BannerOverlay::BuildPlanes() {
  const int w = canvas_.width;
  const int h = canvas_.height;
  const size_t area = static_cast<size_t>(w) * h;
  for (size_t i = 0; i < area; ++i) mask_[i] = static_cast<uint8_t>(canvas_.pixels[i] & 0xFF);
  Dilate3x3(mask_.data(), dilation_.data(), w, h);
  // The first blur argument is 1 for heights up to 31 and 6 at height 100; the second is w/20, or
  // 1 below height 40.
  BoxBlur(mask_.data(), glow_.data(), scratch_.data(), w, h, std::max(h, 31) / 16);
  BoxBlur(glow_.data(), glow_.data(), scratch_.data(), w, h, h >= 40 ? w / 20 : 1);
}

bool BannerOverlay::Rebuild(IDirect3DDevice9* device, BannerBoard& board, bool minimal) {
  const int w = canvas_.width;
  const int h = canvas_.height;
  if (!EnsureOverlayTexture(device, &texture_, &textureWidth_, &textureHeight_, w, h)) return false;
  int32_t serial = 0;
  PunishBanner banner = board.Copy(&serial);
  if (minimal) CutSubtitle(banner.subtitle);
  RenderText(banner);
  BuildPlanes();
  D3DLOCKED_RECT locked{};
  // A failed lock leaves drawnSerial_ unchanged, so the next frame tries again.
  if (FAILED(texture_->LockRect(0, &locked, nullptr, 0))) return false;
  const uint32_t colour = kBannerPalette[banner.kind < kBannerKinds ? banner.kind : 0];
  ComposeBanner({mask_.data(), dilation_.data(), glow_.data(), w, h}, colour,
                static_cast<uint8_t*>(locked.pBits), static_cast<size_t>(locked.Pitch));
  texture_->UnlockRect(0);
  // Recording the serial returned by Copy means that a post arriving during the rebuild still
  // triggers another rebuild.
  drawnSerial_ = serial;
  return true;
}

void BannerOverlay::Draw(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& description,
                         BannerBoard& board, uint32_t ageMs, bool minimal) {
  const ReferenceFrame frame = FrameFor(description.Width, description.Height);
  const int width = frame.Size(kBannerWidth);
  const int height = frame.Size(kBannerHeight);
  if (width <= kBannerMinSide || height <= kBannerMinSide) return;
  // Judged before EnsureCanvas and Rebuild change anything: a missing texture, or one of another
  // size, must be rendered even when the serial has not moved.
  const bool stale = texture_ == nullptr || textureWidth_ != width || textureHeight_ != height;
  if (!EnsureCanvas(width, height)) return;
  // If a needed rebuild fails, nothing is drawn, so a texture with outdated or unfilled content is
  // not shown.
  if ((stale || board.Serial() != drawnSerial_) && !Rebuild(device, board, minimal)) return;
  const Quad quad = BannerQuad(frame, width, height, ageMs);
  DrawStateBlockQuad(device, target, description.Width, description.Height, texture_,
                     {quad.left, quad.top, quad.right, quad.bottom}, {D3DTOP_MODULATE, quad.opacity});
}

}  // namespace vesk::extra::VozoroZudozivu
