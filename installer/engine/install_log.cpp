// Install logs, commit with backup and temp cleanup.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "installer/engine/install_log.h"
#include "installer/engine/log_journal.h"
#include "installer/recognize/manifest.h"
#include "installer/window/app.h"
#include "installer/window/game_folder.h"
#include "installer/zip/sha256.h"

unsigned char CleanMode = 0;

#ifdef VESK_TEST_SEAMS
void (*JournalStepSeam)(JournalPoint point) = nullptr;
#endif

namespace {

constexpr int TempSweeps = 6;
constexpr wchar_t TempPattern[] = L"*.kvp-tmp";
// Below WorkFolder; shorter than every log's name, so it fits wherever a log does.
constexpr wchar_t NewLogTemp[] = L"installed.kvp-tmp";
// Every file of a stage pack lies below these folders (its path rule).
const wchar_t* const PackRoots[] = {L"maps\\", L"Tarn-StageSlots\\"};

FILE* LogFile = nullptr;
// The open log may be marked finished: opened new, or appended to after its install
// finished.
bool MayFinish = false;
// A rel this log already recorded as installed, with the digest its S line recorded
// (empty when the log recorded none).
struct LoggedFile {
  std::wstring rel;
  std::string digest;
};
// Replaced again without a backup while the file in the way is the one placed, since the
// user's original may already be in the backup.
std::vector<LoggedFile> LoggedInstalled;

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

// "." and "..", and what Windows trims to them (trailing dots and spaces): an element
// with no other character never names a file of its own.
bool IsDotsElement(const wchar_t* element, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (element[i] != L'.' && element[i] != L' ') return false;
  return true;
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

bool PrepareLog() {
  CloseInstallLog();
  LoggedInstalled.clear();
  MayFinish = false;
  if (!CardLogPath[0] || !WorkFolder[0]) return false;
  CreateParentFolders(WorkFolder);
  CreateDirectoryW(WorkFolder, nullptr);
  return true;
}

// The new log's two first lines go to a temporary file that replaces CardLogPath in one
// move: a stop at any instant leaves no log, or one that says its install began.
bool CreateLog(const char* narrowName) {
  wchar_t temp[InstallerPathCapacity];
  if (!JoinPath(temp, WorkFolder, NewLogTemp)) return false;
  FILE* out = _wfopen(temp, L"wt");
  if (!out) return false;
  const bool written = std::fprintf(out, "pack %s\n%s\n", narrowName, StartedLine) >= 0;
  if (std::fclose(out) != 0 || !written) {
    DeleteFileW(temp);
    return false;
  }
  JournalStep(JournalLogCreated);
  if (!MoveFileExW(temp, CardLogPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp);
    return false;
  }
  JournalStep(JournalLogCreated);
  LogFile = _wfopen(CardLogPath, L"at");
  // A log no line can join would stay unfinished with nothing of its card behind it.
  if (!LogFile) DeleteFileW(CardLogPath);
  return LogFile != nullptr;
}

// A folder that only held temporary files (made for them by a failed card) goes too.
void DeleteTempsIn(const wchar_t* sub) {
  wchar_t folder[InstallerPathCapacity];
  if (!JoinPath(folder, GameFolder, sub)) return;
  for (const std::wstring& name : GameFilesIn(sub, TempPattern)) {
    wchar_t path[InstallerPathCapacity];
    if (JoinPath(path, folder, name.c_str()) && DeleteFileW(path)) RemoveEmptyFoldersAbove(path, GameFolder);
  }
}

// The same below sub, folder by folder; a junction or link is not entered.
void DeleteTempsBelow(const std::wstring& sub) {
  wchar_t pattern[InstallerPathCapacity];
  wchar_t folder[InstallerPathCapacity];
  if (!JoinPath(folder, GameFolder, sub.c_str()) || !JoinPath(pattern, folder, L"*")) return;
  std::vector<std::wstring> inner;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    const DWORD attributes = found.dwFileAttributes;
    if (name != L"." && name != L".." && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      inner.push_back(sub + name + L"\\");
  } while (FindNextFileW(find, &found));
  FindClose(find);
  for (const std::wstring& next : inner) DeleteTempsBelow(next);
  DeleteTempsIn(sub.c_str());
}

// The folders (below the game folder, ending with "\\") of every rel the log names.
std::vector<std::wstring> LoggedFolders(const wchar_t* log) {
  std::vector<std::wstring> folders;
  for (const JournalEntry& entry : ReadJournal(log).entries) {
    const size_t slash = entry.rel.find_last_of(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? L"" : entry.rel.substr(0, slash + 1);
    bool listed = false;
    for (const std::wstring& known : folders) listed = listed || _wcsicmp(known.c_str(), folder.c_str()) == 0;
    if (!listed) folders.push_back(folder);
  }
  return folders;
}

// A new log or a rewritten one that a stop left beside the logs.
void DeleteWorkTemps() {
  wchar_t pattern[InstallerPathCapacity];
  if (!WorkFolder[0] || !JoinPath(pattern, WorkFolder, TempPattern)) return;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  for (const std::wstring& name : names) {
    wchar_t path[InstallerPathCapacity];
    if (JoinPath(path, WorkFolder, name.c_str())) DeleteFileW(path);
  }
}

const LoggedFile* FindLogged(const wchar_t* rel) {
  for (const LoggedFile& logged : LoggedInstalled)
    if (_wcsicmp(logged.rel.c_str(), rel) == 0) return &logged;
  return nullptr;
}

// The target holds what this log placed there: it may be replaced without a backup.
// Without a recorded digest nothing tells the bytes apart, and the file is taken as
// the one placed.
bool HoldsLoggedFile(const LoggedFile* logged, bool hashed, const char* digest) {
  if (!logged) return false;
  return logged->digest.empty() || (hashed && _stricmp(logged->digest.c_str(), digest) == 0);
}

void RememberInstalled(const wchar_t* rel, const char* digest) {
  for (LoggedFile& logged : LoggedInstalled) {
    if (_wcsicmp(logged.rel.c_str(), rel) != 0) continue;
    logged.digest = digest;
    return;
  }
  LoggedInstalled.push_back({rel, digest});
}

bool Fail(const wchar_t* rel) {
  NoteFailedRel(rel);
  return false;
}

// Moves the file at target into the backup; the B line goes first, so that a stop
// after the move still finds the file in the log.
bool MoveToBackup(const wchar_t* target, const wchar_t* backup, const wchar_t* rel) {
  CreateParentFolders(backup);
  if (!WriteInstallLogLine('B', rel)) return false;
  if (!MoveFileExW(target, backup, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) return false;
  JournalStep(JournalBackedUp);
  return true;
}

bool PlaceFile(const wchar_t* temp, const wchar_t* target, int move) {
  CreateParentFolders(target);
  if (move) return MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
  return CopyFileW(temp, target, FALSE);
}

}  // namespace

std::vector<std::wstring> LoggedRels(const wchar_t* log, char letter) {
  std::vector<std::wstring> rels;
  for (const JournalEntry& entry : ReadJournal(log).entries) {
    const bool named = letter == 'F' ? entry.installed : letter == 'B' ? entry.backedUp : letter == 'K' && entry.kept;
    if (named) rels.push_back(entry.rel);
  }
  return rels;
}

int OpenInstallLog(const wchar_t* name) {
  if (!PrepareLog()) return 0;
  // The pack name is only shown: characters the code page lacks may become "?".
  char narrow[NarrowRelBytes];
  if (WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, int(sizeof narrow), nullptr, nullptr) <= 0) narrow[0] = 0;
  if (!CreateLog(narrow)) return 0;
  MayFinish = true;
  return 1;
}

int OpenInstallLogForAppend() {
  if (!CardLogPath[0]) return 0;
  const Journal journal = ReadJournal(CardLogPath);
  if (!PrepareLog()) return 0;
  LogFile = OpenJournalForAppend(CardLogPath);
  if (!LogFile) return 0;
  for (const JournalEntry& entry : journal.entries)
    if (entry.installed) LoggedInstalled.push_back({entry.rel, entry.digest});
  bool finished = IsFinished(journal.progress) || journal.progress == LogProgress::Appended;
  // An earlier version's log is marked finished before anything joins it, so that the
  // marker below reads as an append to a finished install.
  if (journal.progress == LogProgress::Earlier) finished = WriteMarkerLine(LogFile, FinishedLine) != 0;
  MayFinish = finished && WriteMarkerLine(LogFile, StartedLine) != 0;
  return 1;
}

int FinishInstallLog() {
  if (!LogFile || !MayFinish) return 0;
  if (std::fprintf(LogFile, "%s\n", FinishedLine) < 0 || std::fflush(LogFile) != 0) return 0;
  JournalStep(JournalFinished);
  return 1;
}

void CloseInstallLog() {
  if (LogFile) std::fclose(LogFile);
  LogFile = nullptr;
}

int WriteInstallLogLine(char letter, const wchar_t* rel) {
  char narrow[NarrowRelBytes];
  return RelToNarrow(rel, narrow, sizeof narrow) && WriteJournalLine(LogFile, letter, narrow);
}

int LogNamesInstalled(const wchar_t* rel) { return FindLogged(rel) ? 1 : 0; }

int IsSafeLogRel(const wchar_t* rel) {
  if (!rel[0] || rel[0] == L'\\' || rel[0] == L'/' || wcschr(rel, L':')) return 0;
  const wchar_t* element = rel;
  for (const wchar_t* p = rel;; ++p) {
    if (*p && *p < 32) return 0;
    if (*p && *p != L'\\' && *p != L'/') continue;
    const size_t n = size_t(p - element);
    if (n == 0 || IsDotsElement(element, n) || IsDeviceName(element, n)) return 0;
    if (!*p) return 1;
    element = p + 1;
  }
}

int CanCommitRel(const wchar_t* rel) {
  wchar_t target[InstallerPathCapacity];
  wchar_t backup[InstallerPathCapacity];
  char narrow[NarrowRelBytes];
  if (!IsSafeLogRel(rel) || !RelToNarrow(rel, narrow, sizeof narrow)) return 0;
  if (!CardBackupFolder[0] || !JoinPath(target, GameFolder, rel) || !JoinPath(backup, CardBackupFolder, rel)) return 0;
  return !IsFolder(target);
}

void PathReason(const wchar_t* path, char* reason, size_t capacity) {
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, reason, int(capacity), nullptr, nullptr) <= 0) reason[0] = 0;
}

int CommitPathsFit(const wchar_t* rel, char* reason, size_t capacity) {
  constexpr size_t Most = InstallerPathCapacity - 1;
  const size_t game = wcslen(GameFolder);
  const size_t backupFolder = CardBackupFolder[0] ? wcslen(CardBackupFolder) : InstallerPathCapacity;
  if (game + wcslen(rel) + wcslen(TempSuffix) > Most) {
    PathReason(rel, reason, capacity);
    return 0;
  }
  if (backupFolder + wcslen(rel) <= Most) return 1;
  // Without a backup folder that fits, its path is named as the card's would be.
  const std::wstring backup = CardBackupFolder[0] ? std::wstring(CardBackupFolder + game) + rel
                                                   : std::wstring(L"VeskInstaller\\backup\\") + rel;
  PathReason(backup.c_str(), reason, capacity);
  return 0;
}

int CommitFile(const wchar_t* temp, const wchar_t* rel, int move, const char* expectedDigest) {
  wchar_t target[InstallerPathCapacity];
  wchar_t backup[InstallerPathCapacity];
  if (!LogFile || !CanCommitRel(rel) || !JoinPath(target, GameFolder, rel) || !JoinPath(backup, CardBackupFolder, rel))
    return Fail(rel);
  bool backedUp = false;
  if (PathExists(target)) {
    char digest[Sha256HexCapacity] = "";
    const bool hashed = Sha256File(target, digest) != 0;
    if (hashed && _stricmp(digest, expectedDigest) == 0) {
      if (move) DeleteFileW(temp);
      return 1;
    }
    if (!HoldsLoggedFile(FindLogged(rel), hashed, digest)) {
      // An earlier backup may hold the user's original: it is never replaced.
      if (PathExists(backup) || !MoveToBackup(target, backup, rel)) return Fail(rel);
      backedUp = true;
    }
  }
  // The S and F lines go before the file, so that no stop leaves a file of ours unnamed.
  char narrow[NarrowRelBytes];
  if (!RelToNarrow(rel, narrow, sizeof narrow) || !WriteDigestLine(LogFile, expectedDigest, narrow) ||
      !WriteJournalLine(LogFile, 'F', narrow) || !PlaceFile(temp, target, move)) {
    // The user's file goes back at once; its B line then finds no backup and the undo
    // leaves the file as it is.
    if (backedUp) MoveFileExW(backup, target, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
    return Fail(rel);
  }
  JournalStep(JournalPlaced);
  RememberInstalled(rel, expectedDigest);
  return 1;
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

void DeleteStoppedRunTemps() {
  DeleteAllTemps();
  DeleteWorkTemps();
  for (int card = 0; card < CardCount; ++card) {
    SetCardPaths(card);
    if (!CardLogPath[0]) continue;
    for (const std::wstring& folder : LoggedFolders(CardLogPath)) DeleteTempsIn(folder.c_str());
  }
  for (const wchar_t* root : PackRoots) DeleteTempsBelow(root);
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
