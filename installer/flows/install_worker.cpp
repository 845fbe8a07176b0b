// The install and update workers.
#include "installer/flows/install_worker.h"

#include "installer/window/app.h"
#include "installer/engine/component_install.h"
#include "installer/engine/content_install.h"
#include "installer/engine/install_log.h"
#include "installer/recognize/manifest.h"
#include "installer/recognize/recognize.h"
#include "installer/engine/settings_merge.h"
#include "installer/zip/zip_reader.h"

#include <cwchar>

#ifdef VESK_TEST_SEAMS
#include <cstdlib>
#endif

UpdatePlanState UpdatePlan = {};

namespace {

constexpr size_t ExtraTextCapacity = 40;  // ", %d new settings" and the reset count

const wchar_t* Plural(int n) { return n >= 2 ? L"s" : L""; }
const char* Separator(const char* reason) { return reason[0] ? " " : ""; }

#ifdef VESK_TEST_SEAMS
int StopAtStep = 0;
int StepsTaken = 0;

void CountTowardsStop(JournalPoint) {
  if (++StepsTaken == StopAtStep) TerminateProcess(GetCurrentProcess(), 1);
}
#endif

// Test build only: a worker waits for the named event given in VESK_TEST_HOLD_WORKER,
// so that a test can act on the program while it is busy; with VESK_TEST_STOP_AT_STEP=n
// the program ends at the n-th journal step of its workers, as a kill would, so that a
// test can see what a stopped run leaves. The product never waits nor stops.
void HoldForTest() {
#ifdef VESK_TEST_SEAMS
  const char* step = std::getenv("VESK_TEST_STOP_AT_STEP");
  StopAtStep = step ? std::atoi(step) : 0;
  if (StopAtStep > 0) JournalStepSeam = CountTowardsStop;
  const char* name = std::getenv("VESK_TEST_HOLD_WORKER");
  if (!name || !name[0]) return;
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (!event) return;
  WaitForSingleObject(event, INFINITE);
  CloseHandle(event);
#endif
}

// After a failed card nothing of its extraction may stay beside the game's files.
void CleanAfterFailure() {
  DeleteAllTemps();
  FreePackFiles();
}

const wchar_t* InstallCard(int card, int* files, int* modules, char* reason) {
  *modules = 0;
  if (card <= CardExtra) return InstallComponent(card, files, reason);
  if (card == CardContent) return InstallStagePack(Cards[card].zipPath, files, modules, reason);
  return InstallCostumes(card, Cards[card].zipPath, Cards[card].name, files, reason);
}

// One card of an install: 1 when it failed.
int InstallOneCard(int card) {
  ProgressPermille = 0;
  char reason[ReasonCapacity] = "";
  int files = 0;
  int modules = 0;
  const wchar_t* error = InstallCard(card, &files, &modules, reason);
  CloseInstallLog();
  ZipClose();
  if (error) {
    CleanAfterFailure();
    AppendReport(L"%ls: NOT installed. %ls%hs%hs\n", Cards[card].name, error, Separator(reason), reason);
    return 1;
  }
  FreePackFiles();
  if (card == CardContent)
    AppendReport(L"%ls: %d files and %d stage modules installed.\n", Cards[card].name, files, modules);
  else
    AppendReport(L"%ls: %d files installed.\n", Cards[card].name, files);
  return 0;
}

// ", %d new settings" and ", %d setting(s) reset" of the counters that are above 0, in
// a buffer of ExtraTextCapacity characters.
void SettingsText(wchar_t* extra) {
  size_t used = 0;
  if (NewSettingsCount > 0)
    used = size_t(_snwprintf(extra, ExtraTextCapacity - 1, L", %d new settings", NewSettingsCount));
  if (SettingsResetCount > 0 && used < ExtraTextCapacity - 1)
    _snwprintf(extra + used, ExtraTextCapacity - 1 - used, L", %d setting%ls reset", SettingsResetCount,
               Plural(SettingsResetCount));
  extra[ExtraTextCapacity - 1] = 0;
}

// One component of an update: 1 when it failed.
int UpdateOneCard(int card) {
  ProgressPermille = 0;
  char reason[ReasonCapacity] = "";
  SettingsResetCount = 0;
  NewSettingsCount = 0;
  const int wasInstalled = Cards[card].installed && !Cards[card].incomplete;
  int files = 0;
  UpdateMode = 1;
  const wchar_t* error = InstallComponent(card, &files, reason);
  UpdateMode = 0;
  CloseInstallLog();
  ZipClose();
  if (error) {
    CleanAfterFailure();
    AppendReport(L"%ls: NOT updated. %ls%hs%hs\n", Cards[card].name, error, Separator(reason), reason);
    return 1;
  }
  wchar_t extra[ExtraTextCapacity] = L"";
  SettingsText(extra);
  if (UpdatePlan.interrupted[card]) {
    // The player's settings file was merged as any update merges it: the line says so.
    AppendReport(L"%ls: %d file%ls installed%ls (its interrupted install is finished).\n", Cards[card].name, files,
                 Plural(files), extra);
  } else if (!wasInstalled) {
    AppendReport(L"%ls: %d files installed.\n", Cards[card].name, files);
  } else {
    const int changed = UpdatePlan.changed[card];
    AppendReport(L"%ls: updated (%d changed file%ls%ls).\n", Cards[card].name, changed, Plural(changed), extra);
  }
  return 0;
}

// The content card's log, named below the game folder when it is the file in the way.
const wchar_t* ContentLogRel() {
  const size_t game = wcslen(GameFolder);
  return _wcsnicmp(CardLogPath, GameFolder, game) == 0 ? CardLogPath + game : CardLogPath;
}

// The stage modules of an update: -1 when the content log could not be opened (the
// worker then ends at once), 1 when the copy failed, 0 on success.
int UpdateStageModules() {
  SetCardPaths(CardContent);
  ProgressPermille = 0;
  SetStatus(L"Updating the stage modules...");
  if (!OpenInstallLogForAppend()) {
    AppendReport(L"Stage modules: NOT updated (is the game running?). %ls\n", ContentLogRel());
    return -1;
  }
  int count = 0;
  const int copied = CompareStageModules(L"", 1, &count);
  // Marks the log finished again only when its own install had finished.
  if (copied) FinishInstallLog();
  CloseInstallLog();
  if (!copied) {
    AppendReport(L"Stage modules: NOT updated (is the game running?).%ls%ls\n", FailedRel()[0] ? L" " : L"",
                 FailedRel());
    return 1;
  }
  AppendReport(L"Stage modules: %d files updated.\n", count);
  return 0;
}

}  // namespace

void RecoverStoppedRun() {
  DeleteStoppedRunTemps();
  PutBackKeptSettings();
}

DWORD WINAPI InstallWorker(void*) {
  WorkerBegin();
  HoldForTest();
  RecoverStoppedRun();
  int failed = 0;
  for (int card = 0; card < CardCount; ++card) {
    if (Cards[card].ticked && Cards[card].zipPath[0]) failed |= InstallOneCard(card);
  }
  WorkerFinish(failed);
  return 0;
}

DWORD WINAPI UpdateWorker(void*) {
  WorkerBegin();
  HoldForTest();
  RecoverStoppedRun();
  int failed = 0;
  for (int card = 0; card < CardCount; ++card) {
    if (UpdatePlan.selected[card]) failed |= card < ComponentCardCount ? UpdateOneCard(card) : InstallOneCard(card);
  }
  if (UpdatePlan.stageModules) {
    const int result = UpdateStageModules();
    if (result < 0) {
      WorkerFinish(1);
      return 0;
    }
    failed |= result;
  }
  WorkerFinish(failed);
  return 0;
}
