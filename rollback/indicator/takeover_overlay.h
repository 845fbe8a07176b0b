// The takeover's panel over the host's image: which panel shows (player choice,
// control bar, take-control box, round menu), its place in the image's 16:9 area, and
// the canvas uploaded to a texture that is blended over the back buffer. The texture
// is drawn again as it is while nothing the panel shows has changed.
#pragma once

#include <cstdint>

#include "rollback/takeover/panels/takeover_panels.h"

struct IDirect3DDevice9;

namespace vesk::rollback {

enum OverlayPanel : int {
  kPanelNone = 0,
  kPanelPlayerChoice = 1,
  kPanelControlBar = 2,
  kPanelTakeControlBox = 3,
  kPanelRoundMenu = 4,
};

inline constexpr int kMinPanelWidth = 32;
inline constexpr int kMinPanelHeight = 8;
inline constexpr uint32_t kPromptWindowMs = 300;
inline constexpr uint32_t GameMenuState = 0xF8A7AC;
inline constexpr uint32_t kPromptShown = 0x12C0;  // word of the prompt object, 0 while shown

// The panel's rectangle for a back buffer of width x height, and the 16:9 height the
// fonts are scaled from; drawn is false for a panel under 32 x 8.
struct PanelRect {
  float x;
  float y;
  int w;
  int h;
  float areaHeight;
  bool drawn;
};
PanelRect OverlayPanelRect(int mode, uint32_t width, uint32_t height);
// The fonts' scale for the 16:9 height.
int OverlayFontScale(float areaHeight);

// The player choice's faces: loaded once per opening under the host's face cue.
uint32_t FaceState();
const uint32_t* FacePictureOf(int player);

// Raised each image the player choice is drawn.
uint32_t ChoiceDrawCount();
// Uploads of the canvas into the panel texture (tests count them).
uint32_t OverlayUploadCount();

void RenderOverlayPanel(IDirect3DDevice9* device, int mode, int selection, uint32_t humanFlags);
void BlitOverlayTexture(IDirect3DDevice9* device, float x, float y, int w, int h);

// The texture, DIB and cache as at start (the texture released).
void ResetOverlayCanvas();

}  // namespace vesk::rollback
