// A card's install log read as a journal: what it still asks an undo to do, rel by rel,
// and lines appended to a log other than the open one (the progress of an undo, the
// settings files it must keep). Shared by the commit and the undo.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "installer/window/app.h"
#include "installer/zip/sha256.h"

constexpr size_t Sha256Digits = Sha256HexCapacity - 1;

// Room for a rel in the ANSI code page (up to four bytes a character).
constexpr size_t NarrowRelBytes = 4 * InstallerPathCapacity;

// The marker lines of a log: the first follows "pack" (and begins every append to a
// finished log), the second is written after the last file of an install or an append.
// Logs of earlier versions have neither.
constexpr char StartedLine[] = "install started";
constexpr char FinishedLine[] = "install finished";
// Written by an undo before its first step, so that the log reads unfinished from the
// first file it removes or puts back.
constexpr char UndoStartedLine[] = "undo started";
// Written instead by the undo that a new install of the same card runs before it puts its
// own log in place: from then on the log reads as an install that did not finish, not
// as a card being removed, so that a stop between the two still says that the player
// asked for the card.
constexpr char ReinstallStartedLine[] = "reinstall started";

// How far the runs that wrote a log got, from its marker lines and the lines that change
// files (B, F, S, D); a K line changes no file and no state.
enum class LogProgress {
  Earlier,   // no marker and no "D" line: an earlier version's log, taken as finished
  Started,   // an install began and did not finish
  Finished,  // "install finished" is its last state line
  Appended,  // an append to a finished log began ("install started" or files after
             // "install finished", the stage modules) and did not finish
  Undoing,   // an undo began: "undo started", or a "D" line, after the last marker
  Reinstalling,  // a new install of the card began by undoing this log ("reinstall
                 // started"): its new log had not replaced this one yet
  Unknown,   // empty, or it cannot be read: nothing says that an install finished
};

// A card counts as installed only from a log whose install finished.
inline bool IsFinished(LogProgress progress) {
  return progress == LogProgress::Earlier || progress == LogProgress::Finished;
}

// An install or a reinstall that the player asked for and that did not finish (stopped,
// or failed part-way): the card is to be installed again, not offered as a new choice.
inline bool InstallInterrupted(LogProgress progress) {
  return progress == LogProgress::Started || progress == LogProgress::Reinstalling;
}

// One rel of a log, with what its lines since its last "D" line say.
struct JournalEntry {
  std::wstring rel;
  std::string narrowRel;           // as the log spells it
  bool installed = false;          // F
  bool backedUp = false;           // B
  bool kept = false;               // K
  std::string digest;              // the SHA-256 its last S line recorded for the installed file
  std::vector<std::string> lines;  // its B, S and F lines, in log order
};

struct Journal {
  bool opened = false;
  std::string header;                // the "pack" line, or empty
  LogProgress progress = LogProgress::Earlier;
  std::vector<JournalEntry> entries; // one per rel (case ignored), in order of first line
};

// Reads the log at path (lines cut as a 600-byte line buffer cuts them, CR and LF
// removed). Lines other than B, F, K, D, S and the markers, and rels that IsSafeLogRel
// refuses, are skipped. Lines of this installer beyond the format of earlier versions:
//   "S <sha256> <rel>"  written just before the F line of rel: the 64 lower-case
//                       hexadecimal digits of the file that is placed
// A log that holds its "pack" line and nothing else says nothing of an install that
// finished: it reads Started.
Journal ReadJournal(const wchar_t* path);

// Opens the log at path for appending, after a line end when its last line has none:
// null when it cannot be opened.
FILE* OpenJournalForAppend(const wchar_t* path);
// Writes "<letter> <rel>" and flushes it: 1, or 0 when it could not be written.
int WriteJournalLine(FILE* file, char letter, const char* narrowRel);
// Writes "S <digest> <rel>" and flushes it: 1 or 0.
int WriteDigestLine(FILE* file, const char* digest, const char* narrowRel);
// Writes a marker line and flushes it: 1 or 0.
int WriteMarkerLine(FILE* file, const char* marker);

// Names the file (a rel below the game folder, or a path) that a commit or an undo could
// not move, delete or put back; FailedRel (install_log.h) gives it to the messages.
void NoteFailedRel(const wchar_t* rel);

// A rel in the ANSI code page, refused when the code page cannot spell it exactly (an
// undo would then look for another file).
bool RelToNarrow(const wchar_t* rel, char* out, size_t capacity);

// Removes the emptied folders above path, innermost first, while RemoveDirectory
// succeeds and the folder is longer than floor (floor ends with "\" and stays).
void RemoveEmptyFoldersAbove(const wchar_t* path, const wchar_t* floor);
