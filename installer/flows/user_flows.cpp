// Install and Uninstall (Repair is clean_install.cpp, Update update_plan.cpp).
#include "installer/flows/user_flows.h"

#include <cwchar>

#include "installer/window/app.h"
#include "installer/window/game_folder.h"
#include "installer/engine/install_log.h"
#include "installer/flows/install_worker.h"
#include "installer/recognize/recognize.h"
#include "installer/engine/settings_merge.h"

namespace {

constexpr size_t QuestionCapacity = 400;  // a question's text is limited to 399 characters
constexpr size_t CardListCapacity = 400;
constexpr wchar_t ListEntry[] = L"\n  - ";

bool ExistsIn(const wchar_t* folder, const wchar_t* name) {
  wchar_t path[InstallerPathCapacity];
  return JoinPath(path, folder, name) && PathExists(path);
}

// A name that would bring the list to CardListCapacity is dropped without notice, so a long list
// can name fewer cards than were ticked; each name that fits goes on its own line starting with
// "\n  - ".
void AddToList(wchar_t* list, const wchar_t* name) {
  if (wcslen(list) + wcslen(ListEntry) + wcslen(name) >= CardListCapacity) return;
  wcscat(list, ListEntry);
  wcscat(list, name);
}

// Fills a 400-character buffer from a format that takes exactly one %ls, cutting longer text
// short; the last character is always set to 0, so AskUser always gets a terminated string.
int Ask(UINT kind, const wchar_t* format, const wchar_t* list) {
  wchar_t text[QuestionCapacity];
  _snwprintf(text, QuestionCapacity - 1, format, list);
  text[QuestionCapacity - 1] = 0;
  return AskUser(text, kind);
}

bool HoldsZip(int card) { return Cards[card].zipPath[0] != 0; }

constexpr wchar_t LoaderName[] = L"dinput8.dll";
constexpr char LoaderFile[] = "dinput8.dll";
constexpr wchar_t ToolsMissingText[] = L"VeskTools is not installed and not selected. The other mods need it.";
constexpr wchar_t LoaderMissingText[] =
    L"There is no ASI loader (dinput8.dll) in the game folder: the game loads none of the mods without it.";

// Installed as its card says (its log finished), or its plug-in is in the game folder.
bool ToolsInstalled() {
  return (Cards[CardTools].installed && !Cards[CardTools].incomplete) || ExistsIn(GameFolder, L"VeskTools.asi");
}

}  // namespace

// VeskTools is missing only when it is neither installed nor ticked with a zip. The loader is
// missing unless it is already in the game folder or the selected VeskTools zip brings it. For
// example, with no dinput8.dll, VeskTools ticked and a zip holding it, there is no loader warning;
// unticking VeskTools brings the warning back even though the zip has the file.
InstallWarning InstallWarningFor(bool toolsInstalled, bool toolsSelected, bool loaderPresent, bool zipHasLoader) {
  InstallWarning warning;
  warning.toolsMissing = !toolsSelected && !toolsInstalled;
  warning.loaderMissing = !loaderPresent && !(toolsSelected && zipHasLoader);
  return warning;
}

std::wstring InstallWarningText(const InstallWarning& warning) {
  if (!warning.toolsMissing && !warning.loaderMissing) return L"";
  std::wstring text;
  if (warning.toolsMissing) text += ToolsMissingText;
  // With both flags set, the text is the tools sentence, a blank line, the loader sentence, and
  // then "\n\nContinue anyway?".
  if (warning.toolsMissing && warning.loaderMissing) text += L"\n\n";
  if (warning.loaderMissing) text += LoaderMissingText;
  return text + L"\n\nContinue anyway?";
}

// The checks run in this order: nothing ticked with a zip, an unknown game.exe, unofficial zips,
// then missing VeskTools or loader. A No at any question returns before the worker starts, so the
// game folder stays untouched.
void StartInstall() {
  wchar_t unofficial[CardListCapacity] = {};
  bool any = false;
  for (const InstallerCard& card : Cards) {
    if (!card.ticked || !card.zipPath[0]) continue;
    any = true;
    if (!card.official) AddToList(unofficial, card.name);
  }
  if (!any) {
    SetStatus(L"Nothing to install: drop a zip on a card (and keep it ticked).");
    MessageBeep(MB_ICONWARNING);
    return;
  }
  if (!KnownExe && AskUser(L"This game.exe is not Tarn 1.10C (Steam). The mods will most likely not work.\n\n"
                           L"Install anyway?",
                           WarningBox) != IDYES)
    return;
  if (unofficial[0] &&
      Ask(WarningBox, L"These zips are not official releases:%ls\n\nInstall them anyway?", unofficial) != IDYES)
    return;
  const bool toolsSelected = Cards[CardTools].ticked && HoldsZip(CardTools);
  // The zip is opened only when VeskTools is selected, because of the && short-circuit.
  const bool zipHasLoader = toolsSelected && ZipHoldsComponentFile(Cards[CardTools].zipPath, LoaderFile);
  const std::wstring warning = InstallWarningText(
      InstallWarningFor(ToolsInstalled(), toolsSelected, ExistsIn(GameFolder, LoaderName), zipHasLoader));
  if (!warning.empty() && AskUser(warning.c_str(), WarningBox) != IDYES) return;
  if (!StartWorker(InstallWorker)) SetStatus(L"Cannot start the installation.");
}

void UninstallTicked() {
  wchar_t listed[CardListCapacity] = {};
  for (const InstallerCard& card : Cards)
    if (card.ticked && card.installed) AddToList(listed, card.name);
  if (!listed[0]) {
    SetStatus(L"Tick the installed components to remove.");
    MessageBeep(MB_ICONWARNING);
    return;
  }
  if (Ask(QuestionBox, L"Remove:%ls\n\nFiles replaced at install time are put back. Your .ini settings are kept.",
          listed) != IDYES)
    return;
  // The bar tells of the last install; it does not stay full over a removal.
  ProgressPermille = 0;
  // Clears a stopped run's temporary files and puts back any settings file it set aside, so the
  // undo below starts from the game folder's real state.
  RecoverStoppedRun();
  int total = 0;
  // Cards are undone in card order. The first error ends the loop, so cards removed before it stay
  // removed, and RefreshInstalledState makes the window show what is still installed.
  for (int card = 0; card < CardCount; ++card) {
    if (!Cards[card].ticked || !Cards[card].installed) continue;
    SetCardPaths(card);
    int removed = 0;
    // The question promises the settings: the ones an install created stay too.
    const wchar_t* error = UndoKeepingSettings(&removed, UndoPurpose::Remove);
    total += removed;
    // The earlier patcher's install is undone only for the content card, and only after its own
    // log's undo succeeded; its removed count is added to the total too.
    if (!error && card == CardContent) {
      error = UndoPatcherInstall(&removed);
      total += removed;
    }
    if (error) {
      RefreshInstalledState();
      // A file in the way is named.
      const bool inTheWay = UndoErrorNamesFile(error) != 0;
      SetStatus(L"Uninstall stopped: %ls%ls%ls", error, inTheWay ? L" " : L"", inTheWay ? FailedRel() : L"");
      Repaint();
      return;
    }
  }
  RefreshInstalledState();
  SetStatus(L"Done: %d files removed.", total);
  Repaint();
}
