// The per-frame logic of the replay menu, around the host's menu update and its
// replay-watch step: menu visits, when the list is built, the pad and keys, the
// navigation, the two-press actions and the host's list and replay windows. Everything
// runs on the host's menu thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/replay/replay_saisie.h"

// The host's replay-menu record (`GameReplayMenu`), offsets from the record.
inline constexpr uint32_t kNombreFenetres = 0x54;  // u32: number of window objects
inline constexpr uint32_t kFenetres = 0x5C;        // u32: array of window object pointers
inline constexpr uint32_t kSousFenetre = 0xB84;    // u32: non-zero while a sub-window is open
inline constexpr uint32_t kMotEvenement = 0x17A0;  // i32: event word, -1 = none
inline constexpr uint32_t kOctetRefresh = 0x17A4;  // u8: non-zero while the host lists its folder
inline constexpr uint32_t kOctetEvenement = 0x17A5;  // u8: must be 0 for an event
inline constexpr uint32_t kCleFenetre = 0x186C;    // u32: window key

// Window kinds of `GameMenuFindWindow`.
inline constexpr int32_t kFenetreListe = 141;
inline constexpr int32_t kFenetreReplay = 142;
inline constexpr int32_t kAucuneFenetre = -1;

// A pending first press of an action expires after this.
inline constexpr DWORD kDelaiConfirmation = 2500;
inline constexpr uint32_t kActionSupprimer = 1;
inline constexpr uint32_t kActionArchiver = 2;

struct EtatTrame {
  // Menu visit.
  uintptr_t menu;
  DWORD dernierAppel;
  uint32_t reconstruction;  // rebuild countdown, 0 = none pending

  // Input.
  EtatPad pad;
  uint32_t padActions;   // pad word at the last delete/archive test
  uint32_t padFenetre;   // pad word at the last filter-window test
  bool filtresTenus;     // a filter button was held at the last filter-window test

  // Host windows.
  uintptr_t fenetreListe;  // the cached list window (kind 141)
  int32_t typePrecedent = kAucuneFenetre;
  uint32_t compteOuvert;  // opened-replay countdown, 0 = stopped
  bool evenementFait;     // the event value of this visit was written

  // Watch bursts.
  uintptr_t objetVision;
  DWORD tickVision;
  uint32_t rafale;

  // Log limiters.
  uint32_t lignesBouton;
  uint32_t lignesListeActive;
  uint32_t lignesRetourRefuse;
};

extern EtatTrame g_trame;

// `ReplayMenu_Pad` on the current pad word.
int32_t ReplayMenu_Pad(uint32_t pad, DWORD maintenant);

// Where a move of d (from `ReplayMenu_Pad`) leads from position p of a filtered list of n
// entries: a page is 10 entries, a single press of +-1 wraps at the ends, anything else
// stops there.
int32_t ReplayMenu_Cible(int32_t p, int32_t n, int32_t d, bool repetition);

// The position of a list index in `FilteredList`, or -1.
int32_t ReplayMenu_PositionFiltree(int32_t selection);

// Drops the pending confirmation of an action (a new version when there was one).
void ReplayMenu_AbandonnerConfirmation();

// Keeps the host's list cursor variable on the module's selection.
void ReplayMenu_SynchroniserCurseur(uintptr_t menu);
