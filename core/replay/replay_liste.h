// The replay list: built from the host's list rows and files, then narrowed by the
// filters. Called by the per-frame logic on the host's menu thread.
#pragma once

#include <cstdint>

// Builds the list from the host's replay files in the order of the rows of the menu
// record `menu` (`GameReplayMenu`), and publishes it with its filtered view. More than 100
// host files, or no REPLY_SAVE folder found, keep the list as it was.
void ReplayMenu_ConstruireListe(uintptr_t menu);

// `ReplayMenu_Filtrer`: rebuilds `FilteredList` from the list and the filters. Called
// under the module critical section.
void ReplayMenu_Filtrer();

#ifdef VESK_TEST_SEAMS
// Test build: the Documents folder the save folder is looked for in (null: the user's),
// each test with its own; forgets the save folder found before.
void ReplayMenu_DocumentsPourTest(const wchar_t* dossier);
#endif
