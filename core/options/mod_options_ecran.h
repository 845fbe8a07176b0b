// The options screen: the host's Random Filter screen run in "mods mode", its check
// boxes showing the module's options three pages at a time, the changes written when
// it closes, and the way back to the main menu. The rules are plain functions; the
// handlers behind the hooks read and write the screen object through the guarded
// helpers.
#pragma once

#include <cstdint>

#include "core/frame/frame.h"

inline constexpr int kCasesJeu = 40;
inline constexpr int kJeux = 2;
inline constexpr int kPages = 3;
inline constexpr int kEnregistrementsMax = 32;
inline constexpr uint32_t kEcranFiltre = 72;
inline constexpr uint32_t kEcranMenuPrincipal = 9;
inline constexpr uint32_t kTexteAideFiltre = 0x2002A;
inline constexpr uint32_t kAucunTexte = 0xFFFFFFFFu;

// The host text ids of the 40 box names of each box set (0: no name).
extern const uint32_t RandomFilterBoxTexts[kJeux][kCasesJeu];

// Box i's widget id.
uint32_t ModOptions_Widget(int caseEcran);
// The box whose name the host looks up by `id` in set (jeu & 1), -1 when none.
int ModOptions_CaseDuTexte(uint32_t jeu, uint32_t id);
// The page after a turn: up one or down one, three pages round.
int ModOptions_PageApres(int page, bool monte);

// A page arrow: its animation word and the word below it (below 2 while it plays).
struct Fleche {
  uint32_t animation, phase;
};
inline constexpr uint32_t kFlecheSuivante = 0x1C30015;
inline constexpr uint32_t kFlechePrecedente = 0x1C30013;
inline constexpr int kManettes = 5;
inline constexpr uint32_t kBoutonMonte = 0x2000, kBoutonDescend = 0x1000;
// Which way a page turn goes: the arrow that plays, else the held buttons of the
// host's pads from the fifth to the first, else up. `devine` tells it came from the
// pads or the default.
bool ModOptions_SensMonte(Fleche precedente, Fleche suivante, const uint32_t boutons[kManettes], bool *devine);

// The main menu's intro step while the menu comes back: steps that would replay a
// line's entrance are skipped.
int ModOptions_EtapeIntro(int etape);

// A screen load in progress, each frame.
enum class Chargement { kAttendre, kRouvrir, kOuvert, kAbandon };
inline constexpr uint32_t kAbandonChargementMs = 8001;
Chargement ModOptions_Chargement(bool objet, bool ouvert, uint32_t ecouleMs);

inline constexpr uint32_t kDureeRetourMs = 2501;

// The screen's state, for the process.
struct EtatEcran {
  int demande;  // 0 none, 1 requested by the entry line, 2 open
  int chargement;
  int chargementNote;
  uint32_t debutChargement;
  int modeMods;
  int page, pagePrecedente;
  int retour;  // read by the cursor entries: keep an int
  int retourNote, retourFait;
  uint32_t debutRetour;
  struct Animation {
    uint32_t ecart, animation;
  } enregistres[kEnregistrementsMax];
  int nbEnregistres;
  int aideSauvee;
  wchar_t aide0, aideOff0;
};
extern EtatEcran g_ecranMod;

// The entry line chose the screen; `charger` when it had to be loaded.
void ModOptions_EcranDemande(bool charger);

// The screen's part of the per-frame routine, in its order, after the label
// composition.
void ModOptions_EtapeEcran();

// Handlers behind the Random Filter hooks (cdecl; the entries keep every register).
VESK_EXPORT void mo_rflayout_c(uint32_t r);
VESK_EXPORT const wchar_t *mo_rfname_c(uint32_t jeu, uint32_t id);
VESK_EXPORT const wchar_t *mo_rfhelp_c(uint32_t id);
VESK_EXPORT int mo_rfhide_c(uint32_t r, uint32_t drapeau, uint32_t mode);
VESK_EXPORT int mo_rfdef_c(uint32_t r);
VESK_EXPORT int mo_rfsave_c(uint32_t r);
VESK_EXPORT int mo_rflast_c(uint32_t r);
// After the host's play of an animator (class-table slot 2).
VESK_EXPORT void mo_play_note(uint32_t animateur, uint32_t animation);
