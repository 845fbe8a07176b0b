// HighFps' pacing rules: plain functions of values, without the host. The host runs its
// logic at a fixed 59.94 steps per second; these rules decide, image by image, how many
// of those steps an image carries when the image rate is higher, and when the host's
// half-rate screens may run at full rate.
#pragma once

#include <cstdint>
#include <functional>

// The host's logic rate, in steps per second.
inline constexpr double kPasParSeconde = 59.94;
// The image rate given to the host while "no limit" is asked for.
inline constexpr double kTauxSansLimite = 100000.0;
inline constexpr int kFpsDefaut = 120;
inline constexpr int kFpsMin = 60;
inline constexpr int kFpsMax = 360;
inline constexpr int kToucheDefaut = 114;  // VK_F3
inline constexpr int kToucheMin = 1;
inline constexpr int kToucheMax = 254;
// Longest time one image may account for, in seconds.
inline constexpr double kEcouleMax = 0.1;
// An image never runs more steps than this; a backlog of one more is dropped whole.
inline constexpr int kPasMaxParImage = 4;
// The host's rate modes that HighFps knows: 0 full rate, 1 half rate.
inline constexpr int32_t kModePlein = 0;
inline constexpr int32_t kModeDemi = 1;
inline constexpr int32_t kModeRenduMax = 4;
// Offline, a half-rate screen runs at full rate once the menu and scene have held still
// longer than this.
inline constexpr uint32_t kCalmeEcranMs = 499;

// [HighFps] of VeskTools.ini, as the module uses them.
struct ReglagesHighFps {
  int fps = kFpsDefaut;
  int touche = kToucheDefaut;
  bool interpolation = true;
  bool registres = true;
  bool menus = true;
  bool scenesEnLigne = false;
  bool effetsLisses = true;
};

// Reads the keys through `lire` (key, default) and brings each into its accepted range.
ReglagesHighFps HighFps_Reglages(const std::function<int(const char* cle, int defaut)>& lire);
int HighFps_FpsAccepte(int fps);
int HighFps_ToucheAcceptee(int touche);
// The number the host's image pacing divides by while HighFps is active.
double HighFps_TauxActif(int fps);

// Seconds since the previous performance-counter reading; the first image (no
// reading yet, `precedent` 0) counts as one logic step.
double HighFps_Ecoule(int64_t precedent, int64_t maintenant, int64_t frequence);

// Step 11 of the pacing, for one image.
struct PasImage {
  int pas = 0;
  double accumulateur = 0.0;
  double facteurEffets = 1.0;
  double taux = kPasParSeconde;
};
PasImage HighFps_PasActif(double accumulateur, double ecoule, int fps, bool effetsLisses);
PasImage HighFps_PasInactif(double accumulateur, int pasHote);

// The host's phase and screen allow smoothing; `cinematiqueJoue`: a cinematic object
// plays (an unreadable one does not).
bool HighFps_Porte(int32_t phase, int32_t menu, int32_t scene, bool cinematiqueJoue);

// The online-scene latch after this image.
bool HighFps_Loquet(bool loquet, bool appele, bool pilote, int32_t scene, bool enLigne);

// A scripted scene plays and counts for the full-rate rule.
struct VueCinematique {
  bool enLigne = false;
  bool scenesEnLigne = false;
  bool appele = false;
  bool loquet = false;
  int32_t menu = 0;
  int32_t scene = 0;
  bool objetJoue = false;  // the scene object is readable, a cinematic, in state 1
};
bool HighFps_Cinematique(const VueCinematique& vue);

// Step 9: HighFps paces and smooths this image.
struct VueActif {
  int pasHote = 0;
  bool enLigne = false;
  bool appele = false;
  bool pilote = false;
  bool marche = true;
  int32_t modeRendu = 0;
  bool porte = false;
  bool ecranPlein = false;
};
bool HighFps_Actif(const VueActif& vue);

// The full-rate screen state and what one image makes of it.
struct EtatEcran {
  bool plein = false;
  float motSauve = 1.0f;
  float motDemi = 0.0f;
};
enum class ChangementEcran : uint8_t { Aucun, Entree, Sortie };
struct EcrituresEcran {
  ChangementEcran changement = ChangementEcran::Aucun;
  bool ecrireMode = false;  // GameRateMode = mode, and its dirty flag set
  int32_t mode = 0;
  bool ecrireMot = false;  // GameFrameWord = mot
  float mot = 0.0f;
};
// wanted = the requested mode is half rate and (a cinematic plays, or offline and the
// screen held still long enough).
bool HighFps_EcranVoulu(int32_t modeDemande, bool cinematique, bool enLigne, uint32_t depuisChangementMs);
EcrituresEcran HighFps_Ecran(EtatEcran* etat, bool voulu, bool menus, int32_t modeActuel, float motActuel,
                             int32_t modeDemande);

// What HighFps_ModeRendu stores for a mode the host asks for.
int32_t HighFps_ModeStocke(int32_t mode, bool ecranPlein);

// The on/off key: a press that was not down at the previous poll toggles; polls while
// another window is in front count as released. `basPrecedent` is updated.
bool HighFps_Bascule(bool* basPrecedent, bool auPremierPlan, bool bas);

// The statistics line: images per second and steps per ten seconds over `ms`.
long HighFps_ParSeconde(uint32_t nombre, uint32_t ms, uint32_t echelle);
