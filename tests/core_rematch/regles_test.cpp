// The Rematch module's rules as tables: the delay setting, conditions A and B, the
// end-of-match decision with its answer wait, the state object's steps with the delay
// and the ready wait, the relabel and the spectator zone fix.
#include <gtest/gtest.h>

#include "core/lobby/rematch/rematch_regles.h"

namespace {

// Values from 0 through 10000 are kept as read. 10001 and above give 0, including 0x80000000 and
// 0xFFFFFFFF, which are negative when read as signed.
TEST(RematchReglages, TheDelayKeepsUpToTenSecondsAndAnythingAboveOrNegativeGivesZero) {
  struct Cas {
    uint32_t lu;
    uint32_t delai;
  };
  for (const Cas& c : {Cas{0, 0}, Cas{1, 1}, Cas{10000, 10000}, Cas{10001, 0}, Cas{0xFFFFFFFFu, 0},
                       Cas{0x80000000u, 0}}) {
    EXPECT_EQ(Rematch_DelaiLu(c.lu), c.delai) << c.lu;
  }
}

// Needs game state 3, exactly two players, a sub-state among 0, 1 and 5 (2, 4 and 6 fail) and
// every member marked. One or three players fail, and so do states 2 and 4.
TEST(RematchConditions, AWantsTheLobbyTwoPlayersAnAllowedSubStateAndEveryMemberOnVeskTools) {
  struct Cas {
    uint32_t etat;
    uint8_t v;
    uint32_t sousEtat;
    bool tous;
    bool attendu;
  };
  for (const Cas& c : {Cas{3, 2, 0, true, true}, Cas{3, 2, 1, true, true}, Cas{3, 2, 5, true, true},
                       Cas{3, 2, 2, true, false}, Cas{3, 2, 4, true, false}, Cas{3, 2, 6, true, false},
                       Cas{3, 2, 0, false, false}, Cas{3, 1, 0, true, false}, Cas{3, 3, 0, true, false},
                       Cas{2, 2, 0, true, false}, Cas{4, 2, 0, true, false}}) {
    EXPECT_EQ(Rematch_ConditionA(c.etat, c.v, c.sousEtat, c.tous), c.attendu)
        << c.etat << " " << int{c.v} << " " << c.sousEtat << " " << c.tous;
  }
}

// Needs state 3, the menu open, a zero lock and at least two players (four pass, one fails). Both
// A answers must be nonzero, with 7 counting as answered, and both Y bytes zero.
TEST(RematchConditions, BWantsTheOpenMenuBothAnswersAndNobodyLeaving) {
  struct Cas {
    uint32_t etat;
    bool menu;
    uint32_t verrou;
    uint8_t v;
    Reponses r;  // A1, Y1, A2, Y2
    bool attendu;
  };
  for (const Cas& c : {Cas{3, true, 0, 2, {1, 0, 1, 0}, true}, Cas{3, true, 0, 4, {7, 0, 1, 0}, true},
                       Cas{3, true, 0, 1, {1, 0, 1, 0}, false}, Cas{3, true, 1, 2, {1, 0, 1, 0}, false},
                       Cas{3, false, 0, 2, {1, 0, 1, 0}, false}, Cas{2, true, 0, 2, {1, 0, 1, 0}, false},
                       Cas{3, true, 0, 2, {0, 0, 1, 0}, false}, Cas{3, true, 0, 2, {1, 0, 0, 0}, false},
                       Cas{3, true, 0, 2, {1, 1, 1, 0}, false}, Cas{3, true, 0, 2, {1, 0, 1, 1}, false}}) {
    EXPECT_EQ(Rematch_ConditionB(c.etat, c.menu, c.verrou, c.v, c.r), c.attendu)
        << c.etat << c.menu << c.verrou << int{c.v} << " " << int{c.r.a1} << int{c.r.y1} << int{c.r.a2}
        << int{c.r.y2};
  }
}

// Decided at once (no wait) from (v, A1, Y1, A2, Y2, s).
TEST(RematchDecision, AnswersDecideAtOnce) {
  struct Cas {
    uint8_t v;
    Reponses r;
    uint32_t s;
    bool rematch;
  };
  // No rematch with fewer than two players, with s nonzero, or with either Y set. Two or more
  // players with both answers and nobody leaving give a rematch. The last argument is the current
  // time, and no case starts the wait.
  for (const Cas& c : {Cas{0, {1, 0, 1, 0}, 0, false}, Cas{1, {1, 0, 1, 0}, 0, false}, Cas{0, {0, 0, 0, 0}, 0, false},
                       Cas{1, {0, 0, 0, 0}, 0, false}, Cas{2, {1, 1, 1, 0}, 0, false}, Cas{2, {1, 0, 1, 1}, 0, false},
                       Cas{2, {1, 1, 1, 1}, 0, false}, Cas{2, {1, 0, 1, 0}, 0, true}, Cas{3, {1, 0, 1, 0}, 0, true},
                       Cas{2, {1, 0, 1, 0}, 1, false}, Cas{2, {1, 0, 1, 0}, 0xFFFFFFFFu, false},
                       // one answered and left: stop without waiting for the other
                       Cas{2, {1, 1, 0, 0}, 0, false}, Cas{2, {0, 0, 1, 1}, 0, false}}) {
    Attente attente;
    const Decision d = Rematch_Decider(c.v, c.r, c.s, attente, 5000);
    EXPECT_FALSE(d.attendre) << int{c.v} << " " << c.s;
    EXPECT_FALSE(d.depassee);
    EXPECT_EQ(d.rematch, c.rematch) << int{c.v} << " " << int{c.r.a1} << int{c.r.y1} << int{c.r.a2} << int{c.r.y2}
                                    << " s " << c.s;
    EXPECT_FALSE(attente.commencee);
  }
}

TEST(RematchDecision, OneAnswerWaitsThirtySecondsThenDecidesNoRematch) {
  // Every answer set here waits, even with no answer at all. The start 0xFFFFF000 plus 30000 wraps
  // to 25904, and the elapsed time must still come out as 30000, as 25904 minus 0xFFFFF000 modulo
  // 2^32 does.
  for (const Reponses r : {Reponses{1, 0, 0, 0}, Reponses{0, 0, 1, 0}, Reponses{0, 0, 0, 0}, Reponses{0, 1, 0, 1}}) {
    Attente attente;
    const uint32_t debut = 0xFFFFF000u;  // the tick count wraps during the wait
    EXPECT_TRUE(Rematch_Decider(2, r, 0, attente, debut).attendre);
    EXPECT_TRUE(Rematch_Decider(2, r, 0, attente, debut + 29999).attendre);
    const Decision d = Rematch_Decider(2, r, 0, attente, debut + 30000);
    EXPECT_FALSE(d.attendre);
    EXPECT_TRUE(d.depassee);
    EXPECT_FALSE(d.rematch);
    EXPECT_FALSE(attente.commencee) << "the wait is cleared by the decision";
  }
}

TEST(RematchDecision, TheSecondAnswerInTimeDecidesAndClearsTheWait) {
  Attente attente;
  // One answer starts the wait at 100. The second answer at 20000, inside the 30000 ms, decides a
  // rematch.
  EXPECT_TRUE(Rematch_Decider(2, {1, 0, 0, 0}, 0, attente, 100).attendre);
  const Decision d = Rematch_Decider(2, {1, 0, 1, 0}, 0, attente, 20000);
  EXPECT_FALSE(d.attendre);
  EXPECT_FALSE(d.depassee);
  EXPECT_TRUE(d.rematch);
  EXPECT_FALSE(attente.commencee);
}

// Builds an input in game state 3 on the lobby host with the given object state. The draw and
// readiness default to on, and the delay to 0.
EntreeEtat Entree(uint32_t etat, uint32_t delai = 0, bool tirage = true, bool pret = true) {
  return {3, true, etat, tirage, delai, pret};
}

TEST(RematchEtat, OutsideTheLobbyOrOffTheHostBothWaitsAreClearedAndTheHostRuns) {
  for (const EntreeEtat e : {EntreeEtat{2, true, 1, false, 5000, false}, EntreeEtat{3, false, 1, false, 5000, false},
                             EntreeEtat{3, false, 3, false, 0, false}}) {
    // Both waits start out running, to show that leaving the lobby or the host clears them. The
    // host runs whatever the object state.
    AttentesEtat attentes{{true, 1}, {true, 2}};
    const ActionEtat a = Rematch_DeciderEtat(e, attentes, 3);
    EXPECT_FALSE(a.retourner);
    EXPECT_FALSE(a.etatTrois);
    EXPECT_FALSE(a.jamaisPrete);
    EXPECT_FALSE(attentes.delai.commencee);
    EXPECT_FALSE(attentes.pret.commencee);
  }
}

TEST(RematchEtat, StateOneHoldsForTheDelayThenGoesOnAndAnotherStateClearsIt) {
  AttentesEtat attentes;
  // A 10000 ms delay starting with the first call at 1000. It holds through 10999 and releases at
  // 11000, exactly 10000 later.
  EXPECT_TRUE(Rematch_DeciderEtat(Entree(1, 10000), attentes, 1000).retourner);
  EXPECT_TRUE(Rematch_DeciderEtat(Entree(1, 10000), attentes, 10999).retourner);
  EXPECT_FALSE(Rematch_DeciderEtat(Entree(1, 10000), attentes, 11000).retourner);
  EXPECT_FALSE(Rematch_DeciderEtat(Entree(1, 10000), attentes, 11001).retourner) << "the delay stays spent";
  // Any other state clears the delay, so returning to state 1 at 20000 starts a new one. A zero
  // delay never holds.
  EXPECT_FALSE(Rematch_DeciderEtat(Entree(4, 10000), attentes, 11002).retourner);
  EXPECT_FALSE(attentes.delai.commencee);
  EXPECT_TRUE(Rematch_DeciderEtat(Entree(1, 10000), attentes, 20000).retourner) << "a new delay";
  AttentesEtat sansDelai;
  EXPECT_FALSE(Rematch_DeciderEtat(Entree(1, 0), sansDelai, 5).retourner);
}

TEST(RematchEtat, StateTwoBecomesThreeOnlyWithoutTheDraw) {
  AttentesEtat attentes;
  // In state 2 the module acts itself, moving to state 3, only with the draw off. With the draw
  // on, the host runs.
  const ActionEtat sansTirage = Rematch_DeciderEtat(Entree(2, 0, false), attentes, 1);
  EXPECT_TRUE(sansTirage.retourner);
  EXPECT_TRUE(sansTirage.etatTrois);
  const ActionEtat avecTirage = Rematch_DeciderEtat(Entree(2, 0, true), attentes, 1);
  EXPECT_FALSE(avecTirage.retourner);
  EXPECT_FALSE(avecTirage.etatTrois);
}

TEST(RematchEtat, StateThreeWaitsTenSecondsForTheLobbyThenGivesUpOnce) {
  AttentesEtat attentes;
  // The ready wait starts at 500 and gives up at 10500, exactly 10000 ms later, with jamaisPrete
  // set on that one call.
  EXPECT_TRUE(Rematch_DeciderEtat(Entree(3, 0, true, false), attentes, 500).retourner);
  EXPECT_TRUE(Rematch_DeciderEtat(Entree(3, 0, true, false), attentes, 10499).retourner);
  const ActionEtat fin = Rematch_DeciderEtat(Entree(3, 0, true, false), attentes, 10500);
  EXPECT_FALSE(fin.retourner);
  EXPECT_TRUE(fin.jamaisPrete);
  EXPECT_FALSE(attentes.pret.commencee) << "continuing clears the ready wait";
  // A ready lobby goes on at once and clears a running wait.
  EXPECT_TRUE(Rematch_DeciderEtat(Entree(3, 0, true, false), attentes, 20000).retourner);
  const ActionEtat pret = Rematch_DeciderEtat(Entree(3, 0, true, true), attentes, 20001);
  EXPECT_FALSE(pret.retourner);
  EXPECT_FALSE(pret.jamaisPrete);
  EXPECT_FALSE(attentes.pret.commencee);
}

TEST(RematchLibelle, OnlyLabel81OnTheRematchEntryWithTheMenuOpenAndTheSettingOn) {
  struct Cas {
    bool reglage;
    bool menu;
    uint32_t libelle;
    uint32_t entree;
    bool attendu;
  };
  // Only the setting on, the menu open, label 81 and entry 53 together relabel. Changing any one
  // of them fails.
  for (const Cas& c : {Cas{true, true, 81, 53, true}, Cas{false, true, 81, 53, false}, Cas{true, false, 81, 53, false},
                       Cas{true, true, 80, 53, false}, Cas{true, true, 82, 53, false}, Cas{true, true, 81, 52, false},
                       Cas{true, true, 81, 54, false}}) {
    EXPECT_EQ(Rematch_Relabel(c.reglage, c.menu, c.libelle, c.entree), c.attendu)
        << c.reglage << c.menu << " " << c.libelle << " " << c.entree;
  }
}

TEST(RematchTic, TheZoneIsResetOnlyWhenTheRoleFallsToZeroAfterASpectatorRole) {
  struct Cas {
    uint32_t role, dernier, zone;
    bool attendu;
  };
  // A reset needs role 0 after a last role of 5 with any nonzero zone, including only the top bit.
  // Zone 0, a last role of 4 or 0, or a role that is still nonzero give no reset.
  for (const Cas& c : {Cas{0, 5, 1, true}, Cas{0, 5, 0x80000000u, true}, Cas{0, 5, 0, false}, Cas{0, 4, 1, false},
                       Cas{0, 0, 1, false}, Cas{5, 5, 1, false}, Cas{2, 5, 1, false}}) {
    EXPECT_EQ(Rematch_ZoneARemettre(c.role, c.dernier, c.zone), c.attendu) << c.role << " " << c.dernier;
  }
}

}  // namespace
