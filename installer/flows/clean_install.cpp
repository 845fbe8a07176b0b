// Repair: a clean install. Removes the suite's programs, their backups of the suite's
// own files, the old separate modules and the logs; the user's settings files, costumes
// and particles stay; the stage content goes only when the user asks for it.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "installer/window/app.h"
#include "installer/engine/content_install.h"
#include "installer/window/game_folder.h"
#include "installer/engine/install_log.h"
#include "installer/recognize/recognize.h"
#include "installer/engine/settings_merge.h"
#include "installer/engine/suite_files.h"
#include "installer/flows/install_worker.h"
#include "installer/flows/user_flows.h"
#include "installer/flows/your_files.h"

namespace {

constexpr UINT CleanQuestionBox = MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2;
constexpr size_t CleanQuestionCapacity = 512;
constexpr size_t YourFilesNoteCapacity = 128;
constexpr size_t PluginNameMin = 5;

// The older modules' files that go; their settings files (".ini") are the player's and
// move to the your-files folder instead.
const wchar_t* const OlderModuleSuffixes[] = {L".asi", L".asi.off", L".log", L".log.old"};
const wchar_t* const EmptiedFolders[] = {L"Tarn-StageSlots", L"Tarn-Logs", L"scripts\\Tarn-Stages", L"maps"};
const wchar_t* const OtherModFolders[] = {L"scripts\\", L"plugins\\"};
const wchar_t* const PluginEndings[] = {L".asi", L".dll", L".asi.off"};
const wchar_t* const SuiteSettingsNames[] = {L"VeskTools",    L"VeskExtra", L"VeskExtra-Backer",
                                             L"VeskRollback", L"VeskBonus", L"VozoroZudozivu"};
constexpr wchar_t PutAsideFolder[] = L"backup\\other-mods\\";

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  const size_t ls = wcslen(suffix);
  return text.size() >= ls && _wcsicmp(text.c_str() + text.size() - ls, suffix) == 0;
}

int DeleteGameFile(const wchar_t* path) {
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path) ? 1 : 0;
}

int DeleteMatching(const wchar_t* sub, const wchar_t* pattern) {
  int deleted = 0;
  for (const std::wstring& name : GameFilesIn(sub, pattern)) {
    wchar_t path[InstallerPathCapacity];
    if (GameSubPath(path, sub, name)) deleted += DeleteGameFile(path);
  }
  return deleted;
}

// The component logs, with the backups of the suite's own files dropped. The
// settings files those installs created stay, as the question promised.
int UndoComponentLogs() {
  int total = 0;
  CleanMode = 1;
  for (int card = CardTools; card <= CardExtra; ++card) {
    SetCardPaths(card);
    int removed = 0;
    UndoKeepingSettings(&removed, UndoPurpose::Remove);
    total += removed;
  }
  CleanMode = 0;
  return total;
}

int DeleteOlderModuleFiles() {
  int deleted = 0;
  for (const wchar_t* sub : SuiteFolders)
    for (const wchar_t* module : OlderModuleNames)
      for (const wchar_t* suffix : OlderModuleSuffixes) {
        wchar_t path[InstallerPathCapacity];
        if (GameSubPath(path, sub, std::wstring(module) + suffix) && PathExists(path)) deleted += DeleteGameFile(path);
      }
  return deleted;
}

// The stage content, its old separate parts, pictures and logs; the player's own files
// there and the older modules' settings files are moved aside (yours says which, and
// which stay).
int RemoveContent(YourFilesResult* yours) {
  int total = 0;
  int removed = 0;
  UndoPatcherInstall(&removed);
  total += removed;
  SetCardPaths(CardContent);
  // The settings files the pack's install created stay as the player has made them, to
  // be moved aside with the others.
  UndoKeepingSettings(&removed, UndoPurpose::Remove);
  total += removed;
  total += DeleteOlderModuleFiles();
  *yours = MoveYourFilesAside();
  total += DeleteMatching(L"Tarn-Logs\\", L"Tarn-*");
  wchar_t tools[InstallerPathCapacity];
  if (JoinPath(tools, GameFolder, L"VeskTools.asi") && PathExists(tools)) {
    total += DeleteMatching(L"", L"VeskTools-*.asi");
    total += DeleteMatching(L"scripts\\", L"VeskTools*.asi");
    total += DeleteMatching(L"plugins\\", L"VeskTools*.asi");
  }
  // The content card's log is gone with its undo; one that still has lines to do stays.
  for (const wchar_t* sub : EmptiedFolders) RemoveEmptyGameFolder(sub);
  return total;
}

// Every file of the suite itself; a "dinput8.dll" only in the game root, where
// its digest tells the suite's loader from another program's.
int DeleteOwnSuiteFiles() {
  int deleted = 0;
  for (const wchar_t* sub : SuiteFolders) {
    for (const std::wstring& name : GameFilesIn(sub, L"*")) {
      wchar_t path[InstallerPathCapacity];
      if (sub[0] && _wcsicmp(name.c_str(), L"dinput8.dll") == 0) continue;
      if (GameSubPath(path, sub, name) && IsOwnSuiteFile(name.c_str(), path)) deleted += DeleteGameFile(path);
    }
  }
  deleted += DeleteMatching(L"Tarn-Logs\\", L"Tarn-*");
  RemoveEmptyGameFolder(L"Tarn-Logs");
  return deleted;
}

bool IsSuiteSettingsFile(const std::wstring& name) {
  for (const wchar_t* base : SuiteSettingsNames)
    if (_wcsicmp(name.c_str(), (std::wstring(base) + L".ini").c_str()) == 0) return true;
  for (const wchar_t* base : OlderModuleNames)
    if (_wcsicmp(name.c_str(), (std::wstring(base) + L".ini").c_str()) == 0) return true;
  return false;
}

bool IsPlugin(const std::wstring& name) {
  if (name.size() < PluginNameMin) return false;
  for (const wchar_t* ending : PluginEndings)
    if (EndsWith(name, ending)) return true;
  return false;
}

bool PutAsidePath(wchar_t* out, const wchar_t* sub, const std::wstring& name) {
  wchar_t folder[InstallerPathCapacity];
  wchar_t inner[InstallerPathCapacity];
  return JoinPath(folder, WorkFolder, PutAsideFolder) && JoinPath(inner, folder, sub) &&
         JoinPath(out, inner, name.c_str());
}

int MoveAside(const wchar_t* sub, const std::wstring& name) {
  wchar_t from[InstallerPathCapacity];
  wchar_t to[InstallerPathCapacity];
  if (!GameSubPath(from, sub, name) || !PutAsidePath(to, sub, name)) return 0;
  CreateParentFolders(to);
  DeleteFileW(to);
  return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED) ? 1 : 0;
}

// A settings file goes with the plug-in of its base name that was put aside.
bool PluginPutAside(const wchar_t* sub, const std::wstring& settings) {
  const std::wstring base = settings.substr(0, settings.size() - 4);
  for (const wchar_t* ending : PluginEndings) {
    wchar_t path[InstallerPathCapacity];
    if (PutAsidePath(path, sub, base + ending) && PathExists(path)) return true;
  }
  return false;
}

bool Skipped(const wchar_t* sub, const std::wstring& name) {
  wchar_t path[InstallerPathCapacity];
  if (!GameSubPath(path, sub, name)) return true;
  return IsOwnSuiteFile(name.c_str(), path) || IsSuiteSettingsFile(name);
}

// The other mods of scripts\ and plugins\ move under the work folder; nothing
// is deleted.
int PutAsideOtherMods() {
  int moved = 0;
  for (const wchar_t* sub : OtherModFolders) {
    for (const std::wstring& name : GameFilesIn(sub, L"*"))
      if (IsPlugin(name) && !Skipped(sub, name)) moved += MoveAside(sub, name);
    for (const std::wstring& name : GameFilesIn(sub, L"*"))
      if (EndsWith(name, L".ini") && !Skipped(sub, name) && PluginPutAside(sub, name)) moved += MoveAside(sub, name);
  }
  return moved;
}

// With the content kept, its log is opened for the stage modules before the suite's own
// files (the stage modules among them) are deleted: it reads unfinished from then until
// the modules are back.
bool BeginStageModulesReinstall() {
  SetCardPaths(CardContent);
  return CardLogPath[0] && PathExists(CardLogPath) && OpenInstallLogForAppend();
}

// The stage modules come back into the content card's log.
void ReinstallStageModules() {
  int count = 0;
  if (CopyStageModules(L"", &count)) FinishInstallLog();
  CloseInstallLog();
}

// ", N of your files moved aside, M left in place": the message box that follows names
// them, since the status line holds two short lines.
std::wstring YourFilesStatus(const YourFilesResult& yours) {
  std::wstring text;
  if (yours.Moved() > 0) text += L", " + std::to_wstring(yours.Moved()) + L" of your files moved aside";
  if (!yours.left.empty()) text += L", " + std::to_wstring(yours.left.size()) + L" left in place";
  return text;
}

// Where the player's files went, each of them, and each file left in place with its
// reason.
void TellYourFiles(const YourFilesResult& yours) {
  const std::wstring text = YourFilesMessage(yours);
  if (text.empty()) return;
  AskUser(text.c_str(), MB_OK | (yours.left.empty() ? MB_ICONINFORMATION : MB_ICONWARNING));
}

bool AnyZipReady() {
  for (const InstallerCard& card : Cards)
    if (card.ticked && card.zipPath[0]) return true;
  return false;
}

// The first question; Yes names how many of the player's own files it moves, and where.
int AskCleanInstall() {
  const int yours = CountYourFiles();
  wchar_t note[YourFilesNoteCapacity] = L"";
  if (yours > 0)
    _snwprintf(note, YourFilesNoteCapacity - 1,
               L" (%d file%ls of your own there move%ls to VeskInstaller\\backup\\your-files\\, nothing is deleted)",
               yours, yours == 1 ? L"" : L"s", yours == 1 ? L"s" : L"");
  wchar_t text[CleanQuestionCapacity];
  _snwprintf(text, CleanQuestionCapacity - 1,
             L"Clean install: removes every Ostrel program (VeskTools, Rollback, Extra, ASI loader, old modules, logs). "
             L"Your .ini settings, PS4 costumes and particles are kept.\n\nAlso remove the PS4 content (stages), to "
             L"install it again?\n\nYes: remove it too%ls.   No: keep it.",
             note);
  text[CleanQuestionCapacity - 1] = 0;
  return AskUser(text, CleanQuestionBox);
}

}  // namespace

void CleanInstall() {
  const int content = AskCleanInstall();
  if (content != IDYES && content != IDNO) return;
  const bool removeContent = content == IDYES;
  const bool putAside = AskUser(L"Also put aside the other mods of scripts\\ and plugins\\?\n\nThey are moved to "
                                L"VeskInstaller\\backup\\other-mods\\ (nothing is deleted).",
                                QuestionNoDefault) == IDYES;
  ProgressPermille = 0;
  RecoverStoppedRun();
  int total = UndoComponentLogs();
  YourFilesResult yours;
  if (removeContent) total += RemoveContent(&yours);
  const bool reinstall = !removeContent && BeginStageModulesReinstall();
  total += DeleteOwnSuiteFiles();
  JournalStep(JournalSuiteRemoved);
  const int moved = putAside ? PutAsideOtherMods() : 0;
  if (reinstall) ReinstallStageModules();
  RefreshInstalledState();
  SetStatus(L"Cleaned: %d files removed%ls%ls.", total, YourFilesStatus(yours).c_str(),
            moved ? L", other mods put aside" : L"");
  Repaint();
  TellYourFiles(yours);
  if (AnyZipReady() && AskUser(L"Clean done. Install the zips on the cards now?", QuestionBox) == IDYES) StartInstall();
}
