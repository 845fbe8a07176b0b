// The challenge elements of the overlay: the list panel while the list is open, and the
// strip, the exercise box and the success flash while an exercise runs or a clearing is
// fresh. Each is rendered into its texture only when its key or size changes and drawn
// every frame on the reference frame; the fonts the renderers use are made here.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <array>
#include <cstdint>

#include "extra/training/vozoro_zudozivu/overlay_geometry.h"
#include "extra/training/vozoro_zudozivu/punish_seams.h"

namespace vesk::extra::VozoroZudozivu {

inline constexpr int32_t kListRows = 12;
inline constexpr uint32_t kClearedShowMs = 1300;
inline constexpr uint32_t kExerciseSuccessCue = 0x10002;

// The rows of the list shown around the selection: at most 12, the selection kept in
// the middle while the list allows it.
struct ListWindow {
  int32_t first = 0;
  int32_t rows = 0;
};
ListWindow ListWindowFor(int32_t count, int32_t selection);

// A challenge step was cleared less than 1300 ms ago.
bool RecentlyCleared(uint32_t clearedTime, uint32_t now);
// The strip, the box and the flash show: in training, the list closed, a current
// challenge, and an armed exercise, a success hold or a fresh clearing.
bool ElementsShown(const ChallengeState& state, bool training, bool armed, uint32_t now);
// The elements say "cleared": a hold or a fresh clearing, of a cleared challenge.
bool Highlight(const ChallengeState& state, uint32_t now);

// The exercise's success, from the driver's and the judging's counters as they move.
struct SuccessWatch {
  uint32_t starts = 0;
  uint32_t blocks = 0;
  bool success = false;
};
struct SuccessSignals {
  uint32_t starts = 0;
  uint32_t blocks = 0;
  bool armed = false;
  uint32_t blockedMove = 0;
  uint32_t finalMove = 0;
  uint32_t observedMove = 0;
};
// A new exercise clears the success; a new block of the challenge's move (or of the move
// the dummy was seen doing) during an armed exercise sets it. True when it was just set:
// the success cue plays.
bool UpdateSuccess(SuccessWatch& watch, const SuccessSignals& signals);

// A reference rectangle at full opacity, and the flash centred on the screen's centre
// with its zoom and fade.
Quad ElementQuad(const ReferenceFrame& frame, double x, double y, int width, int height);
Quad FlashQuad(const ReferenceFrame& frame, int width, int height, uint32_t ageMs);

// The fonts of the strip, the box and the flash, for their renderers.
struct OverlayFonts {
  std::array<HFONT, 3> strip{};
  std::array<HFONT, 2> box{};
  HFONT flash = nullptr;
};
const OverlayFonts& ElementFonts();

class ChallengeOverlay {
 public:
  // Reads this frame's state; true when an element is to be drawn.
  bool Prepare(bool training, uint32_t now);
  void Draw(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& description);
  // Hands every element's texture and the list's back (each holds its device); the next
  // draw makes them again.
  void ReleaseTextures();

 private:
  struct Element {
    IDirect3DTexture9* texture = nullptr;
    int width = 0;
    int height = 0;
    int fontHeight = 0;
    std::array<int64_t, 4> key{-1, -1, -1, -1};
  };
  using PixelRenderer = void (*)(const ChallengeOverlay& self, uint8_t* pixels, int pitch, int width, int height);

  void DrawList(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& description,
                const ReferenceFrame& frame);
  void DrawElements(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& description,
                    const ReferenceFrame& frame);
  bool Build(IDirect3DDevice9* device, Element& element, int width, int height, const std::array<int64_t, 4>& key,
             PixelRenderer render);

  ChallengeState state_;
  uint32_t now_ = 0;
  bool list_ = false;
  bool elements_ = false;
  bool highlight_ = false;
  SuccessWatch watch_;
  std::array<int64_t, 4> listKey_{-1, -1, -1, -1};
  Element strip_;
  Element box_;
  Element flash_;
};

}  // namespace vesk::extra::VozoroZudozivu
