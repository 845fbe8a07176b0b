/*
 * Decides, image by image, how many fixed-rate logic steps an image carries and whether HighFps
 * may pace it, from plain values the caller reads off the host. HighFps_Reglages brings the ini
 * keys into range, HighFps_Ecoule and HighFps_PasActif turn counter readings into a step count and
 * a carried fraction, and HighFps_PasInactif passes the host's own count through. HighFps_Porte,
 * HighFps_Loquet, HighFps_Cinematique and HighFps_Actif gate smoothing on phase, menu, scene and
 * online state. HighFps_EcranVoulu and HighFps_Ecran switch half-rate screens to full rate and
 * back through the caller-held EtatEcran.
 */
#include "core/display/high_fps_cadence.h"

namespace {

// A backlog this large is dropped instead of carried.
constexpr int kPasAbandon = kPasMaxParImage + 1;

// The host's phases and screens (GamePhase, GameMenuState) that the gate knows.
constexpr int32_t kPhaseAvant = 1;
constexpr int32_t kPhaseCombat = 2;
constexpr int32_t kPhaseApres = 3;
constexpr int32_t kMenuAucun = -1;
constexpr int32_t kMenuJeu = 0;
constexpr int32_t kMenuPause = 71;
// GameSceneKind of the scripted scenes.
constexpr int32_t kSceneScriptMin = 3;
constexpr int32_t kSceneScriptMax = 7;
constexpr int32_t kSceneAucune = 0;

// Both "no menu" values count as plain play.
bool SansMenu(int32_t menu) { return menu == kMenuAucun || menu == kMenuJeu; }

bool SceneScriptee(int32_t scene) { return scene >= kSceneScriptMin && scene <= kSceneScriptMax; }

}  // namespace

// 0 is kept and means no limit, which HighFps_TauxActif turns into kTauxSansLimite; any other
// value outside 60 to 360, such as 30 or 500, becomes 120.
int HighFps_FpsAccepte(int fps) { return fps == 0 || (fps >= kFpsMin && fps <= kFpsMax) ? fps : kFpsDefaut; }

int HighFps_ToucheAcceptee(int touche) {
  return touche >= kToucheMin && touche <= kToucheMax ? touche : kToucheDefaut;
}

ReglagesHighFps HighFps_Reglages(const std::function<int(const char* cle, int defaut)>& lire) {
  ReglagesHighFps reglages;
  reglages.fps = HighFps_FpsAccepte(lire("Fps", kFpsDefaut));
  reglages.touche = HighFps_ToucheAcceptee(lire("Touche", kToucheDefaut));
  // The boolean keys treat any nonzero integer as on.
  reglages.interpolation = lire("Interpolation", 1) != 0;
  reglages.registres = lire("InterpRegistres", 1) != 0;
  reglages.menus = lire("Menus", 1) != 0;
  reglages.scenesEnLigne = lire("ScenesEnLigne", 0) != 0;
  reglages.effetsLisses = lire("EffetsLisses", 1) != 0;
  return reglages;
}

double HighFps_TauxActif(int fps) { return fps > 0 ? static_cast<double>(fps) : kTauxSansLimite; }

double HighFps_Ecoule(int64_t precedent, int64_t maintenant, int64_t frequence) {
  if (precedent == 0 || frequence <= 0) return 1.0 / kPasParSeconde;
  return static_cast<double>(maintenant - precedent) / static_cast<double>(frequence);
}

PasImage HighFps_PasActif(double accumulateur, double ecoule, int fps, bool effetsLisses) {
  double dt = ecoule;
  if (dt < 0.0) dt = 0.0;
  if (dt > kEcouleMax) dt = kEcouleMax;
  // a is the backlog in steps; e.g. at 120 images per second dt is about 0.00833 s, worth 0.4995
  // steps, so with 0.6 carried a is 1.0995 and the image runs 1 step and carries 0.0995.
  const double a = accumulateur + dt * kPasParSeconde;
  const int n = static_cast<int>(a);
  PasImage resultat;
  // After the 0.1 s clamp a stays below about 6.99; 5 or more whole steps are cut to 4 and the
  // fraction dropped, while exactly 4 still carries its fraction.
  resultat.accumulateur = n < kPasAbandon ? a - n : 0.0;
  resultat.pas = n < kPasMaxParImage ? n : kPasMaxParImage;
  // With smooth effects the factor follows real elapsed time in steps, so effects advance even on
  // images that carry no step.
  resultat.facteurEffets = effetsLisses ? dt * kPasParSeconde : static_cast<double>(resultat.pas);
  resultat.taux = HighFps_TauxActif(fps);
  return resultat;
}

// The accumulator is left as it is, so pacing resumes from the same fraction; facteurEffets and
// taux keep their defaults of 1 and 59.94.
PasImage HighFps_PasInactif(double accumulateur, int pasHote) {
  PasImage resultat;
  resultat.pas = pasHote;
  resultat.accumulateur = accumulateur;
  return resultat;
}

bool HighFps_Porte(int32_t phase, int32_t menu, int32_t scene, bool cinematiqueJoue) {
  // In combat, smoothing runs with no menu or while paused.
  if (phase == kPhaseCombat && (SansMenu(menu) || menu == kMenuPause)) return true;
  if (phase == kPhaseAvant && menu == kMenuPause) return true;
  // Before or after combat with no menu, smoothing stops only while a scripted scene plays its
  // cinematic.
  if ((phase == kPhaseAvant || phase == kPhaseApres) && SansMenu(menu))
    return !(SceneScriptee(scene) && cinematiqueJoue);
  return false;
}

bool HighFps_Loquet(bool loquet, bool appele, bool pilote, int32_t scene, bool enLigne) {
  // Calling and piloting sets the latch; leaving the scene or going offline clears it; otherwise
  // it keeps its previous value.
  if (appele && pilote) return true;
  if (scene == kSceneAucune || !enLigne) return false;
  return loquet;
}

bool HighFps_Cinematique(const VueCinematique& vue) {
  // Offline any scripted scene counts; online it also needs the ScenesEnLigne setting, the call
  // and the latch.
  const bool admise = !vue.enLigne || (vue.scenesEnLigne && vue.appele && vue.loquet);
  return admise && SansMenu(vue.menu) && SceneScriptee(vue.scene) && vue.objetJoue;
}

bool HighFps_Actif(const VueActif& vue) {
  // Online, HighFps paces only while it is called and piloting.
  const bool pilotage = !vue.enLigne || (vue.appele && vue.pilote);
  // An image whose screen is already forced to full rate stays with the host's own pacing.
  return vue.pasHote == 1 && pilotage && vue.marche && vue.modeRendu == kModePlein && vue.porte && !vue.ecranPlein;
}

bool HighFps_EcranVoulu(int32_t modeDemande, bool cinematique, bool enLigne, uint32_t depuisChangementMs) {
  // Offline the screen must hold still more than 499 ms first; online only a cinematic qualifies.
  return modeDemande == kModeDemi && (cinematique || (!enLigne && depuisChangementMs > kCalmeEcranMs));
}

EcrituresEcran HighFps_Ecran(EtatEcran* etat, bool voulu, bool menus, int32_t modeActuel, float motActuel,
                             int32_t modeDemande) {
  EcrituresEcran ecritures;
  const bool garde = menus && voulu;
  // Entry happens once, and only while the host is at half rate.
  if (garde && !etat->plein && modeActuel == kModeDemi) {
    // The host's half-rate screens advance their frame word once per image; at full
    // rate each image must count half as much.
    etat->motSauve = motActuel;
    etat->motDemi = motActuel * 0.5f;
    etat->plein = true;
    ecritures = {ChangementEcran::Entree, true, kModePlein, true, etat->motDemi};
  } else if (garde && etat->plein) {
    // While held, a frame word the host rewrites is saved as the value to restore, and the halved
    // word is written back.
    if (motActuel != etat->motDemi) {
      etat->motSauve = motActuel;
      ecritures.ecrireMot = true;
      ecritures.mot = etat->motDemi;
    }
  } else if (!garde && etat->plein) {
    ecritures.changement = ChangementEcran::Sortie;
    // On exit the saved word goes back only if the halved one is still in place; a word the host
    // set meanwhile stays.
    if (motActuel == etat->motDemi) {
      ecritures.ecrireMot = true;
      ecritures.mot = etat->motSauve;
    }
    ecritures.ecrireMode = true;
    // A requested mode outside 0 to 4 falls back to full rate.
    ecritures.mode = modeDemande >= kModePlein && modeDemande <= kModeRenduMax ? modeDemande : kModePlein;
    etat->plein = false;
  }
  return ecritures;
}

int32_t HighFps_ModeStocke(int32_t mode, bool ecranPlein) {
  // While the screen is forced full, a half-rate request is stored as full rate; any other mode is
  // stored as asked.
  return mode == kModeDemi && ecranPlein ? kModePlein : mode;
}

bool HighFps_Bascule(bool* basPrecedent, bool auPremierPlan, bool bas) {
  const bool presse = auPremierPlan && bas;
  // Only the change from released to pressed toggles; a held key returns false on later polls.
  const bool bascule = presse && !*basPrecedent;
  *basPrecedent = presse;
  return bascule;
}

long HighFps_ParSeconde(uint32_t nombre, uint32_t ms, uint32_t echelle) {
  if (ms == 0) return 0;
  // The product is taken in 64 bits; e.g. 600 images over 5000 ms with echelle 1000 gives 120, and
  // ms 0 gives 0.
  return static_cast<long>(static_cast<uint64_t>(nombre) * echelle / ms);
}
