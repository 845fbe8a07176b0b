// The still backgrounds' rules as plain functions over memory: the picture sizes taken,
// the black borders cut, the 16 : 9 crop, the menu-background test of a bound texture,
// the choice among the three cached textures and the hand-off of a decoded picture from
// the decoder thread to the drawing thread. No Windows header, no host access here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kFondLargeur = 1280;
inline constexpr uint32_t kFondHauteur = 720;
inline constexpr uint32_t kPasFond = kFondLargeur * 4;                 // 5120
inline constexpr size_t kOctetsFond = size_t{kPasFond} * kFondHauteur;  // 3686400
inline constexpr int kFondsMax = 32;
inline constexpr int kEmplacementsFond = 3;
inline constexpr uint32_t kDelaiMenuMs = 300;

// The decoded sources taken: 64..8192 wide, 36..8192 high.
inline constexpr uint32_t kFondLargeurMin = 64;
inline constexpr uint32_t kFondHauteurMin = 36;
inline constexpr uint32_t kFondCoteMax = 8192;
bool StageSlots_TailleFondAdmise(uint32_t largeur, uint32_t hauteur);

// A part of the source picture.
struct RectangleFond {
  uint32_t x, y, largeur, hauteur;
};

// The black borders of w x h BGRA pixels (stride 4w) cut: columns from the left, then
// from the right, sampled on every 4th row; then rows from the top, then from the bottom,
// sampled on every 4th column. A pixel is black when blue, green and red are all at most
// 23. What remains always keeps more than half of each side.
RectangleFond StageSlots_CouperBords(uint32_t largeur, uint32_t hauteur, const uint8_t* pixels);
// The part kept of what the cut left, at 16 : 9 around its centre.
RectangleFond StageSlots_Recadrer169(const RectangleFond& reste);

// The stage-select menu's own background as the host binds it: a texture, level 0 of
// format L8 in the managed pool, 1280 x 720.
inline constexpr uint32_t kFormatL8 = 50;     // D3DFMT_L8
inline constexpr uint32_t kPoolManaged = 1;   // D3DPOOL_MANAGED
inline constexpr uint32_t kTypeTexture = 3;   // D3DRTYPE_TEXTURE
bool StageSlots_EstFondMenu(uint32_t type, uint32_t format, uint32_t pool, uint32_t largeur, uint32_t hauteur);

// The stage select was updated at most 300 ms ago and a stage asks for a background.
bool StageSlots_MenuRecent(uint32_t bgStage, uint32_t maintenant, uint32_t derniereMiseAJour);
// The background index of the stage shown, or -1.
int StageSlots_IndexDuNiveau(uint32_t bgStage, const int8_t* fonds, uint32_t niveaux);

// A cached background texture's slot as the choice sees it.
struct UsageFond {
  bool occupe;
  uint32_t derniereUtilisation;
};
// The slot a new background texture goes into: slot 2 while empty; else the candidate
// among slots 1 and 0 (slot 1 when empty, slot 0 when empty, else the one used longer ago,
// slot 0 on a tie) while empty; else the one of the candidate and slot 2 used longer ago
// (the candidate on a tie).
int StageSlots_ChoisirEmplacement(const UsageFond (&emplacements)[kEmplacementsFond]);

// A decoded background: its index and its 1280 x 720 BGRA pixels, one allocation.
struct FondDecode {
  int32_t index;
  uint8_t pixels[kOctetsFond];
};
using LibererFond = void (*)(FondDecode* fond);

// What the decoder thread and the drawing thread share. A picture changes hands as one
// pointer, so its index always comes with it; whichever side ends up with a picture
// frees it, once.
struct RemiseFonds {
  std::atomic<int32_t> demande{-1};
  std::atomic<int32_t> indexPublie{-1};
  std::atomic<FondDecode*> publie{nullptr};
};
// Decoder side: publishes a picture, freeing one the drawing side never took.
void StageSlots_PublierFond(RemiseFonds& remise, FondDecode* fond, LibererFond liberer);
// Drawing side: the published picture of that index, now the caller's, or null (a
// picture of another index stays published).
FondDecode* StageSlots_PrendreFond(RemiseFonds& remise, int32_t index, LibererFond liberer);
