// The ModOptions worker: it waits for the host's input code, then hooks the host's
// menu, text, screen and input code in a fixed order; a refusal at a site the module
// cannot do without stops it there.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/frame/frame.h"

inline constexpr int kAppelsTexte = 28;

// Where each hook goes on: what the host code or another module's code was before it.
// GameTextLookup has one cell per call site, so another module's redirect of one site
// keeps running behind ours.
VESK_EXPORT uintptr_t mo_record_suite;
VESK_EXPORT uintptr_t mo_texinfo_suite;
VESK_EXPORT uintptr_t mo_label_suite;
VESK_EXPORT uintptr_t mo_help_suite;
VESK_EXPORT uintptr_t mo_text_suite[kAppelsTexte];
VESK_EXPORT uintptr_t mo_known_suite;
VESK_EXPORT uintptr_t mo_decide_suite;
VESK_EXPORT uintptr_t mo_errsnd_suite;
VESK_EXPORT uintptr_t mo_frame_suite;
VESK_EXPORT uintptr_t mo_anim_suite;
VESK_EXPORT uintptr_t mo_pads_suite;
VESK_EXPORT uintptr_t mo_build_suite;
// The options screen's (hook 11).
inline constexpr int kAppelsCurseurListe = 4;
inline constexpr int kAppelsNoms = 10;
inline constexpr int kAppelsDoubles = 2;
VESK_EXPORT uintptr_t mo_play_suite;
VESK_EXPORT uintptr_t mo_start_suite;
VESK_EXPORT uintptr_t mo_start2_suite;
VESK_EXPORT uintptr_t mo_curs_suite[kAppelsCurseurListe];
VESK_EXPORT uintptr_t mo_rfname_suite[kAppelsNoms];
VESK_EXPORT uintptr_t mo_rfhelp_suite;
VESK_EXPORT uintptr_t mo_rfsave_suite;
VESK_EXPORT uintptr_t mo_rflast_suite[kAppelsDoubles];
VESK_EXPORT uintptr_t mo_rfhide_suite[kAppelsDoubles];
VESK_EXPORT uintptr_t mo_rflayout_suite;
VESK_EXPORT uintptr_t mo_rfdef_suite;

// The hooks by their number, 1 .. 13.
enum CrochetMenu : int {
  kCrochetImage = 1,
  kCrochetTexinfo = 2,
  kCrochetEtiquette = 3,
  kCrochetAide = 4,
  kCrochetTextes = 5,
  kCrochetConnue = 6,
  kCrochetChoix = 7,
  kCrochetSon = 8,
  kCrochetCadre = 9,
  kCrochetAnimateur = 10,
  kCrochetEcran = 11,
  kCrochetManettes = 12,
  kCrochetMenu = 13,
};

// The options screen's hooks (hook 11), one bit each; a bit of several sites is set
// when all of them are in place.
enum CrochetEcran : int {
  kEcranJeu,
  kEcranCurseur,
  kEcranCurseur2,
  kEcranCurseurListe,
  kEcranNoms,
  kEcranAide,
  kEcranSauvegarde,
  kEcranDerniere,
  kEcranCachees,
  kEcranDisposition,
  kEcranDefaut,
  kEcranTout
};

struct PoseModOptions {
  uint32_t poses = 0;  // bit n: hook n in place
  int arret = 0;       // the hook whose refusal stopped the installation, 0 none
  int textes = 0;      // GameTextLookup calls hooked
  uint32_t ecran = 0;  // bit n: the options screen's hook n in place (CrochetEcran)
};

// Installs the hooks on the host at base, in order, logging each failure; "Pret : ..."
// once all that must be in place is.
PoseModOptions ModOptions_Installer(uintptr_t base);

// The worker's thread: the wait, the stand-down beside the stand-alone plug-in, then
// ModOptions_Installer.
DWORD WINAPI ModOptions_Poser(LPVOID);
