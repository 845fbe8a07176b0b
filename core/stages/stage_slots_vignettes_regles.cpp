/*
 * Turns a scaled 124 x 72 BGR picture, or a ".raw8" file's bytes, into the host's palette-indexed
 * thumbnail, and fills the records of the virtual pictures. StageSlots_ConvertirBgr runs a fixed
 * pipeline in this order: Ajuster adjusts the colours into float RGB, Indexer maps each pixel's
 * luma onto indices 1..254 and sums the colours per index, Paletter derives the 256-entry palette
 * from those sums, and StageSlots_Cadrer draws the frame last. A ".raw8" file skips all of it and
 * is copied as it stands. The record fillers copy template bytes, then patch in absolute 32-bit
 * addresses derived from the record's own address.
 */
#include "core/stages/stage_slots_vignettes_regles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <vector>

namespace {

// The host's ids for records 0..2; StageSlots_IdVignette reads this table only when n <
// kVignettesHote.
constexpr uint32_t kIdsHote[kVignettesHote] = {0xCA0019, 0xCA001B, 0xCA001C};
constexpr uint32_t kBaseVirtuelle = 0xCA00FD;
constexpr std::wstring_view kExtensionRaw8 = L".raw8";
// ".raw8" is 5 characters, so a minimum of 6 requires at least one character before the extension.
constexpr size_t kCheminRaw8Min = 6;

// Luma weights.
constexpr double kPoidsR = 0.299;
constexpr double kPoidsG = 0.587;
constexpr double kPoidsB = 0.114;

// The percentiles kept: the 45th lowest and the 45th highest of 8928 lumas.
constexpr size_t kRangBas = 44;
// 8883 = 8927 - 44, the mirror of kRangBas counted from the top of the sorted lumas.
constexpr size_t kRangHaut = 8883;
// Keeps the percentile span from being zero. For a flat picture whose lumas are all 100, bas = 100
// and haut becomes 101, so the division in Indexer stays finite.
constexpr float kEcartMin = 1.0f;
constexpr int kCases = 254;  // indices 1..254
constexpr double kDemi = 0.5;
constexpr double kLargeurGauss = 200.0;
// With kLargeurGauss 200, the weight drops below this once (j - e)^2 > 200 * ln(10000), about
// 1842. So only used indices within 42 of the entry contribute (42^2 = 1764, 43^2 = 1849).
constexpr double kPoidsMin = 0.0001;
constexpr float kCanalMax = 255.0f;
constexpr uint8_t kOpaque = 255;
constexpr uint8_t kBlanc = 255;

// Indexer writes only 1..254, so 0 and 255 are free for the fixed transparent entry and the frame
// entry that Paletter and StageSlots_Cadrer set.
constexpr uint8_t kIndexTransparent = 0;
constexpr uint8_t kIndexCadre = 255;
constexpr uint32_t kEpaisseurCadre = 2;

constexpr uint32_t kFlagBloc = 0x10000;
constexpr uint32_t kPoigneeImage = 0x1000;
constexpr uint32_t kPoigneePalette = 0x2000;
constexpr uint32_t kRangsPalette = 8;

float Luma(float r, float g, float b) {
  return static_cast<float>(kPoidsR * r + kPoidsG * g + kPoidsB * b);
}

// Clamps a channel to 0..255. Earlier steps may leave values outside that range until this final
// clamp.
float Borne(float v) { return std::min(std::max(v, 0.0f), kCanalMax); }

// Writes through memcpy, so the offset need not be 4-byte aligned; the value keeps host byte
// order.
void U32(uint8_t* sortie, uint32_t decalage, uint32_t valeur) { std::memcpy(sortie + decalage, &valeur, 4); }

// Step 4: brightness, contrast around the mean luma, saturation around each pixel's gray.
void Ajuster(const uint8_t* bgr, const FacteursVignette& f, std::vector<float>& rgb) {
  // Three floats per pixel, reordered to R, G, B from the input's B, G, R.
  rgb.resize(kPixelsVignette * 3);
  double somme = 0;
  for (size_t i = 0; i < kPixelsVignette; ++i) {
    const float r = bgr[3 * i + 2] * f.luminosite;
    const float g = bgr[3 * i + 1] * f.luminosite;
    const float b = bgr[3 * i] * f.luminosite;
    rgb[3 * i] = r;
    rgb[3 * i + 1] = g;
    rgb[3 * i + 2] = b;
    // The mean is taken after brightness but before contrast, so contrast pivots around the
    // brightened mean. For example, a byte of 200 becomes 230; with a mean of 115 it then becomes
    // (230 - 115) * 1.1 + 115 = 241.5, and saturation and Borne bring it back to 255 or below.
    somme += kPoidsR * r + kPoidsG * g + kPoidsB * b;
  }
  const auto m = static_cast<float>(somme / kPixelsVignette);
  for (size_t i = 0; i < kPixelsVignette; ++i) {
    float* p = &rgb[3 * i];
    for (int c = 0; c < 3; ++c) p[c] = (p[c] - m) * f.contraste + m;
    const float gris = Luma(p[0], p[1], p[2]);
    // Saturation works around the gray of the pixel after contrast, not the original pixel.
    for (int c = 0; c < 3; ++c) p[c] = Borne(gris + (p[c] - gris) * f.saturation);
  }
}

// About 8 KiB of per-index colour totals and pixel counts; index 0 is unused.
// StageSlots_ConvertirBgr allocates it with make_unique.
struct Cases {
  double sommes[kCases + 1][3] = {};  // R, G, B per index 1..254
  double nombres[kCases + 1] = {};
};

// Steps 5 and 6: each pixel's index from its luma between the two percentiles.
void Indexer(const std::vector<float>& rgb, uint8_t* indices, Cases& cases) {
  std::vector<float> lumas(kPixelsVignette);
  for (size_t i = 0; i < kPixelsVignette; ++i) lumas[i] = Luma(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  // Sorts a copy, so lumas keeps pixel order for the indexing loop below.
  std::vector<float> tries = lumas;
  std::qsort(tries.data(), tries.size(), sizeof(float), StageSlots_ComparerFlottants);
  const float bas = tries[kRangBas];
  float haut = tries[kRangHaut];
  if (haut - bas < kEcartMin) haut = bas + kEcartMin;
  for (size_t i = 0; i < kPixelsVignette; ++i) {
    // Scales the luma to 0..253 and rounds half up. Luma at bas gives 0, hence index 1; luma at
    // haut gives 253, hence index 254. Lumas outside the span are clamped to these ends, so the 44
    // darkest and 44 brightest pixels share the end indices.
    const double position = std::floor((lumas[i] - bas) / (haut - bas) * (kCases - 1) + kDemi);
    const int index = static_cast<int>(std::min(std::max(position, 0.0), double{kCases - 1})) + 1;
    indices[i] = static_cast<uint8_t>(index);
    cases.nombres[index] += 1;
    for (int c = 0; c < 3; ++c) cases.sommes[index][c] += rgb[3 * i + c];
  }
}

// Step 7: each entry a Gaussian blend of the used indices around it; an entry darker
// than the one before it is brightened back to that luma.
void Paletter(const Cases& cases, uint8_t* palette) {
  // Negative start, so the first entry always sets the luma target.
  double cible = -1;
  for (int e = 0; e < static_cast<int>(kCouleursPalette); ++e) {
    double somme[3] = {};
    double poids = 0;
    for (int j = 1; j <= kCases; ++j) {
      // Sums hold colour totals and poids holds the weighted pixel count, so somme / poids is a
      // pixel-weighted mean colour of the nearby used indices.
      if (cases.nombres[j] == 0) continue;
      const double w = std::exp(-static_cast<double>((j - e) * (j - e)) / kLargeurGauss);
      if (w < kPoidsMin) continue;
      for (int c = 0; c < 3; ++c) somme[c] += w * cases.sommes[j][c];
      poids += w * cases.nombres[j];
    }
    double couleur[3] = {};
    if (poids > 0)
      for (int c = 0; c < 3; ++c) couleur[c] = somme[c] / poids;
    const double luma = kPoidsR * couleur[0] + kPoidsG * couleur[1] + kPoidsB * couleur[2];
    if (cible > luma && luma > 0) {
      // Scales toward the previous entry's luma, keeping the palette's luma non-decreasing unless
      // a channel hits 255. For example, with cible 100 and luma 80, every channel is multiplied
      // by 1.25.
      for (double& c : couleur) c = std::min(c * (cible / luma), double{kCanalMax});
    } else {
      cible = luma;
    }
    uint8_t* entree = palette + 4 * e;
    // Stored as B, G, R, A with truncation, not rounding.
    entree[0] = static_cast<uint8_t>(couleur[2]);
    entree[1] = static_cast<uint8_t>(couleur[1]);
    entree[2] = static_cast<uint8_t>(couleur[0]);
    entree[3] = kOpaque;
  }
  const uint8_t transparent[4] = {kBlanc, kBlanc, kBlanc, 0};
  const uint8_t opaque[4] = {kBlanc, kBlanc, kBlanc, kOpaque};
  // Entries 0 and 255 are computed in the loop like the others, then overwritten here.
  std::memcpy(palette, transparent, 4);
  std::memcpy(palette + 4 * (kCouleursPalette - 1), opaque, 4);
}

}  // namespace

uint32_t StageSlots_IdVignette(int n) {
  // For n = 3 this gives 0xCA00FD + 3 = 0xCA0100, which is kImageVirtuelle0; the virtual ids
  // continue from there.
  return n < kVignettesHote ? kIdsHote[n] : kBaseVirtuelle + static_cast<uint32_t>(n);
}

bool StageSlots_EstRaw8(std::wstring_view chemin) {
  if (chemin.size() < kCheminRaw8Min) return false;
  // The length check above guarantees this substr is in range.
  const std::wstring_view fin = chemin.substr(chemin.size() - kExtensionRaw8.size());
  for (size_t i = 0; i < fin.size(); ++i)
    if (std::towlower(fin[i]) != kExtensionRaw8[i]) return false;
  return true;
}

bool StageSlots_DecoderRaw8(const uint8_t* octets, size_t n, PixelsVignette& sortie) {
  if (octets == nullptr || n != kOctetsRaw8) return false;
  // The file's layout: 8928 index bytes, then the 1024-byte palette.
  std::memcpy(sortie.indices, octets, kPixelsVignette);
  std::memcpy(sortie.palette, octets + kPixelsVignette, kOctetsPalette);
  return true;
}

std::optional<Recadrage> StageSlots_Recadrer(uint32_t largeur, uint32_t hauteur) {
  if (largeur < kLargeurMin || hauteur < kHauteurMin) return std::nullopt;
  const double w = largeur;
  const double h = hauteur;
  // For a wider picture, the height is kept and the width is cut. For 1920 x 1080: 1080 * 124 / 72
  // = 1860 wide, x = 30. For 800 x 600 the width is kept instead: the height becomes 464 (from
  // 464.5) and y = 68.
  if (w / h > double{kVignetteLargeur} / kVignetteHauteur) {
    const auto coupee = static_cast<uint32_t>(static_cast<int>(h * kVignetteLargeur / kVignetteHauteur));
    return Recadrage{(largeur - coupee) >> 1, 0, coupee, hauteur};
  }
  const auto coupee = static_cast<uint32_t>(static_cast<int>(w * kVignetteHauteur / kVignetteLargeur));
  return Recadrage{0, (hauteur - coupee) >> 1, largeur, coupee};
}

int StageSlots_ComparerFlottants(const void* a, const void* b) {
  const float x = *static_cast<const float*>(a);
  const float y = *static_cast<const float*>(b);
  // Returns -1, 0 or 1 rather than a difference, because a float difference would be truncated
  // when converted to int.
  return x < y ? -1 : (x > y ? 1 : 0);
}

void StageSlots_Cadrer(uint8_t* indices) {
  const uint32_t derniere = kVignetteHauteur - 1;
  const uint32_t droite = kVignetteLargeur - 1;
  for (uint32_t y = 0; y < kVignetteHauteur; ++y)
    for (uint32_t x = 0; x < kVignetteLargeur; ++x) {
      const bool bordY = y < kEpaisseurCadre || y > derniere - kEpaisseurCadre;
      const bool bordX = x < kEpaisseurCadre || x > droite - kEpaisseurCadre;
      if (bordY || bordX) indices[y * kVignetteLargeur + x] = kIndexCadre;
    }
  // Runs after the frame loop, so these four corner pixels end up transparent rather than framed.
  for (uint32_t y : {0u, derniere})
    for (uint32_t x : {0u, droite}) indices[y * kVignetteLargeur + x] = kIndexTransparent;
}

void StageSlots_ConvertirBgr(const uint8_t* bgr, const FacteursVignette& facteurs, PixelsVignette& sortie) {
  std::vector<float> rgb;
  Ajuster(bgr, facteurs, rgb);
  auto cases = std::make_unique<Cases>();
  // Border pixels are still counted into the bins here, even though StageSlots_Cadrer overwrites
  // their indices afterwards.
  Indexer(rgb, sortie.indices, *cases);
  Paletter(*cases, sortie.palette);
  StageSlots_Cadrer(sortie.indices);
}

std::optional<uint32_t> StageSlots_IndexVirtuel(uint32_t id, bool pretes, int nombre) {
  // Valid ids run from kImageVirtuelle0 (base + 3) to fin - 1. For nombre = 5, ids 0xCA0100 and
  // 0xCA0101 give 0 and 1, so virtual index v is record v + 3. For nombre <= 3 the range is empty.
  const uint32_t fin = kBaseVirtuelle + static_cast<uint32_t>(std::max(nombre, kVignettesHote));
  if (!pretes || id < kImageVirtuelle0 || id >= fin) return std::nullopt;
  return id - kImageVirtuelle0;
}

void StageSlots_RemplirImageVirtuelle(uint8_t* sortie, uint32_t adresse, const ModeleVirtuel& modele, uint32_t v,
                                      uint32_t paletteGroupe, uint32_t texture) {
  // The 140-byte layout: the 48-byte record copy, texinfo at 0x30, a 16-byte handle at 0x3C and a
  // 64-byte block at 0x4C (0x4C + 64 = 140). The links inside are absolute, so the bytes are only
  // valid at adresse.
  constexpr uint32_t kIndexDansGroupe = 0x14;
  constexpr uint32_t kPremiereImage = 0x100;
  constexpr uint32_t kPoignee = 0x3C;
  constexpr uint32_t kBloc = 0x4C;
  std::memcpy(sortie, modele.fiche, kOctetsFiche);
  U32(sortie, kIndexDansGroupe, kPremiereImage + v);
  U32(sortie, kOffsetTexinfoVirtuel, adresse + kPoignee);
  U32(sortie, kOffsetTexinfoVirtuel + 4, paletteGroupe);
  // The middle of the picture's palette row.
  constexpr float kMilieuRang = 0.5f;
  constexpr float kHauteurRang = 1.0f / kImagesParGroupe;
  // For v = 10: (10 % 8 + 0.5) / 8 = 0.3125, and StageSlots_RangPalette(0.3125) gives row 2.
  const float fraction = (static_cast<float>(v % kImagesParGroupe) + kMilieuRang) * kHauteurRang;
  std::memcpy(sortie + kOffsetTexinfoVirtuel + 8, &fraction, 4);
  // The handle points at the block's texture field and at the block itself.
  U32(sortie, kPoignee, adresse + kBloc + 8);
  U32(sortie, kPoignee + 4, 1);
  U32(sortie, kPoignee + 8, kPoigneeImage + v);
  U32(sortie, kPoignee + 12, adresse + kBloc);
  std::memcpy(sortie + kBloc, modele.blocIndex, kOctetsBlocTexture);
  U32(sortie, kBloc + 4, kFlagBloc);
  U32(sortie, kBloc + 8, texture);
}

void StageSlots_RemplirPaletteVirtuelle(uint8_t* sortie, uint32_t adresse, const ModeleVirtuel& modele, uint32_t p,
                                        uint32_t texture) {
  // The 84-byte layout: a 16-byte handle, a 64-byte block at 0x10, and the texture repeated at
  // 0x50 (0x50 + 4 = 84).
  constexpr uint32_t kBloc = 0x10;
  constexpr uint32_t kTexture = 0x50;
  U32(sortie, 0, adresse + kBloc + 8);
  U32(sortie, 4, 1);
  U32(sortie, 8, kPoigneePalette + p);
  U32(sortie, 12, adresse + kBloc);
  std::memcpy(sortie + kBloc, modele.blocPalette, kOctetsBlocTexture);
  U32(sortie, kBloc + 4, kFlagBloc);
  U32(sortie, kBloc + 8, texture);
  U32(sortie, kTexture, texture);
}

// Truncates fraction * 8: 0.3125 gives 2.5, which becomes row 2.
int StageSlots_RangPalette(float fraction) { return static_cast<int>(fraction * static_cast<float>(kRangsPalette)); }
