// The IntroOutroSkip module's decisions, apart from the host: which intro may be skipped
// and with which pad, the press kept during a KO, the pose skip, what a step of the
// match-end object means, the choice marks' state, their fade and their paths.
#pragma once

#include <cstdint>
#include <optional>

// Pad buttons the module watches.
inline constexpr uint32_t kBoutonA = 0x10;
inline constexpr uint32_t kBoutonB = 0x100;
inline constexpr uint32_t kBoutonsSortie = kBoutonA | kBoutonB;
inline constexpr int kManettes = 4;
inline constexpr uint8_t kSansManette = 0xFF;

// The intro series. Phase and step are the host's words; the step's two "none" values.
inline constexpr uint32_t kPhaseIntros = 1;
inline constexpr uint32_t kEtapeAucune = 0xFFFFFFFE;
struct EtatIntro {
  uint32_t phase = 0xFFFFFFFF;
  uint32_t etape = kEtapeAucune;
  long compte = -1;
  long passe = -2;
};

// Follows the phase and step words; true when this call may skip the current intro.
bool IntroOutro_IntroOuverte(EtatIntro& etat, uint32_t phase, uint32_t etape);

// The acting fighter as read through the scene: its player index and that player's pad
// slot byte (nothing when the pointers or the index are not usable).
struct Combattant {
  uint32_t joueur;
  uint8_t slot;
};

// The pad whose button A skips the intro, from the fighter and the four pads' buttons;
// nothing when no pad may skip it.
std::optional<int> IntroOutro_ManetteIntro(const std::optional<Combattant>& combattant, bool enLigne,
                                           const uint32_t (&boutons)[kManettes]);

// The KO sequence: a gap of kPauseKo ms or more between two KO-slot calls starts a new one.
inline constexpr uint32_t kPauseKo = 1001;
// A kept press is used by a pose that comes within kDelaiApplication ms of the last KO call.
inline constexpr uint32_t kDelaiApplication = 999;

struct EtatSortie {
  uint32_t dernierKo = 0;  // 0: no KO-slot call seen
  uint32_t debutKo = 0;
  bool garde = false;
  int64_t precedentsKo[2] = {-1, -1};
  int64_t precedentsPose[2] = {-1, -1};
  bool posePassee = false;
  uintptr_t avance = 0;
};

// A press kept at a KO call: the player (1 or 2) and whether button B was part of it.
struct AppuiGarde {
  int joueur;
  bool boutonB;
};
// One KO-slot call at `maintenant` with the two players' raw buttons.
std::optional<AppuiGarde> IntroOutro_Ko(EtatSortie& etat, uint32_t maintenant, int32_t delaiKo, uint32_t boutons1,
                                        uint32_t boutons2);

// One win-pose call on the pose object: whether the kept press was used, and the player
// who ends the pose (the object is then the one advanced).
struct PoseDecision {
  bool appuiApplique = false;
  int joueur = 0;  // 0: the pose goes on
  bool boutonB = false;
};
PoseDecision IntroOutro_Pose(EtatSortie& etat, uintptr_t objet, uint32_t maintenant, uint32_t boutons1,
                             uint32_t boutons2);

// What the step the match-end object enters means. The step's code pointer is read
// through the object's list; nothing when the list is missing or empty.
enum class Etape : uint8_t { kAvaler, kPoseVictoire, kMenuAffiche, kMenuFerme, kAutre };
// Host offsets of the step code pointers and of the host's own call's return.
inline constexpr uint32_t kEtapePose = 0x414D80;
inline constexpr uint32_t kEtapeMenu = 0x415020;
inline constexpr uint32_t kEtapeMenuFerme = 0x415130;
inline constexpr uint32_t kRetourAvanceHote = 0x414783;
inline constexpr uint32_t kBasePreferee = 0x400000;

struct EntreeEtape {
  uintptr_t objet;
  uintptr_t retour;
  std::optional<uintptr_t> etape;
};
// Changes the pose state for a win pose or a swallowed advance; the end-menu flag is the
// caller's.
Etape IntroOutro_Etape(EtatSortie& etat, uintptr_t base, const EntreeEtape& entree);

// One player's choice mark, followed on each frame.
struct EtatMarque {
  int dernierC = -2;  // the last logged pair; -2 before any
  bool dernierK = false;
  int cle = -1;  // -1: nothing to mark
  uint32_t depuis = 0;
};
// One frame's choice bytes; true when the "choix" line is due.
bool IntroOutro_Choix(EtatMarque& etat, bool menu, uint8_t choix, uint8_t choisi, uint32_t maintenant);

// Opacity of the marks at `maintenant`, once both chose at `tousChoisis` (0: not both).
inline constexpr uint32_t kDebutFondu = 150;
inline constexpr uint32_t kFinFondu = 450;
uint32_t IntroOutro_Opacite(uint32_t maintenant, uint32_t tousChoisis);

// The overlay in the 1920 x 1080 reference frame and the marks' menu rows.
inline constexpr int kOverlayLargeur = 880;
inline constexpr int kOverlayHauteur = 360;
inline constexpr int kOverlayX = 520;
inline constexpr int kOverlayY = 360;
inline constexpr int kItemsMenu = 8;
inline constexpr uint32_t kDureeTrace = 250;

struct Point {
  int x;
  int y;
};
// The part of a player's path drawn at progress p (0..1): the first point, then each
// point reached (the last one partway along its segment), at scale s.
struct Trace {
  Point points[4];
  int nombre;
  Point fin;  // the path's last point, for the label
};
// Nothing for an item outside 0..7.
std::optional<Trace> IntroOutro_Trace(int joueur, int item, float echelle, float progres);
// The label's row, Y -/+ 20 s, and the path's pen width.
int IntroOutro_Ligne(int item, float echelle);
int IntroOutro_Epaisseur(float echelle);
