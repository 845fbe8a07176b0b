// The thumbnail file and the conversion after the scaler over arbitrary bytes, checked
// against rules written here from the thumbnail format:
//   a ".raw8" file is taken when it has exactly 9952 bytes, indices then palette as they stand;
//   a converted thumbnail has index 255 on its two-pixel frame, 0 at the four corners and
//   1..254 inside; palette entry 0 is transparent white, 255 opaque white, the others opaque;
//   going up the palette, an entry's luma never falls below the brightest entry since the
//   last black one, unless one of its channels reached 255 (within the truncation).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stages/stage_slots_vignettes_regles.h"

namespace {

constexpr int W = 124, H = 72;

void Verifier(bool condition) {
  if (!condition) std::abort();
}

void OracleRaw8(const uint8_t* data, size_t size) {
  PixelsVignette p{};
  const bool pris = StageSlots_DecoderRaw8(data, size, p);
  Verifier(pris == (size == 9952));
  if (!pris) return;
  Verifier(std::memcmp(p.indices, data, 8928) == 0);
  Verifier(std::memcmp(p.palette, data + 8928, 1024) == 0);
}

bool Cadre(int y, int x) { return y < 2 || y >= H - 2 || x < 2 || x >= W - 2; }
bool Coin(int y, int x) { return (y == 0 || y == H - 1) && (x == 0 || x == W - 1); }

double Luma(const uint8_t* e) { return 0.299 * e[2] + 0.587 * e[1] + 0.114 * e[0]; }

void OracleConversion(const uint8_t* data, size_t size) {
  if (size == 0) return;
  std::vector<uint8_t> bgr(3 * W * H);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = data[i % size];
  FacteursVignette f;
  if (size >= 3) {
    f.luminosite = 0.5f + data[0] / 128.0f;
    f.contraste = 0.5f + data[1] / 128.0f;
    f.saturation = data[2] / 128.0f;
  }
  PixelsVignette p{};
  StageSlots_ConvertirBgr(bgr.data(), f, p);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t i = p.indices[y * W + x];
      if (Coin(y, x))
        Verifier(i == 0);
      else if (Cadre(y, x))
        Verifier(i == 255);
      else
        Verifier(i >= 1 && i <= 254);
    }
  const uint8_t transparent[4] = {255, 255, 255, 0};
  const uint8_t blanc[4] = {255, 255, 255, 255};
  Verifier(std::memcmp(p.palette, transparent, 4) == 0);
  Verifier(std::memcmp(p.palette + 4 * 255, blanc, 4) == 0);
  double plusClaire = 0;
  for (int e = 1; e <= 254; ++e) {
    const uint8_t* entree = p.palette + 4 * e;
    Verifier(entree[3] == 255);
    if (entree[0] == 0 && entree[1] == 0 && entree[2] == 0) {
      plusClaire = 0;
      continue;
    }
    const double l = Luma(entree);
    const bool borne = entree[0] == 255 || entree[1] == 255 || entree[2] == 255;
    if (!borne) Verifier(l > plusClaire - 1.0 - 1e-6);
    if (l > plusClaire) plusClaire = l;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OracleRaw8(data, size);
  OracleConversion(data, size);
  return 0;
}
