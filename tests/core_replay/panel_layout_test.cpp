// The replay panel's layout, labels, questions and picture blend as tables, with the
// expected values worked out by hand from the reference frame and the proportions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/replay/replay_panneau_mise.h"

namespace replay_test {
namespace {

struct PlaceCase {
  int width;
  int height;
  UINT W;
  UINT H;
  bool drawn;
  int w;
  int h;
  float x0;
  float y0;
};

TEST(ReplayPanelLayout, PlaceFitsTheReferenceFrameIntoTheBackBuffer) {
  const PlaceCase cases[] = {
      {1720, 700, 1920, 1080, true, 1720, 700, 99.5f, 149.5f},
      {1720, 700, 2560, 1080, true, 1720, 700, 419.5f, 149.5f},  // 320 to the right, scale 1
      {1720, 700, 1920, 1200, true, 1720, 700, 99.5f, 209.5f},   // 60 down
      {1720, 700, 960, 540, true, 860, 350, 49.5f, 74.5f},
      {10, 700, 1920, 1080, false, 0, 0, 0, 0},
      {15, 700, 1920, 1080, false, 0, 0, 0, 0},
      {16, 700, 1920, 1080, true, 16, 700, 99.5f, 149.5f},
      {1720, 15, 1920, 1080, false, 0, 0, 0, 0},
      {1720, 16, 1920, 1080, true, 1720, 16, 99.5f, 149.5f},
  };
  for (const PlaceCase& c : cases) {
    ReglagesReplay r;
    r.width = c.width;
    r.height = c.height;
    const auto place = ReplayPanneau_Place(r, c.W, c.H);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " + std::to_string(c.W) + "x" +
                 std::to_string(c.H));
    ASSERT_EQ(place.has_value(), c.drawn);
    if (!c.drawn) continue;
    EXPECT_EQ(place->w, c.w);
    EXPECT_EQ(place->h, c.h);
    EXPECT_FLOAT_EQ(place->x0, c.x0);
    EXPECT_FLOAT_EQ(place->y0, c.y0);
  }
}

TEST(ReplayPanelLayout, RowsShareTheListBelowTheHeader) {
  // h 700: header 63, list 637, gap 4, rows (637 - 8 x 4) / 7 = 86.
  const GeometriePanneau geo = ReplayPanneau_Geometrie(1720, 700, 7);
  EXPECT_EQ(geo.hh, 63);
  EXPECT_EQ(geo.lh, 637);
  EXPECT_EQ(geo.g, 4);
  EXPECT_EQ(geo.rh, 86);
  const RECT first = ReplayPanneau_Ligne(geo, 1720, 0);
  EXPECT_EQ(first.left, 4);
  EXPECT_EQ(first.right, 1716);
  EXPECT_EQ(first.top, 67);
  EXPECT_EQ(first.bottom, 153);
  const RECT last = ReplayPanneau_Ligne(geo, 1720, 6);
  EXPECT_EQ(last.top, 607);
  EXPECT_EQ(last.bottom, 693);
  EXPECT_LE(last.bottom + geo.g, 700);

  // One row: (637 - 2 x 4) / 1.
  EXPECT_EQ(ReplayPanneau_Geometrie(1720, 700, 1).rh, 629);
}

TEST(ReplayPanelLayout, RowColumnsKeepTheirProportions) {
  // rh 86, row 4..1716: ordinal 120; rest 1712 - 120 - 17 = 1575; players 976, box from
  // 124 + 976 + 17 = 1117; faces 68 x 117; "VS" 60; name gap 10; names (976 - 234 - 60 - 20) / 2 = 331.
  const RECT row{4, 67, 1716, 153};
  const ColonnesLigne c = ReplayPanneau_Colonnes(row, 86);
  EXPECT_EQ(c.ordinal.right - c.ordinal.left, 120);
  EXPECT_EQ(c.nom1.left, 124);
  EXPECT_EQ(c.nom1.right - c.nom1.left, 331);
  EXPECT_EQ(c.visage1.left, 124 + 331 + 10);
  EXPECT_EQ(c.visage1.right - c.visage1.left, 117);
  EXPECT_EQ(c.visage1.bottom - c.visage1.top, 68);
  EXPECT_EQ(c.visage1.top, 67 + 9);  // centred: (86 - 68) / 2
  EXPECT_EQ(c.vs.right - c.vs.left, 60);
  EXPECT_EQ(c.nom2.right - c.nom2.left, 331);
  EXPECT_EQ(c.nom2.right, 124 + 976);
  EXPECT_EQ(c.boite.left, 1117);
  EXPECT_EQ(c.boite.right, 1716);
  EXPECT_EQ(c.miniature.left, 1117 + 14);
  EXPECT_EQ(c.miniature.right - c.miniature.left, 68 * 124 / 72);
  EXPECT_EQ(c.miniature.bottom - c.miniature.top, 68);
}

struct FirstRowCase {
  int first;
  int position;
  int count;
  int rows;
  int expected;
};

TEST(ReplayPanelLayout, FirstVisibleRowFollowsTheSelection) {
  const FirstRowCase cases[] = {
      {0, 29, 30, 7, 23},   // the 30th selected: rows 24 to 30
      {0, 6, 30, 7, 0},     // last row of the first page
      {0, 7, 30, 7, 1},     // one below it
      {10, 2, 30, 7, 2},    // above: moved up to it
      {10, 12, 30, 7, 10},  // visible: kept
      {50, -1, 30, 7, 23},  // no selection: clamped
      {5, 2, 4, 7, 0},      // fewer entries than rows
      {3, 0, 0, 7, 0},      // empty list
  };
  for (const FirstRowCase& c : cases)
    EXPECT_EQ(ReplayPanneau_PremiereLigne(c.first, c.position, c.count, c.rows), c.expected)
        << c.first << " " << c.position << " " << c.count << " " << c.rows;
}

TEST(ReplayPanelLayout, ThumbSpansTheVisibleShareOfTheList) {
  // 30 entries, 7 rows, list 637: thumb 637 x 7 / 30 = 148 high.
  const auto bottom = ReplayPanneau_Curseur(637, 23, 30, 7);
  ASSERT_TRUE(bottom.has_value());
  EXPECT_EQ(bottom->hauteur, 148);
  EXPECT_EQ(bottom->haut + bottom->hauteur, 637);
  const auto top = ReplayPanneau_Curseur(637, 0, 30, 7);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->haut, 0);
  EXPECT_FALSE(ReplayPanneau_Curseur(637, 0, 7, 7).has_value());
  EXPECT_TRUE(ReplayPanneau_Curseur(637, 0, 8, 7).has_value());
}

TEST(ReplayPanelLayout, ShortcutLabels) {
  const struct {
    uint32_t button;
    uint32_t key;
    const wchar_t* expected;
  } cases[] = {
      {0x1000, 0x74, L"L1 / F5"}, {0x3000, 0x74, L"F5"}, {0, 0, L""},          {0x8000, 0, L"R2"},
      {0x2000, 0x87, L"R1 / F24"}, {0x4000, 0x88, L"L2"}, {0x0800, 0x6F, L""}, {0, 0x70, L"F1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplayPanneau_Raccourci(c.button, c.key), c.expected) << c.button << " " << c.key;
}

TEST(ReplayPanelLayout, ConfirmationQuestions) {
  const struct {
    uint32_t type;
    bool archived;
    bool recycle;
    const wchar_t* folder;
    const wchar_t* expected;
  } cases[] = {
      {1, false, true, nullptr, L"Delete this replay?   Press Triangle / Y again   (moved to REPLY_CORBEILLE)"},
      {1, false, false, nullptr, L"Delete this replay for good?   Press Triangle / Y again"},
      {1, true, true, nullptr, L"Delete this archived replay?   Press Triangle / Y again   (moved to REPLY_CORBEILLE)"},
      {1, true, false, nullptr, L"Delete this archived replay for good?   Press Triangle / Y again"},
      {2, true, true, L"Vesk", L"Unarchive this replay?   Press Square / X again   (back to the normal list)"},
      {2, false, true, L"Vesk", L"Archive this replay?   Press Square / X again   (REPLY_ARCHIVE\\Vesk)"},
      {2, false, false, nullptr, L"Cannot archive: your name is not in this replay"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplayPanneau_Question(c.type, c.archived, c.recycle, c.folder), c.expected);
}

uint32_t Blue(uint32_t v) { return v & 0xFF; }

TEST(ReplayPanelLayout, BlendScalesBilinearly) {
  // Blue 0, 100 / 200, 40, opaque, into 4 x 4: sample centres at 0, 0.25, 0.75, 1.
  const uint32_t source[] = {0xFF000000u, 0xFF000064u, 0xFF0000C8u, 0xFF000028u};
  std::vector<uint32_t> bitmap(6 * 6, 0xFF0000FFu);
  ReplayPanneau_Melanger(source, 2, 2, bitmap.data(), 6, 6, RECT{1, 1, 5, 5});
  const uint32_t expected[4][4] = {
      {0, 25, 75, 100},
      {50, 59, 76, 85},     // 50, 58.75, 76.25, 85
      {150, 126, 79, 55},   // 150, 126.25, 78.75, 55
      {200, 160, 80, 40},
  };
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Blue(bitmap[(j + 1) * 6 + i + 1]), expected[j][i]) << i << "," << j;
  EXPECT_EQ(bitmap[0], 0xFF0000FFu);   // outside the rectangle
  EXPECT_EQ(bitmap[35], 0xFF0000FFu);
}

TEST(ReplayPanelLayout, BlendUsesTheSampledAlpha) {
  // Alpha 0x80 (128 / 255): 255 over 0 gives 128.0 -> 128; transparent leaves the bitmap.
  const uint32_t half[] = {0x800000FFu, 0x800000FFu, 0x800000FFu, 0x800000FFu};
  std::vector<uint32_t> bitmap(4, 0xFF000000u);
  ReplayPanneau_Melanger(half, 2, 2, bitmap.data(), 2, 2, RECT{0, 0, 2, 2});
  for (uint32_t p : bitmap) EXPECT_EQ(p, 0xFF000080u);
  const uint32_t clear[] = {0x000000FFu, 0x000000FFu, 0x000000FFu, 0x000000FFu};
  std::vector<uint32_t> kept(4, 0xFF123456u);
  ReplayPanneau_Melanger(clear, 2, 2, kept.data(), 2, 2, RECT{0, 0, 2, 2});
  for (uint32_t p : kept) EXPECT_EQ(p, 0xFF123456u);
}

TEST(ReplayPanelLayout, BlendSkipsSmallRectanglesAndPixelsOutside) {
  const uint32_t source[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::vector<uint32_t> bitmap(4 * 4, 0u);
  ReplayPanneau_Melanger(source, 2, 2, bitmap.data(), 4, 4, RECT{0, 0, 1, 4});
  ReplayPanneau_Melanger(source, 2, 2, bitmap.data(), 4, 4, RECT{0, 0, 4, 1});
  for (uint32_t p : bitmap) EXPECT_EQ(p, 0u);
  // Half outside on every side: only the pixels inside change.
  ReplayPanneau_Melanger(source, 2, 2, bitmap.data(), 4, 4, RECT{-2, -2, 2, 2});
  ReplayPanneau_Melanger(source, 2, 2, bitmap.data(), 4, 4, RECT{3, 3, 6, 6});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool inside = (x < 2 && y < 2) || (x == 3 && y == 3);
      EXPECT_EQ(bitmap[y * 4 + x] & 0xFFFFFFu, inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
}

}  // namespace
}  // namespace replay_test
