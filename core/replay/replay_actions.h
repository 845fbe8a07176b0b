// The replay menu's actions on the selected replay (delete, archive, unarchive) and what
// they share with the per-frame logic: the menu sounds, removing an entry from the list
// and asking the host to list its folder again. Called on the host's menu thread with
// the host's replay-menu record.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/replay/replay_fichier.h"

// Host menu sounds the module plays.
inline constexpr uint32_t kSonCurseur = 0x10001;   // cursor moved, first press, window opened
inline constexpr uint32_t kSonConfirme = 0x10000;  // filter confirmed, replay deleted
inline constexpr uint32_t kSonArchive = 0x1001A;   // archived or unarchived
inline constexpr uint32_t kSonRefus = 0x1001D;     // archive refused

// Plays a host sound past the module's own sound filter.
void ReplayMenu_Son(uint32_t son);

// `ReplayMenu_Cote`: 0 when the local player is name1, 1 when name2, else -1.
int ReplayMenu_Cote(const ReplayEntry& entree);

// `ReplayMenu_Archiver`: moves the host file of the entry into the local player's
// character folder of REPLY_ARCHIVE under its archived name, given back in cible.
bool ReplayMenu_Archiver(const ReplayEntry& entree, const char* nomHote, wchar_t (&cible)[MAX_PATH]);

// `ReplayMenu_Corbeille`: moves a host file into REPLY_CORBEILLE (a free name, "_2" to
// "_99" behind it when taken) or, without `Recycle`, deletes it.
bool ReplayMenu_Corbeille(const char* nomHote);

// The second press of an action on the selected entry: delete it, or archive it (an
// archived copy is unarchived instead).
void ReplayMenu_Supprimer(uintptr_t menu);
void ReplayMenu_Archivage(uintptr_t menu);

// `ReplayMenu_Retirer`: removes the selected entry from the list and selects the entry
// now at its place in the filtered list.
void ReplayMenu_Retirer();

// `ReplayMenu_Relister`: gives the host's list cursor back and makes the host list its
// replay folder again.
void ReplayMenu_Relister(uintptr_t menu);

// Gives the host's list cursor variable back (its own value, unless the host changed it
// since the module wrote there) and forgets it.
void ReplayMenu_RendreCurseur();
