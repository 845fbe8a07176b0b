/*
 * Builds a label picture from a short text by copying glyph columns out of host image strips.
 * Letters come from TableLettres column ranges, a space advances 9 columns, '-' is cut from the
 * T's bar and '5' is stitched from an E and an S. ModOptions_PoserMot lays glyphs left to right in
 * a kLargeurBande-wide band, ModOptions_Largeur picks the picture width from the end column, and
 * ModOptions_Incliner centres and slants the rows. ModOptions_Palette then reduces the result to
 * at most kCouleurs indexed colours. Wherever glyphs overlap, the more opaque pixel is kept.
 */
#include "core/options/mod_options_etiquettes.h"

#include <algorithm>
#include <cmath>

// Each entry gives the character, its strip image, its first column and its end column, which is
// exclusive. 'E' thus spans 17 columns; lookup takes the first match.
const Lettre TableLettres[kLettres] = {
    {'E', 0x260008, 63, 80},   {'X', 0x260008, 81, 102},  {'I', 0x260008, 103, 110}, {'T', 0x260008, 111, 129},
    {'F', 0x260000, 30, 46},   {'H', 0x260000, 74, 93},   {'S', 0x260018, 5, 24},    {'O', 0x260018, 25, 44},
    {'U', 0x260018, 45, 64},   {'N', 0x260018, 65, 85},   {'D', 0x260018, 86, 106},  {'W', 0x260033, 25, 48},
    {'A', 0x260033, 66, 84},   {'R', 0x260033, 220, 239}, {'C', 0x26001B, 5, 23},    {'P', 0x260003, 30, 47},
    {'K', 0x26000B, 173, 192}, {'B', 0x260035, 6, 25},    {'L', 0x260002, 60, 77},
};

namespace {

// Row slope is round((r - 13) * 0.27): row 0 shifts by -4, row 13 by 0 and row 20 by 2.
constexpr float kPente = 0.27f;
constexpr int kRangMilieu = 13;
constexpr int kEspace = 9;
constexpr int kEcartLettres = 1;

// '-' is the middle of the T's bar, moved down to the letters' middle.
constexpr int kTiretHaut = 4, kTiretRangs = 6, kTiretDestination = 10;
constexpr int kTiretGauche = 7, kTiretColonnes = 10, kTiretAvance = 11;

// '5' is the E's top over the S's bottom; in the rows where they meet the more opaque wins.
constexpr uint32_t kImageHaut5 = 0x260008, kImageBas5 = 0x260018;
constexpr int kColonneHaut5 = 63, kColonneBas5 = 5, kColonnes5 = 17, kAvance5 = 18;
constexpr int kDernierRangHaut5 = 12, kPremierRangBas5 = 16;

constexpr int kFinLargeurMin = 276;  // from this end column the picture grows with the word
constexpr int kLargeurRefusee = kLargeurMax + 1;

// Pixels whose masked value is below this have alpha 0 and map to palette index 0.
constexpr uint32_t kOpaciteMin = 0x01000000;
// The masks clear 0, 3, 4 and then 5 low bits of every channel, so each pass merges more colours.
constexpr uint32_t kMasques[] = {0xFFFFFFFFu, 0xF8F8F8F8u, 0xF0F0F0F0u, 0xE0E0E0E0u};

uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }

// A destination pixel takes the source only when the source is more opaque.
void SousAlpha(uint32_t &destination, uint32_t source) {
  if (Alpha(source) > Alpha(destination)) destination = source;
}

uint32_t *Rang(uint32_t *bande, int r) { return bande + static_cast<size_t>(r) * kLargeurBande; }
const uint32_t *Rang(const uint32_t *bande, int r) { return bande + static_cast<size_t>(r) * kLargeurBande; }

const Lettre *Chercher(char c) {
  for (const Lettre &l : TableLettres)
    if (l.caractere == c) return &l;
  return nullptr;
}

void PoserLettre(const uint32_t *bande, const Lettre &l, int x, uint32_t *mot) {
  for (int r = 0; r < kHauteurEtiquette; ++r)
    for (int u = l.premier; u < l.fin; ++u) {
      // Strip column u lands at x + (u - premier), and columns past the band are dropped.
      const int colonne = x - l.premier + u;
      if (colonne < kLargeurBande) SousAlpha(Rang(mot, r)[colonne], Rang(bande, r)[u]);
    }
}

void PoserTiret(const uint32_t *bande, const Lettre &t, int x, uint32_t *mot) {
  // For T (111..129) the middle is 120, so columns 113..122 of strip rows 4..9 go to rows 10..15.
  // They are copied outright, without the alpha test.
  const int milieu = (t.premier + t.fin) / 2;
  for (int r = 0; r < kTiretRangs; ++r)
    for (int c = 0; c < kTiretColonnes && x + c < kLargeurBande; ++c)
      Rang(mot, kTiretDestination + r)[x + c] = Rang(bande, kTiretHaut + r)[milieu - kTiretGauche + c];
}

void PoserCinq(const uint32_t *haut, const uint32_t *bas, int x, uint32_t *mot) {
  for (int r = 0; r < kHauteurEtiquette; ++r)
    for (int c = 0; c < kColonnes5 && x + c < kLargeurBande; ++c) {
      const uint32_t a = Rang(haut, r)[kColonneHaut5 + c], b = Rang(bas, r)[kColonneBas5 + c];
      uint32_t candidat = b;
      // Rows 0..12 come from the E and rows 16 onward from the S. In rows 13..15 the E pixel wins
      // only when it is strictly more opaque.
      if (r <= kDernierRangHaut5 || (r < kPremierRangBas5 && Alpha(a) > Alpha(b))) candidat = a;
      SousAlpha(Rang(mot, r)[x + c], candidat);
    }
}

uint32_t Distance(uint32_t a, uint32_t b) {
  // Sum of squared differences over all four bytes, alpha included. The maximum, 4 * 255 * 255 =
  // 260100, fits easily.
  uint32_t somme = 0;
  for (int octet = 0; octet < 4; ++octet) {
    const int d = static_cast<int>((a >> (8 * octet)) & 0xFF) - static_cast<int>((b >> (8 * octet)) & 0xFF);
    somme += static_cast<uint32_t>(d * d);
  }
  return somme;
}

uint8_t Proche(const uint32_t *palette, int n, uint32_t v) {
  // Index 0 is skipped so an opaque pixel never maps to transparent; ties keep the lower index.
  int meilleur = 1;
  for (int j = 2; j < n; ++j)
    if (Distance(palette[j], v) < Distance(palette[meilleur], v)) meilleur = j;
  return static_cast<uint8_t>(meilleur);
}

// One pass under a mask; false when a colour finds no room and the mask may still grow.
bool Construire(const uint32_t *image, size_t pixels, uint32_t masque, bool dernier, uint32_t *palette,
                uint8_t *index, int *n) {
  // Entry 0 is reserved for transparent, and every pass restarts the palette from scratch.
  palette[0] = 0;
  *n = 1;
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t v = image[i] & masque;
    if (v < kOpaciteMin) {
      index[i] = 0;
      continue;
    }
    uint32_t *fin = palette + *n;
    uint32_t *trouvee = std::find(palette + 1, fin, v);
    if (trouvee != fin) {
      index[i] = static_cast<uint8_t>(trouvee - palette);
    } else if (*n < kCouleurs) {
      palette[*n] = v;
      index[i] = static_cast<uint8_t>((*n)++);
    } else if (dernier) {
      index[i] = Proche(palette, *n, v);
    } else {
      // Stops the pass at once; the caller retries with the next, coarser mask.
      return false;
    }
  }
  return true;
}

}  // namespace

int ModOptions_Pente(int rang) { return static_cast<int>(lroundf(static_cast<float>(rang - kRangMilieu) * kPente)); }

MotPose ModOptions_PoserMot(const char *texte, LectureBande lire, uint32_t *mot) {
  // On failure the result gives the character and the x where laying stopped. Characters missing
  // from TableLettres fail as kLettre.
  std::fill(mot, mot + kPixelsBande, 0u);
  int x = 0;
  for (const char *p = texte; *p != '\0'; ++p) {
    const char c = *p;
    if (c == ' ') {
      x += kEspace;
      continue;
    }
    if (c == '5') {
      const uint32_t *haut = lire(kImageHaut5), *bas = lire(kImageBas5);
      if (haut == nullptr || bas == nullptr) return {IssueMot::kCinq, c, x};
      PoserCinq(haut, bas, x, mot);
      x += kAvance5;
      continue;
    }
    const Lettre *l = Chercher(c == '-' ? 'T' : c);
    const uint32_t *bande = l != nullptr ? lire(l->image) : nullptr;
    if (bande == nullptr) return {IssueMot::kLettre, c, x};
    if (c == '-') {
      PoserTiret(bande, *l, x, mot);
      x += kTiretAvance;
    } else {
      PoserLettre(bande, *l, x, mot);
      x += l->fin - l->premier + kEcartLettres;
    }
  }
  return {IssueMot::kPose, 0, x};
}

int ModOptions_Largeur(int x) {
  // Example: an end column of 300 gives width 301, and 200 gives kLargeurMin. Any width above
  // kLargeurMax returns 0 as refused.
  const int largeur = x >= kFinLargeurMin ? x + 1 : kLargeurMin;
  return largeur >= kLargeurRefusee ? 0 : largeur;
}

void ModOptions_Incliner(const uint32_t *mot, int largeur, int utilisees, uint32_t *image) {
  std::fill(image, image + static_cast<size_t>(kHauteurEtiquette) * largeur, 0u);
  const int decalage = (largeur - utilisees) / 2;
  for (int r = 0; r < kHauteurEtiquette; ++r) {
    uint32_t *ligne = image + static_cast<size_t>(r) * largeur;
    for (int c = 0; c < kLargeurBande; ++c) {
      // Example: with largeur 301 and utilisees 300, decalage is 0, so row 0 column c lands at c +
      // 3 and row 20 at c - 3. Columns outside the picture are dropped.
      const int d = decalage - 1 + c - ModOptions_Pente(r);
      if (d >= 0 && d < largeur) SousAlpha(ligne[d], Rang(mot, r)[c]);
    }
  }
}

int ModOptions_Palette(const uint32_t *image, size_t pixels, uint32_t *palette, uint8_t *index) {
  constexpr size_t kNombre = sizeof kMasques / sizeof kMasques[0];
  int n = 1;
  for (size_t m = 0; m < kNombre; ++m)
    if (Construire(image, pixels, kMasques[m], m + 1 == kNombre, palette, index, &n)) break;
  return n;
}
