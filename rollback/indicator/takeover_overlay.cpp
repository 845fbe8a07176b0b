/*
 * Draws the takeover's panel over each presented image. DrawTakeoverOverlay chooses at most one
 * panel: the round menu first, then the player choice, then the control bar, then the take-control
 * box. RenderOverlayPanel places that panel in the image's 16:9 area and keeps one texture in
 * g_panel. The canvas is drawn and uploaded again only when the size, device or cache keys change;
 * otherwise the same texture is blended over the back buffer. The player choice's faces are loaded
 * into g_faces once per opening, and FaceState folds their found flags into one of the cache keys.
 */
#include "rollback/indicator/takeover_overlay.h"

#include <windows.h>
#include <d3d9.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "common/graphics/overlay_quad.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "rollback/indicator/canvas/overlay_canvas.h"
#include "rollback/indicator/canvas/pad_glyphs.h"
#include "rollback/indicator/face_picture.h"
#include "rollback/indicator/present_images.h"
#include "rollback/memory/host_memory.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/takeover_sites.h"

namespace vesk::rollback {
namespace {

using CueActiveFn = uint8_t(VESK_CDECL*)(uintptr_t);

constexpr uint32_t kReplayShownState = 4;  // GameReplayManager +8: the replay's other playing state
constexpr uint32_t kMenuStateNone = 0xFFFFFFFF;
constexpr uint32_t kMenuStateBlocking = 11;
// The font scale is the 16:9 area's height divided by this, so a 1080-pixel area gives scale 100.
constexpr double kFontDivisor = 10.8;
constexpr COLORREF kBoxText = RGB(0xF0, 0xF0, 0xF0);
constexpr COLORREF kShadow = RGB(0, 0, 0);
// The shadow row is drawn this many pixels right of and below the text row, and before it, so the
// text lies on top.
constexpr int kShadowOffset = 2;

struct PanelArea {
  float x, y, w, h;
};
struct PanelShape {
  float w, h, x, y;  // fractions of the 16:9 area's width and height
  bool centred;      // vertically centred in the area
};
// Indexed by mode - 1, so the order follows OverlayPanel. For a 1920 x 1080 image the control bar
// is 1920 x 70 at y = 826.2.
constexpr PanelShape kPanelShapes[] = {
    {1.0f, 0.416f, 0.0f, 0.0f, true},
    {1.0f, 0.065f, 0.0f, 0.765f, false},
    {0.17f, 0.055f, 0.785f, 0.832f, false},
    {1.0f, 0.6f, 0.0f, 0.0f, true},
};

// The canvas's texture and what it holds.
struct PanelTexture {
  IDirect3DTexture9* texture = nullptr;
  IDirect3DDevice9* device = nullptr;
  int width = 0;
  int height = 0;
  bool keysValid = false;
  int mode = 0;
  int selection = 0;
  uint32_t faceState = 0;
  uint32_t roundKey = 0;
};
PanelTexture g_panel;  // render thread only

// One picture per fighter, written by LoadFacesOnce and handed out by FacePictureOf only while
// that fighter's found flag is set.
uint32_t g_faces[kFighters][kFaceWidth * kFaceHeight] = {};
std::atomic<uint32_t> g_choiceDraws{0};
std::atomic<uint32_t> g_uploads{0};

// Every field is reset, keys included, so the next render creates the texture again and redraws
// it.
void ReleaseTexture() {
  if (g_panel.texture != nullptr) g_panel.texture->Release();
  g_panel = {};
}

bool OverlayReplayPlaying() {
  const uint32_t manager = TakeoverPeekU32(kGameRecorderPtr);
  if (manager == 0) return false;
  const uint32_t state = PeekU32(HostPointer(manager) + kRecorderMode);
  return state == kReplayPlayingState || state == kReplayShownState;
}

// Bit n is set when fighter n is human, so a human fighter 1 alone gives 2.
uint32_t HumanFlags() {
  uint32_t flags = 0;
  for (int fighter = 0; fighter < kFighters; ++fighter) {
    if (FighterFirstWord(fighter) == kHumanFighter) flags |= 1u << fighter;
  }
  return flags;
}

// The host call runs under GuardedRun; a failed run counts as inactive, and only the low byte of
// the answer is tested.
bool FaceCueActive() {
  bool active = false;
  auto call = [&] {
    active = (HostFunction<CueActiveFn>(TakeoverHostBase() + GameMenuCueActive)(kFaceCue) & 0xFF) != 0;
  };
  return GuardedRun(call) && active;
}

// Once per opening of the choice, while the host's face cue runs.
void LoadFacesOnce() {
  const uint32_t cue = Faces.cueState.load();
  if (Faces.wanted.load() == 0 || Faces.loaded.load() != 0) return;
  // Returning here leaves loaded at 0, so the next image tries again until the cue is in one of
  // these states and running.
  if (cue != kCueStartedHere && cue != kCueFoundRunning) return;
  if (!FaceCueActive()) return;
  const bool known = Header.read.load() != 0;
  for (int fighter = 0; fighter < kFighters; ++fighter) {
    // Without a read header, every fighter asks for kNoPicture, and the found flag records what
    // LoadFacePicture returns.
    const uint32_t picture = known ? PictureOfCharacter(Header.character[fighter]) : kNoPicture;
    Faces.found[fighter].store(LoadFacePicture(picture, kFaceWidth, kFaceHeight, g_faces[fighter]) ? 1 : 0);
  }
  Faces.loaded.store(1);
}

bool TakeControlBoxShown() {
  if (Takeover.takeControlBox == 0 || CatchUpTarget.load() >= 0) return false;
  const uint32_t object = PromptObject.load();
  // The unsigned subtraction still gives the elapsed milliseconds across a GetTickCount wrap.
  if (object == 0 || GetTickCount() - PromptTick.load() >= kPromptWindowMs) return false;
  uint32_t menuState = 0, shown = 0;
  if (!SafeRead(&menuState, TakeoverHostBase() + GameMenuState, sizeof menuState)) return false;
  if (menuState == kMenuStateNone || menuState == kMenuStateBlocking) return false;
  return SafeRead(&shown, HostPointer(object) + kPromptShown, sizeof shown) && shown == 0;
}

void DrawTakeControlBox(const Dib& dib) {
  DibFill(dib, 0, 0, dib.width, dib.height, kShadow, 0);
  // For the 1920 x 1080 box canvas of 326 x 59, x0 is 326 - 19 = 307.
  const int x0 = dib.width - dib.height / 3;
  const ButtonItem item{kGlyphCancel, L"Take control"};
  HFONT body = OverlayFont(kBodyFont);
  DibDrawButtonRow(dib, &item, 1, x0 + kShadowOffset, kShadowOffset, dib.height, body, kShadow, false);
  DibDrawButtonRow(dib, &item, 1, x0, 0, dib.height, body, kBoxText, true);
}

void DrawPanel(const Dib& dib, int mode, int selection, uint32_t humanFlags) {
  switch (mode) {
    case kPanelPlayerChoice: {
      const uint32_t* const faces[kFighters] = {g_faces[0], g_faces[1]};
      DrawPlayerChoice(dib, selection, humanFlags, FaceState(), faces);
      break;
    }
    case kPanelControlBar:
      DrawControlBar(dib, selection);
      break;
    case kPanelTakeControlBox:
      DrawTakeControlBox(dib);
      break;
    case kPanelRoundMenu:
      DrawRoundMenu(dib, selection);
      break;
    default:
      break;
  }
}

// The round key only matters to the round menu, so its changes never force another panel to be
// redrawn.
bool SameKeys(int mode, int selection, uint32_t faceState, uint32_t roundKey) {
  return g_panel.keysValid && g_panel.mode == mode && g_panel.selection == selection &&
         g_panel.faceState == faceState && (mode != kPanelRoundMenu || g_panel.roundKey == roundKey);
}

bool Upload(const Dib& dib) {
  // GDI drawing into the DIB is flushed before its bits are copied. The copy goes row by row
  // because the texture's Pitch may exceed width * 4.
  GdiFlush();
  D3DLOCKED_RECT locked{};
  if (FAILED(g_panel.texture->LockRect(0, &locked, nullptr, 0)) || locked.pBits == nullptr) return false;
  for (int y = 0; y < dib.height; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch,
                dib.bits + static_cast<ptrdiff_t>(y) * dib.width, static_cast<size_t>(dib.width) * 4);
  g_panel.texture->UnlockRect(0);
  g_uploads.fetch_add(1);
  return true;
}

struct BackBufferSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// With keep given and the description read, the caller gets the back buffer's reference and must
// release it. Otherwise it is released here.
bool ReadBackBufferSize(IDirect3DDevice9* device, BackBufferSize* size, IDirect3DSurface9** keep) {
  IDirect3DSurface9* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || back == nullptr) return false;
  D3DSURFACE_DESC description{};
  const bool known = SUCCEEDED(back->GetDesc(&description));
  size->width = description.Width;
  size->height = description.Height;
  if (known && keep != nullptr) {
    *keep = back;
    return true;
  }
  back->Release();
  return known;
}

}  // namespace

// The 16:9 area is letterboxed or pillarboxed into the buffer. For 1920 x 1200, 1200 * 16 / 9
// exceeds 1920, so the area is 1920 x 1080 at y = 60, and the centred round menu is 1920 x 648 at
// y = 216 + 60 = 276.
PanelRect OverlayPanelRect(int mode, uint32_t width, uint32_t height) {
  PanelRect rect{};
  // An unknown mode gives a zeroed rectangle whose drawn is false.
  if (mode < kPanelPlayerChoice || mode > kPanelRoundMenu) return rect;
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  PanelArea area{};
  if (H * 16.0f / 9.0f > W) {
    area = {0.0f, (H - W * 9.0f / 16.0f) / 2.0f, W, W * 9.0f / 16.0f};
  } else {
    area = {(W - H * 16.0f / 9.0f) / 2.0f, 0.0f, H * 16.0f / 9.0f, H};
  }
  const PanelShape& shape = kPanelShapes[mode - 1];
  rect.w = static_cast<int>(shape.w * area.w);
  rect.h = static_cast<int>(shape.h * area.h);
  rect.x = area.x + shape.x * area.w;
  rect.y = shape.centred ? (area.h - rect.h) / 2.0f + area.y : shape.y * area.h + area.y;
  rect.areaHeight = area.h;
  rect.drawn = rect.w >= kMinPanelWidth && rect.h >= kMinPanelHeight;
  return rect;
}

int OverlayFontScale(float areaHeight) { return static_cast<int>(areaHeight / kFontDivisor); }

// The value ranges over 0 to 3; a face found for fighter 1 alone gives 2. As a cache key it forces
// a redraw when a face arrives.
uint32_t FaceState() { return Faces.found[0].load() + 2 * Faces.found[1].load(); }

const uint32_t* FacePictureOf(int player) {
  return player >= 0 && player < kFighters && Faces.found[player].load() != 0 ? g_faces[player] : nullptr;
}

uint32_t ChoiceDrawCount() { return g_choiceDraws.load(); }
uint32_t OverlayUploadCount() { return g_uploads.load(); }

void RenderOverlayPanel(IDirect3DDevice9* device, int mode, int selection, uint32_t humanFlags) {
  BackBufferSize size;
  if (!ReadBackBufferSize(device, &size, nullptr)) return;
  const PanelRect rect = OverlayPanelRect(mode, size.width, size.height);
  if (!rect.drawn) return;
  // The texture was created on one device, so a Present of another device releases it first.
  if (g_panel.texture != nullptr && g_panel.device != device) ReleaseTexture();
  const uint32_t faceState = FaceState();
  const uint32_t roundKey = CurrentRoundMenuKey();
  const bool sameSize = g_panel.texture != nullptr && g_panel.width == rect.w && g_panel.height == rect.h;
  if (!sameSize || !SameKeys(mode, selection, faceState, roundKey)) {
    if (!sameSize) {
      ReleaseTexture();
      if (FAILED(device->CreateTexture(rect.w, rect.h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &g_panel.texture,
                                       nullptr)) ||
          g_panel.texture == nullptr) {
        g_panel = {};
        return;
      }
      g_panel.device = device;
      g_panel.width = rect.w;
      g_panel.height = rect.h;
    }
    // The keys are cleared before drawing, so a failed DIB or upload leaves no stale match, and
    // the next image redraws.
    g_panel.keysValid = false;
    if (!EnsureOverlayDib(rect.w, rect.h)) return;
    SetOverlayFonts(OverlayFontScale(rect.areaHeight));
    DrawPanel(OverlayDib(), mode, selection, humanFlags);
    if (!Upload(OverlayDib())) return;
    g_panel.keysValid = true;
    g_panel.mode = mode;
    g_panel.selection = selection;
    g_panel.faceState = faceState;
    g_panel.roundKey = roundKey;
  }
  // Subtracting half a pixel aligns texel centres with pixel centres under Direct3D 9's pixel
  // convention.
  BlitOverlayTexture(device, std::trunc(rect.x) - 0.5f, std::trunc(rect.y) - 0.5f, rect.w, rect.h);
}

void BlitOverlayTexture(IDirect3DDevice9* device, float x, float y, int w, int h) {
  IDirect3DSurface9* back = nullptr;
  BackBufferSize size;
  if (g_panel.texture == nullptr || !ReadBackBufferSize(device, &size, &back)) return;
  // The back buffer reference taken by ReadBackBufferSize is held for this draw and released just
  // after.
  DrawStateBlockQuad(device, back, size.width, size.height, g_panel.texture,
                     {x, y, x + static_cast<float>(w), y + static_cast<float>(h)}, {});
  back->Release();
}

void ResetOverlayCanvas() { ReleaseTexture(); }

void DrawTakeoverOverlay(void* rawDevice) {
  auto* device = static_cast<IDirect3DDevice9*>(rawDevice);
  if (device == nullptr || TakeoverActive.load() == 0 || !OverlayReplayPlaying()) return;
  // During a catch-up, no panel is drawn unless a restart is pending.
  if (CatchUpTarget.load() >= 0 && RestartPending.load() == 0) return;
  if (TakeoverAsleep()) return;
  const uint32_t humanFlags = HumanFlags();
  if (RoundMenu.open.load() != 0) {
    RenderOverlayPanel(device, kPanelRoundMenu, RoundMenu.selection.load(), humanFlags);
  } else if (ChoiceOpen.load() != 0) {
    LoadFacesOnce();
    RenderOverlayPanel(device, kPanelPlayerChoice, ChoicePlayer.load(), humanFlags);
    // This counts each image whose player choice was requested, even when RenderOverlayPanel drew
    // nothing.
    g_choiceDraws.fetch_add(1);
  } else if (const int32_t player = TakeoverPlayer.load(); player >= 0) {
    if (Takeover.controlBar != 0) RenderOverlayPanel(device, kPanelControlBar, player, humanFlags);
  } else if (TakeControlBoxShown()) {
    RenderOverlayPanel(device, kPanelTakeControlBox, 0, humanFlags);
  }
}

}  // namespace vesk::rollback
