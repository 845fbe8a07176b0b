// HighFps' pacing rules as tables, with the values worked out by hand from the host's
// 59.94 logic steps per second.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/display/high_fps_cadence.h"

namespace {

// The lambda answers each key HighFps_Reglages asks for from the map, or the default it passed
// when the map lacks the key.
ReglagesHighFps Lire(const std::map<std::string, int>& fichier) {
  return HighFps_Reglages([&](const char* cle, int defaut) {
    auto trouve = fichier.find(cle);
    return trouve == fichier.end() ? defaut : trouve->second;
  });
}

TEST(HighFpsReglages, MissingKeysTakeTheDefaults) {
  const ReglagesHighFps r = Lire({});
  // The test name below calls 114 the F3 key.
  EXPECT_EQ(r.fps, 120);
  EXPECT_EQ(r.touche, 114);
  EXPECT_TRUE(r.interpolation);
  EXPECT_TRUE(r.registres);
  EXPECT_TRUE(r.menus);
  EXPECT_FALSE(r.scenesEnLigne);
  EXPECT_TRUE(r.effetsLisses);
}

TEST(HighFpsReglages, FpsOutsideItsRangeBecomes120AndZeroMeansNoLimit) {
  const struct {
    int lu, fps;
    double taux;
  } cas[] = {{0, 0, 100000.0}, {59, 120, 120.0}, {60, 60, 60.0}, {360, 360, 360.0},
             {361, 120, 120.0}, {-5, 120, 120.0}, {144, 144, 144.0}};
  for (const auto& c : cas) {
    const ReglagesHighFps r = Lire({{"Fps", c.lu}});
    EXPECT_EQ(r.fps, c.fps) << c.lu;
    EXPECT_EQ(HighFps_TauxActif(r.fps), c.taux) << c.lu;
  }
}

TEST(HighFpsReglages, AKeyOutside1To254BecomesF3) {
  const struct {
    int lu, touche;
  } cas[] = {{0, 114}, {255, 114}, {1, 1}, {254, 254}, {-1, 114}, {0x70, 0x70}};
  // Values 1 to 254 are kept as they are; 0, 255 and -1 become 114.
  for (const auto& c : cas) EXPECT_EQ(Lire({{"Touche", c.lu}}).touche, c.touche) << c.lu;
}

TEST(HighFpsReglages, SwitchesAreOnForAnyNonZeroValue) {
  const ReglagesHighFps r =
      Lire({{"Interpolation", 0}, {"InterpRegistres", 0}, {"Menus", 0}, {"ScenesEnLigne", 7}, {"EffetsLisses", 0}});
  EXPECT_FALSE(r.interpolation);
  EXPECT_FALSE(r.registres);
  EXPECT_FALSE(r.menus);
  EXPECT_TRUE(r.scenesEnLigne);
  EXPECT_FALSE(r.effetsLisses);
}

TEST(HighFpsPas, TheFirstPacedImageCountsAsOneLogicStep) {
  // With a previous counter of 0, the elapsed time is one host step, 1/59.94 s, whatever the
  // counter reads, so the first image runs one step with effects factor 1.
  const double ecoule = HighFps_Ecoule(0, 123456, 1000000);
  EXPECT_DOUBLE_EQ(ecoule, 1.0 / 59.94);
  const PasImage pas = HighFps_PasActif(0.0, ecoule, 120, true);
  EXPECT_EQ(pas.pas, 1);
  EXPECT_NEAR(pas.accumulateur, 0.0, 1e-12);
  EXPECT_NEAR(pas.facteurEffets, 1.0, 1e-12);
  EXPECT_EQ(pas.taux, 120.0);
}

TEST(HighFpsPas, ElapsedTimeComesFromTheCounterAfterTheFirstImage) {
  // (1010 - 1000) ticks at 1200 per second: 10/1200 s.
  EXPECT_DOUBLE_EQ(HighFps_Ecoule(1000, 1010, 1200), 10.0 / 1200.0);
}

TEST(HighFpsPas, AOneSecondStallRunsFourStepsAndDropsTheBacklog) {
  // dt is held at 0.1 s: 0.3 + 5.994 = 6.294 owed steps, 5 or more are dropped whole.
  const PasImage pas = HighFps_PasActif(0.3, 1.0, 120, true);
  EXPECT_EQ(pas.pas, 4);
  EXPECT_EQ(pas.accumulateur, 0.0);
  // The effects factor is the owed amount from the held dt, 0.1 x 59.94, not the four steps that
  // run.
  EXPECT_NEAR(pas.facteurEffets, 5.994, 1e-12);
}

TEST(HighFpsPas, ABacklogJustBelowFiveStepsIsCarried) {
  // 0.9 + 0.0667 x 59.94 = 4.897998: four steps, 0.897998 carried.
  const PasImage quatre = HighFps_PasActif(0.9, 0.0667, 120, true);
  EXPECT_EQ(quatre.pas, 4);
  EXPECT_NEAR(quatre.accumulateur, 0.897998, 1e-9);
  // 0.1 x 59.94 = 5.994 is not: five owed steps are dropped, four run.
  EXPECT_EQ(HighFps_PasActif(0.0, 0.1, 120, true).accumulateur, 0.0);
  // At most four steps run per image, even when five are owed.
  EXPECT_EQ(HighFps_PasActif(0.0, 0.1, 120, true).pas, 4);
}

TEST(HighFpsPas, At120ImagesPerSecondTheStepsAlternateZeroAndOne) {
  // Each image owes 59.94 / 120 = 0.4995 steps; from an empty accumulator the owed
  // steps are 0.4995, 0.999, 1.4985, 0.9980, 1.4975, ...
  const std::vector<int> attendus = {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  double accumulateur = 0.0;
  double du = 0.0;
  for (size_t i = 0; i < attendus.size(); ++i) {
    const PasImage pas = HighFps_PasActif(accumulateur, HighFps_Ecoule(1000 + 10 * i, 1010 + 10 * i, 1200), 120, true);
    du += 0.4995;
    EXPECT_EQ(pas.pas, attendus[i]) << i;
    du -= attendus[i];
    EXPECT_NEAR(pas.accumulateur, du, 1e-9) << i;
    // The factor stays 0.4995 on every image while the whole steps alternate, so smoothed effects
    // advance evenly.
    EXPECT_NEAR(pas.facteurEffets, 0.4995, 1e-12) << i;
    accumulateur = pas.accumulateur;
  }
}

TEST(HighFpsPas, NegativeTimeCountsAsNoneAndWholeStepsScaleTheEffectsWithoutSmoothing) {
  const PasImage arriere = HighFps_PasActif(0.25, -0.5, 120, true);
  EXPECT_EQ(arriere.pas, 0);
  // Negative time adds nothing: the 0.25 stays in the accumulator and effects do not move.
  EXPECT_EQ(arriere.accumulateur, 0.25);
  EXPECT_EQ(arriere.facteurEffets, 0.0);
  // 0.5 + 0.05 x 59.94 = 3.497: three steps, and the effects advance by three.
  const PasImage entiers = HighFps_PasActif(0.5, 0.05, 0, false);
  EXPECT_EQ(entiers.pas, 3);
  EXPECT_EQ(entiers.facteurEffets, 3.0);
  EXPECT_EQ(entiers.taux, 100000.0);
}

TEST(HighFpsPas, AnInactiveImageTakesTheHostsStepsAtTheHostsRate) {
  // The host's own step count passes through, the accumulator is kept as it is, and the rate is
  // the host's 59.94.
  const PasImage pas = HighFps_PasInactif(0.75, 2);
  EXPECT_EQ(pas.pas, 2);
  EXPECT_EQ(pas.accumulateur, 0.75);
  EXPECT_EQ(pas.facteurEffets, 1.0);
  EXPECT_EQ(pas.taux, 59.94);
}

// Every row changes one field of this active view; ecranPlein, appele and pilote are left at their
// defaults, which the rows show to be false.
VueActif Actif() {
  VueActif vue;
  vue.pasHote = 1;
  vue.enLigne = false;
  vue.marche = true;
  vue.modeRendu = 0;
  vue.porte = true;
  return vue;
}

TEST(HighFpsActif, ActiveOnlyOnAPlainHostStepWithEveryConditionMet) {
  struct Cas {
    const char* nom;
    void (*changer)(VueActif*);
    bool actif;
  };
  // Offline, a single host step, switched on, mode 0, gate open and no full-rate screen are
  // needed; online also needs both appele and pilote.
  const Cas cas[] = {
      {"offline", [](VueActif*) {}, true},
      {"host pauses", [](VueActif* v) { v->pasHote = 0; }, false},
      {"host catches up", [](VueActif* v) { v->pasHote = 2; }, false},
      {"switched off", [](VueActif* v) { v->marche = false; }, false},
      {"half-rate mode", [](VueActif* v) { v->modeRendu = 1; }, false},
      {"gate closed", [](VueActif* v) { v->porte = false; }, false},
      {"full-rate screen", [](VueActif* v) { v->ecranPlein = true; }, false},
      {"online, export never called", [](VueActif* v) { v->enLigne = true; }, false},
      {"online, driven flag alone", [](VueActif* v) { v->enLigne = true, v->pilote = true; }, false},
      {"online, called but mode 0", [](VueActif* v) { v->enLigne = true, v->appele = true; }, false},
      {"online, called and driven", [](VueActif* v) { v->enLigne = true, v->appele = true, v->pilote = true; }, true},
      {"offline, called with mode 0", [](VueActif* v) { v->appele = true; }, true},
  };
  for (const Cas& c : cas) {
    VueActif vue = Actif();
    c.changer(&vue);
    EXPECT_EQ(HighFps_Actif(vue), c.actif) << c.nom;
  }
}

TEST(HighFpsPorte, PhaseAndScreenTable) {
  const struct {
    int32_t phase, menu, scene;
    bool joue, ouverte;
  } cas[] = {
      {2, -1, 0, false, true}, {2, 0, 0, false, true},  {2, 71, 0, false, true}, {2, 5, 0, false, false},
      {1, 71, 0, false, true}, {3, 71, 0, false, false}, {1, -1, 0, false, true}, {3, 0, 0, false, true},
      {1, -1, 4, true, false}, {3, 0, 7, true, false},   {1, -1, 3, false, true}, {1, -1, 8, true, true},
      {2, -1, 4, true, true},  {0, -1, 0, false, false}, {1, 9, 0, false, false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(HighFps_Porte(c.phase, c.menu, c.scene, c.joue), c.ouverte)
        << c.phase << " " << c.menu << " " << c.scene << " " << c.joue;
}

TEST(HighFpsCinematique, OnlineScenesCountOnlyWhenAskedAndDrivenByRollback) {
  VueCinematique hors;
  hors.menu = -1;
  hors.scene = 5;
  hors.objetJoue = true;
  // Offline a scene counts with no menu (-1), scene 5 and its object playing; menu 9, scene 2 or a
  // stopped object drop it.
  EXPECT_TRUE(HighFps_Cinematique(hors));
  VueCinematique menu = hors;
  menu.menu = 9;
  EXPECT_FALSE(HighFps_Cinematique(menu));
  VueCinematique autreScene = hors;
  autreScene.scene = 2;
  EXPECT_FALSE(HighFps_Cinematique(autreScene));
  VueCinematique arretee = hors;
  arretee.objetJoue = false;
  EXPECT_FALSE(HighFps_Cinematique(arretee));

  VueCinematique enLigne = hors;
  enLigne.enLigne = true;
  // Online the scene also needs scenesEnLigne, appele and the latch; without the latch it does not
  // count.
  EXPECT_FALSE(HighFps_Cinematique(enLigne));
  enLigne.scenesEnLigne = true;
  enLigne.appele = true;
  EXPECT_FALSE(HighFps_Cinematique(enLigne));
  enLigne.loquet = true;
  EXPECT_TRUE(HighFps_Cinematique(enLigne));
}

TEST(HighFpsLoquet, SetWhileDrivenKeptOnlineThroughAScene) {
  // From a cleared latch, the first row sets it; a set latch is kept only with a non-zero scene
  // and the last argument true, and a cleared latch with the first three arguments false stays
  // cleared.
  EXPECT_TRUE(HighFps_Loquet(false, true, true, 0, false));
  EXPECT_TRUE(HighFps_Loquet(true, true, false, 4, true));
  EXPECT_FALSE(HighFps_Loquet(true, true, false, 0, true));
  EXPECT_FALSE(HighFps_Loquet(true, true, false, 4, false));
  EXPECT_FALSE(HighFps_Loquet(false, false, false, 4, true));
}

TEST(HighFpsEcran, WantedForAHalfRateScreenThatPlaysOrHeldStillOffline) {
  // Only mode 1 qualifies; without the second and third arguments, 500 is the lowest fourth value
  // accepted and 499 is refused, while the third argument alone, even with 5000, is not enough.
  EXPECT_TRUE(HighFps_EcranVoulu(1, true, true, 0));
  EXPECT_TRUE(HighFps_EcranVoulu(1, false, false, 500));
  EXPECT_FALSE(HighFps_EcranVoulu(1, false, false, 499));
  EXPECT_FALSE(HighFps_EcranVoulu(1, false, true, 5000));
  EXPECT_FALSE(HighFps_EcranVoulu(0, true, false, 5000));
  EXPECT_FALSE(HighFps_EcranVoulu(2, true, false, 5000));
}

TEST(HighFpsEcran, EntersHoldsAndLeaves) {
  EtatEcran etat;
  // Not entered while the host runs at full rate already.
  EcrituresEcran e = HighFps_Ecran(&etat, true, true, 0, 2.0f, 1);
  EXPECT_EQ(e.changement, ChangementEcran::Aucun);
  EXPECT_FALSE(etat.plein);

  // Entering: full rate, frame word halved.
  e = HighFps_Ecran(&etat, true, true, 1, 2.0f, 1);
  EXPECT_EQ(e.changement, ChangementEcran::Entree);
  EXPECT_TRUE(e.ecrireMode);
  EXPECT_EQ(e.mode, 0);
  EXPECT_TRUE(e.ecrireMot);
  EXPECT_EQ(e.mot, 1.0f);
  EXPECT_TRUE(etat.plein);

  // Holding: nothing while the word stays halved; a new host value is kept and halved
  // again.
  e = HighFps_Ecran(&etat, true, true, 0, 1.0f, 1);
  EXPECT_EQ(e.changement, ChangementEcran::Aucun);
  EXPECT_FALSE(e.ecrireMot);
  EXPECT_FALSE(e.ecrireMode);
  e = HighFps_Ecran(&etat, true, true, 0, 3.0f, 1);
  EXPECT_TRUE(e.ecrireMot);
  EXPECT_EQ(e.mot, 1.0f);
  EXPECT_EQ(etat.motSauve, 3.0f);

  // Leaving: the host's last value back, the requested mode restored.
  e = HighFps_Ecran(&etat, false, true, 0, 1.0f, 1);
  EXPECT_EQ(e.changement, ChangementEcran::Sortie);
  EXPECT_TRUE(e.ecrireMot);
  EXPECT_EQ(e.mot, 3.0f);
  EXPECT_TRUE(e.ecrireMode);
  EXPECT_EQ(e.mode, 1);
  EXPECT_FALSE(etat.plein);
  e = HighFps_Ecran(&etat, false, true, 1, 1.0f, 1);
  EXPECT_EQ(e.changement, ChangementEcran::Aucun);
}

TEST(HighFpsEcran, LeavingKeepsAWordTheHostChangedAndMapsUnknownModesToZero) {
  EtatEcran etat;
  HighFps_Ecran(&etat, true, true, 1, 4.0f, 1);
  // Menus switched off while on: leaves; the host wrote 5.0 meanwhile, it stays.
  EcrituresEcran e = HighFps_Ecran(&etat, true, false, 0, 5.0f, 7);
  EXPECT_EQ(e.changement, ChangementEcran::Sortie);
  EXPECT_FALSE(e.ecrireMot);
  EXPECT_EQ(e.mode, 0);
  const struct {
    int32_t demande, mode;
  } cas[] = {{-1, 0}, {0, 0}, {4, 4}, {5, 0}};
  for (const auto& c : cas) {
    HighFps_Ecran(&etat, true, true, 1, 4.0f, 1);
    EXPECT_EQ(HighFps_Ecran(&etat, false, true, 0, 2.0f, c.demande).mode, c.mode) << c.demande;
  }
}

TEST(HighFpsModeRendu, HalfRateIsStoredAsFullRateOnlyWhileTheScreenStateIsOn) {
  // Only mode 1 with the screen state on is stored as 0; other modes pass unchanged.
  EXPECT_EQ(HighFps_ModeStocke(1, true), 0);
  EXPECT_EQ(HighFps_ModeStocke(1, false), 1);
  EXPECT_EQ(HighFps_ModeStocke(7, true), 7);
  EXPECT_EQ(HighFps_ModeStocke(0, true), 0);
}

TEST(HighFpsTouche, AHeldKeyTogglesOnceAndABackgroundPressIsIgnored) {
  bool bas = false;
  // A toggle happens only when a foreground press follows a release; holding the key or pressing
  // with another window in front does nothing, and the background case also clears bas.
  EXPECT_TRUE(HighFps_Bascule(&bas, true, true));
  EXPECT_FALSE(HighFps_Bascule(&bas, true, true));
  EXPECT_FALSE(HighFps_Bascule(&bas, true, false));
  EXPECT_TRUE(HighFps_Bascule(&bas, true, true));
  // Another window in front: released, and its press does nothing.
  EXPECT_FALSE(HighFps_Bascule(&bas, false, true));
  EXPECT_FALSE(bas);
  EXPECT_TRUE(HighFps_Bascule(&bas, true, true));
}

TEST(HighFpsReleve, IntegerRatesOverThePeriod) {
  // 240 events over 2000 ticks at 1000 per second is 120; 120 x 10000 / 2001 is 599.7, truncated
  // to 599; zero ticks give 0.
  EXPECT_EQ(HighFps_ParSeconde(240, 2000, 1000), 120);
  EXPECT_EQ(HighFps_ParSeconde(120, 2001, 10000), 599);
  EXPECT_EQ(HighFps_ParSeconde(5, 0, 1000), 0);
}

}  // namespace
