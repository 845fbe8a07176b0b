// The options screen's rules as tables: page turns, their direction, the box
// widgets and names, the main menu's intro steps on the way back and the load's
// give-up.
#include <gtest/gtest.h>

#include "core/options/mod_options_ecran.h"

namespace {

// Three pages, indexes 0 to 2, that wrap: going up from 2 gives 0, and going down from 0 gives 2.
TEST(EcranRegles, PagesTurnRoundThree) {
  struct Cas {
    int page;
    bool monte;
    int apres;
  } cas[] = {{0, true, 1}, {1, true, 2}, {2, true, 0}, {0, false, 2}, {1, false, 0}, {2, false, 1}};
  for (const Cas &c : cas) EXPECT_EQ(ModOptions_PageApres(c.page, c.monte), c.apres) << c.page << c.monte;
}

// A playing arrow decides first: next in state 1 means up, previous in state 0 means down, and
// state 2 counts as finished. If no arrow decides, the pads are scanned from the fifth to the
// first. The first pad holding 0x2000 means up and 0x1000 means down, and other bits such as 0x10
// or 0x40 are skipped. With nothing found, the answer is up, flagged as guessed.
TEST(EcranRegles, TheDirectionComesFromThePlayingArrowElseTheFifthToFirstPadElseUp) {
  const Fleche suivante = {0x1C30015, 1}, precedente = {0x1C30013, 0};
  const Fleche suivanteFinie = {0x1C30015, 2}, precedenteFinie = {0x1C30013, 2}, autre = {0x1C30014, 0};
  const uint32_t aucun[5] = {};
  const uint32_t cinquiemeBas[5] = {0x2000, 0, 0, 0, 0x1000};
  const uint32_t troisiemeHaut[5] = {0x1000, 0, 0x2000 | 0x40, 0, 0x10};
  const uint32_t premierBas[5] = {0x1000, 0, 0, 0, 0};
  struct Cas {
    Fleche precedente, suivante;
    const uint32_t *boutons;
    bool monte, devine;
  } cas[] = {
      {precedenteFinie, suivante, cinquiemeBas, true, false},
      {precedente, suivanteFinie, aucun, false, false},
      {precedenteFinie, suivanteFinie, cinquiemeBas, false, true},
      {autre, autre, troisiemeHaut, true, true},
      {precedenteFinie, suivanteFinie, premierBas, false, true},
      {precedenteFinie, suivanteFinie, aucun, true, true},
  };
  for (size_t i = 0; i < sizeof cas / sizeof cas[0]; ++i) {
    // The flag is preset to the opposite of the expected value, so each case proves the function
    // writes it.
    bool devine = !cas[i].devine;
    EXPECT_EQ(ModOptions_SensMonte(cas[i].precedente, cas[i].suivante, cas[i].boutons, &devine), cas[i].monte) << i;
    EXPECT_EQ(devine, cas[i].devine) << i;
  }
}

// Boxes 0 to 29 map to 1331 plus the index. Boxes 30 to 39 restart at 1381, leaving a gap after
// 1360.
TEST(EcranRegles, BoxWidgetsAndNames) {
  EXPECT_EQ(ModOptions_Widget(0), 1331u);
  EXPECT_EQ(ModOptions_Widget(29), 1360u);
  EXPECT_EQ(ModOptions_Widget(30), 1381u);
  EXPECT_EQ(ModOptions_Widget(39), 1390u);
  struct Cas {
    uint32_t jeu, id;
    int caseEcran;
  } cas[] = {{0, 0x20063, 0},  {0, 0x20076, 5},  {0, 0x20068, 6},  {0, 0x2008D, 14}, {0, 0x20070, 15},
             {0, 0x2008E, 23}, {0, 0x10101, 24}, {0, 0x10126, 29}, {0, 0x10131, 35}, {1, 0x2014C, 0},
             {1, 0x20161, 21}, {1, 0x10106, 22}, {1, 0x10117, 27},  {1, 0x10116, 28}, {1, 0x1012C, 30},
             {3, 0x2014C, 0},  {0, 0x2014C, -1}, {1, 0x20063, -1}, {0, 0, -1},       {1, 0x20062, -1}};
  // Ids are looked up per set and are not in box order, for example 0x20076 gives 5 while 0x20068
  // gives 6. An id from the other set, or zero, gives -1. Set 3 answers 0x2014C as set 1 does.
  for (const Cas &c : cas) EXPECT_EQ(ModOptions_CaseDuTexte(c.jeu, c.id), c.caseEcran) << c.jeu << " " << std::hex << c.id;
}

TEST(EcranRegles, TheIntroStepSkipsTheLinesEntrances) {
  const int cas[][2] = {{0, 37},  {36, 37}, {37, 37}, {38, 38}, {39, 44}, {43, 44},
                        {44, 44}, {45, 45}, {46, 59}, {58, 59}, {59, 59}, {60, 60}};
  // Each skipped range jumps to its end: 0 to 36 go to 37, 39 to 43 to 44, and 46 to 58 to 59.
  // Steps 38, 45 and 60 stay as they are.
  for (const auto &c : cas) EXPECT_EQ(ModOptions_EtapeIntro(c[0]), c[1]) << c[0];
}

// The second flag alone gives kOuvert, even at 0 ms. The first flag alone gives kRouvrir, even
// past the limit. With neither, the load waits through 8000 ms inclusive.
TEST(EcranRegles, TheLoadIsAbandonedAt8001Ms) {
  EXPECT_EQ(ModOptions_Chargement(false, false, 8000), Chargement::kAttendre);
  EXPECT_EQ(ModOptions_Chargement(false, false, 8001), Chargement::kAbandon);
  EXPECT_EQ(ModOptions_Chargement(true, false, 9000), Chargement::kRouvrir);
  EXPECT_EQ(ModOptions_Chargement(true, true, 9000), Chargement::kOuvert);
  EXPECT_EQ(ModOptions_Chargement(false, true, 0), Chargement::kOuvert);
}

}  // namespace
