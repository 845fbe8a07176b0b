// The IntroOutroSkip decisions as tables, with the clock given by each row: the intro
// series and its pad, the press kept during a KO and its use by the pose, the pose
// skip, the match-end steps, the choice marks, their fade and their paths.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/display/intro_outro_regles.h"

namespace {

constexpr uint32_t A = 0x10;
constexpr uint32_t B = 0x100;

// --- Intro ---

TEST(IntroOutroRules, EachIntroOfASeriesMaySkipOnceAndANewPhaseStartsAgain) {
  EtatIntro e;
  struct Row {
    uint32_t phase, step;
    bool open;
    long count;
  };
  const Row rows[] = {
      {0, 0xFFFFFFFF, false, -1}, {1, 0xFFFFFFFE, false, -1},  // a series without an intro yet
      {1, 7, true, 0},            {1, 7, true, 0},             // the same intro, not skipped yet
      {1, 9, true, 1},            {1, 0xFFFFFFFF, false, 1},   // "none" is no intro
      {0, 11, false, 1},          {1, 12, true, 0},            // a new series counts again
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IntroOutro_IntroOuverte(e, r.phase, r.step), r.open) << r.phase << " " << r.step;
    EXPECT_EQ(e.compte, r.count) << r.phase << " " << r.step;
  }
  e.passe = e.compte;  // skipped
  EXPECT_FALSE(IntroOutro_IntroOuverte(e, 1, 12)) << "skipped once";
  EXPECT_TRUE(IntroOutro_IntroOuverte(e, 1, 13)) << "the next intro";
}

TEST(IntroOutroRules, ThePadThatSkipsAnIntro) {
  struct Row {
    const char* name;
    std::optional<Combattant> fighter;
    bool online;
    uint32_t pads[4];
    std::optional<int> pad;
  };
  const Row rows[] = {
      {"the fighter's own pad", Combattant{1, 2}, true, {A, 0, A, 0}, 2},
      {"its pad without A", Combattant{1, 2}, false, {A, A, 0, A}, std::nullopt},
      {"online, pad unknown", Combattant{0, 0xFF}, true, {A, A, A, A}, std::nullopt},
      {"offline, pad unknown: the first pad with A", Combattant{0, 0xFF}, false, {B, 0, A | B, A}, 2},
      {"offline, pad unknown, no A anywhere", Combattant{0, 0xFF}, false, {B, B, 0, 0}, std::nullopt},
      {"offline, fighter unknown", std::nullopt, false, {A, A, A, A}, std::nullopt},
      {"slot 4..254 of player 0 or 1: the player's pad", Combattant{1, 4}, true, {0, A, 0, 0}, 1},
      {"slot 254 of player 0", Combattant{0, 254}, true, {A, 0, 0, 0}, 0},
      {"slot 4 of player 2: no pad", Combattant{2, 4}, false, {A, A, A, A}, std::nullopt},
      {"slot 3 of player 3", Combattant{3, 3}, true, {0, 0, 0, A}, 3},
  };
  for (const Row& r : rows) EXPECT_EQ(IntroOutro_ManetteIntro(r.fighter, r.online, r.pads), r.pad) << r.name;
}

// --- KO and pose ---

struct Call {
  uint32_t at;
  uint32_t p1, p2;
};

// KO-slot calls from 10000 on; the time of the call that kept the press (0: none).
uint32_t KeptAt(EtatSortie& e, int32_t delay, const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    if (IntroOutro_Ko(e, 10000 + c.at, delay, c.p1, c.p2)) return c.at;
  }
  return 0;
}

TEST(IntroOutroRules, APressIsKeptOnlyOnceKODelayHasPassedSinceTheSequenceStarted) {
  struct Row {
    const char* name;
    int32_t delay;
    std::vector<Call> calls;
    uint32_t kept;
  };
  const Row rows[] = {
      {"pressed and let go before 1500", 1500, {{0, 0, 0}, {700, A, 0}, {1400, A, 0}, {1499, 0, 0}, {1500, 0, 0}, {1600, 0, 0}}, 0},
      {"held from before 1500: seen at 1500, kept at the next call", 1500,
       {{0, 0, 0}, {1000, A, 0}, {1499, A, 0}, {1500, A, 0}, {1600, A, 0}}, 1600},
      {"pressed after 1500", 1500, {{0, 0, 0}, {900, 0, 0}, {1500, 0, 0}, {1700, 0, B}}, 1700},
      {"a gap of 1001 ms starts a new sequence", 1500, {{0, 0, 0}, {1000, 0, 0}, {2001, 0, 0}, {2100, A, 0}, {2200, A, 0}}, 0},
      {"a gap of 1000 ms does not", 1500, {{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}, {2100, A, 0}}, 2100},
      {"KODelay 0", 0, {{0, 0, 0}, {1, A, 0}}, 1},
      {"KODelay -1 keeps nothing", -1, {{0, 0, 0}, {900, A, A}, {1800, A, A}, {2700, A, A}}, 0},
  };
  for (const Row& r : rows) {
    EtatSortie e;
    EXPECT_EQ(KeptAt(e, r.delay, r.calls), r.kept) << r.name;
  }
}

TEST(IntroOutroRules, TheKeptPressNamesThePlayerAndButtonB) {
  EtatSortie e;
  IntroOutro_Ko(e, 5000, 0, 0, 0);
  const std::optional<AppuiGarde> kept = IntroOutro_Ko(e, 5100, 0, 0x1, B | 0x2);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->joueur, 2);
  EXPECT_TRUE(kept->boutonB);
  EXPECT_FALSE(IntroOutro_Ko(e, 5200, 0, A, A)) << "one press kept at a time";
}

// A press kept at the KO call at 20000, then the pose's calls at the given delays
// after it with nothing pressed.
PoseDecision KeptThenPose(EtatSortie& e, uint32_t second) {
  IntroOutro_Ko(e, 19000, 0, 0, 0);
  EXPECT_TRUE(IntroOutro_Ko(e, 20000, 0, A, 0));
  EXPECT_EQ(IntroOutro_Pose(e, 0x5000, 20100, 0, 0).joueur, 0) << "the first call only notes the buttons";
  return IntroOutro_Pose(e, 0x5000, 20000 + second, 0, 0);
}

TEST(IntroOutroRules, AKeptPressEndsThePoseWithin999MsOfTheLastKoCall) {
  for (const uint32_t second : {999u, 1000u}) {
    EtatSortie e;
    const PoseDecision d = KeptThenPose(e, second);
    EXPECT_EQ(d.appuiApplique, second == 999) << second;
    EXPECT_EQ(d.joueur, second == 999 ? 1 : 0) << second;
    EXPECT_FALSE(d.boutonB);
    EXPECT_EQ(e.avance, second == 999 ? 0x5000u : 0u);
    EXPECT_EQ(e.garde, second != 999) << "used once, or kept for a later pose";
  }
}

TEST(IntroOutroRules, WithKODelayMinusOneAPressDuringThePoseStillSkips) {
  EtatSortie e;
  for (uint32_t t = 0; t < 3000; t += 100) EXPECT_FALSE(IntroOutro_Ko(e, 30000 + t, -1, A, A));
  EXPECT_EQ(IntroOutro_Pose(e, 0x6000, 33100, 0, 0).joueur, 0);
  const PoseDecision d = IntroOutro_Pose(e, 0x6000, 33200, 0, B);
  EXPECT_FALSE(d.appuiApplique);
  EXPECT_EQ(d.joueur, 2);
  EXPECT_TRUE(d.boutonB);
}

TEST(IntroOutroRules, AButtonHeldFromBeforeThePoseSkipsAtTheSecondCallAndOnlyOnce) {
  EtatSortie e;
  EXPECT_EQ(IntroOutro_Pose(e, 0x7000, 100, A, 0).joueur, 0);
  const PoseDecision d = IntroOutro_Pose(e, 0x7000, 116, A, A);
  EXPECT_EQ(d.joueur, 1) << "player 1 first; player 2 finds the pose skipped";
  EXPECT_TRUE(e.posePassee);
  EXPECT_EQ(IntroOutro_Pose(e, 0x7000, 132, A, A).joueur, 0);
  // A new win pose arms it again.
  EXPECT_EQ(IntroOutro_Etape(e, 0x400000, {0x7000, 0x401234, 0x400000 + kEtapePose}), Etape::kPoseVictoire);
  EXPECT_EQ(IntroOutro_Pose(e, 0x7000, 148, A, 0).joueur, 0);
  EXPECT_EQ(IntroOutro_Pose(e, 0x7000, 164, A, 0).joueur, 1);
}

// --- The step watch ---

TEST(IntroOutroRules, TheStepWatch) {
  constexpr uintptr_t base = 0x10000000;
  constexpr uintptr_t object = 0x0BAD0000;
  const uintptr_t hostCall = base + kRetourAvanceHote;
  struct Row {
    const char* name;
    uintptr_t advanced;
    EntreeEtape entry;
    Etape step;
    uintptr_t advancedAfter;
  };
  const Row rows[] = {
      {"the host's own advance of the advanced pose", object, {object, hostCall, base + 0x1234}, Etape::kAvaler, 0},
      {"another caller", object, {object, hostCall + 1, base + 0x1234}, Etape::kAutre, object},
      {"another object", object, {object + 4, hostCall, base + 0x1234}, Etape::kAutre, object},
      {"nothing advanced", 0, {0, hostCall, base + 0x1234}, Etape::kAutre, 0},
      {"the win pose", object, {object + 4, 0, base + kEtapePose}, Etape::kPoseVictoire, 0},
      {"the end menu", 0, {object, 0, base + kEtapeMenu}, Etape::kMenuAffiche, 0},
      {"the end menu closed", 0, {object, 0, base + kEtapeMenuFerme}, Etape::kMenuFerme, 0},
      {"no list or an empty one", 0, {object, 0, std::nullopt}, Etape::kMenuFerme, 0},
      {"a null step at the preferred base", 0, {object, 0, base - kBasePreferee}, Etape::kMenuFerme, 0},
      {"a null step elsewhere", 0, {object, 0, 0}, Etape::kAutre, 0},
  };
  for (const Row& r : rows) {
    EtatSortie e;
    e.avance = r.advanced;
    e.posePassee = true;
    e.precedentsPose[0] = e.precedentsPose[1] = 0;
    EXPECT_EQ(IntroOutro_Etape(e, base, r.entry), r.step) << r.name;
    EXPECT_EQ(e.avance, r.advancedAfter) << r.name;
    const bool armed = r.step == Etape::kPoseVictoire;
    EXPECT_EQ(e.posePassee, !armed) << r.name;
    EXPECT_EQ(e.precedentsPose[1], armed ? -1 : 0) << r.name;
  }
}

TEST(IntroOutroRules, TheHostsAdvanceIsSwallowedOnce) {
  constexpr uintptr_t base = 0x400000;
  EtatSortie e;
  IntroOutro_Pose(e, 0x8000, 10, 0, 0);
  ASSERT_EQ(IntroOutro_Pose(e, 0x8000, 20, B, 0).joueur, 1);
  const EntreeEtape host{0x8000, base + kRetourAvanceHote, base + 0x999};
  EXPECT_EQ(IntroOutro_Etape(e, base, host), Etape::kAvaler);
  EXPECT_EQ(IntroOutro_Etape(e, base, host), Etape::kAutre);
}

// --- The marks ---

TEST(IntroOutroRules, AChoiceIsLoggedWhenItChangesAndItsMarkRestartsOnlyForThatPlayer) {
  EtatMarque p1, p2;
  struct Frame {
    uint32_t at;
    bool menu;
    uint8_t c1, k1, c2, k2;
    bool log1, log2;
    int key1, key2;
    uint32_t since1, since2;
  };
  const Frame frames[] = {
      {100, false, 2, 1, 3, 1, false, false, -1, -1, 0, 0},  // menu not shown: nothing
      {116, true, 2, 0, 3, 0, false, false, -1, -1, 0, 0},   // not chosen
      {132, true, 2, 1, 3, 0, true, false, 2, -1, 132, 0},
      {148, true, 2, 1, 3, 1, false, true, 2, 3, 132, 148},
      {164, true, 2, 1, 5, 1, false, true, 2, 5, 132, 164},   // player 2 changes
      {180, true, 2, 1, 5, 1, false, false, 2, 5, 132, 164},
      {196, false, 2, 1, 5, 1, false, false, -1, -1, 196, 196},
  };
  for (const Frame& f : frames) {
    EXPECT_EQ(IntroOutro_Choix(p1, f.menu, f.c1, f.k1, f.at), f.log1) << f.at;
    EXPECT_EQ(IntroOutro_Choix(p2, f.menu, f.c2, f.k2, f.at), f.log2) << f.at;
    EXPECT_EQ(p1.cle, f.key1) << f.at;
    EXPECT_EQ(p2.cle, f.key2) << f.at;
    EXPECT_EQ(p1.depuis, f.since1) << f.at;
    EXPECT_EQ(p2.depuis, f.since2) << f.at;
  }
}

TEST(IntroOutroRules, MarksStayOpaque150MsAfterBothChoseThenFadeOutBy450) {
  constexpr uint32_t both = 50000;
  struct Row {
    uint32_t after, opacity;
  };
  // (450 - d) * 255 / 300, in integers.
  for (const Row r : {Row{0, 255}, Row{149, 255}, Row{150, 255}, Row{300, 127}, Row{449, 0}, Row{450, 0}, Row{451, 0}})
    EXPECT_EQ(IntroOutro_Opacite(both + r.after, both), r.opacity) << r.after;
  EXPECT_EQ(IntroOutro_Opacite(both + 5000, 0), 255u) << "not both chosen";
}

TEST(IntroOutroRules, ThePathsAtScaleOneAndAHalfDrawn) {
  // Item 0 at scale 1: Y 50, H 104, left 332, right 548.
  const std::optional<Trace> p1 = IntroOutro_Trace(1, 0, 1.0f, 1.0f);
  ASSERT_TRUE(p1);
  ASSERT_EQ(p1->nombre, 4);
  const int expected1[4][2] = {{548, 36}, {332, 36}, {318, 50}, {296, 50}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p1->points[i].x, expected1[i][0]) << i;
    EXPECT_EQ(p1->points[i].y, expected1[i][1]) << i;
  }
  // Item 7 of player 2: Y 386, H 120, left 316, right 564.
  const std::optional<Trace> p2 = IntroOutro_Trace(2, 7, 1.0f, 1.0f);
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->points[0].x, 316);
  EXPECT_EQ(p2->points[0].y, 400);
  EXPECT_EQ(p2->fin.x, 600);
  EXPECT_EQ(p2->fin.y, 386);
  // Half of item 0's path for player 1: the segments are 216, 14 * sqrt 2 and 22 long
  // (257.8 in all); 128.9 along the first one from 548.
  const std::optional<Trace> half = IntroOutro_Trace(1, 0, 1.0f, 0.5f);
  ASSERT_TRUE(half);
  ASSERT_EQ(half->nombre, 2);
  EXPECT_EQ(half->points[1].x, 419);
  EXPECT_EQ(half->points[1].y, 36);
  EXPECT_EQ(IntroOutro_Trace(1, 0, 1.0f, 0.0f)->nombre, 1);
  EXPECT_FALSE(IntroOutro_Trace(1, 8, 1.0f, 1.0f));
  EXPECT_FALSE(IntroOutro_Trace(2, -1, 1.0f, 1.0f));
  // Scale 0.5: the pen is max(trunc(2), 2), at 2.0 trunc(6.5).
  EXPECT_EQ(IntroOutro_Epaisseur(0.5f), 2);
  EXPECT_EQ(IntroOutro_Epaisseur(0.3f), 2);
  EXPECT_EQ(IntroOutro_Epaisseur(2.0f), 6);
  EXPECT_EQ(IntroOutro_Ligne(1, 0.5f), 49);
}

}  // namespace
