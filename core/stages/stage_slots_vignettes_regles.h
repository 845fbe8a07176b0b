// The thumbnails' rules as plain functions over memory: the ".raw8" file, the image ids,
// the centre crop of a decoded picture, the conversion of the scaled 124 x 72 BGR pixels
// into the host's picture format (palette indices and a 256-colour palette), and the
// virtual pictures' records. No Windows header, no host access here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr uint32_t kVignetteLargeur = 124;
inline constexpr uint32_t kVignetteHauteur = 72;
inline constexpr size_t kPixelsVignette = kVignetteLargeur * kVignetteHauteur;  // 8928
inline constexpr size_t kCouleursPalette = 256;
inline constexpr size_t kOctetsPalette = kCouleursPalette * 4;                  // 1024
inline constexpr size_t kOctetsRaw8 = kPixelsVignette + kOctetsPalette;         // 9952
inline constexpr size_t kOctetsBgr = kPixelsVignette * 3;                       // 26784
inline constexpr uint32_t kPasBgr = kVignetteLargeur * 3;                       // 372
inline constexpr int kVignettesMax = 19;
inline constexpr int kVignettesHote = 3;  // records 0-2 paint the host's own pictures
// The smallest picture the conversion takes.
inline constexpr uint32_t kLargeurMin = 62;
inline constexpr uint32_t kHauteurMin = 36;

inline constexpr uint32_t kImageVignette0 = 0xCA0019;
inline constexpr uint32_t kImageVirtuelle0 = 0xCA0100;

// Record n's image id: 0xCA0019, 0xCA001B, 0xCA001C, then 0xCA00FD + n.
uint32_t StageSlots_IdVignette(int n);

// The name ends in ".raw8" (any case) and has at least 6 characters.
bool StageSlots_EstRaw8(std::wstring_view chemin);

// A thumbnail in the host's format: indices of 72 rows of 124, then the palette
// (blue, green, red, alpha per entry).
struct PixelsVignette {
  uint8_t indices[kPixelsVignette];
  uint8_t palette[kOctetsPalette];
};

// A ".raw8" file's bytes taken as they stand: exactly 9952 of them, else false.
bool StageSlots_DecoderRaw8(const uint8_t* octets, size_t n, PixelsVignette& sortie);

// The part of a w x h picture kept for the 124 : 72 ratio, around the centre; nothing
// below 62 x 36.
struct Recadrage {
  uint32_t x, y, largeur, hauteur;
};
std::optional<Recadrage> StageSlots_Recadrer(uint32_t largeur, uint32_t hauteur);

struct FacteursVignette {
  float luminosite = 1.15f;
  float contraste = 1.1f;
  float saturation = 0.9f;
};

// qsort's order of two floats, ascending.
int StageSlots_ComparerFlottants(const void* a, const void* b);

// The 26784 bytes of 124 x 72 BGR pixels (stride 372) out of the scaler, as a thumbnail:
// colour adjustment, luma percentiles into 254 bins, the smoothed palette with its
// monotone luma, the fixed entries 0 and 255, and the frame with its clear corners.
void StageSlots_ConvertirBgr(const uint8_t* bgr, const FacteursVignette& facteurs, PixelsVignette& sortie);

// The frame alone: rows 0, 1, 70, 71 and columns 0, 1, 122, 123 index 255, the four
// corners index 0.
void StageSlots_Cadrer(uint8_t* indices);

// The lookups answered for the host: the virtual picture of an id, or nothing (the host
// answers).
std::optional<uint32_t> StageSlots_IndexVirtuel(uint32_t id, bool pretes, int nombre);

// A virtual picture's 140-byte record and a palette group's 84-byte record, at their
// 32-bit addresses.
inline constexpr size_t kOctetsImageVirtuelle = 140;
inline constexpr size_t kOctetsPaletteVirtuelle = 84;
inline constexpr size_t kOctetsFiche = 48;
inline constexpr size_t kOctetsBlocTexture = 64;
inline constexpr uint32_t kOffsetTexinfoVirtuel = 0x30;
inline constexpr uint32_t kImagesParGroupe = 8;

struct ModeleVirtuel {
  uint8_t fiche[kOctetsFiche];             // image 0xCA0019's resource record
  uint8_t blocIndex[kOctetsBlocTexture];   // its index texture's block
  uint8_t blocPalette[kOctetsBlocTexture]; // its palette texture's block
};
void StageSlots_RemplirImageVirtuelle(uint8_t* sortie, uint32_t adresse, const ModeleVirtuel& modele, uint32_t v,
                                      uint32_t paletteGroupe, uint32_t texture);
void StageSlots_RemplirPaletteVirtuelle(uint8_t* sortie, uint32_t adresse, const ModeleVirtuel& modele, uint32_t p,
                                        uint32_t texture);
// A texinfo fraction's palette row.
int StageSlots_RangPalette(float fraction);
