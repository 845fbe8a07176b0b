// The ReplayMenu module's state: its settings, the replay list and its filtered view,
// the filters, the picture caches and what the per-frame logic and the panel share.
//
// All logic runs on the host thread that updates the replay menu; the panel reads on the
// render thread. The module critical section guards the copy of a new list, every change
// of the list's entries and count and of `archived`, and every rebuild of the filtered
// list; the counts, the published selection, the pending and opened indices and the
// panel flag are written with atomic exchanges and the version with atomic adds, so that
// the panel can read them as single words without the lock.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/replay/replay_fichier.h"
#include "core/replay/replay_noms.h"

inline constexpr char kModuleReplay[] = "ReplayMenu";

inline constexpr uint32_t kReplaysMax = 100;
inline constexpr uint8_t kTousLesPersonnages = 255;
inline constexpr uint32_t kEnregistrementsMax = 100;
inline constexpr size_t kNomHoteArchive = 66;

inline constexpr int kVisageLargeur = 93;
inline constexpr int kVisageHauteur = 54;
inline constexpr int kMiniatureLargeur = 124;
inline constexpr int kMiniatureHauteur = 72;

// [ReplayMenu] of VeskTools.ini, read once by the starter.
struct ReglagesReplay {
  int x = 100;
  int y = 150;
  int width = 1720;
  int height = 700;
  int rows = 7;
  int recycle = 1;
  int startOnFightViewer = 1;
  int filterCharacterButton = 0x1000;
  int filterPlayerButton = 0x2000;
  int filterCharacterKey = 0x74;  // F5
  int filterPlayerKey = 0x75;     // F6
  int archiveButton = 0x40;
  int archiveKey = 0x2D;  // Insert
};

// Up to 100 entries in the order of the host's list rows.
struct ReplayList {
  ReplayEntry entrees[kReplaysMax];
  volatile LONG nombre;
};

// Ascending indices into the list: what the panel and the navigation show.
struct FilteredList {
  uint32_t indices[kReplaysMax];
  volatile LONG nombre;
};

// A temporary copy in REPLY_SAVE of an archived replay.
struct ArchiveRecord {
  char nomHote[kNomHoteArchive];
  wchar_t chemin[MAX_PATH];
};

template <int Largeur, int Hauteur>
struct ImageCache {
  uint8_t requested;
  uint8_t ok;
  uint32_t pixels[Largeur * Hauteur];
};
using Visage = ImageCache<kVisageLargeur, kVisageHauteur>;
using Miniature = ImageCache<kMiniatureLargeur, kMiniatureHauteur>;

struct EtatReplayMenu {
  uintptr_t base;
  ReglagesReplay reglages;
  CRITICAL_SECTION section;

  ReplayList liste;
  ReplayList preparation;  // the staging list a build fills before it is copied at once
  FilteredList filtree;

  uint8_t filtrePersonnage = kTousLesPersonnages;
  wchar_t filtreJoueur[kNomJoueur];
  // 0 none, 1 the local player's archives of one character, 2 of one opponent.
  uint8_t vueArchive;
  uint8_t personnageArchive = kTousLesPersonnages;
  wchar_t adversaireArchive[kNomJoueur];
  uint8_t joueurAuto;

  ArchiveRecord enregistrements[kEnregistrementsMax];
  uint32_t nombreEnregistrements;

  wchar_t dossierSauvegarde[MAX_PATH];  // REPLY_SAVE, found once per process
  wchar_t nomLocal[kNomJoueur];         // the local Steam persona name

  int32_t selection = -1;
  volatile LONG selectionPubliee = -1;
  volatile LONG confirmation = -1;
  uint32_t confirmationType;  // 1 delete, 2 archive
  DWORD confirmationTick;
  volatile LONG ouvert = -1;
  volatile LONG version;
  volatile LONG panneau;
  DWORD tickMenu;
  bool balayageArme;

  // The host's list cursor variable, as the per-frame logic finds it (0 = none).
  uintptr_t curseurHote;

  Visage visages[kPersonnages];
  Miniature miniatures[kNiveaux];
  uint8_t miniaturesDemandees;  // the pictures were requested from the host
};

extern EtatReplayMenu g_replayMenu;

// Something the panel shows changed.
void ReplayMenu_NouvelleVersion();

// The module's guarded u32 read of host memory: ReadProcessMemory on the own process into
// a word set to 0 first, so an unreadable word reads as 0.
uint32_t ReplayMenu_LireU32(uintptr_t adresse);
// n bytes the same way; false (and nothing promised of out) when they cannot be read.
bool ReplayMenu_Lire(uintptr_t adresse, void* sortie, size_t n);
