// Program state of the installer, shared by every part of it: folders, the six
// component cards, the status line, the report and progress of the one worker thread,
// and the message-box seam through which every question of the installer is asked.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr size_t InstallerPathCapacity = 260;   // a path of at most 259 characters and a NUL
constexpr size_t InstallerFolderMaxLength = 237;
constexpr size_t StatusCapacity = 512;
constexpr size_t ReportCapacity = 1200;
constexpr size_t ReportAppendMaxLength = 1099;  // a longer report takes no more lines
constexpr size_t CardLabelCapacity = 160;
constexpr int CardCount = 6;

// Posted by SetStatus (and by workers) to repaint; posted once by a worker as its last
// act, wParam = 1 when at least one card failed.
constexpr UINT WmStatusChanged = WM_APP + 1;
constexpr UINT WmWorkerDone = WM_APP + 2;

constexpr wchar_t InstallerTitle[] = L"VeskInstaller";

struct InstallerCard {
  const wchar_t* name;
  const wchar_t* description;
  const wchar_t* expectedZip;
  const wchar_t* id;           // names the install log and the backup folder
  COLORREF accent;
  wchar_t zipPath[InstallerPathCapacity];  // empty = no zip on the card
  wchar_t label[CardLabelCapacity];
  int official;
  int installed;   // its install log exists
  int incomplete;  // ... but says that its install did not finish (stopped, failed or half undone)
  int ticked;
  RECT card;
  RECT checkbox;
  RECT dropZone;
};

extern InstallerCard Cards[CardCount];

// The VeskTools card's own text, kept with a zip that holds the ASI loader; a zip without
// one (the release's) makes the card say so.
extern const wchar_t ToolsDescription[];
extern const wchar_t ToolsWithoutLoaderDescription[];

extern wchar_t InstallerFolder[InstallerPathCapacity];
extern wchar_t ModulesFolder[InstallerPathCapacity];
extern wchar_t GameFolder[InstallerPathCapacity];
extern wchar_t WorkFolder[InstallerPathCapacity];
extern wchar_t CardLogPath[InstallerPathCapacity];
extern wchar_t CardBackupFolder[InstallerPathCapacity];

extern int KnownExe;
extern int DpiScale;
extern std::atomic<int> BusyFlag;
extern wchar_t ReportText[ReportCapacity];
extern std::atomic<int> ProgressPermille;
extern int HoverIndex;      // a button 0..6, a card 100..105, or -1
extern HWND MainWindow;     // null until the window exists

// a followed by b into buffer (InstallerPathCapacity characters): 1 when the two fit in
// 259 characters, else 0 with nothing written.
int JoinPath(wchar_t* buffer, const wchar_t* a, const wchar_t* b);

// CardLogPath and CardBackupFolder of one card (left empty when they would not fit).
void SetCardPaths(int card);

// Status line. SetStatus is callable from any thread: the text is kept under the status
// lock and the main window is told to repaint.
void InitStatusLock();
void SetStatus(const wchar_t* format, ...);
void CopyStatus(wchar_t* out);  // StatusCapacity characters, taken under the lock

void Repaint();

// Every message box of the installer goes through this pointer: MessageBoxW in the
// program, a recorder or an automatic answer in tests.
using MessageBoxFunction = int(WINAPI*)(HWND owner, const wchar_t* text, const wchar_t* title, UINT kind);
extern MessageBoxFunction ShowMessageBox;

// Yes/no with exclamation icon and No as default.
constexpr UINT WarningBox = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;
// Yes/no with question icon, Yes as default.
constexpr UINT QuestionBox = MB_YESNO | MB_ICONQUESTION;
// The same question with No as default.
constexpr UINT QuestionNoDefault = QuestionBox | MB_DEFBUTTON2;

// A message box owned by the main window, titled "VeskInstaller"; returns the button.
int AskUser(const wchar_t* text, UINT kind);

// Worker protocol. A flow calls StartWorker: BusyFlag is set by an atomic exchange
// before the thread is created and cleared again when creation fails (result 0). The
// worker calls WorkerBegin first, SetStatus / ProgressPermille / AppendReport as it goes,
// and WorkerFinish as its last act; the window then ends the busy state.
int StartWorker(LPTHREAD_START_ROUTINE worker);
void WorkerBegin();
// Appends to ReportText while it holds at most ReportAppendMaxLength characters, cut to
// what fits before its last character.
void AppendReport(const wchar_t* format, ...);
void WorkerFinish(int failed);
// ProgressPermille of the card a worker installs, and a repaint: checking its files fills
// the first half of the bar, committing them the second, so that the bar is full only
// once the last file is in place. done of total units (bytes or files) of that phase.
enum CardPhase { PhaseChecking = 0, PhaseCommitting = 1 };
void ReportCardProgress(CardPhase phase, uint64_t done, uint64_t total);
