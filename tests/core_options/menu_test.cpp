// The main menu's extra line: the rewrite of synthetic host descriptions and
// the tightening of ten lines into nine rows, as tables.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/options/mod_options_menu.h"

namespace {

using Ligne = std::array<uint32_t, 6>;
using Lien = std::array<uint32_t, 4>;
constexpr uint32_t N = 0xFFFFFFFFu;

struct Menu {
  std::vector<Ligne> listes, lignes;
  std::vector<Lien> liens;
  bool operator==(const Menu &) const = default;
};

// The host's main menu: nine lines (ids 1..9) on rows 0..8 with their links,
// and one list of kind 0x11 with a line of its own.
Menu MenuHote(uint32_t rangs = 9) {
  Menu m;
  m.listes = {{15, 0xA, 0xB, 0xC, rangs, 0xD}, {0x11, 0xE, 0xF, 0x10, 3, 0x12}};
  for (uint32_t r = 0; r < 9; ++r) m.lignes.push_back({15, 1 + r, 0, r, 0, 0});
  m.lignes.push_back({0x11, 50, 0, 0, 0, 0});
  for (uint32_t r = 0; r < 9; ++r) m.liens.push_back({15, r, N, 7});
  return m;
}

EnteteMenu Entete(const Menu &m) {
  return {static_cast<uint32_t>(m.listes.size()), 0, static_cast<uint32_t>(m.lignes.size()), 0,
          static_cast<uint32_t>(m.liens.size()), 0};
}

// The block lies this far above d: the header's offsets count from d.
constexpr uint32_t kBlocMoinsD = 0x7000;

// Copies the host's tables where the module's copy puts them, rewrites, and
// reads the result back through the header it wrote.
IssueMenu Reecrire(const Menu &hote, int remplacer, int position, int lignes, Menu *sortie) {
  std::vector<uint8_t> bloc(kTailleBloc, 0xCC);
  const EnteteMenu e = Entete(hote);
  const Disposition d = ModOptions_Disposition(e, lignes);
  std::memcpy(bloc.data() + d.listes, hote.listes.data(), hote.listes.size() * kTailleEntree);
  std::memcpy(bloc.data() + d.lignes, hote.lignes.data(), hote.lignes.size() * kTailleEntree);
  std::memcpy(bloc.data() + d.liens, hote.liens.data(), hote.liens.size() * kTailleLien);
  const Reecriture r = ModOptions_Reecrire(bloc.data(), kBlocMoinsD, e, remplacer, position, lignes);
  if (r.issue != IssueMenu::kFaite) return r.issue;
  EnteteMenu n;
  std::memcpy(&n, bloc.data(), sizeof n);
  sortie->listes.resize(n.nbListes);
  sortie->lignes.resize(n.nbLignes);
  sortie->liens.resize(n.nbLiens);
  std::memcpy(sortie->listes.data(), bloc.data() + (n.listes - kBlocMoinsD), n.nbListes * kTailleEntree);
  std::memcpy(sortie->lignes.data(), bloc.data() + (n.lignes - kBlocMoinsD), n.nbLignes * kTailleEntree);
  std::memcpy(sortie->liens.data(), bloc.data() + (n.liens - kBlocMoinsD), n.nbLiens * kTailleLien);
  return r.issue;
}

// Position 6, three lines: the entry on row 6, ids 7..9 one row down, the
// sub-list 240 of two rows copied from the 0x11 list.
Menu AttenduPosition6() {
  Menu m;
  m.listes = {{15, 0xA, 0xB, 0xC, 10, 0xD}, {0x11, 0xE, 0xF, 0x10, 3, 0x12}, {240, 0xE, 0xF, 0x10, 2, 0x12}};
  m.lignes = {{15, 1, 0, 0, 0, 0}, {15, 2, 0, 1, 0, 0},  {15, 3, 0, 2, 0, 0},     {15, 4, 0, 3, 0, 0},
              {15, 5, 0, 4, 0, 0}, {15, 6, 0, 5, 0, 0},  {15, 96, 0, 6, 0, 0},    {15, 7, 0, 7, 0, 0},
              {15, 8, 0, 8, 0, 0}, {15, 9, 0, 9, 0, 0},  {0x11, 50, 0, 0, 0, 0},  {240, 97, 0, 0, 0, 0},
              {240, 98, 0, 1, 0, 0}};
  m.liens = {{15, 0, N, 7}, {15, 1, N, 7}, {15, 2, N, 7}, {15, 3, N, 7},   {15, 4, N, 7},  {15, 5, N, 7},
             {15, 6, 240, N}, {15, 7, N, 7}, {15, 8, N, 7}, {15, 9, N, 7}, {240, 0, N, N}, {240, 1, N, N}};
  return m;
}

// Position 12 (row 9), one line: the entry and its link at the ends, no
// sub-list, the list count kept.
Menu AttenduUneLigne() {
  Menu m = MenuHote();
  m.listes[0][4] = 10;
  m.lignes.push_back({15, 96, 0, 9, 0, 0});
  m.liens.push_back({15, 9, N, N});
  return m;
}

// Line 5 taken over with three lines: its id becomes 96 and its row's link
// opens the sub-list.
Menu AttenduRemplacer() {
  Menu m = MenuHote();
  m.listes.push_back({240, 0xE, 0xF, 0x10, 2, 0x12});
  m.lignes[4][1] = 96;
  m.lignes.push_back({240, 97, 0, 0, 0, 0});
  m.lignes.push_back({240, 98, 0, 1, 0, 0});
  m.liens[4][2] = 240;
  m.liens.push_back({240, 0, N, N});
  m.liens.push_back({240, 1, N, N});
  return m;
}

TEST(ModOptionsMenu, TheRewriteOfTheMainMenu) {
  Menu sansListe11 = MenuHote();
  sansListe11.listes.pop_back();
  struct Case {
    const char *nom;
    Menu hote;
    int remplacer, position, lignes;
    IssueMenu issue;
    Menu attendu;
  } cases[] = {
      {"position 6, three lines", MenuHote(), 0, 6, 3, IssueMenu::kFaite, AttenduPosition6()},
      {"position 12, one line", MenuHote(), 0, 12, 1, IssueMenu::kFaite, AttenduUneLigne()},
      {"position 9, one line", MenuHote(), 0, 9, 1, IssueMenu::kFaite, AttenduUneLigne()},
      {"line 5 taken over", MenuHote(), 5, 6, 3, IssueMenu::kFaite, AttenduRemplacer()},
      {"line 0x42 absent", MenuHote(), 0x42, 6, 3, IssueMenu::kIntrouvable, {}},
      {"an 8-row menu", MenuHote(8), 0, 6, 3, IssueMenu::kRangs, {}},
      {"no 0x11 list", sansListe11, 0, 6, 3, IssueMenu::kSansListe11, {}},
  };
  for (const Case &c : cases) {
    Menu sortie;
    EXPECT_EQ(Reecrire(c.hote, c.remplacer, c.position, c.lignes, &sortie), c.issue) << c.nom;
    if (c.issue == IssueMenu::kFaite) {
      EXPECT_TRUE(sortie == c.attendu) << c.nom;
    }
  }
}

// Two lists, ten lines and nine links with three module lines: lists from 0x40 in
// the block, lines after three list entries (0x40 + 72 = 0x88), links after
// thirteen lines (0x88 + 312 = 0x1C0); each offset counted from d, 0x7000 below.
TEST(ModOptionsMenu, TheHeaderOffsetsCountFromD) {
  std::vector<uint8_t> bloc(kTailleBloc);
  const Menu hote = MenuHote();
  const EnteteMenu e = Entete(hote);
  const Disposition d = ModOptions_Disposition(e, 3);
  std::memcpy(bloc.data() + d.listes, hote.listes.data(), hote.listes.size() * kTailleEntree);
  std::memcpy(bloc.data() + d.lignes, hote.lignes.data(), hote.lignes.size() * kTailleEntree);
  std::memcpy(bloc.data() + d.liens, hote.liens.data(), hote.liens.size() * kTailleLien);
  ASSERT_EQ(ModOptions_Reecrire(bloc.data(), 0x7000, e, 0, 6, 3).issue, IssueMenu::kFaite);
  uint32_t entete[6];
  std::memcpy(entete, bloc.data(), sizeof entete);
  const uint32_t attendu[6] = {3, 0x7040, 13, 0x7088, 12, 0x71C0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(entete[i], attendu[i]) << i;
}

TEST(ModOptionsMenu, AnEightRowMenuReportsItsCount) {
  std::vector<uint8_t> bloc(kTailleBloc);
  Menu hote = MenuHote(8);
  const EnteteMenu e = Entete(hote);
  const Disposition d = ModOptions_Disposition(e, 3);
  std::memcpy(bloc.data() + d.listes, hote.listes.data(), hote.listes.size() * kTailleEntree);
  const Reecriture r = ModOptions_Reecrire(bloc.data(), kBlocMoinsD, e, 0, 6, 3);
  EXPECT_EQ(r.issue, IssueMenu::kRangs);
  EXPECT_EQ(r.valeur, 8u);
}

TEST(ModOptionsMenu, HostCountsAreRefusedFromTheirLimits) {
  struct Case {
    EnteteMenu e;
    bool admise;
  } cases[] = {
      {{64, 0, 256, 0, 256, 0}, true},
      {{65, 0, 1, 0, 1, 0}, false},
      {{1, 0, 257, 0, 1, 0}, false},
      {{1, 0, 1, 0, 257, 0}, false},
  };
  for (const Case &c : cases) EXPECT_EQ(ModOptions_EnteteAdmise(c.e), c.admise) << c.e.nbListes;
  // The largest admitted menu with every line of the module fits the block.
  EXPECT_LE(ModOptions_Disposition({64, 0, 256, 0, 256, 0}, 9).fin, kTailleBloc);
}

TEST(ModOptionsMenu, TheLabelSheetInUse) {
  const uint32_t anglais[9] = {38, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E};
  struct Case {
    uint32_t index;
    bool anglais;
  } cases[] = {{0, true}, {1, false}, {8, false}, {9, true}};
  for (const Case &c : cases) EXPECT_EQ(ModOptions_PlancheAnglaise(c.index, anglais), c.anglais) << c.index;
}

TEST(ModOptionsMenu, AnimatorSlots) {
  struct Case {
    uint32_t ecart;
    int slot;
  } cases[] = {{0x618, 0},           {0x71C, 1},          {0x71C + 248 * 9, 10}, {0x71C + 248 * 11, -1},
               {0x71D, -1},          {0x10CC, 11},        {0x10CC + 240 * 9, 20}, {0x1A2C, 21},
               {0x1A2C + 240 * 9, 30}, {0x1A2C + 240 * 10, -1}, {0x617, -1}};
  for (const Case &c : cases) EXPECT_EQ(ModOptions_Emplacement(c.ecart), c.slot) << std::hex << c.ecart;
}

TEST(ModOptionsMenu, TighteningMovesRowsAndTheSelection) {
  struct CaseY {
    int slot;
    uint32_t rang;
    float y, attendu;
  } ys[] = {
      {0, 3, 359, 347},           // selection on row 3
      {0, 8, 37 * 8 + 211, 33 * 8 + 248},  // the lower rows' own base
      {0, 3, 230 + 37 * 2, 230 + 37 * 2 - 8},  // not its row: the pitch rule
      {5, 0, 230, 230},
      {5, 0, 230 + 37 * 9, 230 + 37 * 9 - 36},
      {5, 0, 230 + 37 * 10, 230 + 37 * 10},  // n = 10: left
      {5, 0, 200, 200},
  };
  for (const CaseY &c : ys) EXPECT_FLOAT_EQ(ModOptions_YResserre(c.slot, c.rang, c.y), c.attendu) << c.y;

  struct CaseX {
    int ligne, position;
    float x, attendu;
  } xs[] = {
      {6, 6, 213, 211},  // the new line takes its own first x
      {6, 6, 98, 96},
      {7, 6, 211, 213},  // row 7 shows former row 6
      {3, 6, 281, 281},  // above the new line: unchanged
      {2, 6, 211, 211},
      {9, 12, 281, 211},  // position 12 is row 9: the new line
      {8, 6, 211, 211},   // former row 7 has the same x
      {8, 6, 500, 500},
  };
  for (const CaseX &c : xs) EXPECT_FLOAT_EQ(ModOptions_XResserre(c.ligne, c.position, c.x), c.attendu) << c.ligne;
}

}  // namespace
