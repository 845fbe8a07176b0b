// The replay menu's archive folders: REPLY_ARCHIVE (one folder per character) and
// REPLY_CORBEILLE beside REPLY_SAVE, the temporary copies of archived replays brought
// out into REPLY_SAVE, their put-away and the sweep of copies left behind.
//
// No replay is ever lost to these: a file in REPLY_SAVE is deleted only when it is a
// copy (same size and bytes) of an archived file that is still there, and copies reach
// a host name only whole (copied beside the archives first, then renamed in place).
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/replay/replay_fichier.h"
#include "core/replay/replay_noms.h"

inline constexpr uint32_t kAdversairesMax = 64;
inline constexpr wchar_t kDossierArchive[] = L"REPLY_ARCHIVE";

// A folder beside REPLY_SAVE ("REPLY_ARCHIVE", "REPLY_CORBEILLE"); false without a save
// folder or when the path does not fit.
bool ReplayMenu_DossierVoisin(const wchar_t* nom, wchar_t (&dossier)[MAX_PATH]);

// The path of a host file name in the save folder; false when the name or the path does
// not fit.
bool ReplayMenu_CheminSauvegarde(const char* nomHote, wchar_t (&chemin)[MAX_PATH]);

// True when both files can be read and hold the same bytes.
bool ReplayMenu_Identiques(const wchar_t* a, const wchar_t* b);

// Copies source to cible (which must not exist) through a temporary file in
// REPLY_ARCHIVE, renamed to cible only once whole; false (and GetLastError) otherwise.
bool ReplayMenu_CopierEntier(const wchar_t* source, const char* nomHote, const wchar_t* cible);

// The archive operations the delete, archive and unarchive actions share.
bool ReplayMenu_Deplacer(const wchar_t* source, const wchar_t* cible);
bool ReplayMenu_Effacer(const wchar_t* chemin);

// `ReplayMenu_Sortir`: brings out the local player's archives of character c (255: any)
// against opponent o (empty: any) as temporary copies in REPLY_SAVE, with their records.
// A file already in REPLY_SAVE under an archive's host name is recorded as its copy only
// when it holds the same bytes; any other is the player's own, left out and counted as
// skipped. The number of copies made.
uint32_t ReplayMenu_Sortir(uint8_t c, const wchar_t* o);

// The put-away: deletes the temporary copies of the records that are still copies of
// their archived file, then clears the records and the archive character and opponent.
// The number of copies deleted.
uint32_t ReplayMenu_Ranger();

// The orphan sweep, once per menu visit (while armed and once the save folder is known):
// copies of archived replays left in REPLY_SAVE that no record holds, and temporary
// copies left in REPLY_ARCHIVE. Asks the host to list its folder again (menu record) when
// a copy was deleted. The number of copies deleted.
uint32_t ReplayMenu_Balayer(uintptr_t menu);

struct Adversaire {
  wchar_t nom[kNomJoueur];
  uint32_t nombre;  // archived files against this opponent
};

// `ReplayMenu_Adversaires`: the opponents of the local player's archives (not "CPU", "P1",
// "P2" nor "Unknown"), with their file counts; how many were written into liste.
uint32_t ReplayMenu_Adversaires(Adversaire (&liste)[kAdversairesMax]);

// The local player's archived files ("*__REPLY*") in each character's folder of
// REPLY_ARCHIVE, by character id, for the ids the host names (in the named folder and in
// the "#%02x" one when they differ, as the bring-out walks them). All 0 without a save
// folder.
void ReplayMenu_CompterArchives(uint32_t (&comptes)[kPersonnages]);

#ifdef VESK_TEST_SEAMS
// Test build: called before every copy, move and delete of a replay file (cible null for
// a delete), so that a test can stop the process at any of them.
enum class OperationDisque { Copie, Deplacement, Suppression };
using EtapeDisque = void (*)(OperationDisque operation, const wchar_t* source, const wchar_t* cible);
void ReplayMenu_EtapeDisquePourTest(EtapeDisque etape);
#endif
