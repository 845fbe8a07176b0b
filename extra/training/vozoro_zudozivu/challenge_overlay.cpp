/*
 * Each frame this code decides which challenge elements show and keeps one texture per element
 * current. Prepare must run first in a frame: it reads the state and clock that Draw, DrawList and
 * DrawElements use. Every element keeps a key describing what its texture was rendered from. Build
 * re-renders only when that key or the size changes, calling the element's pixel renderer on the
 * locked texture; the list does the same with listKey_ through RenderChallengeList. DrawElements
 * also follows the exercise's start and block counters through watch_, and posts the success cue
 * once when a success appears.
 */
#include "extra/training/vozoro_zudozivu/challenge_overlay.h"

#include <algorithm>

#include "extra/training/vozoro_zudozivu/challenge_render.h"
#include "extra/training/vozoro_zudozivu/overlay_draw.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// Reference sizes and places of the elements (1920 x 1080).
constexpr double kListWidth = 620.0;
constexpr double kListHeader = 68.0;
constexpr double kListRowHeight = 34.0;
constexpr double kListLeft = 1250.0;
constexpr double kListTop = 150.0;
constexpr double kStripWidth = 1920.0;
constexpr double kStripHeight = 58.0;
constexpr double kStripTop = 872.0;
constexpr double kBoxWidth = 600.0;
constexpr double kBoxHeight = 108.0;
constexpr double kBoxLeft = 143.0;
constexpr double kBoxTop = 470.0;
constexpr double kFlashWidth = 640.0;
constexpr double kFlashHeight = 170.0;
constexpr double kCentreX = 960.0;
constexpr double kCentreY = 540.0;
// Elements are never smaller than 16 pixels a side, and the strip never shorter than 8 rows.
constexpr int kMinSide = 16;
constexpr int kMinStripHeight = 8;
constexpr uint32_t kOpaque = 255;

OverlayFonts g_fonts;  // render thread only

// Deletes the previous handle, so remaking fonts on a resize does not pile up GDI objects.
void Replace(HFONT& font, HFONT made) {
  if (font != nullptr) DeleteObject(font);
  font = made;
}

// e.g. strip height 58 gives font heights 29, 22 and 41, the last 28 wide.
void MakeStripFonts(int h) {
  Replace(g_fonts.strip[0], CreateOverlayFont(h * 50 / 100, 0, 600, false));
  Replace(g_fonts.strip[1], CreateOverlayFont(h * 38 / 100, 0, 700, false));
  Replace(g_fonts.strip[2], CreateOverlayFont(h * 72 / 100, (h * 72 / 100) * 70 / 100, 900, true));
}

void MakeBoxFonts(int height) {
  // The box holds two lines, each half its height; its fonts are sized from one line.
  const int line = height / 2;
  Replace(g_fonts.box[0], CreateOverlayFont(line * 50 / 100, 0, 600, false));
  Replace(g_fonts.box[1], CreateOverlayFont(line * 38 / 100, 0, 700, false));
}

// e.g. flash height 170 gives a 136-high font 84 wide.
void MakeFlashFont(int h) { Replace(g_fonts.flash, CreateOverlayFont(h * 80 / 100, (h * 80 / 100) * 62 / 100, 900, true)); }

void DrawQuad(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& description,
              IDirect3DTexture9* texture, const Quad& quad) {
  DrawOverlayQuad(device, target, description, texture, quad.left, quad.top, quad.right, quad.bottom, quad.opacity);
}

}  // namespace

ListWindow ListWindowFor(int32_t count, int32_t selection) {
  ListWindow window;
  // The selection is centred, then clamped to the list; e.g. 30 items with selection 20 gives
  // first 14 (rows 14 to 25), selection 29 gives 18, 5 items give first 0 and 5 rows, and 0 items
  // give 0 rows.
  window.first = std::max(0, std::min(selection - kListRows / 2, count - kListRows));
  window.rows = std::min(kListRows, count - window.first);
  return window;
}

bool RecentlyCleared(uint32_t clearedTime, uint32_t now) {
  // Zero means nothing was cleared. Unsigned subtraction keeps the age right across a wrap of the
  // millisecond counter, and a clearing time later than now gives a huge age, which does not show.
  return clearedTime != 0 && now - clearedTime < kClearedShowMs;
}

bool ElementsShown(const ChallengeState& state, bool training, bool armed, uint32_t now) {
  // An open list hides the elements, so the list and the elements are never both drawn.
  if (!training || state.listOpen || state.current >= state.count) return false;
  return armed || state.successHold || RecentlyCleared(state.clearedTime, now);
}

bool Highlight(const ChallengeState& state, uint32_t now) {
  return (state.successHold || RecentlyCleared(state.clearedTime, now)) && state.cleared != 0;
}

bool UpdateSuccess(SuccessWatch& watch, const SuccessSignals& signals) {
  // A new exercise drops the old success before the block is judged; both counters are stored on
  // every call, so each change is seen only once.
  if (signals.starts != watch.starts) watch.success = false;
  watch.starts = signals.starts;
  const bool blocked = signals.blocks != watch.blocks;
  watch.blocks = signals.blocks;
  if (!blocked || watch.success || !signals.armed) return false;
  if (signals.blockedMove != signals.finalMove && signals.blockedMove != signals.observedMove) return false;
  watch.success = true;
  // True only on the transition, so the cue plays once per success.
  return true;
}

Quad ElementQuad(const ReferenceFrame& frame, double x, double y, int width, int height) {
  const float left = frame.X(x);
  const float top = frame.Y(y);
  // Only the position is scaled; width and height are already in target pixels.
  return {left, top, left + static_cast<float>(width), top + static_cast<float>(height), kOpaque};
}

Quad FlashQuad(const ReferenceFrame& frame, int width, int height, uint32_t ageMs) {
  const double zoom = FlashZoom(ageMs);
  const double w = width * zoom;
  const double h = height * zoom;
  const double left = frame.X(kCentreX) - w / 2.0;
  const double top = frame.Y(kCentreY) - h / 2.0;
  return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(left + w), static_cast<float>(top + h),
          FlashOpacity(ageMs)};
}

const OverlayFonts& ElementFonts() { return g_fonts; }

bool ChallengeOverlay::Prepare(bool training, uint32_t now) {
  state_ = ReadChallengeState();
  now_ = now;
  // Both flags need a nonempty challenge set, and Draw relies on them, state_ and now_ from this
  // call.
  list_ = state_.count > 0 && training && state_.listOpen;
  elements_ = state_.count > 0 && ElementsShown(state_, training, ExerciseArmed(), now);
  return list_ || elements_;
}

void ChallengeOverlay::Draw(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& description) {
  const ReferenceFrame frame = FrameFor(description.Width, description.Height);
  if (list_) DrawList(device, target, description, frame);
  if (elements_) DrawElements(device, target, description, frame);
}

void ChallengeOverlay::DrawList(IDirect3DDevice9* device, IDirect3DSurface9* target,
                                const D3DSURFACE_DESC& description, const ReferenceFrame& frame) {
  const ListWindow window = ListWindowFor(state_.count, state_.selection);
  const int width = std::max(kMinSide, frame.Size(kListWidth));
  // 68 plus 34 per row; e.g. 12 rows give 476 reference pixels.
  const int height = std::max(kMinSide, frame.Size(kListHeader + kListRowHeight * window.rows));
  // The size is packed with width in the high 32 bits and height in the low ones, so any change in
  // either alters the key.
  const std::array<int64_t, 4> key{state_.listOpen, window.first, state_.revision,
                                   static_cast<int64_t>(width) << 32 | height};
  if (key != listKey_) {
    // A failed render keeps the old key, so it is retried next frame; nothing is drawn this frame.
    if (!RenderChallengeList(device, width, height, window.rows, window.first)) return;
    listKey_ = key;
  }
  if (IDirect3DTexture9* texture = ChallengeListTexture())
    DrawQuad(device, target, description, texture, ElementQuad(frame, kListLeft, kListTop, width, height));
}

void ChallengeOverlay::DrawElements(IDirect3DDevice9* device, IDirect3DSurface9* target,
                                    const D3DSURFACE_DESC& description, const ReferenceFrame& frame) {
  // Stored because the renderer lambdas read it through self.
  highlight_ = Highlight(state_, now_);
  const SuccessSignals signals{ExerciseStarts(), BlockedMoveCount(), ExerciseArmed(),
                               BlockedMove(),    state_.finalMove,   ObservedMove()};
  // Success is judged only in frames where the elements show.
  if (UpdateSuccess(watch_, signals)) PostPendingCue(kExerciseSuccessCue);

  const int stripWidth = std::max(kMinSide, frame.Size(kStripWidth));
  const int stripHeight = std::max(kMinStripHeight, frame.Size(kStripHeight));
  // Fonts follow height alone; the assignment records the height they were made for.
  if (strip_.fontHeight != stripHeight) MakeStripFonts(strip_.fontHeight = stripHeight);
  const std::array<int64_t, 4> stripKey{state_.current, state_.revision, highlight_, state_.cleared};
  // Captureless lambdas convert to the PixelRenderer pointer and read state through the self
  // reference that Build passes.
  if (Build(device, strip_, stripWidth, stripHeight, stripKey, [](const ChallengeOverlay& self, uint8_t* pixels,
                                                                   int pitch, int w, int h) {
        RenderChallengeStrip(pixels, pitch, w, h, self.state_.challenge, self.highlight_);
      }))
    DrawQuad(device, target, description, strip_.texture, ElementQuad(frame, 0.0, kStripTop, stripWidth, stripHeight));

  const int boxWidth = std::max(kMinSide, frame.Size(kBoxWidth));
  const int boxHeight = std::max(kMinSide, frame.Size(kBoxHeight));
  if (box_.fontHeight != boxHeight) MakeBoxFonts(box_.fontHeight = boxHeight);
  // The success flag is in the key, so the box re-renders as soon as UpdateSuccess sets or clears
  // it.
  const std::array<int64_t, 4> boxKey{state_.current, state_.revision, watch_.success, highlight_};
  if (Build(device, box_, boxWidth, boxHeight, boxKey, [](const ChallengeOverlay& self, uint8_t* pixels, int pitch,
                                                          int w, int h) {
        RenderExerciseBox(pixels, pitch, w, h, self.state_.challenge, self.watch_.success || self.highlight_,
                          self.highlight_);
      }))
    DrawQuad(device, target, description, box_.texture, ElementQuad(frame, kBoxLeft, kBoxTop, boxWidth, boxHeight));

  if (!RecentlyCleared(state_.clearedTime, now_)) return;
  const int flashWidth = std::max(kMinSide, frame.Size(kFlashWidth));
  const int flashHeight = std::max(kMinSide, frame.Size(kFlashHeight));
  // Build updates flash_.width and height, so the font is remade only when the size differs from
  // the last texture.
  if (flash_.width != flashWidth || flash_.height != flashHeight) MakeFlashFont(flashHeight);
  // The constant key renders the flash once per new or resized texture; its motion comes from
  // FlashQuad over now_ - clearedTime.
  if (Build(device, flash_, flashWidth, flashHeight, {0, 0, 0, 0},
            [](const ChallengeOverlay&, uint8_t* pixels, int pitch, int w, int h) {
              RenderSuccessFlash(pixels, pitch, w, h);
            }))
    DrawQuad(device, target, description, flash_.texture,
             FlashQuad(frame, flashWidth, flashHeight, now_ - state_.clearedTime));
}

void ChallengeOverlay::ReleaseTextures() {
  // Element keys stay as they are, because Build treats a null texture as resized and renders
  // regardless of key; the list has no such test, so its key is reset.
  for (Element* element : {&strip_, &box_, &flash_}) ReleaseOverlayTexture(&element->texture);
  ReleaseChallengeListTexture();
  listKey_ = {-1, -1, -1, -1};
}

bool ChallengeOverlay::Build(IDirect3DDevice9* device, Element& element, int width, int height,
                             const std::array<int64_t, 4>& key, PixelRenderer render) {
  if (!EnsureOverlayDib(width, height)) return false;
  // Taken before EnsureOverlayTexture, which overwrites element.width and height; a new or resized
  // texture has no content yet.
  const bool resized = element.texture == nullptr || element.width != width || element.height != height;
  if (!EnsureOverlayTexture(device, &element.texture, &element.width, &element.height, width, height)) return false;
  if (!resized && element.key == key) return true;
  D3DLOCKED_RECT locked{};
  // A failed lock keeps the old key, so the next frame renders again.
  if (FAILED(element.texture->LockRect(0, &locked, nullptr, 0))) return false;
  render(*this, static_cast<uint8_t*>(locked.pBits), locked.Pitch, width, height);
  element.texture->UnlockRect(0);
  element.key = key;
  return true;
}

}  // namespace vesk::extra::VozoroZudozivu
