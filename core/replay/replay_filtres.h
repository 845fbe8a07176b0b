// The replay menu's two filter windows, by character and by player: the test that opens
// one from the list input, its cells, its own input and what its choice applies, and the
// host's input bytes held while a window is open. On the host's menu thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/frame/lieux_hote.h"
#include "core/replay/replay_etat.h"

inline constexpr uint8_t kFenetreFermee = 0;
inline constexpr uint8_t kFenetrePersonnages = 1;
inline constexpr uint8_t kFenetreJoueurs = 2;

// The character window is a grid of 10 cells a row; a page of the player window is 8.
inline constexpr int32_t kColonnesPersonnages = 10;
inline constexpr int32_t kPageJoueurs = 8;
// Confirm and back count only this long after a window opened, so that the press that
// opened it does not close it.
inline constexpr DWORD kDelaiFenetre = 250;
// The host's input comes back this long after a window closed.
inline constexpr DWORD kDelaiRenduEntree = 400;

// The cells of each window over the list, the filters and the archive folders: "all"
// first, then at most 199; the number of cells and the cursor on the current filter.
struct CellulesFenetre {
  uint32_t nombre;
  uint32_t curseur;
};
CellulesFenetre ReplayMenu_CellulesPersonnages(CelluleFiltre (&cases)[kCellulesMax]);
CellulesFenetre ReplayMenu_CellulesJoueurs(CelluleFiltre (&cases)[kCellulesMax]);

// Where a move of d (from `ReplayMenu_Pad` or the arrow keys) takes the cursor of a
// window of n cells in mode.
uint32_t ReplayMenu_CibleFenetre(uint8_t mode, uint32_t curseur, uint32_t n, int32_t d);

// `ReplayMenu_FenetreFiltre`: reads the filter keys and, with ouvrir, the filter buttons
// newly pressed on pad, and opens the window they ask for.
void ReplayMenu_FenetreFiltre(bool ouvrir, uint32_t pad, DWORD maintenant);

// The input of the open window: navigation, then confirm (the filters chosen are
// applied) or back.
void ReplayMenu_EntreeFenetre(uintptr_t menu, uint32_t pad, DWORD maintenant);

// Writes 8 bytes over the host's input bytes (PAGE_READWRITE for the write); false when
// the protection cannot be changed, nothing then written.
bool ReplayMenu_EcrireEntree(const uint8_t (&octets)[kOctetsEntreeHote], uint8_t* sauvegarde);

#ifdef VESK_TEST_SEAMS
// Test build: the protection change of the host's input bytes (null: VirtualProtect).
using ProtectionEntree = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD, PDWORD);
void ReplayMenu_ProtectionPourTest(ProtectionEntree protection);
#endif
