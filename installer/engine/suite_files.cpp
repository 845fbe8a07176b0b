// The suite's own files and its obsolete stage modules, by name.
#include <windows.h>

#include <cwchar>

#include "installer/window/app.h"
#include "installer/zip/sha256.h"
#include "installer/engine/suite_files.h"

const char* SuiteLoaderDigest = "";

const wchar_t* const OlderModuleNames[OlderModuleCount] = {
    L"Tarn-Crimson", L"Tarn-Crimson-Audio", L"Tarn-Crimson-VFX", L"Tarn-Crimson-Matrix-Experiment",
    L"Tarn-DNZ-Complete", L"Tarn-DNZ-Name", L"Tarn-DNZ-Preview", L"Tarn-DNZ-Thumbnail",
    L"Tarn-DNZ-SharedAudio", L"Tarn-DNZ-Menu", L"Tarn-DangerZone", L"Tarn-ExtraStages",
    L"Tarn-RandomStages", L"Tarn-DebugArchive", L"Tarn-OpenBurst", L"Tarn-Maps",
    L"Tarn-RidODAdditive", L"Tarn-RidODTrial", L"Tarn-StageSlots", L"RoduRoredaru",
    L"ZirizadOredo", L"DodovURO", L"RozavIzo", L"Titres",
    L"Supporter", L"Tarn-AoTPowerBlowFix", L"Tarn-ConsoleRestart", L"Tarn-ArcadeConsole",
    L"Tarn-ConnFilter", L"Tarn-Gamepad", L"Tarn-StatefulCostumes.prototype", L"Tarn-LocalCostumes"};

namespace {

const wchar_t* const CurrentModuleNames[] = {L"VeskTools", L"VeskExtra", L"VeskExtra-Backer",
                                             L"VeskRollback", L"VeskBonus", L"VozoroZudozivu"};
const wchar_t* const ModuleSuffixes[] = {L".asi", L".asi.off", L".log", L".log.old", L".precedent.log"};

// Stage-module files that no longer ship. Tarn-Maps still reads "Tarn-Crimson-VFX.ini",
// "Tarn-DNZ-Complete.ini", "Tarn-DangerZone.ini" and "Tarn-ExtraStages.ini", so they
// are not in this list: a shipped copy is installed, never deleted.
const wchar_t* const ObsoleteStageModules[] = {
    L"Tarn-Crimson.asi", L"Tarn-Crimson-Audio.asi", L"Tarn-Crimson-VFX.asi", L"Tarn-DangerZone.asi",
    L"Tarn-DNZ-Complete.asi", L"Tarn-DNZ-Name.asi", L"Tarn-DNZ-Preview.asi", L"Tarn-DNZ-Thumbnail.asi",
    L"Tarn-ExtraStages.asi", L"Tarn-RandomStages.asi", L"Tarn-Crimson-Matrix-Experiment.asi",
    L"Tarn-Crimson-Matrix-Experiment.ini", L"Tarn-DNZ-SharedAudio.asi", L"Tarn-DNZ-Menu.asi",
    L"Tarn-DebugArchive.asi"};

constexpr wchar_t LoaderName[] = L"dinput8.dll";
constexpr wchar_t ToolsPrefix[] = L"VeskTools";

// The comparison runs to text's terminator, so n must be the full length of text.
bool EndsWithNoCase(const wchar_t* text, size_t n, const wchar_t* suffix) {
  const size_t ls = wcslen(suffix);
  return n >= ls && _wcsicmp(text + n - ls, suffix) == 0;
}

// The file is hashed in full on every call, and the hex result is compared without regard to case.
bool IsSuiteLoader(const wchar_t* path) {
  if (!SuiteLoaderDigest[0]) return false;
  char digest[Sha256HexCapacity];
  return Sha256File(path, digest) && _stricmp(digest, SuiteLoaderDigest) == 0;
}

// Only the "VeskTools" prefix is required. For example, "VeskTools-Extra.asi.off" matches, while
// "VeskTools.ini" does not.
bool IsToolsPlugin(const wchar_t* name) {
  const size_t n = wcslen(name);
  const size_t lp = wcslen(ToolsPrefix);
  if (n < lp || _wcsnicmp(name, ToolsPrefix, lp) != 0) return false;
  return (n >= 5 && EndsWithNoCase(name, n, L".asi")) || (n >= 9 && EndsWithNoCase(name, n, L".asi.off"));
}

}  // namespace

// Compares the name's first characters with the module name, then requires the whole rest to equal
// one suffix exactly. For example, "VeskExtra-Backer.asi" fails against "VeskExtra", because
// "-Backer.asi" is not a suffix, and matches only under its own entry.
int MatchesModuleFile(const wchar_t* name, const wchar_t* module) {
  const size_t lm = wcslen(module);
  if (_wcsnicmp(name, module, lm) != 0) return 0;
  for (const wchar_t* suffix : ModuleSuffixes) {
    if (_wcsicmp(name + lm, suffix) == 0) return 1;
  }
  return 0;
}

// The loader name is tested first and returns its digest answer directly, so a "dinput8.dll" never
// reaches the module lists. The undo's read-only clearing and Repair's deletions both rely on this
// answer.
int IsOwnSuiteFile(const wchar_t* name, const wchar_t* path) {
  if (_wcsicmp(name, LoaderName) == 0) return IsSuiteLoader(path) ? 1 : 0;
  if (IsToolsPlugin(name)) return 1;
  for (const wchar_t* module : CurrentModuleNames) {
    if (MatchesModuleFile(name, module)) return 1;
  }
  for (const wchar_t* module : OlderModuleNames) {
    if (MatchesModuleFile(name, module)) return 1;
  }
  return 0;
}

// Strips a single trailing ".off", then needs an exact-length, case-insensitive match. For
// example, "Tarn-DangerZone.asi.off" is treated as "Tarn-DangerZone.asi", which is listed.
int IsObsoleteStageModule(const wchar_t* name) {
  size_t n = wcslen(name);
  if (n > InstallerPathCapacity - 1) return 0;
  // After this cut, name itself still holds the ".off", so only the first n characters are
  // compared below.
  if (EndsWithNoCase(name, n, L".off")) n -= 4;
  for (const wchar_t* obsolete : ObsoleteStageModules) {
    if (wcslen(obsolete) == n && _wcsnicmp(name, obsolete, n) == 0) return 1;
  }
  return 0;
}
