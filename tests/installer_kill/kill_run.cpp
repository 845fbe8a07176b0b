/*
 * Runs one installer flow inside the calling process and records every journal step it passes.
 * WindowReady builds the hidden main window once. SetFolders clears the cards, sets the folders
 * and rescans. RunInstallerFlow then sets the message-box hook and the journal seam, starts the
 * flow and pumps messages until the worker is done. CountStep appends each point to Points and
 * ends the process when the count reaches StopAt, so both must be set before the seam is.
 * CardsNotMatchingTheirFiles reuses SetFolders and compares each installed card's journal against
 * the files on disk.
 */
#include "kill_run.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "installer/engine/install_log.h"
#include "installer/engine/log_journal.h"
#include "installer/zip/sha256.h"
#include "installer/flows/user_flows.h"
#include "installer/window/app.h"
#include "installer/window/game_folder.h"
#include "installer/window/main_window.h"
#include "installer/window/window_layout.h"
#include "installer/window/window_paint.h"
#include "installer/window/zip_cards.h"

namespace {

// The journal points of the current run, in order; cleared by RunInstallerFlow before each run.
std::vector<int> Points;
// A 1-based step count; 0 never matches, because the size is at least 1 after the push, so the run
// goes to its end.
int StopAt = 0;

void CountStep(JournalPoint point) {
  Points.push_back(point);
  // Example: with StopAt 3, the third step is pushed, the size becomes 3 and the process ends
  // there with KilledExitCode; no destructors or atexit handlers run.
  if (int(Points.size()) == StopAt) TerminateProcess(GetCurrentProcess(), KilledExitCode);
}

bool StartsWith(const wchar_t* text, const wchar_t* prefix) { return wcsncmp(text, prefix, wcslen(prefix)) == 0; }

int WINAPI Answer(HWND, const wchar_t* text, const wchar_t*, UINT) {
  // Questions whose text starts with either prefix get No; every other question gets Yes.
  if (StartsWith(text, L"Clean install:") || StartsWith(text, L"Clean done.")) return IDNO;
  return IDYES;
}

// Every question answered with its default button, as a player who presses Enter.
int WINAPI DefaultAnswer(HWND, const wchar_t*, const wchar_t*, UINT kind) {
  const UINT buttons = kind & MB_TYPEMASK;
  const UINT chosen = kind & MB_DEFMASK;
  if (buttons == MB_OK) return IDOK;
  // Example: MB_YESNOCANCEL | MB_DEFBUTTON2 gives IDNO; an MB_OK box gives IDOK whatever its
  // default flag.
  if (chosen == MB_DEFBUTTON3) return IDCANCEL;
  if (chosen == MB_DEFBUTTON2) return IDNO;
  return IDYES;
}

// The window that receives the worker's end, made once for the process.
bool WindowReady() {
  // The lambda runs once per process; a failed creation is kept, and later calls return false
  // without retrying.
  static const bool ready = [] {
    InitStatusLock();
    DpiScale = DesignDpi;
    LayoutWindow(DpiScale);
    CreateWindowFonts(DpiScale);
    return CreateMainWindow(GetModuleHandleW(nullptr)) != nullptr;
  }();
  return ready;
}

bool SetFolders(const std::wstring& game, const std::wstring& installer) {
  for (InstallerCard& card : Cards) {
    // Cards keep state from an earlier run in the same process, so paths, labels and flags are
    // reset before the rescan.
    card.zipPath[0] = card.label[0] = 0;
    card.official = card.installed = card.ticked = 0;
  }
  // ModulesFolder is built from InstallerFolder, so it must be joined after it; any failed join
  // stops before the scan.
  if (!JoinPath(GameFolder, game.c_str(), L"") || !JoinPath(InstallerFolder, installer.c_str(), L"") ||
      !JoinPath(ModulesFolder, InstallerFolder, L"VeskInstaller\\modules\\"))
    return false;
  MigrateInstallLogs();
  CheckGameExe();
  RefreshInstalledState();
  ScanZipsInFolder(InstallerFolder);
  return true;
}

void Start(const std::wstring& flow) {
  if (flow == L"install") StartInstall();
  // Both names plan the update; the default-answers variant differs only in the hook chosen in
  // RunInstallerFlow. An unknown name starts nothing.
  if (flow == L"update" || flow == DefaultAnswersUpdate) PlanUpdate();
  if (flow == L"repair") CleanInstall();
  if (flow == L"uninstall") {
    // Every card is ticked so the uninstall covers all of them.
    for (InstallerCard& card : Cards) card.ticked = 1;
    UninstallTicked();
  }
}

}  // namespace

std::string CardsNotMatchingTheirFiles(const std::wstring& game, const std::wstring& installer) {
  std::string mismatches;
  if (!SetFolders(game, installer)) return "the folders cannot be set";
  for (int card = 0; card < CardCount; ++card) {
    // Cards not installed, or marked incomplete, are skipped; only installed cards must match
    // their files.
    if (!Cards[card].installed || Cards[card].incomplete) continue;
    SetCardPaths(card);
    for (const JournalEntry& entry : ReadJournal(CardLogPath).entries) {
      if (!entry.installed) continue;
      const std::wstring path = game + entry.rel;
      // Case-insensitive ".ini" test on a name longer than 4 characters; "scripts\\Gadget.ini"
      // counts as settings and only needs to be present.
      const bool settings = entry.rel.size() > 4 && _wcsicmp(entry.rel.c_str() + entry.rel.size() - 4, L".ini") == 0;
      char digest[Sha256HexCapacity] = "";
      const bool present = PathExists(path.c_str());
      // An entry with no recorded digest counts as the same; a file that cannot be hashed counts
      // as different.
      const bool same = settings || entry.digest.empty() || (Sha256File(path.c_str(), digest) && entry.digest == digest);
      if (present && same) continue;
      const std::wstring id = Cards[card].id;
      mismatches += std::string(id.begin(), id.end()) + ": " + entry.narrowRel + (present ? " differs" : " missing") + "\n";
    }
  }
  return mismatches;
}

FlowRun RunInstallerFlow(const std::wstring& game, const std::wstring& installer, const std::wstring& flow, int stopAt) {
  FlowRun run;
  // On failure the default FlowRun is returned: ok false, 0 steps.
  if (!WindowReady() || !SetFolders(game, installer)) return run;
  ShowMessageBox = flow == DefaultAnswersUpdate ? DefaultAnswer : Answer;
  Points.clear();
  StopAt = stopAt;
  // Installed only after Points is cleared and StopAt is set, so the first counted step already
  // sees both.
  JournalStepSeam = CountStep;
  Start(flow);
  MSG message;
  while (BusyFlag && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  // Cleared so that journal steps outside a run, such as those in CardsNotMatchingTheirFiles, are
  // neither counted nor stopped at.
  JournalStepSeam = nullptr;
  wchar_t status[StatusCapacity];
  CopyStatus(status);
  run.status = status;
  run.steps = int(Points.size());
  run.points = Points;
  // ok is false only when the status starts with one of the two failure texts.
  run.ok = !StartsWith(status, L"Some components were not installed") && !StartsWith(status, L"Uninstall stopped");
  return run;
}
