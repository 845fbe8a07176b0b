// The user's settings files across a reinstall or an update: parked while the previous
// install is undone, ModOptions taken from the shipped file, missing keys added on an
// update. Nothing here ever changes a key the user has, apart from ModOptions.
#pragma once

#include <cstddef>

#include "installer/window/app.h"

constexpr size_t SettingsMergeBytes = 65535;   // at most this much of a new settings file is read
constexpr size_t SettingsSectionMax = 127;
constexpr size_t SettingsValueMax = 511;

// Parked files: each target moved to target + ".kvp-keep" until put back.
struct ParkedSettings {
  static constexpr int Capacity = 64;
  wchar_t targets[Capacity][InstallerPathCapacity];
  int count = 0;
};

// Moves the file at target aside (replacing an older parked copy); 1 when it was parked.
int ParkSettingsFile(ParkedSettings& parked, const wchar_t* target);
// Puts every parked file back over its target (replacing what is there).
void PutBackSettingsFiles(ParkedSettings& parked);

// Undoes the install log at CardLogPath like UndoInstallLog, but the settings files
// (".ini") that the log installed stay where they are: what UndoInstallLog returned.
const wchar_t* UndoKeepingSettings(int* removed);

// [VeskTools] ModOptions of the user's file takes the value of the new file (newPath)
// when the new file has the key and the two differ: 1 when a value was written.
int ResetModOptions(const wchar_t* newPath, const wchar_t* userPath);
// Writes into the user's file every key of the new file that it lacks, with its new
// value: the number of keys written.
int MergeMissingSettings(const wchar_t* newPath, const wchar_t* userPath);
