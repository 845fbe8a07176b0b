// The undo of a card's install log, recorded in the log as it goes so that a stop at
// any instant leaves a log whose undo, run again, finishes the job without touching
// what is already done.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "installer/engine/install_log.h"
#include "installer/engine/log_journal.h"
#include "installer/engine/suite_files.h"
#include "installer/window/app.h"
#include "installer/window/game_folder.h"

namespace {

constexpr wchar_t PatcherBackup[] = L"VeskPatcher\\backup\\";
constexpr wchar_t PatcherFloor[] = L"VeskPatcher\\";

// Backup folders are removed upwards only while they lie below this folder: WorkFolder,
// or the earlier installer's folder while its log is undone.
const wchar_t* BackupFloor = nullptr;

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

const wchar_t* LastElement(const wchar_t* rel) {
  const wchar_t* slash = wcsrchr(rel, L'\\');
  return slash ? slash + 1 : rel;
}

// An installed file is gone once deleted, or when it never got there.
bool DeleteInstalled(const wchar_t* target, int* removed) {
  if (!DeleteFileW(target)) return IsMissing(GetLastError());
  ++*removed;
  RemoveEmptyFoldersAbove(target, GameFolder);
  return true;
}

// A backup of the suite's own file during a clean install: the installed file and the
// backup both go, the installed one first so that a stop between them leaves a backup
// that the next undo still drops.
bool DropOwnBackup(const JournalEntry& entry, const wchar_t* target, const wchar_t* backup, int* removed) {
  if (entry.installed && !DeleteInstalled(target, removed)) return false;
  SetFileAttributesW(backup, FILE_ATTRIBUTE_NORMAL);
  if (!DeleteFileW(backup)) return false;
  RemoveEmptyFoldersAbove(backup, BackupFloor ? BackupFloor : WorkFolder);
  return true;
}

// One replace from the backup: the user's file is either still in the backup or back
// in place, never neither. No backup left means the original is already back.
bool PutBack(const JournalEntry& entry, const wchar_t* target, const wchar_t* backup, int* removed) {
  if (!PathExists(backup)) return true;
  if (CleanMode && IsOwnSuiteFile(LastElement(entry.rel.c_str()), backup))
    return DropOwnBackup(entry, target, backup, removed);
  const bool replacesOurs = entry.installed && PathExists(target);
  CreateParentFolders(target);
  if (!MoveFileExW(backup, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return false;
  if (replacesOurs) ++*removed;
  RemoveEmptyFoldersAbove(backup, BackupFloor ? BackupFloor : WorkFolder);
  return true;
}

// One rel: true when nothing is left to do for it.
bool UndoEntry(const JournalEntry& entry, int* removed) {
  wchar_t target[InstallerPathCapacity];
  wchar_t backup[InstallerPathCapacity];
  if (!JoinPath(target, GameFolder, entry.rel.c_str())) return true;
  if (entry.backedUp) return !JoinPath(backup, CardBackupFolder, entry.rel.c_str()) || PutBack(entry, target, backup, removed);
  return !entry.installed || DeleteInstalled(target, removed);
}

bool NeedsUndo(const JournalEntry& entry) { return !entry.kept && (entry.installed || entry.backedUp); }

bool AnythingToUndo(const Journal& journal) {
  for (const JournalEntry& entry : journal.entries)
    if (NeedsUndo(entry)) return true;
  return false;
}

bool WriteLines(FILE* out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (std::fprintf(out, "%s\n", line.c_str()) < 0) return false;
  return std::fflush(out) == 0;
}

// The log becomes the lines still to do, written beside it and put in its place by one
// replace, so that a stop leaves either the whole old log or the whole new one.
void RewriteLog(const std::vector<std::string>& lines) {
  wchar_t temp[InstallerPathCapacity];
  if (!JoinPath(temp, CardLogPath, TempSuffix)) return;
  FILE* out = _wfopen(temp, L"wt");
  if (!out) return;
  const bool written = WriteLines(out, lines);
  if (std::fclose(out) != 0 || !written) {
    DeleteFileW(temp);
    return;
  }
  JournalStep(JournalRewritten);
  if (!MoveFileExW(temp, CardLogPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp);
    return;
  }
  JournalStep(JournalRewritten);
}

}  // namespace

const wchar_t* UndoInstallLog(int* removed) {
  *removed = 0;
  NoteFailedRel(L"");
  if (!CardLogPath[0] || !CardBackupFolder[0]) return L"Path too long.";
  const Journal journal = ReadJournal(CardLogPath);
  if (!journal.opened) return nullptr;
  // Without a way to record progress the undo still runs: each of its steps can be
  // repeated.
  FILE* progress = OpenJournalForAppend(CardLogPath);
  // Lines still to do make the log an unfinished install's.
  std::vector<std::string> left;
  if (!journal.header.empty()) left.push_back(journal.header);
  left.push_back(StartedLine);
  const size_t headerLines = left.size();
  // The log says that an undo began before the first file goes.
  if (AnythingToUndo(journal)) WriteMarkerLine(progress, UndoStartedLine);
  bool named = false;
  for (const JournalEntry& entry : journal.entries) {
    if (!NeedsUndo(entry)) continue;
    if (!UndoEntry(entry, removed)) {
      // The message names the first file in the way.
      if (!named) NoteFailedRel(entry.rel.c_str());
      named = true;
      left.insert(left.end(), entry.lines.begin(), entry.lines.end());
      continue;
    }
    JournalStep(JournalUndone);
    WriteJournalLine(progress, 'D', entry.narrowRel.c_str());
  }
  if (progress) std::fclose(progress);
  if (left.size() > headerLines) {
    RewriteLog(left);
    return UndoFailedText;
  }
  DeleteFileW(CardLogPath);
  wchar_t staleRewrite[InstallerPathCapacity];
  if (JoinPath(staleRewrite, CardLogPath, TempSuffix)) DeleteFileW(staleRewrite);
  return nullptr;
}

int KeepInLog(const std::vector<std::wstring>& rels) {
  if (rels.empty()) return 1;
  if (!CardLogPath[0]) return 0;
  FILE* log = OpenJournalForAppend(CardLogPath);
  int good = log != nullptr;
  for (size_t i = 0; good && i < rels.size(); ++i) {
    char narrow[NarrowRelBytes];
    good = RelToNarrow(rels[i].c_str(), narrow, sizeof narrow) && WriteJournalLine(log, 'K', narrow);
  }
  if (log) good = std::fclose(log) == 0 && good;
  if (!good) {
    // The log itself is the file in the way: named below the game folder.
    const size_t game = wcslen(GameFolder);
    NoteFailedRel(_wcsnicmp(CardLogPath, GameFolder, game) == 0 ? CardLogPath + game : CardLogPath);
  }
  return good;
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
