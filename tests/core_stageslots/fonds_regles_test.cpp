// The still backgrounds' rules as tables: the sizes taken, the black-border cut and the
// 16 : 9 crop, the menu-background test, the 300 ms rule, the cache slot chosen, and the
// hand-off of decoded pictures between a decoder and a drawing loop on two threads. The
// expected values are worked out by hand from the background's description.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/stages/stage_slots_fonds_regles.h"

namespace {

// w x h BGRA pixels of one grey, with a black band given per pixel.
template <typename Noir>
std::vector<uint8_t> Image(uint32_t w, uint32_t h, Noir noir) {
  std::vector<uint8_t> p(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t{y} * w + x) * 4];
      q[0] = q[1] = q[2] = noir(x, y) ? 23 : 24;
      q[3] = 255;
    }
  return p;
}

TEST(FondsRegles, SourcesAreTakenFrom64x36To8192x8192) {
  const struct {
    uint32_t w, h;
    bool pris;
  } cas[] = {{64, 36, true},    {63, 100, false},   {100, 35, false},  {8192, 8192, true},
             {8193, 100, false}, {100, 8193, false}, {1920, 1080, true}};
  for (const auto& c : cas) EXPECT_EQ(StageSlots_TailleFondAdmise(c.w, c.h), c.pris) << c.w << " x " << c.h;
}

TEST(FondsRegles, BarsOf140RowsAreCutThenTheRestIsCroppedTo1422x800) {
  const auto p = Image(1920, 1080, [](uint32_t, uint32_t y) { return y < 140 || y >= 940; });
  const RectangleFond coupe = StageSlots_CouperBords(1920, 1080, p.data());
  EXPECT_EQ(coupe.x, 0u);
  EXPECT_EQ(coupe.y, 140u);
  EXPECT_EQ(coupe.largeur, 1920u);
  EXPECT_EQ(coupe.hauteur, 800u);
  const RectangleFond r = StageSlots_Recadrer169(coupe);
  EXPECT_EQ(r.x, 249u);
  EXPECT_EQ(r.y, 140u);
  EXPECT_EQ(r.largeur, 1422u);
  EXPECT_EQ(r.hauteur, 800u);
}

TEST(FondsRegles, ALeftHalfBlackStopsTheCutAtHalfTheWidth) {
  // 960 black columns: the cut keeps more than half, 961 columns, so one black column stays.
  const auto p = Image(1920, 1080, [](uint32_t x, uint32_t) { return x < 960; });
  const RectangleFond coupe = StageSlots_CouperBords(1920, 1080, p.data());
  EXPECT_EQ(coupe.x, 959u);
  EXPECT_EQ(coupe.largeur, 961u);
  EXPECT_EQ(coupe.y, 0u);
  EXPECT_EQ(coupe.hauteur, 1080u);
  // 961 x 1080 is narrower than 16 : 9: the height is cropped to 540, centred.
  const RectangleFond r = StageSlots_Recadrer169(coupe);
  EXPECT_EQ(r.x, 959u);
  EXPECT_EQ(r.largeur, 961u);
  EXPECT_EQ(r.hauteur, 540u);
  EXPECT_EQ(r.y, 270u);
}

TEST(FondsRegles, OnlySampledRowsAndColumnsDecideAndAnAllBlackPictureKeepsJustOverHalf) {
  // Column 0 is bright only on row 1, which is not sampled: it is cut all the same.
  const auto p = Image(64, 36, [](uint32_t x, uint32_t y) { return x == 0 ? y != 1 : x > 40 ? false : x < 3; });
  const RectangleFond coupe = StageSlots_CouperBords(64, 36, p.data());
  EXPECT_EQ(coupe.x, 3u);
  EXPECT_EQ(coupe.largeur, 61u);
  const auto noire = Image(64, 36, [](uint32_t, uint32_t) { return true; });
  const RectangleFond toute = StageSlots_CouperBords(64, 36, noire.data());
  EXPECT_EQ(toute.largeur, 33u);
  EXPECT_EQ(toute.x, 31u) << "the left goes first, down to 33 columns; the right has nothing left to give";
  EXPECT_EQ(toute.hauteur, 19u);
  EXPECT_EQ(toute.y, 17u);
}

TEST(FondsRegles, TheCropOfA16By9RestKeepsItWhole) {
  const RectangleFond r = StageSlots_Recadrer169({10, 20, 1600, 900});
  EXPECT_EQ(r.x, 10u);
  EXPECT_EQ(r.y, 20u);
  EXPECT_EQ(r.largeur, 1600u);
  EXPECT_EQ(r.hauteur, 900u);
}

TEST(FondsRegles, OnlyAManagedL8TextureOf1280x720IsTheMenuBackground) {
  const struct {
    uint32_t type, format, pool, w, h;
    bool fond;
  } cas[] = {
      {3, 50, 1, 1280, 720, true},   // D3DRTYPE_TEXTURE, D3DFMT_L8, D3DPOOL_MANAGED
      {3, 22, 1, 1280, 720, false},  // D3DFMT_X8R8G8B8
      {3, 50, 0, 1280, 720, false},  // D3DPOOL_DEFAULT
      {3, 50, 2, 1280, 720, false},  // D3DPOOL_SYSTEMMEM
      {3, 50, 1, 1279, 720, false},  {3, 50, 1, 1280, 721, false},
      {5, 50, 1, 1280, 720, false},  // D3DRTYPE_CUBETEXTURE
  };
  for (const auto& c : cas)
    EXPECT_EQ(StageSlots_EstFondMenu(c.type, c.format, c.pool, c.w, c.h), c.fond)
        << c.type << " " << c.format << " " << c.pool << " " << c.w << " x " << c.h;
}

TEST(FondsRegles, TheMenuCountsAsShownFor300MsAfterItsLastUpdate) {
  EXPECT_TRUE(StageSlots_MenuRecent(40, 1300, 1000));
  EXPECT_FALSE(StageSlots_MenuRecent(40, 1301, 1000));
  EXPECT_FALSE(StageSlots_MenuRecent(255, 1000, 1000)) << "no stage asks";
  EXPECT_TRUE(StageSlots_MenuRecent(40, 5, 0xFFFFFFF0u)) << "across the tick's wrap";
}

TEST(FondsRegles, AStageAbove74OrWithoutBackgroundHasNone) {
  int8_t fonds[75];
  std::memset(fonds, -1, sizeof fonds);
  fonds[74] = 3;
  fonds[10] = 0;
  EXPECT_EQ(StageSlots_IndexDuNiveau(74, fonds, 75), 3);
  EXPECT_EQ(StageSlots_IndexDuNiveau(10, fonds, 75), 0);
  EXPECT_EQ(StageSlots_IndexDuNiveau(11, fonds, 75), -1);
  EXPECT_EQ(StageSlots_IndexDuNiveau(75, fonds, 75), -1);
  EXPECT_EQ(StageSlots_IndexDuNiveau(255, fonds, 75), -1);
}

TEST(FondsRegles, TheSlotChosenIsSlot2ThenTheEmptyOrOlderOfSlots1And0) {
  const struct {
    UsageFond e[3];
    int choisi;
  } cas[] = {
      {{{false, 0}, {false, 0}, {false, 0}}, 2},
      {{{true, 5}, {true, 6}, {false, 0}}, 2},
      {{{false, 0}, {false, 0}, {true, 9}}, 1},
      {{{false, 0}, {true, 1}, {true, 9}}, 0},
      {{{true, 1}, {false, 0}, {true, 9}}, 1},
      {{{true, 100}, {true, 200}, {true, 300}}, 0},
      {{{true, 300}, {true, 200}, {true, 100}}, 2},
      {{{true, 300}, {true, 200}, {true, 250}}, 1},
      {{{true, 200}, {true, 200}, {true, 300}}, 0},  // a tie of 0 and 1 gives 0
      {{{true, 500}, {true, 400}, {true, 400}}, 1},  // a tie with slot 2 gives the candidate
      {{{true, 0xFFFFFFF0u}, {true, 0x10}, {true, 0x20}}, 0},
  };
  for (size_t i = 0; i < std::size(cas); ++i) EXPECT_EQ(StageSlots_ChoisirEmplacement(cas[i].e), cas[i].choisi) << i;
}

// ---- The hand-off ----

constexpr int kPublications = 400;
std::atomic<int> g_liberations[kPublications];

int Numero(const FondDecode* f) {
  int n;
  std::memcpy(&n, f->pixels, sizeof n);
  return n;
}
void Liberer(FondDecode* f) {
  g_liberations[Numero(f)].fetch_add(1);
  std::free(f);
}

TEST(FondsRegles, TheDrawingSideNeverTakesAPictureOfTheOtherIndexAndEachIsFreedOnce) {
  RemiseFonds remise;
  std::atomic<bool> fini{false};
  // The decoder: one picture per request taken, its number in its first pixels and its
  // index in the last.
  std::thread decodeur([&] {
    for (int n = 0; n < kPublications;) {
      const int32_t idx = remise.demande.exchange(-1);
      if (idx < 0) {
        std::this_thread::yield();
        continue;
      }
      auto* f = static_cast<FondDecode*>(std::malloc(sizeof(FondDecode)));
      f->index = idx;
      std::memcpy(f->pixels, &n, sizeof n);
      f->pixels[kOctetsFond - 1] = static_cast<uint8_t>(idx);
      StageSlots_PublierFond(remise, f, Liberer);
      ++n;
    }
    fini = true;
  });
  int pris = 0;
  int mauvais = 0;
  int32_t voulu = 0;
  while (!fini.load()) {
    if (FondDecode* f = StageSlots_PrendreFond(remise, voulu, Liberer)) {
      if (f->index != voulu || f->pixels[kOctetsFond - 1] != voulu) ++mauvais;
      Liberer(f);
      ++pris;
      voulu = 1 - voulu;  // the two stages asked in turn
    } else if (remise.demande.load() != voulu) {
      remise.demande.exchange(voulu);
    }
  }
  decodeur.join();
  if (FondDecode* reste = remise.publie.exchange(nullptr)) Liberer(reste);
  EXPECT_EQ(mauvais, 0);
  EXPECT_GT(pris, 0);
  for (int n = 0; n < kPublications; ++n) EXPECT_EQ(g_liberations[n].load(), 1) << "picture " << n;
}

TEST(FondsRegles, APictureOfAnotherIndexStaysPublishedForItsOwnRequest) {
  RemiseFonds remise;
  auto* f = static_cast<FondDecode*>(std::malloc(sizeof(FondDecode)));
  f->index = 4;
  int n = 0;
  std::memcpy(f->pixels, &n, sizeof n);
  g_liberations[0] = 0;
  StageSlots_PublierFond(remise, f, Liberer);
  EXPECT_EQ(StageSlots_PrendreFond(remise, 5, Liberer), nullptr);
  EXPECT_EQ(remise.publie.load(), f);
  EXPECT_EQ(StageSlots_PrendreFond(remise, 4, Liberer), f);
  EXPECT_EQ(remise.indexPublie.load(), -1);
  EXPECT_EQ(StageSlots_PrendreFond(remise, 4, Liberer), nullptr) << "taken once";
  Liberer(f);
  EXPECT_EQ(g_liberations[0].load(), 1);
}

}  // namespace
