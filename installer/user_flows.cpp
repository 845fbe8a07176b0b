// Opening checks and questions of the four flows.
#include "installer/user_flows.h"

#include <cwchar>

#include "installer/app.h"
#include "installer/game_folder.h"
#include "installer/recognize.h"

namespace {

constexpr size_t QuestionCapacity = 400;  // a question's text is limited to 399 characters
constexpr size_t CardListCapacity = 400;
// Put before every list item, so each name stands on its own indented line under the question.
constexpr wchar_t ListEntry[] = L"\n  - ";

bool Exists(const wchar_t* folder, const wchar_t* name) {
  wchar_t path[InstallerPathCapacity];
  // A path too long to join counts as absent.
  return JoinPath(path, folder, name) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

void AddToList(wchar_t* list, const wchar_t* name) {
  // A name that would make the list reach 400 characters with its NUL is dropped; names already
  // listed stay.
  if (wcslen(list) + wcslen(ListEntry) + wcslen(name) >= CardListCapacity) return;
  wcscat(list, ListEntry);
  wcscat(list, name);
}

int Ask(UINT kind, const wchar_t* format, const wchar_t* list) {
  wchar_t text[QuestionCapacity];
  // _snwprintf leaves the buffer unterminated when the text is cut, so the last character is set
  // by hand.
  _snwprintf(text, QuestionCapacity - 1, format, list);
  text[QuestionCapacity - 1] = 0;
  return AskUser(text, kind);
}

}  // namespace

void StartInstall() {
  wchar_t unofficial[CardListCapacity] = {};
  bool any = false;
  for (const InstallerCard& card : Cards) {
    // Only ticked cards holding a zip count, both for installing and for the unofficial list.
    if (!card.ticked || !card.zipPath[0]) continue;
    any = true;
    if (!card.official) AddToList(unofficial, card.name);
  }
  if (!any) {
    SetStatus(L"Nothing to install: drop a zip on a card (and keep it ticked).");
    MessageBeep(MB_ICONWARNING);
    return;
  }
  // The questions come in order: unknown game, unofficial zips, missing VeskTools; a No at any of
  // them stops the flow.
  if (!KnownExe && AskUser(L"This game.exe is not Tarn 1.10C (Steam). The mods will most likely not work.\n\n"
                           L"Install anyway?",
                           WarningBox) != IDYES)
    return;
  if (unofficial[0] &&
      Ask(WarningBox, L"These zips are not official releases:%ls\n\nInstall them anyway?", unofficial) != IDYES)
    return;
  // Ticked with a zip means VeskTools will be installed, so its absence from the game folder is no
  // reason to ask.
  const bool toolsSelected = Cards[CardTools].ticked && Cards[CardTools].zipPath[0];
  // Either dinput8.dll or VeskTools.asi missing from the game folder counts as not installed.
  if ((!Exists(GameFolder, L"dinput8.dll") || !Exists(GameFolder, L"VeskTools.asi")) && !toolsSelected &&
      AskUser(L"VeskTools is not installed and not selected. The other mods need it (ASI loader).\n\n"
              L"Continue anyway?",
              WarningBox) != IDYES)
    return;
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
  Ask(QuestionBox, L"Remove:%ls\n\nFiles replaced at install time are put back. Your .ini settings are kept.", listed);
}

void CleanInstall() {
  AskUser(L"Clean install: removes every Ostrel program (VeskTools, Rollback, Extra, ASI loader, old modules, "
          L"logs). Your .ini settings, PS4 costumes and particles are kept.\n\nAlso remove the PS4 content (stages), "
          L"to install it again?\n\nYes: remove it too.   No: keep it.",
          MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
}

void PlanUpdate() {
  // Installed state is refreshed first; the flow stops quietly at the first of the tools, rollback
  // and extra cards that holds a zip.
  RefreshInstalledState();
  for (int card = CardTools; card <= CardExtra; ++card)
    if (Cards[card].zipPath[0]) return;
  SetStatus(L"Nothing to compare: extract the new VeskSurge pack next to the installer, or add its zips.");
  MessageBeep(MB_ICONWARNING);
}
