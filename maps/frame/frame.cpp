/*
 * Carries out process attach: it finds the game folder, resets the plug-in log, and refuses to go
 * on when an older part file is present. Otherwise it starts each part in order. SetPlugin and
 * RunStartup fill g_plugin on the attach thread. PluginLog reads the log path and clock from it
 * and writes nothing while the path is empty.
 */
#include "maps/frame/frame.h"

#include <cstdio>

#include "maps/frame/part_helpers.h"

namespace TarnMaps {
namespace {

PluginGlobals g_plugin;

constexpr size_t kRefusalBufferSize = 128;

// Opening the file in "wb" mode empties it, so each run's log starts fresh.
void TruncateFile(const std::string& path) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) std::fclose(file);
}

}  // namespace

const PluginGlobals& Plugin() { return g_plugin; }

void SetPlugin(HMODULE module, DWORD clock) {
  g_plugin.module = module;
  g_plugin.clock = clock;
}

std::optional<std::string> GameFolderOf(const char* exePath) {
  if (exePath == nullptr) return std::nullopt;
  const std::string path = exePath;
  // Example: "C:\Game\game.exe" gives "C:\Game\"; a path with no backslash gives nothing.
  const size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return std::nullopt;
  return path.substr(0, slash + 1);
}

std::string PluginLogLine(DWORD elapsedMs, const char* text) {
  char stamp[16];
  // Nine characters plus the terminator fit the 16-byte stamp; 1234 ms gives "    1234 ".
  std::snprintf(stamp, sizeof stamp, "%8lu ", static_cast<unsigned long>(elapsedMs));
  return std::string(stamp) + (text != nullptr ? text : "") + "\n";
}

void PluginLog(const char* text) {
  if (g_plugin.logPath.empty()) return;
  // DWORD subtraction stays correct across one wrap of GetTickCount.
  AppendLogText(g_plugin.logPath, PluginLogLine(GetTickCount() - g_plugin.clock, text));
}

std::optional<std::string> FindOlderPartFile(const std::string& gameFolder) {
  for (const char* name : kOlderPartFiles) {
    for (const char* place : kOlderPartPlaces) {
      const std::string path = gameFolder + place + name;
      if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return std::string(name);
    }
  }
  return std::nullopt;
}

std::string OlderPartRefusal(const std::string& fileName) {
  char line[kRefusalBufferSize];
  // A longer name is cut to fit the 128-byte buffer.
  std::snprintf(line, sizeof line, "REFUS : ancien module encore installe : %s (VeskPatcher : Repair)",
                fileName.c_str());
  return line;
}

StartupOutcome RunStartup(const std::string& gameFolder, std::span<const PartStarter> parts) {
  StartupOutcome outcome;
  g_plugin.logPath = PrepareLog(gameFolder, kPluginLogName);
  TruncateFile(g_plugin.logPath);
  PluginLog(kPluginVersionLine);

  outcome.olderPartFile = FindOlderPartFile(gameFolder);
  // On a refusal no part starts, and partsStarted stays 0.
  if (outcome.olderPartFile) {
    PluginLog(OlderPartRefusal(*outcome.olderPartFile).c_str());
    return outcome;
  }
  for (const PartStarter& part : parts) {
    part.start();
    ++outcome.partsStarted;
  }
  char line[64];
  std::snprintf(line, sizeof line, "parties demarrees : %u", static_cast<unsigned>(outcome.partsStarted));
  PluginLog(line);
  return outcome;
}

std::optional<std::string> HostGameFolder() {
  char exePath[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, exePath, MAX_PATH);
  // A cut path (length == MAX_PATH) would name the wrong folder: treat it as a failure.
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return GameFolderOf(exePath);
}

BOOL OnProcessAttach(HMODULE module) {
  DisableThreadLibraryCalls(module);
  SetPlugin(module, GetTickCount());
  const std::optional<std::string> gameFolder = HostGameFolder();
  // Without a game folder the log path stays empty, so nothing is logged.
  if (!gameFolder) return TRUE;
  RunStartup(*gameFolder, PartStarters());
  return TRUE;
}

}  // namespace TarnMaps
