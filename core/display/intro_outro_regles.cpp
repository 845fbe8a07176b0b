/*
 * Holds the skip module's decisions as pure functions. They work on state structs the caller keeps
 * between calls and on the host's raw words, millisecond times and button masks, and they read no
 * host memory. Intro checks count the steps of the intro phase and pick the pad. Ko keeps a press
 * during a KO sequence, Pose then uses it, and Etape resets the pose state and swallows one host
 * advance. The rest serves the menu marks. Times are unsigned, so every difference wraps rather
 * than going negative.
 */
#include "core/display/intro_outro_regles.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t kSlotAutreMin = 4;
constexpr uint8_t kSlotAutreMax = 254;
constexpr uint32_t kDernierJoueurManette = 1;
constexpr uint32_t kOpaque = 255;

// Mark geometry in the reference frame.
constexpr int kDemiLargeurs[kItemsMenu] = {104, 171, 39, 108, 162, 142, 120, 120};
constexpr float kCentreX = 440.0f;
constexpr float kPremiereLigne = 50.0f;
constexpr float kPasLigne = 48.0f;
constexpr float kMarge = 4.0f;
constexpr float kDecalage = 14.0f;
constexpr float kQueue = 36.0f;
constexpr float kEpaisseur = 3.0f;
constexpr int kEpaisseurMin = 2;
constexpr float kArrondi = 0.5f;

int Pixel(float valeur) { return static_cast<int>(std::trunc(valeur)); }

float Longueur(Point a, Point b) { return std::hypot(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y)); }

// Any nonzero mask counts as a press once an earlier call has been recorded, because the previous
// value serves only as a seen flag. So the first call after a reset never counts, even with a
// button held down.
void Presse(int64_t& precedent, uint32_t masque, bool permis, bool* presse) {
  *presse = masque != 0 && precedent != -1 && permis;
  precedent = masque;
}

}  // namespace

// A change to the intro phase resets the count to -1, and each step change within that phase with
// a real step adds one. Entering phase 1 at step 0 gives count 0, which is open unless it equals
// passe (-2 matches no count).
bool IntroOutro_IntroOuverte(EtatIntro& etat, uint32_t phase, uint32_t etape) {
  if (phase != etat.phase) {
    if (phase == kPhaseIntros) {
      etat.compte = -1;
      etat.passe = -2;
    }
    etat.phase = phase;
  }
  if (etape != etat.etape) {
    if (phase == kPhaseIntros && etape < kEtapeAucune) ++etat.compte;
    etat.etape = etape;
  }
  // Both step values at or above kEtapeAucune are the "none" words and are never open.
  return phase == kPhaseIntros && etape < kEtapeAucune && etat.compte >= 0 && etat.compte != etat.passe;
}

std::optional<int> IntroOutro_ManetteIntro(const std::optional<Combattant>& combattant, bool enLigne,
                                           const uint32_t (&boutons)[kManettes]) {
  const uint8_t slot = combattant ? combattant->slot : kSansManette;
  const bool joueurManette = combattant && combattant->joueur <= kDernierJoueurManette;
  // A slot from 4 to 254 whose player index is 0 or 1 uses that index as its pad (slot 7, player 1
  // gives pad 1). Any other slot is taken as the pad number itself.
  int manette = slot >= kSlotAutreMin && slot <= kSlotAutreMax && joueurManette ? static_cast<int>(combattant->joueur)
                                                                                  : slot;
  // Only offline with the no-pad slot does any of the four pads count; the lowest pad index
  // holding A wins.
  if (combattant && !enLigne && manette == kSansManette) {
    for (int i = 0; i < kManettes; ++i) {
      if (boutons[i] & kBoutonA) return i;
    }
    return std::nullopt;
  }
  // An online no-pad slot (255), or slot 254 with player 2, falls out here.
  if (manette >= kManettes) return std::nullopt;
  if ((boutons[manette] & kBoutonA) == 0) return std::nullopt;
  return manette;
}

std::optional<AppuiGarde> IntroOutro_Ko(EtatSortie& etat, uint32_t maintenant, int32_t delaiKo, uint32_t boutons1,
                                        uint32_t boutons2) {
  // The first call, or a gap of 1001 ms or more, starts a new sequence with its previous masks
  // cleared.
  if (etat.dernierKo == 0 || maintenant - etat.dernierKo >= kPauseKo) {
    etat.debutKo = maintenant;
    etat.garde = false;
    etat.precedentsKo[0] = etat.precedentsKo[1] = -1;
  }
  etat.dernierKo = maintenant;
  // A negative delay turns keeping off. Before the delay no masks are recorded, so with a delay of
  // 1500 from a start at 1000, the first call past 2500 only records.
  if (delaiKo < 0 || maintenant - etat.debutKo < static_cast<uint32_t>(delaiKo)) return std::nullopt;
  std::optional<AppuiGarde> garde;
  const uint32_t boutons[2] = {boutons1, boutons2};
  for (int j = 0; j < 2; ++j) {
    const uint32_t masque = boutons[j] & kBoutonsSortie;
    bool presse = false;
    // Once a press is kept, later presses are refused, so in one call player 1 beats player 2.
    Presse(etat.precedentsKo[j], masque, !etat.garde, &presse);
    if (!presse) continue;
    etat.garde = true;
    garde = AppuiGarde{j + 1, (masque & kBoutonB) != 0};
  }
  return garde;
}

PoseDecision IntroOutro_Pose(EtatSortie& etat, uintptr_t objet, uint32_t maintenant, uint32_t boutons1,
                             uint32_t boutons2) {
  PoseDecision decision;
  uint32_t masques[2] = {boutons1 & kBoutonsSortie, boutons2 & kBoutonsSortie};
  // The kept press is used only after player 1's mask has been recorded by an earlier pose call,
  // and only within 999 ms of the last KO call.
  if (etat.garde && etat.precedentsPose[0] != -1 && !etat.posePassee &&
      maintenant - etat.dernierKo <= kDelaiApplication) {
    etat.garde = false;
    decision.appuiApplique = true;
    // The kept press stands as an A press by player 1, whoever kept it.
    masques[0] = kBoutonA;
  }
  for (int j = 0; j < 2; ++j) {
    bool presse = false;
    Presse(etat.precedentsPose[j], masques[j], !etat.posePassee, &presse);
    if (!presse) continue;
    etat.posePassee = true;
    etat.avance = objet;
    decision.joueur = j + 1;
    decision.boutonB = (masques[j] & kBoutonB) != 0;
  }
  return decision;
}

Etape IntroOutro_Etape(EtatSortie& etat, uintptr_t base, const EntreeEtape& entree) {
  // One swallowed host call per advance: clearing avance lets the next such return go through.
  if (etat.avance != 0 && entree.objet == etat.avance && entree.retour == base + kRetourAvanceHote) {
    etat.avance = 0;
    return Etape::kAvaler;
  }
  if (!entree.etape) return Etape::kMenuFerme;
  const uintptr_t etape = *entree.etape;
  if (etape == base + kEtapePose) {
    etat.posePassee = false;
    etat.precedentsPose[0] = etat.precedentsPose[1] = -1;
    etat.avance = 0;
    return Etape::kPoseVictoire;
  }
  if (etape == base + kEtapeMenu) return Etape::kMenuAffiche;
  // A step at base minus kBasePreferee also counts as a closed menu.
  if (etape == base + kEtapeMenuFerme || etape == base - kBasePreferee) return Etape::kMenuFerme;
  return Etape::kAutre;
}

bool IntroOutro_Choix(EtatMarque& etat, bool menu, uint8_t choix, uint8_t choisi, uint32_t maintenant) {
  const bool k = choisi != 0;
  const bool noter = menu && k && (choix != etat.dernierC || k != etat.dernierK);
  etat.dernierC = choix;
  etat.dernierK = k;
  // depuis restarts on every change of key, so leaving the menu (key -1) and coming back starts a
  // fresh trace time.
  const int cle = menu && k ? choix : -1;
  if (cle != etat.cle) {
    etat.cle = cle;
    etat.depuis = maintenant;
  }
  return noter;
}

uint32_t IntroOutro_Opacite(uint32_t maintenant, uint32_t tousChoisis) {
  if (tousChoisis == 0) return kOpaque;
  // A time earlier than tousChoisis wraps to a huge gap and yields 0.
  const uint32_t ecart = maintenant - tousChoisis;
  if (ecart < kDebutFondu) return kOpaque;
  if (ecart > kFinFondu) return 0;
  // A gap of 300 gives (450 - 300) * 255 / 300 = 127.
  return (kFinFondu - ecart) * kOpaque / (kFinFondu - kDebutFondu);
}

int IntroOutro_Ligne(int item, float echelle) {
  // Item 2 at scale 0.5 gives (50 + 96) * 0.5 = 73.
  return Pixel((kPremiereLigne + kPasLigne * static_cast<float>(item)) * echelle);
}

// Rounded to nearest: scale 1 gives 3 and scale 2 gives 6, while scale 0.5 gives 2.0, which rounds
// to 2, the floor.
int IntroOutro_Epaisseur(float echelle) { return std::max(Pixel(kEpaisseur * echelle + kArrondi), kEpaisseurMin); }

std::optional<Trace> IntroOutro_Trace(int joueur, int item, float echelle, float progres) {
  if (item < 0 || item >= kItemsMenu) return std::nullopt;
  const float s = echelle;
  const float y = (kPremiereLigne + kPasLigne * static_cast<float>(item)) * s;
  const float h = static_cast<float>(kDemiLargeurs[item]) * s;
  const float gauche = kCentreX * s - h - kMarge * s;
  const float droite = kCentreX * s + h + kMarge * s;
  Point chemin[4];
  // Player 1 runs right to left 14 units above the row, then drops to it with a tail to the left.
  // Player 2 mirrors this below the row, running to the right. At scale 1, item 0, player 1 runs
  // (552,36), (332,36), (318,50), (296,50).
  if (joueur == 1) {
    chemin[0] = {Pixel(droite), Pixel(y - kDecalage * s)};
    chemin[1] = {Pixel(gauche), Pixel(y - kDecalage * s)};
    chemin[2] = {Pixel(gauche - kDecalage * s), Pixel(y)};
    chemin[3] = {Pixel(gauche - kQueue * s), Pixel(y)};
  } else {
    chemin[0] = {Pixel(gauche), Pixel(y + kDecalage * s)};
    chemin[1] = {Pixel(droite), Pixel(y + kDecalage * s)};
    chemin[2] = {Pixel(droite + kDecalage * s), Pixel(y)};
    chemin[3] = {Pixel(droite + kQueue * s), Pixel(y)};
  }
  Trace trace{};
  trace.fin = chemin[3];
  trace.points[0] = chemin[0];
  trace.nombre = 1;
  if (progres >= 1.0f) {
    for (int i = 1; i < 4; ++i) trace.points[trace.nombre++] = chemin[i];
    return trace;
  }
  float total = 0.0f;
  for (int i = 1; i < 4; ++i) total += Longueur(chemin[i - 1], chemin[i]);
  // With that path the total is about 262. Progress 0.5 leaves 131, which stops 60% along the
  // first segment at (421,36) with two points. Negative progress keeps only the first point.
  float reste = std::max(progres, 0.0f) * total;
  for (int i = 1; i < 4 && reste > 0.0f; ++i) {
    const float longueur = Longueur(chemin[i - 1], chemin[i]);
    if (reste >= longueur) {
      trace.points[trace.nombre++] = chemin[i];
      reste -= longueur;
      continue;
    }
    const float part = reste / longueur;
    trace.points[trace.nombre++] = {
        Pixel(static_cast<float>(chemin[i - 1].x) + static_cast<float>(chemin[i].x - chemin[i - 1].x) * part),
        Pixel(static_cast<float>(chemin[i - 1].y) + static_cast<float>(chemin[i].y - chemin[i - 1].y) * part)};
    reste = 0.0f;
  }
  return trace;
}
