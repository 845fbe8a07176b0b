// Update: which component files differ from the game folder (by SHA-256), which cards
// are not installed yet, and whether the stage modules changed; then the questions and
// the update worker.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "installer/window/app.h"
#include "installer/engine/component_install.h"
#include "installer/engine/content_install.h"
#include "installer/engine/install_log.h"
#include "installer/engine/log_journal.h"
#include "installer/window/game_folder.h"
#include "installer/flows/install_worker.h"
#include "installer/recognize/recognize.h"
#include "installer/zip/sha256.h"
#include "installer/flows/user_flows.h"

namespace {

constexpr size_t ShortListMax = 156;         // names separated by ", "
constexpr size_t ChangesCapacity = 790;      // at most 789 characters
constexpr size_t ChangeLineCapacity = 200;   // at most 199 characters
constexpr size_t UnofficialCapacity = 400;
constexpr size_t QuestionCapacity = 1400;    // the changes, the up-to-date list and the note
constexpr wchar_t ListEntry[] = L"\n  - ";
constexpr wchar_t OfficialPrefix[] = L"Official release ";
constexpr char UnofficialVersion[] = "unofficial build";
constexpr wchar_t KeptNote[] = L"\nExtra (Backer) is kept: add the Backer zip to update it.\n";

struct PlanLists {
  wchar_t changes[ChangesCapacity];
  wchar_t upToDate[ShortListMax + 1];
  wchar_t notInstalled[ShortListMax + 1];
  wchar_t unofficial[UnofficialCapacity];
  const wchar_t* keptNote;
  int offered[CardCount];
  int offeredCount;
};

PlanLists Lists;

const wchar_t* Plural(int n) { return n >= 2 ? L"s" : L""; }

void AddShort(wchar_t* list, const wchar_t* name) {
  const size_t separator = list[0] ? 2 : 0;
  if (wcslen(list) + separator + wcslen(name) > ShortListMax) return;
  if (separator) wcscat(list, L", ");
  wcscat(list, name);
}

void AddUnofficial(const wchar_t* name) {
  if (wcslen(Lists.unofficial) + wcslen(ListEntry) + wcslen(name) >= UnofficialCapacity) return;
  wcscat(Lists.unofficial, ListEntry);
  wcscat(Lists.unofficial, name);
}

void AddChange(const wchar_t* line) {
  if (wcslen(Lists.changes) + wcslen(line) >= ChangesCapacity) return;
  wcscat(Lists.changes, line);
}

bool GameHas(const wchar_t* rel) {
  wchar_t path[InstallerPathCapacity];
  return JoinPath(path, GameFolder, rel) && PathExists(path);
}

const wchar_t* MainFileRel(int card) {
  if (card == CardTools) return L"VeskTools.asi";
  if (card == CardRollback) return L"scripts\\VeskRollback.asi";
  return GameHas(L"scripts\\VeskExtra-Backer.asi") ? L"scripts\\VeskExtra-Backer.asi" : L"scripts\\VeskExtra.asi";
}

// The release label of the installed main file, by its digest.
const char* InstalledVersion(int card) {
  wchar_t path[InstallerPathCapacity];
  char digest[Sha256HexCapacity];
  if (!JoinPath(path, GameFolder, MainFileRel(card)) || !Sha256File(path, digest)) return UnofficialVersion;
  for (int i = 0; i < ReleaseTableCount; ++i) {
    const ReleaseRow& row = ReleaseTable[i];
    if (row.card == card && row.sha256[0] && std::strcmp(row.sha256, digest) == 0) return row.label;
  }
  return UnofficialVersion;
}

void NewVersion(int card, wchar_t* out, size_t capacity) {
  const wchar_t* label = Cards[card].label;
  const size_t prefix = wcslen(OfficialPrefix);
  if (Cards[card].official && wcsncmp(label, OfficialPrefix, prefix) == 0)
    _snwprintf(out, capacity - 1, L"%ls", label + prefix);
  else
    _snwprintf(out, capacity - 1, L"%hs", UnofficialVersion);
  out[capacity - 1] = 0;
}

void SelectChanged(int card, int changed) {
  UpdatePlan.selected[card] = 1;
  UpdatePlan.changed[card] = changed;
  wchar_t version[CardLabelCapacity];
  NewVersion(card, version, CardLabelCapacity);
  wchar_t line[ChangeLineCapacity];
  _snwprintf(line, ChangeLineCapacity - 1, L"\n  - %ls: %hs \x2192 %ls (%d file%ls)", Cards[card].name,
             InstalledVersion(card), version, changed, Plural(changed));
  line[ChangeLineCapacity - 1] = 0;
  AddChange(line);
  if (!Cards[card].official) AddUnofficial(Cards[card].name);
}

void Offer(int card) {
  Lists.offered[Lists.offeredCount++] = card;
  AddShort(Lists.notInstalled, Cards[card].name);
}

// The progress of a card's log (no log reads as finished).
LogProgress CardProgress(int card) {
  SetCardPaths(card);
  return CardLogPath[0] ? ReadJournal(CardLogPath).progress : LogProgress::Finished;
}

LogProgress ContentProgress() { return CardProgress(CardContent); }

// An install or update of the card that the player asked for was stopped before its end
// (a reinstall removes the old files before it places the new ones): the card is put
// back, named as interrupted in the question, rather than offered as a new choice.
void SelectInterrupted(int card) {
  UpdatePlan.selected[card] = 1;
  UpdatePlan.interrupted[card] = 1;
  wchar_t line[ChangeLineCapacity];
  _snwprintf(line, ChangeLineCapacity - 1, L"\n  - %ls: interrupted before its end, installed again", Cards[card].name);
  line[ChangeLineCapacity - 1] = 0;
  AddChange(line);
  if (!Cards[card].official) AddUnofficial(Cards[card].name);
}

// A card whose log does not say that its install finished: put back when that install
// was interrupted, else (its removal stopped, or a log that says nothing) offered.
void PlanUnfinished(int card) {
  if (InstallInterrupted(CardProgress(card)))
    SelectInterrupted(card);
  else
    Offer(card);
}

// One component card of the plan: false when its zip cannot be read (the flow stops).
// An install that did not finish is installed again whole.
bool PlanCard(int card) {
  if (!Cards[card].zipPath[0]) return true;
  if (!Cards[card].installed) {
    Offer(card);
    return true;
  }
  if (card == CardExtra && GameHas(L"scripts\\VeskExtra-Backer.asi") &&
      !ZipContainsFile(Cards[card].zipPath, "VeskExtra-Backer.asi")) {
    Lists.keptNote = KeptNote;
    return true;
  }
  if (Cards[card].incomplete) {
    PlanUnfinished(card);
    return true;
  }
  int changed = 0;
  if (!CountChangedComponentFiles(card, &changed)) {
    SetStatus(L"%ls: the zip is damaged (CRC error).", Cards[card].name);
    MessageBeep(MB_ICONWARNING);
    return false;
  }
  if (changed == 0)
    AddShort(Lists.upToDate, Cards[card].name);
  else
    SelectChanged(card, changed);
  return true;
}

// A content card whose pack install did not finish is installed again whole (its zip on
// the card); the costume cards the same.
void PlanContentCards() {
  for (int card = CardContent; card < CardCount; ++card) {
    const bool unfinished = card != CardContent || ContentProgress() != LogProgress::Appended;
    if (Cards[card].zipPath[0] && Cards[card].incomplete && unfinished) PlanUnfinished(card);
  }
}

// A stage-module update stopped before its end left files after the log's finish line:
// when the modules in the game are all the shipped ones, the log is marked finished again.
void FinishStoppedModuleUpdate() {
  if (ContentProgress() != LogProgress::Appended || !OpenInstallLogForAppend()) return;
  FinishInstallLog();
  CloseInstallLog();
  RefreshInstalledState();
}

void PlanStageModules() {
  SetCardPaths(CardContent);
  if (!CardLogPath[0] || !PathExists(CardLogPath)) return;
  const LogProgress progress = ContentProgress();
  if (progress != LogProgress::Appended && !IsFinished(progress)) return;
  int count = 0;
  if (!CompareStageModules(L"", 0, &count)) return;
  if (count == 0) FinishStoppedModuleUpdate();
  if (count <= 0) return;
  wchar_t line[ChangeLineCapacity];
  _snwprintf(line, ChangeLineCapacity - 1, L"\n  - Stage modules (%d file%ls)", count, Plural(count));
  line[ChangeLineCapacity - 1] = 0;
  AddChange(line);
  UpdatePlan.stageModules = 1;
}

bool AnySelected() {
  for (int card = 0; card < CardCount; ++card)
    if (UpdatePlan.selected[card]) return true;
  return UpdatePlan.stageModules != 0;
}

bool AnyComponentZip() {
  for (int card = 0; card < ComponentCardCount; ++card)
    if (Cards[card].zipPath[0]) return true;
  return false;
}

const wchar_t* Note() { return Lists.keptNote ? Lists.keptNote : L""; }

bool AskUpdate() {
  wchar_t text[QuestionCapacity];
  _snwprintf(text, QuestionCapacity - 1,
             L"Update:%ls\n%ls%ls%ls\nOnly these files change. Your .ini settings are kept (except the few the new "
             L"version must reset); new settings are added with their default value.\n\nUpdate now?",
             Lists.changes, Lists.upToDate[0] ? L"\nUp to date: " : L"", Lists.upToDate, Note());
  text[QuestionCapacity - 1] = 0;
  return AskUser(text, QuestionBox) == IDYES;
}

void OfferNotInstalled(bool selectedBefore) {
  wchar_t text[QuestionCapacity];
  _snwprintf(text, QuestionCapacity - 1, L"%lsNot installed yet: %ls.\n\nInstall %ls too?",
             selectedBefore ? L"" : L"Everything installed is up to date.\n\n", Lists.notInstalled,
             Lists.offeredCount == 1 ? L"it" : L"them");
  text[QuestionCapacity - 1] = 0;
  if (AskUser(text, QuestionNoDefault) != IDYES) return;
  for (int i = 0; i < Lists.offeredCount; ++i) {
    const int card = Lists.offered[i];
    UpdatePlan.selected[card] = 1;
    if (!Cards[card].official) AddUnofficial(Cards[card].name);
  }
}

bool ConfirmRisks() {
  if (!KnownExe && AskUser(L"This game.exe is not Tarn 1.10C (Steam). The mods will most likely not work.\n\n"
                           L"Update anyway?",
                           WarningBox) != IDYES)
    return false;
  if (!Lists.unofficial[0]) return true;
  wchar_t text[QuestionCapacity];
  _snwprintf(text, QuestionCapacity - 1, L"These zips are not official releases:%ls\n\nUse them anyway?", Lists.unofficial);
  text[QuestionCapacity - 1] = 0;
  return AskUser(text, WarningBox) == IDYES;
}

}  // namespace

void PlanUpdate() {
  Lists = {};
  UpdatePlan = {};
  RefreshInstalledState();
  for (int card = 0; card < ComponentCardCount; ++card)
    if (!PlanCard(card)) return;
  PlanContentCards();
  PlanStageModules();
  const bool selected = AnySelected();
  if (!selected && Lists.offeredCount == 0) {
    if (!AnyComponentZip()) {
      SetStatus(L"Nothing to compare: extract the new VeskSurge pack next to the installer, or add its zips.");
      MessageBeep(MB_ICONWARNING);
      return;
    }
    wchar_t text[QuestionCapacity];
    _snwprintf(text, QuestionCapacity - 1, L"Everything installed is up to date.%ls", Note());
    text[QuestionCapacity - 1] = 0;
    AskUser(text, MB_OK | MB_ICONINFORMATION);
    SetStatus(L"Up to date.");
    return;
  }
  if (selected && !AskUpdate()) return;
  if (Lists.offeredCount) OfferNotInstalled(selected);
  if (!AnySelected() || !ConfirmRisks()) return;
  if (!StartWorker(UpdateWorker)) SetStatus(L"Cannot start the update.");
}
