// The Tarn-Maps frame: the plug-in log, the refusal beside an older part file and the
// start of the part threads. The parts share nothing but what this file offers.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>

#include "maps/frame/parts.h"

namespace TarnMaps {

inline constexpr char kPluginLogName[] = "Tarn-Maps.log";
inline constexpr char kPluginVersionLine[] = "Tarn-Maps 1.1";

// Plug-in globals: written once by DllMain before any part thread starts, read-only
// afterwards.
struct PluginGlobals {
  HMODULE module = nullptr;
  DWORD clock = 0;  // GetTickCount() at process attach
  std::string logPath;
};

const PluginGlobals& Plugin();
void SetPlugin(HMODULE module, DWORD clock);

// The game folder with its trailing backslash: the host executable's path cut after
// its last backslash; nothing when there is none.
std::optional<std::string> GameFolderOf(const char* exePath);

// The game folder of this process (GetModuleFileNameA(NULL)); nothing when the path
// cannot be had whole.
std::optional<std::string> HostGameFolder();

// "%8lu %s\n": milliseconds since the clock, right-aligned in eight columns.
std::string PluginLogLine(DWORD elapsedMs, const char* text);

// Appends one line to the plug-in log (opened and closed for each line).
void PluginLog(const char* text);

// The older stand-alone part files, and the folders under the game folder where each
// is looked for, both in the order they are checked.
inline constexpr const char* kOlderPartFiles[14] = {
    "Tarn-Crimson.asi",      "Tarn-Crimson-Audio.asi", "Tarn-Crimson-VFX.asi",
    "Tarn-DangerZone.asi",   "Tarn-DNZ-Complete.asi",  "Tarn-DNZ-Name.asi",
    "Tarn-DNZ-Preview.asi",  "Tarn-DNZ-Thumbnail.asi", "Tarn-ExtraStages.asi",
    "Tarn-RandomStages.asi", "Tarn-Crimson-Matrix-Experiment.asi", "Tarn-DNZ-SharedAudio.asi",
    "Tarn-DNZ-Menu.asi",     "Tarn-DebugArchive.asi"};
inline constexpr const char* kOlderPartPlaces[4] = {"", "scripts\\", "scripts\\Tarn-Stages\\", "plugins\\"};

// The bare name of the first older part file present, files before places.
std::optional<std::string> FindOlderPartFile(const std::string& gameFolder);

std::string OlderPartRefusal(const std::string& fileName);

struct StartupOutcome {
  std::optional<std::string> olderPartFile;  // set when the plug-in refused
  size_t partsStarted = 0;
};

// Process attach after the game folder is known: plug-in log, older-file refusal,
// then every starter in order.
StartupOutcome RunStartup(const std::string& gameFolder, std::span<const PartStarter> parts);

// The whole of process attach; returns TRUE on every path.
BOOL OnProcessAttach(HMODULE module);

}  // namespace TarnMaps
