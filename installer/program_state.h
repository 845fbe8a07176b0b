// The installer's program state that the engine works on: the folders, the paths of the
// card last chosen, the final report, the progress bar and the status line.
//
// One instance for the whole process. The user-interface thread fills the folders at
// start; while a worker runs (BusyFlag) only the worker touches the card paths.
#pragma once

#include <atomic>
#include <cstddef>

constexpr size_t PathCapacity = 260;     // every path is built in 260 wide characters
constexpr size_t ReportCapacity = 1200;
constexpr int CardCount = 6;

extern wchar_t InstallerFolder[PathCapacity];   // folder of the executable, trailing "\"
extern wchar_t ModulesFolder[PathCapacity];     // InstallerFolder + "VeskInstaller\modules\"
extern wchar_t GameFolder[PathCapacity];        // holds "game.exe", trailing "\"
extern wchar_t WorkFolder[PathCapacity];        // GameFolder + "VeskInstaller\"
extern wchar_t CardLogPath[PathCapacity];       // WorkFolder + "installed-%ls.txt"
extern wchar_t CardBackupFolder[PathCapacity];  // WorkFolder + "backup\%ls\"
extern wchar_t ReportText[ReportCapacity];
// Bytes done x 1000 / total, read by the painter while the worker writes it.
extern std::atomic<int> ProgressPermille;

// Card ids, in card order: name the install log and the backup folder.
extern const wchar_t* const CardIds[CardCount];

// Sets CardLogPath and CardBackupFolder for card 0..5; a path that does not fit is
// left empty.
void SetCardPaths(int card);

// Writes a followed by b and returns 1 when both fit in 259 characters; else writes
// nothing and returns 0.
int JoinPath(wchar_t* out, const wchar_t* a, const wchar_t* b);

// Creates each missing folder of path (every prefix ending just before a "\", from
// the fourth character on, so the drive root is skipped); failures are ignored.
void CreateParentFolders(const wchar_t* path);

// The status line. The window sets StatusSink (it posts the repaint); the engine calls
// EngineSetStatus, which formats at most 511 characters and hands them over.
using StatusSinkFunction = void (*)(const wchar_t* text);
extern StatusSinkFunction StatusSink;
void EngineSetStatus(const wchar_t* format, ...);

// ProgressPermille = done x 1000 / total; a zero total gives 0.
void SetProgress(unsigned long long done, unsigned long long total);
