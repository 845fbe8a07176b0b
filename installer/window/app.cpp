// Program state, the status line under its lock, the message-box seam and the worker
// protocol.
#include "installer/window/app.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace {

// Holds "installed-<id>.txt" or "backup\<id>\" before it is joined to the work folder.
constexpr size_t CardPathPieceCapacity = 64;

CRITICAL_SECTION StatusLock;
wchar_t StatusText[StatusCapacity] = L"Click Add zips (or drop them here), then Install.";

void FormatInto(wchar_t* out, size_t capacity, const wchar_t* format, va_list args) {
  // _vsnwprintf returns a negative count and writes no NUL when the text is cut; the NUL then goes
  // at capacity - 1, e.g. out[511] for the status line.
  const int n = _vsnwprintf(out, capacity - 1, format, args);
  out[n < 0 ? capacity - 1 : size_t(n)] = 0;
}

}  // namespace

const wchar_t ToolsDescription[] = L"Core mod and ASI loader. Needed by everything else.";
const wchar_t ToolsWithoutLoaderDescription[] =
    L"Core mod. Needed by everything else. Its zip holds no ASI loader: the game needs one (dinput8.dll).";

// Cards are in InstallerCardIndex order; zip path, label, flags and rectangles start empty or
// zero.
InstallerCard Cards[CardCount] = {
    {L"VeskTools", ToolsDescription, L"VeskTools.zip", L"tools",
     RGB(0xFF, 0x6F, 0x9F), {}, {}, 0, 0, 0, 0, {}, {}, {}},
    {L"Rollback", L"Rollback netcode for lobby matches.", L"VeskRollback.zip", L"rollback", RGB(0x7B, 0x5C, 0xFF),
     {}, {}, 0, 0, 0, 0, {}, {}, {}},
    {L"Extra", L"Bonus modules: Vozoro Zudozivu, hitboxes, Vudozavu Rovev, PS4 costume effects.", L"VeskExtra.zip",
     L"extra", RGB(0x7F, 0xF0, 0xB0), {}, {}, 0, 0, 0, 0, {}, {}, {}},
    {L"PS4 content", L"Your own converted PS4 stages (VeskMissingContent.zip).", L"VeskMissingContent.zip",
     L"content", RGB(0x6F, 0xC8, 0xF0), {}, {}, 0, 0, 0, 0, {}, {}, {}},
    {L"PS4 costumes", L"Your own PS4 costumes, made by the PS4 extractor.", L"the costumes zip", L"costumes",
     RGB(0xF0, 0xC0, 0x6F), {}, {}, 0, 0, 0, 0, {}, {}, {}},
    {L"PS4 particles", L"PS4 costume particles (common.lnk), made by the PS4 extractor.", L"the particles zip",
     L"particles", RGB(0xC8, 0x8F, 0xF0), {}, {}, 0, 0, 0, 0, {}, {}, {}},
};

wchar_t InstallerFolder[InstallerPathCapacity];
wchar_t ModulesFolder[InstallerPathCapacity];
wchar_t GameFolder[InstallerPathCapacity];
wchar_t WorkFolder[InstallerPathCapacity];
wchar_t CardLogPath[InstallerPathCapacity];
wchar_t CardBackupFolder[InstallerPathCapacity];

int KnownExe = 0;
// 96 is the Windows baseline of 100% scaling.
int DpiScale = 96;
std::atomic<int> BusyFlag{0};
wchar_t ReportText[ReportCapacity];
std::atomic<int> ProgressPermille{0};
int HoverIndex = -1;
HWND MainWindow = nullptr;

// Tests replace this pointer to record or answer questions without a real message box.
MessageBoxFunction ShowMessageBox = MessageBoxW;

int JoinPath(wchar_t* buffer, const wchar_t* a, const wchar_t* b) {
  const size_t lengthA = wcslen(a);
  const size_t lengthB = wcslen(b);
  // Example: 200 + 60 = 260 characters exceeds 259, so 0 is returned and buffer is untouched.
  if (lengthA + lengthB > InstallerPathCapacity - 1) return 0;
  // wmemmove lets buffer be the same array as a, so a path can be extended in place.
  wmemmove(buffer, a, lengthA);
  wmemcpy(buffer + lengthA, b, lengthB);
  buffer[lengthA + lengthB] = 0;
  return 1;
}

void SetCardPaths(int card) {
  wchar_t piece[CardPathPieceCapacity];
  // Cleared first, so a bad card, a missing work folder or a piece that fails leaves both paths
  // empty.
  CardLogPath[0] = 0;
  CardBackupFolder[0] = 0;
  // Without a work folder the paths would be relative to the current directory.
  if (card < 0 || card >= CardCount || !WorkFolder[0]) return;
  // For the tools card the pieces are "installed-tools.txt" and "backup\tools\"; a negative
  // result, from a piece too long for the buffer, leaves the path empty.
  if (_snwprintf(piece, CardPathPieceCapacity, L"installed-%ls.txt", Cards[card].id) > 0)
    JoinPath(CardLogPath, WorkFolder, piece);
  if (_snwprintf(piece, CardPathPieceCapacity, L"backup\\%ls\\", Cards[card].id) > 0)
    JoinPath(CardBackupFolder, WorkFolder, piece);
}

// Must run before any SetStatus or CopyStatus.
void InitStatusLock() { InitializeCriticalSection(&StatusLock); }

void SetStatus(const wchar_t* format, ...) {
  wchar_t text[StatusCapacity];
  va_list args;
  va_start(args, format);
  FormatInto(text, StatusCapacity, format, args);
  va_end(args);
  // Formatting happens outside the lock; only the copy is guarded, so a reader never sees half a
  // text.
  EnterCriticalSection(&StatusLock);
  wcscpy(StatusText, text);
  LeaveCriticalSection(&StatusLock);
  // Posting rather than sending lets a worker set the status without waiting on the window thread.
  if (MainWindow) PostMessageW(MainWindow, WmStatusChanged, 0, 0);
}

void CopyStatus(wchar_t* out) {
  EnterCriticalSection(&StatusLock);
  wcscpy(out, StatusText);
  LeaveCriticalSection(&StatusLock);
}

void Repaint() {
  if (MainWindow) InvalidateRect(MainWindow, nullptr, FALSE);
}

int AskUser(const wchar_t* text, UINT kind) { return ShowMessageBox(MainWindow, text, InstallerTitle, kind); }

int StartWorker(LPTHREAD_START_ROUTINE worker) {
  // exchange returns the previous value: a 1 means a worker already runs, so nothing is started
  // and BusyFlag stays set for that worker.
  if (BusyFlag.exchange(1)) return 0;
  Repaint();
  HANDLE thread = CreateThread(nullptr, 0, worker, nullptr, 0, nullptr);
  if (!thread) {
    BusyFlag.exchange(0);
    Repaint();
    return 0;
  }
  // The thread runs on without its handle; its end is reported by WmWorkerDone.
  CloseHandle(thread);
  return 1;
}

void WorkerBegin() {
  ReportText[0] = 0;
  ProgressPermille = 0;
}

void AppendReport(const wchar_t* format, ...) {
  const size_t used = wcslen(ReportText);
  // Once the report holds more than 1099 characters, further appends are dropped whole.
  if (used > ReportAppendMaxLength) return;
  va_list args;
  va_start(args, format);
  FormatInto(ReportText + used, ReportCapacity - used, format, args);
  va_end(args);
}

void ReportCardProgress(CardPhase phase, uint64_t done, uint64_t total) {
  constexpr uint64_t Half = 500;
  // Example: committing (phase 1), done 250 of total 1000 gives 500 + 125 = 625; a total of 0
  // fills its whole half.
  if (done > total) done = total;
  // done x 500 stays far below 2^64 for any zip under 16 GiB.
  const int permille = int(Half * uint64_t(phase) + (total ? done * Half / total : Half));
  // Pieces of a large file come far more often than the bar can move: only a move is
  // painted.
  if (ProgressPermille.exchange(permille) == permille) return;
  if (MainWindow) PostMessageW(MainWindow, WmStatusChanged, 0, 0);
}

void WorkerFinish(int failed) {
  // A failed run empties the bar and a successful one fills it; wParam carries the same outcome to
  // the window.
  ProgressPermille = failed ? 0 : 1000;
  PostMessageW(MainWindow, WmWorkerDone, failed ? 1 : 0, 0);
}
