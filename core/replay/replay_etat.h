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

#include "core/frame/lecture_hote.h"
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

// The host's replay file names: a u32 count, then 64-byte ANSI names.
inline constexpr uint32_t GameReplayFiles = 0xF915D8;
inline constexpr uint32_t GameReplayFileNames = 0xF915DC;
// Rows of the host's replay list in its menu record: 44 bytes, the host file index first.
inline constexpr uint32_t kLignesMenu = 0x1888;
inline constexpr uint32_t kTailleLigne = 44;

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

// One choice of a filter window: a character (by character) or a player name (by
// player), with how many replays of the list and of the archives it has. Cell 0 is "all"
// (character 255, empty name, no counts).
struct CelluleFiltre {
  uint8_t personnage;
  wchar_t nom[kNomJoueur];
  uint32_t dansListe;
  uint32_t dansArchive;
};
inline constexpr uint32_t kCellulesMax = 200;

// A filter window over the list (0 closed, 1 by character, 2 by player); the host's own
// menu input is held while one is open and given back once `rendu` has passed. The cells
// are written under the module critical section when a window opens.
struct FenetreFiltre {
  uint8_t mode;
  uint32_t cellules;
  uint32_t curseur;
  uint32_t premiere;  // first visible cell
  DWORD ouverture;
  DWORD rendu;
  CelluleFiltre cases[kCellulesMax];
};

inline constexpr size_t kOctetsEntreeHote = 8;
// The lock state of the host's input bytes: held by the module, and held without its
// 01s written (their protection could not be changed: nothing is saved to write back).
inline constexpr uint8_t kEntreeTenue = 1;
inline constexpr uint8_t kEntreeNonEcrite = 2;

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

  // The host's list cursor variable, as the per-frame logic finds it (0 = none), the
  // value the module last wrote there and the value the host had before.
  uintptr_t curseurHote;
  uint32_t curseurEcrit;
  uint32_t curseurAvant;
  DWORD dernierRelist;  // tick of the last relist (0 = none)

  FenetreFiltre fenetre;
  // The host's input hold bytes as they were before the module held them, and bit 0 set
  // while the module holds them.
  uint8_t entreeSauvee[kOctetsEntreeHote];
  uint8_t verrouEntree;

  Visage visages[kPersonnages];
  Miniature miniatures[kNiveaux];
  uint8_t miniaturesDemandees;  // the pictures were requested from the host
};

extern EtatReplayMenu g_replayMenu;

// The module's clock (GetTickCount; a test may set its own).
DWORD ReplayMenu_Maintenant();
#ifdef VESK_TEST_SEAMS
void ReplayMenu_HorlogePourTest(DWORD (*horloge)());
#endif

// Something the panel shows changed.
void ReplayMenu_NouvelleVersion();

// The module's guarded u32 read of host memory: ReadProcessMemory on the own process into
// a word set to 0 first, so an unreadable word reads as 0.
uint32_t ReplayMenu_LireU32(uintptr_t adresse);

// The 64 bytes of the host's file name at index (below the host's count).
void ReplayMenu_NomHote(uint32_t index, uint8_t (&nom)[kNomHoteOctets]);
// A host name as a wide text; false when it does not end within its 64 bytes, and when
// it would name anything but that file of the save folder itself (a path separator, a
// drive colon, dots and blanks only, a trailing dot or blank, a device's name): that
// refusal is logged, "nom_hote_refuse_chemin" with the character that refused it
// (ReplayMenu_RefusNomHote).
bool ReplayMenu_NomLarge(const uint8_t* nomHote, wchar_t (&sortie)[kNomHoteOctets]);
bool ReplayMenu_NomLarge(const char* nomHote, wchar_t (&sortie)[kNomHoteOctets]);

// The archive record of a host name: its index, or -1.
int ReplayMenu_Enregistrement(const char* nomHote);
// Appends an archive record; false when 100 are held.
bool ReplayMenu_Enregistrer(const char* nomHote, const wchar_t* chemin);
