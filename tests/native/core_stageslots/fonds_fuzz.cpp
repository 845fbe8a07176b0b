// The black-border cut and the 16 : 9 crop of a background over arbitrary pictures,
// checked against rules written here from the background's description:
//   what the cut keeps lies inside the picture and keeps more than half of each side;
//   every column cut away is black on rows 0, 4, 8, ... and every row cut away is black on
//   columns 0, 4, 8, ... (black: blue, green and red at most 23);
//   a black edge is left in place only when one more cut would keep half a side or less;
//   the crop lies inside what the cut kept, keeps one of its sides whole, takes the other
//   one to 16 : 9 truncated to the pixel, and sits in the middle of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/stages/stage_slots_fonds_regles.h"

namespace {

void Verifier(bool condition) {
  if (!condition) std::abort();
}

struct Image {
  uint32_t w, h;
  std::vector<uint8_t> bgra;
  bool Noir(uint32_t x, uint32_t y) const {
    const uint8_t* p = &bgra[(size_t{y} * w + x) * 4];
    return p[0] < 24 && p[1] < 24 && p[2] < 24;
  }
  bool ColonneNoire(uint32_t x) const {
    for (uint32_t y = 0; y < h; y += 4)
      if (!Noir(x, y)) return false;
    return true;
  }
  bool RangeeNoire(uint32_t y) const {
    for (uint32_t x = 0; x < w; x += 4)
      if (!Noir(x, y)) return false;
    return true;
  }
};

// Bands of black on each edge, sized by the first bytes; the rest of the picture and the
// bands' own shades from the bytes that follow.
Image Construire(const uint8_t* data, size_t size) {
  Image im{64u + data[0] % 64u, 36u + data[1] % 64u, {}};
  const uint32_t gauche = data[2] % im.w, droite = data[3] % im.w, haut = data[4] % im.h, bas = data[5] % im.h;
  im.bgra.resize(size_t{im.w} * im.h * 4);
  size_t k = 6;
  for (uint32_t y = 0; y < im.h; ++y)
    for (uint32_t x = 0; x < im.w; ++x) {
      const uint8_t octet = k < size ? data[k++] : static_cast<uint8_t>(x * 7 + y);
      const bool bande = x < gauche || x >= im.w - droite || y < haut || y >= im.h - bas;
      uint8_t* p = &im.bgra[(size_t{y} * im.w + x) * 4];
      p[0] = p[1] = p[2] = bande ? static_cast<uint8_t>(octet % 24) : octet;
      p[3] = 255;
    }
  return im;
}

void OracleCoupe(const Image& im, const RectangleFond& c) {
  Verifier(c.x + c.largeur <= im.w && c.y + c.hauteur <= im.h);
  Verifier(2 * c.largeur > im.w && 2 * c.hauteur > im.h);
  for (uint32_t x = 0; x < c.x; ++x) Verifier(im.ColonneNoire(x));
  for (uint32_t x = c.x + c.largeur; x < im.w; ++x) Verifier(im.ColonneNoire(x));
  for (uint32_t y = 0; y < c.y; ++y) Verifier(im.RangeeNoire(y));
  for (uint32_t y = c.y + c.hauteur; y < im.h; ++y) Verifier(im.RangeeNoire(y));
  const bool largeurAuBout = 2 * (c.largeur - 1) <= im.w;
  const bool hauteurAuBout = 2 * (c.hauteur - 1) <= im.h;
  Verifier(!im.ColonneNoire(c.x) || largeurAuBout);
  Verifier(!im.ColonneNoire(c.x + c.largeur - 1) || largeurAuBout);
  Verifier(!im.RangeeNoire(c.y) || hauteurAuBout);
  Verifier(!im.RangeeNoire(c.y + c.hauteur - 1) || hauteurAuBout);
}

void OracleRecadrage(const RectangleFond& c, const RectangleFond& r) {
  Verifier(r.x >= c.x && r.y >= c.y && r.x + r.largeur <= c.x + c.largeur && r.y + r.hauteur <= c.y + c.hauteur);
  if (r.largeur < c.largeur) {
    Verifier(r.hauteur == c.hauteur && r.y == c.y);
    Verifier(9 * r.largeur <= 16 * r.hauteur && 16 * r.hauteur < 9 * r.largeur + 9);
    Verifier(r.x - c.x == (c.largeur - r.largeur) / 2);
  } else {
    Verifier(r.largeur == c.largeur && r.x == c.x);
    Verifier(16 * r.hauteur <= 9 * r.largeur && 9 * r.largeur < 16 * r.hauteur + 16);
    Verifier(r.y - c.y == (c.hauteur - r.hauteur) / 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const Image im = Construire(data, size);
  const RectangleFond coupe = StageSlots_CouperBords(im.w, im.h, im.bgra.data());
  OracleCoupe(im, coupe);
  OracleRecadrage(coupe, StageSlots_Recadrer169(coupe));
  return 0;
}
