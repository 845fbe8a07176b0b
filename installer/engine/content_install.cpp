// Stage pack, costume and stage-module installation.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "installer/engine/content_install.h"
#include "installer/engine/entry_to_temp.h"
#include "installer/zip/heap_block.h"
#include "installer/engine/install_log.h"
#include "installer/engine/log_journal.h"
#include "installer/recognize/manifest.h"
#include "installer/window/app.h"
#include "installer/window/game_folder.h"
#include "installer/recognize/recognize.h"
#include "installer/engine/settings_merge.h"
#include "installer/zip/sha256.h"
#include "installer/engine/suite_files.h"
#include "installer/zip/zip_reader.h"

namespace {

constexpr char ManifestName[] = "manifest.json";
constexpr size_t PackNameCapacity = 64;
constexpr uint64_t BytesPerMegabyte = 1048576;
// ClassifyCostumesZip's answer for a particles zip; 1 to 3 belong to the other costume cards (see
// GroupWanted).
constexpr int CostumesResultParticles = 4;

// A pack path must begin with one of these, compared with case, and have more after it.
const char* const PackPathRoots[] = {"maps/", "Tarn-StageSlots/"};
// Matched without case at the very end of the path, so "maps/x.DLL" is refused, while
// "maps/x.dll.bak" passes this list.
const char* const RefusedEndings[] = {".asi", ".dll", ".exe", ".com", ".scr", ".bat", ".cmd", ".ps1",
                                      ".vbs", ".vbe", ".js",  ".jse", ".wsf", ".wsh", ".hta", ".msi",
                                      ".lnk", ".url", ".reg", ".ini", ".sys", ".cpl"};
const char* const DeviceNames[] = {"CON", "PRN", "AUX", "NUL", "COM", "LPT"};

void SetReason(char* reason, const char* text) { std::snprintf(reason, ReasonCapacity, "%s", text); }

bool EndsWithNoCase(const char* text, size_t n, const char* suffix) {
  const size_t ls = std::strlen(suffix);
  return n >= ls && _stricmp(text + n - ls, suffix) == 0;
}

// An element is a device when it is a device name alone, followed by a dot, or followed by one
// digit and then its end or a dot: "nul", "CON.bin", "com1" and "LPT9.x" are devices, "CONSOLE"
// and "COM10" are not.
bool IsPackDeviceElement(const char* element, size_t n) {
  if (n < 3) return false;
  for (const char* device : DeviceNames) {
    if (_strnicmp(element, device, 3) != 0) continue;
    if (n == 3 || element[3] == '.') return true;
    if (element[3] >= '0' && element[3] <= '9' && (n == 4 || element[4] == '.')) return true;
  }
  return false;
}

bool IsPackElementAllowed(const char* element, size_t n) {
  if (n == 0) return false;
  // Empty elements (from "//"), "." and ".." are refused, so a path cannot climb out of its root.
  if ((n == 1 && element[0] == '.') || (n == 2 && element[0] == '.' && element[1] == '.')) return false;
  if (element[n - 1] == ' ' || element[n - 1] == '.') return false;
  return !IsPackDeviceElement(element, n);
}

bool IsSettingsRel(const wchar_t* rel) {
  const size_t n = wcslen(rel);
  return n >= 4 && _wcsicmp(rel + n - 4, L".ini") == 0;
}

// The temp sits beside the target: the target path built from the UTF-8 rel, then TempSuffix.
bool TempPathFor(wchar_t* temp, const char* relUtf8) {
  wchar_t target[InstallerPathCapacity];
  return MakeGamePath(target, GameFolder, relUtf8) && JoinPath(temp, target, TempSuffix);
}

// A commit that failed part-way: the new log is undone at once, so that the files that
// were in the game folder before the install are back as they were.
void RollBackCard() {
  CloseInstallLog();
  int removed = 0;
  UndoInstallLog(&removed);
}

const wchar_t* CheckModulesScripts() {
  wchar_t pattern[InstallerPathCapacity];
  // Only the presence of at least one .asi in modules\scripts is checked.
  if (!JoinPath(pattern, ModulesFolder, L"scripts\\*.asi")) return L"Path too long.";
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return L"VeskInstaller\\modules\\scripts is missing: unzip the whole VeskInstaller download.";
  FindClose(find);
  return nullptr;
}

const wchar_t* ReadPackManifest() {
  const ZipEntry* entry = ZipFindEntry(ManifestName);
  // A manifest larger than ManifestMaxBytes is refused before it is extracted, with the same text
  // as a missing one.
  if (!entry || entry->uncompressedSize > ManifestMaxBytes) return L"manifest.json is missing (not a Vesk stage pack).";
  uint8_t* text = ZipExtractEntry(entry);
  if (!text) return L"Cannot read manifest.json.";
  const wchar_t* error = ParseManifest(reinterpret_cast<const char*>(text));
  HeapBlockFree(text);
  return error;
}

const wchar_t* CheckPackRows(char* reason, uint64_t* total) {
  *total = 0;
  // Each listed row is checked in order: allowed path, listed once (compared without case),
  // present in the zip, and of the listed size. reason names the row on failure and is cleared
  // once the row passes.
  for (int i = 0; i < PackFileCount; ++i) {
    const PackFile& row = PackFiles[i];
    if (!IsStagePackPathAllowed(row.path)) {
      SetReason(reason, row.path);
      return L"The pack contains a file that is not allowed (path or file type).";
    }
    for (int j = 0; j < i; ++j) {
      if (_stricmp(PackFiles[j].path, row.path) == 0) return L"manifest.json lists a file twice.";
    }
    const ZipEntry* entry = ZipFindEntry(row.path);
    SetReason(reason, row.path);
    if (!entry) return L"A file listed in manifest.json is missing from the zip.";
    // A negative size is refused before it is turned into an unsigned value.
    if (row.size < 0 || entry->uncompressedSize != uint64_t(row.size)) return L"A file does not have the size given in manifest.json.";
    reason[0] = 0;
    *total += uint64_t(row.size);
  }
  // Then the other way: every zip entry except manifest.json must be listed, compared with case,
  // so a stray entry fails the pack.
  for (uint32_t e = 0; e < ZipEntryCount; ++e) {
    const char* name = ZipEntries[e].name;
    if (std::strcmp(name, ManifestName) == 0) continue;
    bool listed = false;
    for (int i = 0; i < PackFileCount && !listed; ++i) listed = std::strcmp(PackFiles[i].path, name) == 0;
    if (!listed) {
      SetReason(reason, name);
      return L"The zip contains a file that is not in manifest.json.";
    }
  }
  return nullptr;
}

// Written, and any other value, maps to null: no error.
const wchar_t* PackExtractError(EntryToTempResult result) {
  switch (result) {
    case EntryToTempResult::Damaged: return L"A file of the pack is damaged (cannot unpack it).";
    case EntryToTempResult::NoSha256: return L"SHA-256 unavailable.";
    case EntryToTempResult::CannotWrite:
      return L"Cannot write in the game folder (disk full, or run it as the folder's owner).";
    default: return nullptr;
  }
}

// Each file is checked while it is written to its temp, the bar rising inside it.
const wchar_t* ExtractPackRows(char* reason, uint64_t total) {
  CheckingProgress progress = {0, total};
  for (int i = 0; i < PackFileCount; ++i) {
    const PackFile& row = PackFiles[i];
    wchar_t temp[InstallerPathCapacity];
    if (!TempPathFor(temp, row.path)) return L"Path too long.";
    SetStatus(L"Checking %d / %d: %hs", i + 1, PackFileCount, row.path);
    SetReason(reason, row.path);
    CreateParentFolders(temp);
    const uint64_t before = progress.done;
    char digest[Sha256HexCapacity];
    const wchar_t* error = PackExtractError(ExtractEntryToTemp(ZipFindEntry(row.path), temp, digest, &progress));
    // The digest is compared without case, so upper- and lower-case hex in the manifest both
    // match.
    if (!error && _stricmp(digest, row.sha256) != 0) {
      DeleteFileW(temp);
      error = L"A file of the pack is damaged (SHA-256 differs).";
    }
    if (error) {
      // Folders made for this file are removed when left empty, up to the game folder.
      RemoveEmptyFoldersAbove(temp, GameFolder);
      return error;
    }
    JournalStep(JournalExtracted);
    reason[0] = 0;
    // done is set to the row's listed size past where it started, so each file ends the bar
    // exactly on the manifest's running total, whatever the extraction reported.
    progress.done = before + uint64_t(row.size);
    ReportCardProgress(PhaseChecking, progress.done, total);
  }
  return nullptr;
}

// The card's previous install (and the earlier installer's) is undone only now, after
// every new file was verified, so that a bad pack leaves the old install intact.
const wchar_t* ReplacePreviousInstall(int card, const wchar_t* logName, char* reason) {
  int removed = 0;
  // On the content card the earlier installer's files are undone first; an error there skips the
  // undo of the card's own log.
  const wchar_t* error = card == CardContent ? UndoPatcherInstall(&removed) : nullptr;
  SetCardPaths(card);
  if (!error) error = UndoKeepingSettings(&removed, UndoPurpose::Reinstall);
  if (error) {
    PathReason(FailedRel(), reason, ReasonCapacity);
    return error;
  }
  if (!OpenInstallLog(logName)) return L"Cannot write the install log (VeskInstaller folder).";
  return nullptr;
}

// The pack's files, then the stage modules as one more step of the bar.
const wchar_t* CommitPackRows(char* reason) {
  for (int i = 0; i < PackFileCount; ++i) {
    const PackFile& row = PackFiles[i];
    wchar_t rel[InstallerPathCapacity];
    wchar_t temp[InstallerPathCapacity];
    if (!MakeGamePath(rel, L"", row.path) || !TempPathFor(temp, row.path)) return L"Path too long.";
    // The bar counts one step more than there are files: with 10 files it runs from 0/11 to 9/11
    // here, and the stage modules take the last step.
    ReportCardProgress(PhaseCommitting, uint64_t(i), uint64_t(PackFileCount) + 1);
    SetStatus(L"Installing %d / %d", i + 1, PackFileCount);
    if (!CommitFile(temp, rel, 1, row.sha256)) {
      SetReason(reason, row.path);
      return L"Cannot install a file (is the game running?).";
    }
  }
  return nullptr;
}

// A costume file, stored (streamed in 1 MiB pieces, never held whole) or compressed,
// checked against its row while it is written to temp.
bool ExtractCostumeEntry(const ZipEntry* entry, const wchar_t* temp, const char* expected, CheckingProgress* progress) {
  char digest[Sha256HexCapacity];
  // Any result other than Written, or a digest that differs from the row, is a failure; only the
  // digest case deletes the temp here.
  if (ExtractEntryToTemp(entry, temp, digest, progress) != EntryToTempResult::Written) return false;
  if (_stricmp(digest, expected) == 0) return true;
  DeleteFileW(temp);
  return false;
}

bool GroupWanted(int group, int result) {
  // Result 3 wants both the classic and the v2 rows; the particles group is wanted only for result
  // 4.
  if (group == CostumeGroupClassic) return result == 1 || result == 3;
  if (group == CostumeGroupV2) return result == 2 || result == 3;
  return group == CostumeGroupParticles && result == CostumesResultParticles;
}

// The rows to install, in table order, with their alternatives for the earlier v2 set.
int CostumeRowsFor(int result, const CostumeRow** rows, uint64_t* total) {
  int n = 0;
  *total = 0;
  // CostumePackDigests and CostumeRowFor are read with the same index i; rows must hold
  // CostumeRowCount pointers, as the caller's array does.
  for (int i = 0; i < CostumeRowCount; ++i) {
    const CostumeRow* row = CostumeRowFor(i);
    if (!GroupWanted(CostumePackDigests[i].group, result)) continue;
    rows[n++] = row;
    *total += row->size;
  }
  return n;
}

bool EnoughFreeSpace(uint64_t total, char* reason) {
  ULARGE_INTEGER available;
  // When the free space cannot be read, the install goes ahead.
  if (!GetDiskFreeSpaceExW(GameFolder, &available, nullptr, nullptr)) return true;
  if (available.QuadPart >= total + FreeSpaceMargin) return true;
  // The amount needed is the total plus FreeSpaceMargin, in whole megabytes rounded down.
  std::snprintf(reason, ReasonCapacity, "(%llu MB needed)", (unsigned long long)((total + FreeSpaceMargin) / BytesPerMegabyte));
  return false;
}

const wchar_t* CheckCostumePaths(const CostumeRow* const* rows, int count, char* reason) {
  for (int k = 0; k < count; ++k) {
    wchar_t rel[InstallerPathCapacity];
    // reason is set before the check, so a path that MakeGamePath cannot build is named too; it is
    // cleared once every row fits.
    SetReason(reason, rows[k]->path);
    if (!MakeGamePath(rel, L"", rows[k]->path) || !CommitPathsFit(rel, reason, ReasonCapacity)) return PathTooLongText;
  }
  reason[0] = 0;
  return nullptr;
}

const wchar_t* ExtractCostumeRows(const wchar_t* cardName, const CostumeRow* const* rows, int count, size_t prefix,
                                  uint64_t total, char* reason) {
  char prefixText[ZipNameCapacity] = "";
  // When the files sit under a top folder, the first prefix characters of the first entry's name
  // are put before each row's path for the lookup.
  if (prefix && ZipEntryCount) std::snprintf(prefixText, sizeof prefixText, "%.*s", int(prefix), ZipEntries[0].name);
  CheckingProgress progress = {0, total};
  for (int k = 0; k < count; ++k) {
    const CostumeRow* row = rows[k];
    wchar_t temp[InstallerPathCapacity];
    if (!TempPathFor(temp, row->path)) return L"Path too long.";
    SetStatus(L"%ls: checking %d / %d: %hs", cardName, k + 1, count, row->path);
    char name[ZipNameCapacity * 2];
    std::snprintf(name, sizeof name, "%s%s", prefixText, row->path);
    const ZipEntry* entry = ZipFindEntry(name);
    CreateParentFolders(temp);
    const uint64_t before = progress.done;
    // An entry that is missing or of another size fails without being extracted.
    const bool good =
        entry && entry->uncompressedSize == row->size && ExtractCostumeEntry(entry, temp, row->sha256, &progress);
    // The bar moves past the row even on failure, before the error is returned.
    progress.done = before + row->size;
    ReportCardProgress(PhaseChecking, progress.done, total);
    if (!good) {
      // The folders made for this file go with it; those of the files before go when
      // the worker sweeps their temporary files.
      DeleteFileW(temp);
      RemoveEmptyFoldersAbove(temp, GameFolder);
      SetReason(reason, row->path);
      return L"A costume file is damaged or different (SHA-256), or the disk is full.";
    }
  }
  return nullptr;
}

const wchar_t* CommitCostumeRows(const wchar_t* cardName, const CostumeRow* const* rows, int count, char* reason) {
  for (int k = 0; k < count; ++k) {
    wchar_t rel[InstallerPathCapacity];
    wchar_t temp[InstallerPathCapacity];
    if (!MakeGamePath(rel, L"", rows[k]->path) || !TempPathFor(temp, rows[k]->path)) return L"Path too long.";
    ReportCardProgress(PhaseCommitting, uint64_t(k), uint64_t(count));
    SetStatus(L"%ls: installing %d / %d", cardName, k + 1, count);
    if (!CommitFile(temp, rel, 1, rows[k]->sha256)) {
      SetReason(reason, rows[k]->path);
      return L"Cannot install a file (is the game running?).";
    }
  }
  ReportCardProgress(PhaseCommitting, uint64_t(count), uint64_t(count));
  return nullptr;
}

// A module that cannot be read is named by its path beside the installer.
void NoteModuleFailure(const wchar_t* rel) {
  wchar_t module[InstallerPathCapacity];
  NoteFailedRel(JoinPath(module, ModulesFolder, rel) ? module : rel);
}

// Walks ModulesFolder + sub; visit(rel, module path) answers 0 to stop with failure.
template <typename Visit>
int WalkModules(const wchar_t* sub, bool deleteObsolete, Visit visit) {
  // Subfolders are walked with their rel plus a backslash as the new sub. Obsolete stage modules
  // are never visited and are deleted only when deleteObsolete is set. A folder that cannot be
  // listed counts as success, a path that does not fit as failure.
  wchar_t folder[InstallerPathCapacity];
  wchar_t pattern[InstallerPathCapacity];
  if (!JoinPath(folder, ModulesFolder, sub) || !JoinPath(pattern, folder, L"*")) return 0;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 1;
  // The first failure, in this folder or a subfolder, ends the walk.
  int result = 1;
  do {
    const wchar_t* name = found.cFileName;
    // A continue in the do-while goes on to the FindNextFileW test, so . and .. are simply
    // skipped.
    if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
    wchar_t rel[InstallerPathCapacity];
    wchar_t module[InstallerPathCapacity];
    if (!JoinPath(rel, sub, name) || !JoinPath(module, ModulesFolder, rel)) {
      result = 0;
      break;
    }
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      wchar_t inner[InstallerPathCapacity];
      if (!JoinPath(inner, rel, L"\\") || !WalkModules(inner, deleteObsolete, visit)) result = 0;
    } else if (IsObsoleteStageModule(name)) {
      if (deleteObsolete) {
        SetFileAttributesW(module, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(module);
      }
    } else if (!visit(rel, module)) {
      result = 0;
    }
  } while (result && FindNextFileW(find, &found));
  FindClose(find);
  return result;
}

// Every path is checked with the commit's own rule before anything is extracted, so
// that a path the commit would refuse never costs the old install; one too long is named.
const wchar_t* CheckCommitPaths(char* reason) {
  // Each pack path is tried in turn, with reason naming it, against both the length rule and
  // CanCommitRel; the module paths are then walked with the same two rules, without deleting
  // anything.
  SetCardPaths(CardContent);
  for (int i = 0; i < PackFileCount; ++i) {
    wchar_t rel[InstallerPathCapacity];
    SetReason(reason, PackFiles[i].path);
    if (!MakeGamePath(rel, L"", PackFiles[i].path)) return PathTooLongText;
    if (!CommitPathsFit(rel, reason, ReasonCapacity)) return PathTooLongText;
    if (!CanCommitRel(rel)) return L"The pack contains a file that is not allowed (path or file type).";
  }
  reason[0] = 0;
  const int modulesFit = WalkModules(L"", false, [reason](const wchar_t* rel, const wchar_t*) {
    return CommitPathsFit(rel, reason, ReasonCapacity) && CanCommitRel(rel);
  });
  // A module path refused by either rule is reported as PathTooLongText.
  return modulesFit ? nullptr : PathTooLongText;
}

}  // namespace

int IsStagePackPathAllowed(const char* path) {
  const size_t n = std::strlen(path);
  if (n < 1 || n > StagePackPathMax) return 0;
  if (path[n - 1] == ' ' || path[n - 1] == '.' || path[n - 1] == '/') return 0;
  bool rooted = false;
  for (const char* root : PackPathRoots) {
    const size_t lr = std::strlen(root);
    // A path equal to a root, such as "maps/", has nothing after it and is not rooted.
    rooted = rooted || (n > lr && std::strncmp(path, root, lr) == 0);
  }
  if (!rooted) return 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 32 || c > 126 || std::strchr("\\:*?\"<>|", c)) return 0;
  }
  size_t start = 0;
  // i == n acts as a last separator, so the element after the final slash is checked too:
  // "maps/a/../b" fails on "..", while "maps/desert/stage.bin" passes.
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && path[i] != '/') continue;
    if (!IsPackElementAllowed(path + start, i - start)) return 0;
    start = i + 1;
  }
  for (const char* ending : RefusedEndings) {
    if (EndsWithNoCase(path, n, ending)) return 0;
  }
  return 1;
}

const wchar_t* InstallStagePack(const wchar_t* zipPath, int* files, int* modules, char* reason) {
  *files = 0;
  *modules = 0;
  reason[0] = 0;
  SetStatus(L"Reading the pack...");
  const wchar_t* error = ZipOpen(zipPath);
  uint64_t total = 0;
  // Each check runs only when no earlier one failed, and the zip is closed once, after the
  // extraction, whatever the outcome.
  if (!error) error = ReadPackManifest();
  if (!error) error = CheckPackRows(reason, &total);
  if (!error) error = CheckModulesScripts();
  if (!error) error = CheckCommitPaths(reason);
  if (!error) error = ExtractPackRows(reason, total);
  // From here on the zip is not needed: every file waits, verified, in its temp.
  ZipClose();
  if (error) return error;
  wchar_t packName[PackNameCapacity];
  // The pack's name, converted from UTF-8, names the log; a name that cannot be converted into
  // PackNameCapacity characters becomes "pack".
  if (MultiByteToWideChar(CP_UTF8, 0, PackName, -1, packName, int(PackNameCapacity)) <= 0) wcscpy(packName, L"pack");
  if ((error = ReplacePreviousInstall(CardContent, packName, reason))) return error;
  if ((error = CommitPackRows(reason))) {
    RollBackCard();
    return error;
  }
  SetStatus(L"Installing the stage modules...");
  ReportCardProgress(PhaseCommitting, uint64_t(PackFileCount), uint64_t(PackFileCount) + 1);
  if (!CopyStageModules(L"", modules)) {
    // Named before the roll-back, which may name another file.
    PathReason(FailedRel(), reason, ReasonCapacity);
    RollBackCard();
    *modules = 0;
    return L"Cannot copy the stage modules (is the game running?).";
  }
  // The bar is set to full only after the modules are copied, just before the log is finished.
  ReportCardProgress(PhaseCommitting, 1, 1);
  if (!FinishInstallLog()) return L"Cannot write the install log (VeskInstaller folder).";
  CloseInstallLog();
  *files = PackFileCount;
  return nullptr;
}

const wchar_t* InstallCostumes(int card, const wchar_t* zipPath, const wchar_t* cardName, int* files, char* reason) {
  *files = 0;
  reason[0] = 0;
  SetCardPaths(card);
  SetStatus(L"%ls: reading the zip...", cardName);
  const wchar_t* error = ZipOpen(zipPath);
  const CostumeRow* rows[CostumeRowCount];
  int count = 0;
  if (!error) {
    size_t prefix = 0;
    int result = ClassifyCostumesZip(0);
    // A zip not recognised at its top level is tried again below its top folder; prefix stays 0
    // when the first answer is not 0.
    if (result == 0 && (prefix = ZipTopFolderLength()) != 0) result = ClassifyCostumesZip(prefix);
    // The particles card takes only result 4; the other costume cards take 1 to 3.
    const bool fits = card == CardParticles ? result == CostumesResultParticles : result >= 1 && result <= 3;
    uint64_t total = 0;
    if (!fits) error = L"Not a zip for this card (or incomplete).";
    if (!error) count = CostumeRowsFor(result, rows, &total);
    if (!error && !EnoughFreeSpace(total, reason)) error = L"Not enough free space on the game drive.";
    if (!error) error = CheckCostumePaths(rows, count, reason);
    if (!error) error = ExtractCostumeRows(cardName, rows, count, prefix, total, reason);
  }
  // The zip is closed before the previous install is touched; by then every row sits in a verified
  // temp.
  ZipClose();
  if (error) return error;
  if ((error = ReplacePreviousInstall(card, cardName, reason))) return error;
  if ((error = CommitCostumeRows(cardName, rows, count, reason))) {
    RollBackCard();
    return error;
  }
  if (!FinishInstallLog()) return L"Cannot write the install log (VeskInstaller folder).";
  CloseInstallLog();
  *files = count;
  return nullptr;
}

int CopyStageModules(const wchar_t* sub, int* count) {
  *count = 0;
  // The failed name is cleared first, so a name left by an earlier call is not reported for this
  // one.
  NoteFailedRel(L"");
  return WalkModules(sub, true, [count](const wchar_t* rel, const wchar_t* module) {
    wchar_t game[InstallerPathCapacity];
    if (!JoinPath(game, GameFolder, rel)) return 0;
    // A settings file already there is the user's, as the user has made it: kept, as
    // the update's comparison keeps it, and named in the log.
    if (IsSettingsRel(rel) && PathExists(game)) {
      // A kept settings file is logged as K unless this log already names it as installed; either
      // way the walk goes on.
      if (LogNamesInstalled(rel) || WriteInstallLogLine('K', rel)) return 1;
      NoteFailedRel(rel);
      return 0;
    }
    char digest[Sha256HexCapacity];
    // Each module is hashed before its commit; one that cannot be read stops the walk and is named
    // by its path beside the installer.
    if (!Sha256File(module, digest)) {
      NoteModuleFailure(rel);
      return 0;
    }
    if (!CommitFile(module, rel, 0, digest)) return 0;
    // count counts committed modules only, not kept settings files.
    ++*count;
    return 1;
  });
}

int CompareStageModules(const wchar_t* sub, int copy, int* count) {
  *count = 0;
  NoteFailedRel(L"");
  return WalkModules(sub, false, [copy, count](const wchar_t* rel, const wchar_t* module) {
    char digest[Sha256HexCapacity];
    wchar_t game[InstallerPathCapacity];
    if (!Sha256File(module, digest) || !JoinPath(game, GameFolder, rel)) {
      NoteModuleFailure(rel);
      return 0;
    }
    const bool present = PathExists(game);
    char current[Sha256HexCapacity];
    // A settings file differs only when it is missing; any other file differs when it is missing,
    // cannot be hashed or has another digest.
    const bool differs =
        IsSettingsRel(rel) ? !present : !present || !Sha256File(game, current) || std::strcmp(current, digest) != 0;
    if (!differs) return 1;
    // count counts every differing file, whether it is copied or not; with copy 0 the walk only
    // counts.
    ++*count;
    // The commit replaces a module this log installed while it is the one placed, and
    // backs up any other file (a module the user has replaced since included).
    return !copy || CommitFile(module, rel, 0, digest) ? 1 : 0;
  });
}
