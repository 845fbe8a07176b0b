// The component installer of the VeskTools, Rollback and Extra cards: which zip entries
// belong to a component and where they go, and the install of one component with the
// user's settings files kept through the undo of the previous install.
#pragma once

#include <cstddef>

constexpr int ComponentRowMax = 64;
constexpr size_t ComponentNameMax = 64;        // a zip file name of a component, in bytes
constexpr size_t ComponentWideNameMax = 79;    // the same name converted with the ANSI code page

// 1 while the update worker runs InstallComponent: the user's settings files then also
// receive the keys they lack.
extern unsigned char UpdateMode;
// Counters of the last InstallComponent run.
extern int SettingsResetCount;
extern int NewSettingsCount;

// 1 when a zip entry of that file name (after the top folder and "scripts/") belongs to
// the component of card 0..2, with its destination rel (InstallerPathCapacity) and
// whether it is a settings file; 0 otherwise.
int MapComponentEntry(int card, const char* name, wchar_t* rel, int* settings);

// Installs card 0..2 from its card's zip: null on success with the files committed, else
// the error text with the detail in reason (ReasonCapacity bytes). The caller closes the
// install log and the zip afterwards.
const wchar_t* InstallComponent(int card, int* files, char* reason);

// Counts the files of card 0..2's zip that would change the game folder: a missing
// destination, or an existing file (not a settings file) with another digest. 1 with
// the count, 0 when the zip cannot be opened or an entry cannot be extracted. Opens and
// closes the zip itself.
int CountChangedComponentFiles(int card, int* changed);
