// Install logs, the commit of a verified file with a backup of what it replaces, the
// undo of a card's log and the removal of temporary files.
//
// Log "installed-%ls.txt" (CardLogPath), narrow text with CR LF line ends, written ahead
// of the files it names:
//   "pack <name>"       first line
//   "install started"   second line; the two are written to a temporary file that is
//                       then put in place, so that no log is ever seen without them.
//                       It also begins every append to a finished log
//   "B <rel>"           the file found at rel is moved to CardBackupFolder + rel
//                       (written before the move)
//   "S <sha256> <rel>"  the digest of the file about to be placed at rel
//   "F <rel>"           the installed file rel is written (written before the file is
//                       placed)
//   "K <rel>"           the user's settings file rel is kept: an undo leaves it as it is
//   "undo started"      an undo begins: written before its first step
//   "D <rel>"           an undo is done with rel: the lines above it for rel are void
//   "install finished"  written after the last file of an install: only a log whose
//                       last state line it is says the card is installed (a K line
//                       after it changes nothing; an empty log says nothing)
// A rel is a path below the game folder with "\" separators. Every line is flushed
// when written, so a log stays usable after a stop at any instant, and every undo step
// can be repeated: a rel with a backup is put back by one replace from the backup (no
// backup left means the original is already back), a rel installed without a backup is
// deleted. Logs of earlier versions (no "D" lines, no markers) read the same way and
// count as finished.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr wchar_t TempSuffix[] = L".kvp-tmp";   // extracted, verified, waiting for its commit
constexpr wchar_t KeepSuffix[] = L".kvp-keep";  // a user's settings file put aside by an earlier run

// Set by the clean install while it undoes the component logs: backups of the suite's
// own files are then dropped instead of restored.
extern unsigned char CleanMode;

// Creates WorkFolder and puts a new CardLogPath in place (replacing an older one) that
// holds "pack <name>" and "install started" from its first instant: 1, or 0 when the
// path is too long or the file cannot be created.
int OpenInstallLog(const wchar_t* name);
// Opens CardLogPath for appending (the stage modules join the content card's log): 1 or
// 0. A finished log gets "install started" first, so that it reads unfinished until
// FinishInstallLog, whatever is removed or added in between.
int OpenInstallLogForAppend();
// Writes "install finished" to the open log once its install has placed every file: 1,
// or 0 when it cannot be written or the log was appended to while its own install had
// not finished (or was being undone), which the appended files do not finish.
int FinishInstallLog();
void CloseInstallLog();
// Writes one "<letter> <rel>" line to the open log and flushes it: 1 or 0.
int WriteInstallLogLine(char letter, const wchar_t* rel);
// 1 when the open log already records rel as installed (F).
int LogNamesInstalled(const wchar_t* rel);

// 1 when CommitFile would take rel: a rel an undo may use, spelt exactly in the ANSI
// code page, its target and backup paths within 259 characters, no folder at the target.
int CanCommitRel(const wchar_t* rel);
// The report of a path over 259 characters; the file, below the game folder, follows it
// as the reason.
constexpr wchar_t PathTooLongText[] = L"Path too long, move the game to a shorter folder:";
// 1 when the paths CommitFile needs for rel (its target with the temporary suffix, its
// backup) fit in 259 characters; else 0 with the one that does not (below the game
// folder) in reason.
int CommitPathsFit(const wchar_t* rel, char* reason, size_t capacity);
// A path in the ANSI code page, for a failure's reason.
void PathReason(const wchar_t* path, char* reason, size_t capacity);

// Puts one verified file in place: target GameFolder + rel, a different file in the way
// first moved to CardBackupFolder + rel (B), then the temp moved (move set) or copied
// into place (F, after its S line). A target that already has the expected digest is
// left alone and not logged. Never replaces an existing backup. A file this log already
// installed is replaced without a backup while its bytes are the ones the log recorded
// (or the log recorded none); one the user has replaced since is backed up like any
// other. 1 on success, 0 on failure with the target as it was and FailedRel naming it.
int CommitFile(const wchar_t* temp, const wchar_t* rel, int move, const char* expectedDigest);
// The file that the last failed commit or undo could not move, delete or put back: a
// rel below the game folder (the log's own path when the log could not be written).
const wchar_t* FailedRel();

// Undoes the log at CardLogPath with the backups of CardBackupFolder, rel by rel, each
// step recorded in the log as it is done ("D"): a rel with a backup is put back from it
// and the backup folders left empty go (also when a stopped undo had put it back before
// their turn came), a rel installed without one is deleted, a kept rel (K) is left
// alone. Lines whose rel could leave the game folder are ignored. Null when done (the
// log is deleted); "Path too long." when CardLogPath is empty; UndoFailedText when a
// file could not be removed or put back (UndoReadOnlyText when that file is read-only
// and not one of the suite's own, whose attribute is cleared as Repair clears it): the
// log then keeps exactly the lines still to do (rewritten through a temporary file and
// one replace), so a later undo finishes the job. removed = the installed files deleted
// or replaced by their backup.
constexpr wchar_t UndoFailedText[] = L"Cannot remove or put back a file (is the game running?).";
constexpr wchar_t UndoReadOnlyText[] = L"Cannot remove or put back a read-only file (untick Read-only in its Properties).";
// Why an undo ends: the card is removed, or a new install of it follows, whose log then
// replaces this one (the log is kept, reading "reinstall started", until it does).
enum class UndoPurpose { Remove, Reinstall };
const wchar_t* UndoInstallLog(int* removed, UndoPurpose purpose = UndoPurpose::Remove);
// 1 when an undo's error names a file in the way (FailedRel): UndoFailedText or
// UndoReadOnlyText.
int UndoErrorNamesFile(const wchar_t* error);
// Appends "K <rel>" for each rel to the log at CardLogPath, so that its undo leaves those
// files as they are: 1, or 0 when the log cannot be written.
int KeepInLog(const std::vector<std::wstring>& rels);

// The earlier installer's log, below InstallerFolder.
constexpr wchar_t PatcherLog[] = L"VeskPatcher\\installed.txt";
// Undoes the earlier installer's log (InstallerFolder + PatcherLog) when there is one,
// then SetCardPaths (content). Returns what UndoInstallLog returned.
const wchar_t* UndoPatcherInstall(int* removed);

// The rels that the log still names with that letter (B, F or K; a "D" line voids the
// earlier ones), those IsSafeLogRel accepts, in log order (empty when the log cannot be
// read).
std::vector<std::wstring> LoggedRels(const wchar_t* log, char letter);

// 1 when a rel read from a log may be used: not empty, no leading "\" or "/", no ":"
// (drive or stream), no control character, no empty element, no element made only of
// dots and spaces ("..", which leaves its folder, and what Windows trims to it), and no
// element that names a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9).
// Dots inside a name ("v1..2") are a name.
int IsSafeLogRel(const wchar_t* rel);

// Deletes the temp of every row of the current PackFile table.
void DeletePackTemps();
// Deletes every "*.kvp-tmp" in the six folders the installers write to, then the pack's.
void DeleteAllTemps();
// What a stopped run left of the installer's own temporary files: DeleteAllTemps, then
// every "*.kvp-tmp" in the work folder, in every folder that a card's log names, and
// below "maps\" and "Tarn-StageSlots\", where a stage pack is extracted before its log
// exists.
void DeleteStoppedRunTemps();

// out = folder + rel, rel converted from UTF-8 with "/" turned into "\": 1, or 0 when
// the UTF-8 is invalid or the result needs more than 259 characters.
int MakeGamePath(wchar_t* out, const wchar_t* folder, const char* relUtf8);

// Moves the old separate modules that card 0 (tools) or 2 (extra) replaces into the
// card's backup folder, each logged as B.
void SetAsideObsoleteModules(int card);

// The points of a run where a stop must leave the game folder recoverable.
enum JournalPoint {
  JournalBackedUp = 1,  // CommitFile: the file in the way is in the backup, the new one not placed
  JournalPlaced = 2,    // CommitFile: the new file is in place
  JournalLine,          // a log line is written
  JournalUndone,        // an undo step is done, its "D" line not yet written
  JournalRewritten,     // a log rewrite: the temporary log written, or put in place
  JournalMoved,         // a file moved aside or back
  JournalSettings,      // a step of a settings merge
  JournalExtracted,     // a temporary file extracted
  JournalFinished,      // the "install finished" line is written
  JournalLogCreated,    // a new log: its temporary file written, or put in place
  JournalSuiteRemoved,  // a repair deleted the suite's own files, the stage modules not yet back
  JournalPiece,         // a piece of a file written to its temporary file, its progress shown
};
#ifdef VESK_TEST_SEAMS
// Test build only: called at every JournalPoint, so that a test can stop a process
// there. The product has no such call.
extern void (*JournalStepSeam)(JournalPoint point);
inline void JournalStep(JournalPoint point) {
  if (JournalStepSeam) JournalStepSeam(point);
}
#else
inline void JournalStep(JournalPoint) {}
#endif
