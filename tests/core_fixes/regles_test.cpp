// The fixes' rules as tables: the skip refusal, the caps, the online rule and the
// choice of a restart point.
#include <gtest/gtest.h>

#include <string>

#include "core/fixes/aot_regles.h"
#include "core/fixes/console_restart_points.h"
#include "core/fixes/correctifs_en_ligne.h"

namespace {

// One row of the skip table: the three inputs to AoT_DeciderSaut and the answer and event text it
// must give.
struct SautCas {
  bool enLigne, tousMarques, koSurLaMain;
  int reponse;
  const char* evenement;
};

TEST(AoTSkipRule, TheFirstRowThatFitsDecides) {
  // Online without every member marked gives 0 with the native-online event, whatever koSurLaMain
  // is; with every member marked the skip is refused with 1, except offline with koSurLaMain,
  // which gives 0 with the after-the-hand event.
  const SautCas cas[] = {
      {true, false, true, 0, "ko_suite saut_natif_en_ligne"},
      {true, false, false, 0, "ko_suite saut_natif_en_ligne"},
      {false, true, false, 1, "ko_suite saut_refuse"},
      {true, true, false, 1, "ko_suite saut_refuse"},
      {true, true, true, 1, "ko_suite saut_refuse"},
      {false, true, true, 0, "ko_suite saut_natif_apres_la_main"},
  };
  for (const SautCas& c : cas) {
    const DecisionSaut d = AoT_DeciderSaut(c.enLigne, c.tousMarques, c.koSurLaMain);
    EXPECT_EQ(d.reponse, c.reponse) << c.enLigne << c.tousMarques << c.koSurLaMain;
    EXPECT_EQ(std::string(d.evenement), c.evenement) << c.enLigne << c.tousMarques << c.koSurLaMain;
  }
}

TEST(AoTCap, AHitThatWouldTakeTheLastPointLeavesOne) {
  struct {
    int vie, degats;
    // An empty attendu means AoT_Plafond sets no cap for that life and damage.
    std::optional<int> attendu;
  } const cas[] = {
      {40, 40, 39},          {40, 41, 39},         {40, 39, std::nullopt}, {1, 1, 0},
      {1, 0, std::nullopt},  {0, 5, std::nullopt}, {0, 0, std::nullopt},   {40, -3, std::nullopt},
      {65535, 65535, 65534},
  };
  // A hit equal to or above the life is cut to life - 1 (40 and 41 give 39, 1 gives 0, 65535 gives
  // 65534); a smaller, zero or negative hit, or zero life, gets no cap.
  for (const auto& c : cas) EXPECT_EQ(AoT_Plafond(c.vie, c.degats), c.attendu) << c.vie << " " << c.degats;
}

TEST(AoTCap, OnlyTheFirstFiftyEventsAreLogged) {
  // One counter is shared by every call, so the first 50 calls report true and every later one
  // false.
  volatile LONG compte = 0;
  for (int i = 1; i <= 50; ++i) EXPECT_TRUE(Compte_Journaliser(&compte, 50)) << i;
  EXPECT_FALSE(Compte_Journaliser(&compte, 50)) << "the 51st";
  EXPECT_FALSE(Compte_Journaliser(&compte, 50));
}

// Online needs bit 0x01 of the lobby flags and bit 0x08 of the online flags, and not both session
// values non-zero: 0xF7 lacks 0x08 and 0xFE lacks 0x01, while a session word of 0x100 with a zero
// session byte still counts as online.
TEST(FixesOnlineRule, LobbyAndOnlineBitsAndNotBothSessionValues) {
  struct {
    LectureCorrectifs l;
    bool enLigne;
  } const cas[] = {
      {{0x01, 0x08, 0, 0}, true},  {{0x01, 0x08, 5, 0}, true},  {{0x01, 0x08, 0, 1}, true},
      {{0x01, 0x08, 5, 1}, false}, {{0x00, 0x08, 0, 0}, false}, {{0x01, 0x00, 0, 0}, false},
      {{0xFF, 0xF7, 0, 0}, false}, {{0xFE, 0xFF, 0, 0}, false}, {{0xFF, 0xFF, 0x100, 0}, true},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(Correctifs_EnLigne(c.l), c.enLigne) << int(c.l.drapeauxSalon) << " " << int(c.l.drapeauxEnLigne) << " "
                                                  << c.l.sessionMot << " " << int(c.l.sessionOctet);
  }
}

// Only stages 18, 23, 28 and 32 have tables; stage 28 alone names a nearest-point rule, and stages
// 27 and 0 get nullptr.
TEST(RestartPoints, TheTableHoldsTheFourConsoleStages) {
  ASSERT_NE(ConsoleRestart_Niveau(32), nullptr);
  EXPECT_EQ(ConsoleRestart_Niveau(32)->nombre, 6u);
  EXPECT_EQ(ConsoleRestart_Niveau(18)->nombre, 3u);
  EXPECT_EQ(ConsoleRestart_Niveau(23)->nombre, 3u);
  EXPECT_EQ(ConsoleRestart_Niveau(28)->nombre, 5u);
  EXPECT_NE(ConsoleRestart_Niveau(28)->plusProche, 0u);
  EXPECT_EQ(ConsoleRestart_Niveau(18)->plusProche, 0u);
  EXPECT_EQ(ConsoleRestart_Niveau(27), nullptr);
  EXPECT_EQ(ConsoleRestart_Niveau(0), nullptr);
  const PointReprise& p = ConsoleRestart_Niveau(18)->points[1];
  EXPECT_FLOAT_EQ(p.x, -6.625f);
  EXPECT_FLOAT_EQ(p.y, -10.931f);
  EXPECT_EQ(p.angle, 24211);
}

TEST(RestartPoints, ZonesSelectTheirPointsAndAnyZoneFitsEvery) {
  const NiveauReprise& n32 = *ConsoleRestart_Niveau(32);
  // Stage 32 has three points in zone 1 and three in zone 2, none in zone 3 or an unknown zone;
  // stage 18's three points qualify even for kZoneInconnue.
  EXPECT_EQ(ConsoleRestart_NombreQualifies(n32, 2), 3u);
  EXPECT_EQ(ConsoleRestart_NombreQualifies(n32, 1), 3u);
  EXPECT_EQ(ConsoleRestart_NombreQualifies(n32, 3), 0u);
  EXPECT_EQ(ConsoleRestart_NombreQualifies(n32, kZoneInconnue), 0u);
  EXPECT_EQ(ConsoleRestart_NombreQualifies(*ConsoleRestart_Niveau(18), kZoneInconnue), 3u);
  // The k-th point of zone 2 in table order: points 3, 4, 5; out of range: point 0.
  const struct {
    int k;
    uint32_t point;
  } kieme[] = {{0, 3}, {1, 4}, {2, 5}, {3, 0}, {-1, 0}};
  // Any k outside 0 to 2, negative included, falls back to point 0.
  for (const auto& c : kieme) EXPECT_EQ(ConsoleRestart_Kieme(n32, 2, c.k), c.point) << c.k;
}

TEST(RestartPoints, TheNearestBelow9999WinsAndATieKeepsTheEarlierPoint) {
  const NiveauReprise& n28 = *ConsoleRestart_Niveau(28);
  const struct {
    float x, y;
    uint32_t point;
  } cas[] = {
      {0.0f, 0.0f, 0},     {-9.0f, 0.0f, 1},     {6.0f, 2.0f, 2},
      {0.5f, -2.0f, 3},    {11.0f, -2.0f, 4},    {0.25f, -1.25f, 0},  // equally far from points 0 and 3
      {10020.0f, 0.0f, 0}, {-10050.0f, 0.0f, 0},                      // every point farther than 9999
      {9990.0f, -2.7f, 4},                                            // point 4 is 9978.7 away
  };
  // Point 4 at 9978.7 from (9990, -2.7) is still accepted, while at (10020, 0) every point is
  // beyond 9999 and point 0 is returned.
  for (const auto& c : cas) EXPECT_EQ(ConsoleRestart_PlusProche(n28, -7, c.x, c.y), c.point) << c.x << " " << c.y;
}

}  // namespace
