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

// The file of the current entry that could not go is read-only and not the suite's own.
bool EntryReadOnly = false;

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

const wchar_t* LastElement(const wchar_t* rel) {
  const wchar_t* slash = wcsrchr(rel, L'\\');
  return slash ? slash + 1 : rel;
}

// Windows refuses to delete or replace a read-only file. The suite's own files get the
// attribute cleared, as Repair clears it, and are tried again (true); any other file is
// the player's to clear, and is named as read-only.
bool ClearedOwnReadOnly(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  if (!IsOwnSuiteFile(LastElement(path), path)) {
    EntryReadOnly = true;
    return false;
  }
  return SetFileAttributesW(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) != 0;
}

// An installed file is gone once deleted, or when it never got there.
bool DeleteInstalled(const wchar_t* target, int* removed) {
  if (!DeleteFileW(target)) {
    if (IsMissing(GetLastError())) return true;
    if (!ClearedOwnReadOnly(target) || !DeleteFileW(target)) return false;
  }
  ++*removed;
  RemoveEmptyFoldersAbove(target, GameFolder);
  return true;
}

// A backup's emptied folders go up to the floor, whether its file just left or a stopped
// undo had already moved or deleted it: the stop may land before its folders went.
void RemoveEmptyBackupFolders(const wchar_t* backup) {
  RemoveEmptyFoldersAbove(backup, BackupFloor ? BackupFloor : WorkFolder);
}

bool ReplaceFromBackup(const wchar_t* backup, const wchar_t* target) {
  constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
  return MoveFileExW(backup, target, flags) || (ClearedOwnReadOnly(target) && MoveFileExW(backup, target, flags));
}

// A backup of the suite's own file during a clean install: the installed file and the
// backup both go, the installed one first so that a stop between them leaves a backup
// that the next undo still drops.
bool DropOwnBackup(const JournalEntry& entry, const wchar_t* target, const wchar_t* backup, int* removed) {
  if (entry.installed && !DeleteInstalled(target, removed)) return false;
  SetFileAttributesW(backup, FILE_ATTRIBUTE_NORMAL);
  if (!DeleteFileW(backup)) return false;
  RemoveEmptyBackupFolders(backup);
  return true;
}

// One replace from the backup: the user's file is either still in the backup or back
// in place, never neither. No backup left means the original is already back (or, in a
// clean install, dropped).
bool PutBack(const JournalEntry& entry, const wchar_t* target, const wchar_t* backup, int* removed) {
  if (!PathExists(backup)) {
    RemoveEmptyBackupFolders(backup);
    return true;
  }
  if (CleanMode && IsOwnSuiteFile(LastElement(entry.rel.c_str()), backup))
    return DropOwnBackup(entry, target, backup, removed);
  const bool replacesOurs = entry.installed && PathExists(target);
  CreateParentFolders(target);
  if (!ReplaceFromBackup(backup, target)) return false;
  if (replacesOurs) ++*removed;
  RemoveEmptyBackupFolders(backup);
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

const char* PurposeMarker(UndoPurpose purpose) {
  return purpose == UndoPurpose::Reinstall ? ReinstallStartedLine : UndoStartedLine;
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

const wchar_t* UndoInstallLog(int* removed, UndoPurpose purpose) {
  *removed = 0;
  NoteFailedRel(L"");
  if (!CardLogPath[0] || !CardBackupFolder[0]) return L"Path too long.";
  const Journal journal = ReadJournal(CardLogPath);
  if (!journal.opened) return nullptr;
  // Without a way to record progress the undo still runs: each of its steps can be
  // repeated.
  FILE* progress = OpenJournalForAppend(CardLogPath);
  // Lines still to do make the log an unfinished install's, still saying what the undo
  // was for.
  std::vector<std::string> left;
  if (!journal.header.empty()) left.push_back(journal.header);
  left.push_back(StartedLine);
  left.push_back(PurposeMarker(purpose));
  const size_t headerLines = left.size();
  // The log says that an undo began before the first file goes; a reinstall says so even
  // with nothing to undo, since the log stays until the new one replaces it.
  const bool reinstall = purpose == UndoPurpose::Reinstall;
  const bool marked = (reinstall || AnythingToUndo(journal)) && WriteMarkerLine(progress, PurposeMarker(purpose));
  bool named = false;
  bool readOnly = false;
  for (const JournalEntry& entry : journal.entries) {
    if (!NeedsUndo(entry)) continue;
    EntryReadOnly = false;
    if (!UndoEntry(entry, removed)) {
      // The message names the first file in the way.
      if (!named) {
        NoteFailedRel(entry.rel.c_str());
        readOnly = EntryReadOnly;
      }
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
    return readOnly ? UndoReadOnlyText : UndoFailedText;
  }
  wchar_t staleRewrite[InstallerPathCapacity];
  if (JoinPath(staleRewrite, CardLogPath, TempSuffix)) DeleteFileW(staleRewrite);
  // A reinstall's log stays, reading unfinished, for the new log to replace; one that
  // could not say so goes, as it would say that the files just removed are installed.
  if (!reinstall || !marked) DeleteFileW(CardLogPath);
  return nullptr;
}

int UndoErrorNamesFile(const wchar_t* error) {
  return error && (std::wcscmp(error, UndoFailedText) == 0 || std::wcscmp(error, UndoReadOnlyText) == 0);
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
