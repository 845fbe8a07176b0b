// The replay panel's layout, labels, questions and picture blend as tables, with the
// expected values worked out by hand from the reference frame and the proportions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/replay/replay_panneau_mise.h"

namespace replay_test {
namespace {

// One row of the placement table: the reference frame's size (width, height), the back buffer's
// size (W, H), whether a panel is expected at all, and, when it is, the expected drawn size and
// top-left corner.
struct PlaceCase {
  int width;
  int height;
  UINT W;
  UINT H;
  bool drawn;
  int w;
  int h;
  // Every expected corner ends in .5, half a pixel before a whole position: 100 becomes 99.5 at
  // 1920 wide, and 50 becomes 49.5 at half scale.
  float x0;
  float y0;
};

// At 1920 x 1080 the frame is expected unscaled at (99.5, 149.5). A wider or taller buffer keeps
// scale 1 and shifts the frame by half the extra: 2560 - 1920 = 640 gives 320 to the right, and
// 1200 - 1080 = 120 gives 60 down. At 960 x 540 both the size and the offset are halved. A width
// or height of 15 or less draws nothing, while 16 is drawn.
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
  // has_value() alone tells drawn from not drawn; size and corner are checked only for the drawn
  // rows.
  for (const PlaceCase& c : cases) {
    ReglagesReplay r;
    r.width = c.width;
    r.height = c.height;
    const auto place = ReplayPanneau_Place(r, c.W, c.H);
    // The trace names each case's sizes, because otherwise every failure inside the loop is
    // reported at the same line.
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
  // Row i starts at hh + g + i x (rh + g). Row 0: 63 + 4 = 67, bottom 67 + 86 = 153, with a gap g
  // on each side (4 to 1716).
  const RECT first = ReplayPanneau_Ligne(geo, 1720, 0);
  EXPECT_EQ(first.left, 4);
  EXPECT_EQ(first.right, 1716);
  EXPECT_EQ(first.top, 67);
  EXPECT_EQ(first.bottom, 153);
  // Row 6: 67 + 6 x 90 = 607, bottom 693.
  const RECT last = ReplayPanneau_Ligne(geo, 1720, 6);
  EXPECT_EQ(last.top, 607);
  EXPECT_EQ(last.bottom, 693);
  // The last row plus its gap stays inside the frame: 693 + 4 = 697.
  EXPECT_LE(last.bottom + geo.g, 700);

  // One row: (637 - 2 x 4) / 1.
  EXPECT_EQ(ReplayPanneau_Geometrie(1720, 700, 1).rh, 629);
}

TEST(ReplayPanelLayout, RowColumnsKeepTheirProportions) {
  // rh 86, row 4..1716: ordinal 120; rest 1712 - 120 - 17 = 1575; players 976, box from
  // 124 + 976 + 17 = 1117; faces 68 x 117; "VS" 60; name gap 10; names (976 - 234 - 60 - 20) / 2 = 331.
  const RECT row{4, 67, 1716, 153};
  // The names, faces and "VS" share the 976-wide players column. Name 1 starts at 124 (row left 4
  // plus ordinal 120), and face 1 starts 10 after it, at 465. Name 2 ends at 1100, and the box
  // starts 17 further on, at 1117.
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
  // The thumbnail keeps a 124 : 72 ratio at the face height: 68 x 124 / 72 = 8432 / 72, which
  // integer division makes 117.
  EXPECT_EQ(c.miniature.right - c.miniature.left, 68 * 124 / 72);
  EXPECT_EQ(c.miniature.bottom - c.miniature.top, 68);
}

// The current first row, the selected position (-1 for none), the entry count, the visible rows
// and the expected first row.
struct FirstRowCase {
  int first;
  int position;
  int count;
  int rows;
  int expected;
};

TEST(ReplayPanelLayout, FirstVisibleRowFollowsTheSelection) {
  // With 7 rows, selecting position 29 gives 29 - 7 + 1 = 23. A first row past the end is clamped
  // to count - rows = 23, and to 0 when there are fewer entries than rows.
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
  // The inputs are streamed with each failure, since all cases share this line.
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
  // No thumb is expected when every entry fits (7 of 7); one more entry brings it back.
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
  // Keys are Windows virtual-key codes: 0x70 to 0x87 are named F1 to F24, while 0x6F and 0x88 just
  // outside get no name. The single buttons 0x1000, 0x2000, 0x4000 and 0x8000 are named L1, R1, L2
  // and R2. 0x3000, which has two of those bits, and 0x0800 get no button name. When both a button
  // and a key are named, they are joined with " / ".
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
  // Type 1 asks to delete and type 2 to archive, or to unarchive when the replay is archived. With
  // recycle set the question names the trash folder; without it the question says "for good". The
  // last row, with no folder, expects the refusal instead of a question.
  for (const auto& c : cases)
    EXPECT_EQ(ReplayPanneau_Question(c.type, c.archived, c.recycle, c.folder), c.expected);
}

// Only the blue byte is compared: the blend sources vary only there, with red and green at 0.
uint32_t Blue(uint32_t v) { return v & 0xFF; }

// Example for the second row, at v = 0.25: the left column gives 0 x 0.75 + 200 x 0.25 = 50. The
// next pixel mixes 25 (top, at u = 0.25) with 160 (bottom) into 58.75. Expected values are rounded
// to the nearest integer.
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
  // The rectangle starts at (1, 1) in a 6-wide bitmap, hence the index (j + 1) x 6 + i + 1.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Blue(bitmap[(j + 1) * 6 + i + 1]), expected[j][i]) << i << "," << j;
  // Pixels 0 and 35 are the bitmap's corners, outside {1, 1, 5, 5}, so they keep the fill.
  EXPECT_EQ(bitmap[0], 0xFF0000FFu);   // outside the rectangle
  EXPECT_EQ(bitmap[35], 0xFF0000FFu);
}

TEST(ReplayPanelLayout, BlendUsesTheSampledAlpha) {
  // Alpha 0x80 (128 / 255): 255 over 0 gives 128.0 -> 128; transparent leaves the bitmap.
  const uint32_t half[] = {0x800000FFu, 0x800000FFu, 0x800000FFu, 0x800000FFu};
  std::vector<uint32_t> bitmap(4, 0xFF000000u);
  // 255 x 128 / 255 + 0 x 127 / 255 = 128 = 0x80, and the destination's alpha stays 0xFF.
  ReplayPanneau_Melanger(half, 2, 2, bitmap.data(), 2, 2, RECT{0, 0, 2, 2});
  for (uint32_t p : bitmap) EXPECT_EQ(p, 0xFF000080u);
  const uint32_t clear[] = {0x000000FFu, 0x000000FFu, 0x000000FFu, 0x000000FFu};
  std::vector<uint32_t> kept(4, 0xFF123456u);
  // A source with alpha 0 leaves every destination pixel as it was.
  ReplayPanneau_Melanger(clear, 2, 2, kept.data(), 2, 2, RECT{0, 0, 2, 2});
  for (uint32_t p : kept) EXPECT_EQ(p, 0xFF123456u);
}

TEST(ReplayPanelLayout, BlendSkipsSmallRectanglesAndPixelsOutside) {
  const uint32_t source[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::vector<uint32_t> bitmap(4 * 4, 0u);
  // A rectangle only 1 wide, or only 1 high, changes nothing.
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

// R takes the edges in RECT order, and ExpectRect reports each edge separately under its label.
RECT R(int l, int t, int r, int b) { return RECT{l, t, r, b}; }

void ExpectRect(const RECT& got, const RECT& want, const char* what) {
  EXPECT_EQ(got.left, want.left) << what;
  EXPECT_EQ(got.top, want.top) << what;
  EXPECT_EQ(got.right, want.right) << what;
  EXPECT_EQ(got.bottom, want.bottom) << what;
}

TEST(ReplayPanelLayout, CharacterGridIsCentredAndSizedFromThePanel) {
  // 1720 x 700, hh 63: gap 700 / 33 = 21; cells 142 wide, faces 142 x 54 / 93 = 82 high,
  // cells 82 + 37 = 119 high; room for rows 700 - 63 - 63 - 50 = 524, (524 + 21) / 140 = 3.
  // 25 cells: 3 rows, all visible; grid 1609 x 399, window 1651 x 575 at (34, 62).
  const GrillePersonnages g = ReplayPanneau_Grille(1720, 700, 63, 25, 0, 0);
  EXPECT_EQ(g.g, 21);
  EXPECT_EQ(g.largeurCase, 142);
  EXPECT_EQ(g.hauteurVisage, 82);
  EXPECT_EQ(g.hauteurCase, 119);
  EXPECT_EQ(g.colonnes, 10);
  EXPECT_EQ(g.rangees, 3);
  EXPECT_EQ(g.visibles, 3);
  EXPECT_EQ(g.premiereRangee, 0);
  ExpectRect(g.fenetre, R(34, 62, 1685, 637), "window");
  ExpectRect(ReplayPanneau_Case(g, 0), R(55, 146, 197, 265), "cell 0");
  ExpectRect(ReplayPanneau_Case(g, 24), R(707, 426, 849, 545), "cell 24");
  ExpectRect(g.indication, R(55, 566, 1664, 616), "hint row");

  // 4 cells: one row of 4, 631 wide, window 673 x 295 at (523, 202).
  const GrillePersonnages small = ReplayPanneau_Grille(1720, 700, 63, 4, 3, 0);
  EXPECT_EQ(small.colonnes, 4);
  EXPECT_EQ(small.visibles, 1);
  ExpectRect(small.fenetre, R(523, 202, 1196, 497), "small window");
  ExpectRect(ReplayPanneau_Case(small, 0), R(544, 286, 686, 405), "small cell 0");
  // Widened to what its title bar holds (800, 1 wider than the room): the grid centred in it.
  const GrillePersonnages wide = ReplayPanneau_Grille(1720, 700, 63, 4, 3, 0, 801);
  ExpectRect(wide.fenetre, R(459, 202, 1260, 497), "wide window");
  EXPECT_EQ(wide.grille.x, 459 + 85);  // (801 - 631) / 2
  EXPECT_EQ(ReplayPanneau_Grille(1720, 700, 63, 4, 3, 0, 673).fenetre.left, 523);
}

TEST(ReplayPanelLayout, CharacterGridScrollsByWholeRowsToTheCursor) {
  // 200 cells: 20 rows, 3 visible; the last cell puts rows 18 to 20 on show.
  const GrillePersonnages last = ReplayPanneau_Grille(1720, 700, 63, 200, 199, 0);
  EXPECT_EQ(last.rangees, 20);
  EXPECT_EQ(last.premiereRangee, 17);
  ExpectRect(ReplayPanneau_Case(last, 199), R(1522, 426, 1664, 545), "cell 199");
  ExpectRect(ReplayPanneau_Case(last, 170), R(55, 146, 197, 265), "cell 170");
  ExpectRect(ReplayPanneau_Case(last, 169), R(0, 0, 0, 0), "cell 169");
  // Kept while the cursor stays on show, moved up to it above.
  EXPECT_EQ(ReplayPanneau_Grille(1720, 700, 63, 200, 185, 170).premiereRangee, 17);
  EXPECT_EQ(ReplayPanneau_Grille(1720, 700, 63, 200, 165, 170).premiereRangee, 16);
  EXPECT_EQ(ReplayPanneau_Grille(1720, 700, 63, 200, 0, 170).premiereRangee, 0);
}

TEST(ReplayPanelLayout, CharacterGridShowsTheRowsThatFit) {
  // 40 cells (4 rows) in 1720 x 700. hh 59: cells 117, room 531, (531 + 21) / 138 = 4.
  // hh 60: cells 118, room 529, (529 + 21) / 139 = 3.
  EXPECT_EQ(ReplayPanneau_Grille(1720, 700, 59, 40, 0, 0).visibles, 4);
  EXPECT_EQ(ReplayPanneau_Grille(1720, 700, 60, 40, 0, 0).visibles, 3);
  // No room at all still shows one row.
  EXPECT_EQ(ReplayPanneau_Grille(1720, 100, 9, 40, 0, 0).visibles, 1);
}

TEST(ReplayPanelLayout, PlayerWindowLinesAndScroll) {
  // 1720 x 700, hh 63: lines 50 high, (700 - 189) / 50 = 10 visible; 774 wide at 473;
  // margin 15, window 63 + 500 + 30 = 593 high at 53.
  const ListeJoueurs l = ReplayPanneau_ListeJoueurs(1720, 700, 63, 30, 29, 0);
  EXPECT_EQ(l.hauteurLigne, 50);
  EXPECT_EQ(l.visibles, 10);
  EXPECT_EQ(l.premiere, 20);
  ExpectRect(l.fenetre, R(473, 53, 1247, 646), "window");
  ExpectRect(ReplayPanneau_LigneJoueur(l, 29), R(488, 581, 1232, 631), "line 29");
  ExpectRect(ReplayPanneau_LigneJoueur(l, 20), R(488, 131, 1232, 181), "line 20");
  // A line above the first visible line gets an empty RECT.
  ExpectRect(ReplayPanneau_LigneJoueur(l, 19), R(0, 0, 0, 0), "line 19");

  EXPECT_EQ(ReplayPanneau_ListeJoueurs(1720, 700, 63, 10, 0, 0).visibles, 10);
  // Room caps the visible lines at 10, whatever the number of cells beyond that.
  EXPECT_EQ(ReplayPanneau_ListeJoueurs(1720, 700, 63, 11, 0, 0).visibles, 10);
  // Room for none: at least 3, but never more than the cells.
  EXPECT_EQ(ReplayPanneau_ListeJoueurs(1720, 700, 200, 30, 0, 0).visibles, 3);
  EXPECT_EQ(ReplayPanneau_ListeJoueurs(1720, 700, 200, 2, 0, 0).visibles, 2);
}

TEST(ReplayPanelLayout, PlayerLineTexts) {
  const struct {
    int cell;
    const wchar_t* name;
    const wchar_t* local;
    const wchar_t* expected;
  } cases[] = {
      {0, L"", L"Vesk", L"All"},
      {0, L"?", L"Vesk", L"All"},
      {3, L"?", L"Vesk", L"Unknown opponent"},
      {2, L"Vesk", L"Vesk", L"Vesk   (you)"},
      {2, L"Vesk", L"", L"Vesk"},
      {1, L"Other", L"Vesk", L"Other"},
  };
  // Cell 0 is "All" whatever its name. A "?" name in another cell reads "Unknown opponent". A name
  // equal to the local one gets "   (you)" added, and an empty local name never matches.
  for (const auto& c : cases) EXPECT_EQ(ReplayPanneau_TexteJoueur(c.cell, c.name, c.local), c.expected);
}

TEST(ReplayPanelLayout, GridHintForTheCursorCell) {
  // Cell 0 gives one item with no glyph, "All characters". A character cell gives its name and
  // replay count, and a nonzero archive count adds a second item with the square glyph.
  const auto all = ReplayPanneau_IndicationGrille(0, L"", 30, 4);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].glyphe, kGlypheAucun);
  EXPECT_EQ(all[0].texte, L"All characters");
  const auto none = ReplayPanneau_IndicationGrille(3, L"Mira", 5, 0);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].texte, L"Mira  -  5 replay(s)");
  const auto archived = ReplayPanneau_IndicationGrille(3, L"Mira", 5, 2);
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(archived[1].glyphe, kGlypheCarre);
  EXPECT_EQ(archived[1].texte, L"2 in your archives");
}

TEST(ReplayPanelLayout, HintRowPlacesGlyphsAndTexts) {
  // Row 50 high: glyphs 31, items 27 apart, 7 between a glyph and its text.
  // Widths 100, 80, 60 with glyphs: 138 + 118 + 98 + 2 x 27 = 408, right-aligned at 592.
  const auto right = ReplayPanneau_Indication({kGlypheCroix, kGlypheCarre, kGlypheRond}, {100, 80, 60},
                                              R(0, 0, 1000, 50), true);
  ASSERT_EQ(right.size(), 3u);
  ExpectRect(right[0].glyphe, R(592, 9, 623, 40), "glyph 0");
  ExpectRect(right[0].texte, R(630, 0, 730, 50), "text 0");
  ExpectRect(right[1].glyphe, R(757, 9, 788, 40), "glyph 1");
  ExpectRect(right[2].glyphe, R(902, 9, 933, 40), "glyph 2");
  ExpectRect(right[2].texte, R(940, 0, 1000, 50), "text 2");
  EXPECT_EQ(ReplayPanneau_LargeurIndication({kGlypheCroix, kGlypheCarre, kGlypheRond}, {100, 80, 60}, 50), 408);
  // An item without a glyph counts only its text width: 100 + 27 + 118.
  EXPECT_EQ(ReplayPanneau_LargeurIndication({kGlypheAucun, kGlypheCarre}, {100, 80}, 50), 100 + 27 + 118);
  // One text without a glyph, centred.
  const auto centred = ReplayPanneau_Indication({kGlypheAucun}, {200}, R(0, 0, 1000, 50), false);
  ASSERT_EQ(centred.size(), 1u);
  ExpectRect(centred[0].glyphe, R(0, 0, 0, 0), "no glyph");
  ExpectRect(centred[0].texte, R(400, 0, 600, 50), "centred text");
}

TEST(ReplayPanelLayout, GlyphSymbolLineAndReach) {
  // The fractions noted are dropped (11.27 gives 11, 2.03 gives 2, 8.37 gives 8), and sizes 20 and
  // 35 still give a stroke of 2.
  EXPECT_EQ(ReplayPanneau_TraitSymbole(20), 2);
  EXPECT_EQ(ReplayPanneau_TraitSymbole(35), 2);
  EXPECT_EQ(ReplayPanneau_TraitSymbole(1100), 62);
  EXPECT_EQ(ReplayPanneau_TraitSymbole(200), 11);  // 11.27
  EXPECT_EQ(ReplayPanneau_TraitSymbole(36), 2);    // 2.03
  EXPECT_EQ(ReplayPanneau_PorteeSymbole(31), 8);   // 8.37
  EXPECT_EQ(ReplayPanneau_PorteeSymbole(100), 27);
}

}  // namespace
}  // namespace replay_test
