// Install logs, commit with backup, undo and temp cleanup.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "installer/engine/install_log.h"
#include "installer/recognize/manifest.h"
#include "installer/window/app.h"
#include "installer/window/game_folder.h"
#include "installer/zip/sha256.h"
#include "installer/engine/suite_files.h"

unsigned char CleanMode = 0;

#ifdef VESK_TEST_SEAMS
void (*CommitStepSeam)(int step) = nullptr;
#define COMMIT_STEP(step) \
  if (CommitStepSeam) CommitStepSeam(step)
#else
#define COMMIT_STEP(step)
#endif

namespace {

constexpr size_t LogLineBytes = 600;
constexpr size_t NarrowPathBytes = 4 * InstallerPathCapacity;
constexpr int TempSweeps = 6;
constexpr wchar_t PatcherBackup[] = L"VeskPatcher\\backup\\";
constexpr wchar_t PatcherFloor[] = L"VeskPatcher\\";

FILE* LogFile = nullptr;
// Rels this log already recorded as installed: replaced again without a backup, since
// the file in the way is ours and the user's original may already be in the backup.
std::vector<std::wstring> LoggedInstalled;
// Backup folders are removed upwards only while they lie below this folder: WorkFolder,
// or the earlier installer's folder while its log is undone.
const wchar_t* BackupFloor = nullptr;

const wchar_t* const TempFolders[] = {L"", L"scripts\\", L"DLC\\990015\\", L"DLC\\990015\\data\\",
                                      L"DLC\\990016\\", L"DLC\\990016\\data\\"};

const wchar_t* const ToolsObsolete[] = {
    L"scripts\\Tarn-AoTPowerBlowFix.asi", L"scripts\\Tarn-AoTPowerBlowFix.ini", L"scripts\\Tarn-ConsoleRestart.asi",
    L"scripts\\Tarn-ConsoleRestart.ini",  L"scripts\\Tarn-ArcadeConsole.asi",   L"scripts\\Tarn-ArcadeConsole.ini",
    L"scripts\\Tarn-ConnFilter.asi",      L"scripts\\Tarn-ConnFilter.ini",      L"scripts\\Tarn-ModOptions.asi",
    L"scripts\\Tarn-ModOptions.ini",      L"Tarn-ModOptions.asi",               L"Tarn-ModOptions.ini",
    L"scripts\\Tarn-Gamepad.asi",         L"scripts\\Tarn-Gamepad.ini"};
const wchar_t* const ExtraObsolete[] = {
    L"scripts\\Tarn-OpenBurst.asi",    L"scripts\\VozoroZudozivu.asi",   L"scripts\\Tarn-Hitbox.asi",
    L"scripts\\Tarn-Hitbox.ini",       L"scripts\\Tarn-BustPress.asi",   L"scripts\\Tarn-BustPress.ini",
    L"scripts\\Tarn-PS4Pressure.asi",  L"scripts\\Tarn-PS4Pressure.ini", L"scripts\\Tarn-ConsoleMusic.asi",
    L"scripts\\Tarn-ConsoleMusic.ini", L"scripts\\Tarn-SoftBody.asi",    L"scripts\\Tarn-SoftBody.ini",
    L"scripts\\Tarn-StatefulCostumes.prototype.asi", L"scripts\\Tarn-SoftEngineVelo.asi",
    L"scripts\\Tarn-SoftEngineVelo.ini", L"scripts\\Tarn-VoriZUR.asi", L"scripts\\Tarn-VoriZUR.ini",
    L"Tarn-LocalCostumes.ini",         L"scripts\\VeskBonus.asi",        L"scripts\\VeskBonus.ini"};

bool IsFolder(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameRel(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

bool WasInstalledByThisLog(const wchar_t* rel) {
  for (const std::wstring& logged : LoggedInstalled) {
    if (SameRel(logged, rel)) return true;
  }
  return false;
}

// Removes the emptied folders above path, innermost first, while RemoveDirectory
// succeeds and the folder is longer than floor (floor ends with "\" and stays).
void RemoveEmptyFoldersAbove(const wchar_t* path, const wchar_t* floor) {
  wchar_t folder[InstallerPathCapacity];
  const size_t n = wcslen(path);
  if (n >= InstallerPathCapacity) return;
  wmemcpy(folder, path, n + 1);
  const size_t floorLength = wcslen(floor);
  if (floorLength == 0) return;
  for (;;) {
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (!slash) return;
    *slash = 0;
    if (size_t(slash - folder) < floorLength || _wcsnicmp(folder, floor, floorLength - 1) != 0) return;
    if (!RemoveDirectoryW(folder)) return;
  }
}

bool IsDeviceName(const wchar_t* element, size_t n) {
  // Windows maps these names to devices whatever follows the first "." and whatever
  // spaces end the base name.
  size_t base = 0;
  while (base < n && element[base] != L'.') ++base;
  while (base > 0 && element[base - 1] == L' ') --base;
  static const wchar_t* const Plain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* name : Plain) {
    if (wcslen(name) == base && _wcsnicmp(element, name, base) == 0) return true;
  }
  if (base != 4 || !iswdigit(element[3])) return false;
  return _wcsnicmp(element, L"COM", 3) == 0 || _wcsnicmp(element, L"LPT", 3) == 0;
}

// Rels go to the log in the ANSI code page; one that it cannot spell exactly is refused,
// since the undo would then look for another file.
bool WideToNarrow(const wchar_t* text, char* out, size_t capacity) {
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out, int(capacity), nullptr, &lossy);
  return n > 0 && !lossy;
}

bool OpenLog(const wchar_t* mode) {
  CloseInstallLog();
  LoggedInstalled.clear();
  if (!CardLogPath[0] || !WorkFolder[0]) return false;
  CreateParentFolders(WorkFolder);
  CreateDirectoryW(WorkFolder, nullptr);
  LogFile = _wfopen(CardLogPath, mode);
  return LogFile != nullptr;
}

// The lines of a log, split as a 600-byte line buffer splits them, CR and LF removed.
std::vector<std::string> ReadLogLines(const wchar_t* path, bool* opened) {
  std::vector<std::string> lines;
  FILE* in = _wfopen(path, L"rb");
  *opened = in != nullptr;
  if (!in) return lines;
  char line[LogLineBytes];
  while (std::fgets(line, sizeof line, in)) {
    size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    lines.emplace_back(line, n);
  }
  std::fclose(in);
  return lines;
}

// The rel of a "<letter> <rel>" line when it may be used, converted with the ANSI code page.
bool LogLineRel(const std::string& line, char letter, wchar_t* rel) {
  if (line.size() < 3 || line[0] != letter || line[1] != ' ') return false;
  const int n = MultiByteToWideChar(CP_ACP, 0, line.c_str() + 2, -1, rel, int(InstallerPathCapacity));
  return n > 0 && IsSafeLogRel(rel);
}

// Writes the lines still to do over the log, so that a later undo does only those.
void KeepLogLines(const std::vector<std::string>& header, const std::vector<std::string>& kept) {
  FILE* out = _wfopen(CardLogPath, L"wt");
  if (!out) return;
  for (const std::string& line : header) std::fprintf(out, "%s\n", line.c_str());
  for (const std::string& line : kept) std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

const wchar_t* LastElement(const wchar_t* rel) {
  const wchar_t* slash = wcsrchr(rel, L'\\');
  return slash ? slash + 1 : rel;
}

void DeleteTempsIn(const wchar_t* sub) {
  wchar_t folder[InstallerPathCapacity];
  wchar_t pattern[InstallerPathCapacity];
  if (!JoinPath(folder, GameFolder, sub) || !JoinPath(pattern, folder, L"*.kvp-tmp")) return;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    wchar_t path[InstallerPathCapacity];
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (JoinPath(path, folder, found.cFileName)) DeleteFileW(path);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// Moves the file at target into the backup; the B line goes first, so that an
// interruption after the move still finds the file in the log.
bool MoveToBackup(const wchar_t* target, const wchar_t* backup, const wchar_t* rel) {
  CreateParentFolders(backup);
  if (!WriteInstallLogLine('B', rel)) return false;
  return MoveFileExW(target, backup, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

std::vector<std::wstring> LoggedRels(const wchar_t* log, char letter) {
  std::vector<std::wstring> rels;
  bool opened = false;
  for (const std::string& line : ReadLogLines(log, &opened)) {
    wchar_t rel[InstallerPathCapacity];
    if (LogLineRel(line, letter, rel)) rels.emplace_back(rel);
  }
  return rels;
}

int OpenInstallLog(const wchar_t* name) {
  if (!OpenLog(L"wt")) return 0;
  // The pack name is only shown: characters the code page lacks may become "?".
  char narrow[NarrowPathBytes];
  if (WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, int(sizeof narrow), nullptr, nullptr) <= 0) narrow[0] = 0;
  if (std::fprintf(LogFile, "pack %s\n", narrow) < 0 || std::fflush(LogFile) != 0) {
    CloseInstallLog();
    return 0;
  }
  return 1;
}

int OpenInstallLogForAppend() {
  if (!CardLogPath[0]) return 0;
  std::vector<std::wstring> installed = LoggedRels(CardLogPath, 'F');
  if (!OpenLog(L"at")) return 0;
  LoggedInstalled = std::move(installed);
  return 1;
}

void CloseInstallLog() {
  if (LogFile) std::fclose(LogFile);
  LogFile = nullptr;
}

int WriteInstallLogLine(char letter, const wchar_t* rel) {
  char narrow[NarrowPathBytes];
  if (!LogFile || !WideToNarrow(rel, narrow, sizeof narrow)) return 0;
  if (std::fprintf(LogFile, "%c %s\n", letter, narrow) < 0) return 0;
  return std::fflush(LogFile) == 0;
}

int IsSafeLogRel(const wchar_t* rel) {
  if (!rel[0] || rel[0] == L'\\' || rel[0] == L'/') return 0;
  if (wcsstr(rel, L"..") || wcschr(rel, L':')) return 0;
  const wchar_t* element = rel;
  for (const wchar_t* p = rel;; ++p) {
    if (*p && *p < 32) return 0;
    if (*p && *p != L'\\' && *p != L'/') continue;
    const size_t n = size_t(p - element);
    if (n == 0 || IsDeviceName(element, n)) return 0;
    if (!*p) return 1;
    element = p + 1;
  }
}

int CommitFile(const wchar_t* temp, const wchar_t* rel, int move, const char* expectedDigest) {
  wchar_t target[InstallerPathCapacity];
  wchar_t backup[InstallerPathCapacity];
  char narrow[NarrowPathBytes];
  if (!IsSafeLogRel(rel) || !WideToNarrow(rel, narrow, sizeof narrow)) return 0;
  if (!CardBackupFolder[0] || !JoinPath(target, GameFolder, rel) || !JoinPath(backup, CardBackupFolder, rel)) return 0;
  if (!LogFile || IsFolder(target)) return 0;
  bool backedUp = false;
  if (PathExists(target)) {
    char digest[Sha256HexCapacity];
    if (Sha256File(target, digest) && _stricmp(digest, expectedDigest) == 0) {
      if (move) DeleteFileW(temp);
      return 1;
    }
    if (!WasInstalledByThisLog(rel)) {
      // An earlier backup may hold the user's original: it is never replaced.
      if (PathExists(backup) || !MoveToBackup(target, backup, rel)) return 0;
      backedUp = true;
      COMMIT_STEP(1);
    }
  }
  CreateParentFolders(target);
  const BOOL placed = move ? MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)
                           : CopyFileW(temp, target, FALSE);
  if (!placed) {
    // The user's file goes back at once; its B line then finds no backup and is skipped.
    if (backedUp) MoveFileExW(backup, target, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
    return 0;
  }
  COMMIT_STEP(2);
  if (!WriteInstallLogLine('F', rel)) return 0;
  LoggedInstalled.emplace_back(rel);
  return 1;
}

const wchar_t* UndoInstallLog(int* removed) {
  *removed = 0;
  if (!CardLogPath[0] || !CardBackupFolder[0]) return L"Path too long.";
  const wchar_t* floor = BackupFloor ? BackupFloor : WorkFolder;
  bool opened = false;
  const std::vector<std::string> lines = ReadLogLines(CardLogPath, &opened);
  if (!opened) return nullptr;
  std::vector<std::string> header;
  std::vector<std::string> kept;
  std::vector<std::wstring> undeleted;  // F files that stayed
  std::vector<std::wstring> restored;   // B files moved back
  std::vector<std::string> undeletedLines;
  wchar_t rel[InstallerPathCapacity];
  wchar_t target[InstallerPathCapacity];
  wchar_t backup[InstallerPathCapacity];
  if (!lines.empty() && lines[0].rfind("pack ", 0) == 0) header.push_back(lines[0]);
  // Every F line before any B line: a file that the install replaced is deleted first,
  // then the replaced file is moved back.
  for (const std::string& line : lines) {
    if (!LogLineRel(line, 'F', rel) || !JoinPath(target, GameFolder, rel)) continue;
    if (DeleteFileW(target)) {
      ++*removed;
      RemoveEmptyFoldersAbove(target, GameFolder);
    } else if (!IsMissing(GetLastError())) {
      undeleted.emplace_back(rel);
      undeletedLines.push_back(line);
    }
  }
  for (const std::string& line : lines) {
    if (!LogLineRel(line, 'B', rel) || !JoinPath(target, GameFolder, rel) || !JoinPath(backup, CardBackupFolder, rel)) continue;
    if (!PathExists(backup)) continue;  // the move into the backup never happened, or was undone
    if (CleanMode && IsOwnSuiteFile(LastElement(rel), backup)) {
      SetFileAttributesW(backup, FILE_ATTRIBUTE_NORMAL);
      if (DeleteFileW(backup)) RemoveEmptyFoldersAbove(backup, floor);
      continue;
    }
    CreateParentFolders(target);
    if (MoveFileExW(backup, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
      restored.emplace_back(rel);
      RemoveEmptyFoldersAbove(backup, floor);
    } else {
      kept.push_back(line);
    }
  }
  // An F file that stayed is still to remove, unless the user's original now lies over it.
  for (size_t i = 0; i < undeleted.size(); ++i) {
    bool replaced = false;
    for (const std::wstring& done : restored) replaced = replaced || _wcsicmp(done.c_str(), undeleted[i].c_str()) == 0;
    if (!replaced) kept.insert(kept.begin(), undeletedLines[i]);
  }
  if (!kept.empty()) {
    KeepLogLines(header, kept);
    return UndoFailedText;
  }
  DeleteFileW(CardLogPath);
  return nullptr;
}

const wchar_t* UndoPatcherInstall(int* removed) {
  *removed = 0;
  const wchar_t* result = nullptr;
  wchar_t log[InstallerPathCapacity];
  wchar_t backup[InstallerPathCapacity];
  wchar_t floor[InstallerPathCapacity];
  if (JoinPath(log, InstallerFolder, PatcherLog) && JoinPath(backup, InstallerFolder, PatcherBackup) && PathExists(log) &&
      JoinPath(floor, InstallerFolder, PatcherFloor)) {
    wmemcpy(CardLogPath, log, InstallerPathCapacity);
    wmemcpy(CardBackupFolder, backup, InstallerPathCapacity);
    BackupFloor = floor;
    result = UndoInstallLog(removed);
    BackupFloor = nullptr;
  }
  SetCardPaths(3);
  return result;
}

void DeletePackTemps() {
  if (!PackFiles) return;
  for (int i = 0; i < PackFileCount; ++i) {
    wchar_t path[InstallerPathCapacity];
    wchar_t temp[InstallerPathCapacity];
    if (!MakeGamePath(path, GameFolder, PackFiles[i].path) || !JoinPath(temp, path, TempSuffix)) continue;
    if (DeleteFileW(temp)) RemoveEmptyFoldersAbove(temp, GameFolder);
  }
}

void DeleteAllTemps() {
  for (int sweep = 0; sweep < TempSweeps; ++sweep) {
    for (const wchar_t* sub : TempFolders) DeleteTempsIn(sub);
  }
  DeletePackTemps();
}

int MakeGamePath(wchar_t* out, const wchar_t* folder, const char* relUtf8) {
  wchar_t rel[InstallerPathCapacity];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, relUtf8, -1, rel, int(InstallerPathCapacity)) <= 0) return 0;
  for (wchar_t* p = rel; *p; ++p) {
    if (*p == L'/') *p = L'\\';
  }
  return JoinPath(out, folder, rel);
}

void SetAsideObsoleteModules(int card) {
  const wchar_t* const* list = card == 0 ? ToolsObsolete : card == 2 ? ExtraObsolete : nullptr;
  const size_t count = card == 0 ? std::size(ToolsObsolete) : card == 2 ? std::size(ExtraObsolete) : 0;
  for (size_t i = 0; i < count; ++i) {
    wchar_t target[InstallerPathCapacity];
    wchar_t backup[InstallerPathCapacity];
    if (!JoinPath(target, GameFolder, list[i]) || !JoinPath(backup, CardBackupFolder, list[i])) continue;
    // An older backup of the same rel may be the user's original: it stays, and so does the file.
    if (!PathExists(target) || IsFolder(target) || PathExists(backup)) continue;
    MoveToBackup(target, backup, list[i]);
  }
}
