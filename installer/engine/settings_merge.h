// The user's settings files across a reinstall or an update: kept through the undo of
// the previous install, ModOptions taken from the shipped file, missing keys added on an
// update. Nothing here ever changes a key the user has, apart from ModOptions.
#pragma once

#include <cstddef>

#include "installer/engine/install_log.h"
#include "installer/window/app.h"

constexpr size_t SettingsMergeBytes = 65535;   // at most this much of a new settings file is read
constexpr size_t SettingsSectionMax = 127;
constexpr size_t SettingsValueMax = 511;

// Undoes the install log at CardLogPath like UndoInstallLog, but the settings files
// (".ini") that the log installed without a backup stay where they are, as the user has
// made them: they are first named K in that log, so that an undo stopped and run again
// still leaves them. What UndoInstallLog returned, or UndoFailedText when the log could
// not be written.
const wchar_t* UndoKeepingSettings(int* removed, UndoPurpose purpose);

// A user's settings file parked as ".kvp-keep" by a run that was stopped before it put
// it back: put back over its target, in the game root and "scripts\". Runs before
// anything else of a worker or a flow that changes the game folder.
void PutBackKeptSettings();

// Applies the ModOptions reset (resetModOptions) and, on an update (addMissing), the
// missing keys of the shipped file to the user's settings file at userPath. The changes
// are made on a copy that then replaces the user's file in one move, so that a stop at
// any instant leaves the whole old file or the whole new one. Adds what was written to
// reset and added.
void UpdateUserSettings(const wchar_t* shippedPath, const wchar_t* userPath, bool resetModOptions, bool addMissing,
                        int* reset, int* added);
