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

namespace {

constexpr UINT CleanQuestionBox = MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2;
constexpr size_t CleanQuestionCapacity = 512;
constexpr size_t YourFilesNoteCapacity = 128;
constexpr size_t SettingsNamesMax = 200;  // the settings files named in the status line
constexpr size_t PluginNameMin = 5;

const wchar_t* const SuiteFolders[] = {L"", L"scripts\\", L"scripts\\Tarn-Stages\\", L"plugins\\"};
// The older modules' files that go; their settings files (".ini") are the player's and
// move to the your-files folder instead.
const wchar_t* const OlderModuleSuffixes[] = {L".asi", L".asi.off", L".log", L".log.old"};
constexpr wchar_t SettingsSuffix[] = L".ini";
const wchar_t* const ContentFolders[] = {L"BrindleCrimson",      L"BrindleDangerZone",      L"PS4Stages",
                                         L"maps\\BrindleCrimson", L"maps\\BrindleDangerZone", L"maps\\PS4Stages",
                                         L"maps\\VeskStages"};
const wchar_t* const EmptiedFolders[] = {L"Tarn-StageSlots", L"Tarn-Logs", L"scripts\\Tarn-Stages", L"maps"};
constexpr wchar_t SlotFolder[] = L"Tarn-StageSlots\\";
const wchar_t* const SlotPictures[] = {L"*.raw8", L"*.png", L"*.jpg"};
// Below WorkFolder: the files of the content folders that no install of the suite put
// there (the player's own stages and pictures) go here instead of being deleted.
constexpr wchar_t YourFilesFolder[] = L"backup\\your-files\\";
const wchar_t* const OtherModFolders[] = {L"scripts\\", L"plugins\\"};
const wchar_t* const PluginEndings[] = {L".asi", L".dll", L".asi.off"};
const wchar_t* const SuiteSettingsNames[] = {L"VeskTools",    L"VeskExtra", L"VeskExtra-Backer",
                                             L"VeskRollback", L"VeskBonus", L"VozoroZudozivu"};
constexpr wchar_t PutAsideFolder[] = L"backup\\other-mods\\";

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  const size_t ls = wcslen(suffix);
  return text.size() >= ls && _wcsicmp(text.c_str() + text.size() - ls, suffix) == 0;
}

bool GamePath(wchar_t* out, const wchar_t* sub, const std::wstring& name) {
  wchar_t folder[InstallerPathCapacity];
  return JoinPath(folder, GameFolder, sub) && JoinPath(out, folder, name.c_str());
}

int DeleteGameFile(const wchar_t* path) {
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path) ? 1 : 0;
}

int DeleteMatching(const wchar_t* sub, const wchar_t* pattern) {
  int deleted = 0;
  for (const std::wstring& name : GameFilesIn(sub, pattern)) {
    wchar_t path[InstallerPathCapacity];
    if (GamePath(path, sub, name)) deleted += DeleteGameFile(path);
  }
  return deleted;
}

void RemoveEmptyGameFolder(const wchar_t* sub) {
  wchar_t path[InstallerPathCapacity];
  if (JoinPath(path, GameFolder, sub)) RemoveDirectoryW(path);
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
        if (GamePath(path, sub, std::wstring(module) + suffix) && PathExists(path)) deleted += DeleteGameFile(path);
      }
  return deleted;
}

// The settings files of the older modules, where they may lie, as rels.
std::vector<std::wstring> OlderSettingsRels() {
  std::vector<std::wstring> rels;
  for (const wchar_t* sub : SuiteFolders)
    for (const wchar_t* module : OlderModuleNames) rels.push_back(std::wstring(sub) + module + SettingsSuffix);
  return rels;
}

// The files below GameFolder + sub (ending with "\\"), as rels; a junction or link is
// listed by itself, not entered.
void ListTree(const std::wstring& sub, std::vector<std::wstring>* rels, std::vector<std::wstring>* links) {
  wchar_t pattern[InstallerPathCapacity];
  if (!GamePath(pattern, sub.c_str(), L"*")) return;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) rels->push_back(sub + name);
    else if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) links->push_back(sub + name);
    else ListTree(sub + name + L"\\", rels, links);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

bool EndsWithTempSuffix(const std::wstring& rel) { return EndsWith(rel, TempSuffix); }

// Every file of the content folders and the slot pictures, as rels; the installer's own
// temporary files are never the player's.
std::vector<std::wstring> ContentFiles(std::vector<std::wstring>* links) {
  std::vector<std::wstring> rels;
  for (const wchar_t* sub : ContentFolders) ListTree(std::wstring(sub) + L"\\", &rels, links);
  for (const wchar_t* pattern : SlotPictures)
    for (const std::wstring& name : GameFilesIn(SlotFolder, pattern)) rels.push_back(SlotFolder + name);
  std::vector<std::wstring> theirs;
  for (const std::wstring& rel : rels)
    if (!EndsWithTempSuffix(rel)) theirs.push_back(rel);
  return theirs;
}

bool Listed(const std::vector<std::wstring>& rels, const std::wstring& rel) {
  for (const std::wstring& r : rels)
    if (_wcsicmp(r.c_str(), rel.c_str()) == 0) return true;
  return false;
}

// The rels an install log of the content card names with that letter, the earlier
// installer's log included.
std::vector<std::wstring> ContentLogged(char letter) {
  SetCardPaths(CardContent);
  std::vector<std::wstring> rels = LoggedRels(CardLogPath, letter);
  wchar_t patcher[InstallerPathCapacity];
  if (JoinPath(patcher, InstallerFolder, PatcherLog))
    for (const std::wstring& rel : LoggedRels(patcher, letter)) rels.push_back(rel);
  return rels;
}

// How many files of the content folders the player will find in the your-files folder:
// those no log installed, and the originals that the undo puts back there.
int CountYourContentFiles() {
  std::vector<std::wstring> links;
  const std::vector<std::wstring> present = ContentFiles(&links);
  const std::vector<std::wstring> installed = ContentLogged('F');
  int count = 0;
  for (const std::wstring& rel : present) count += Listed(installed, rel) ? 0 : 1;
  for (const std::wstring& rel : ContentLogged('B')) count += Listed(present, rel) ? 1 : 0;
  return count;
}

bool GameHas(const std::wstring& rel) {
  wchar_t path[InstallerPathCapacity];
  return JoinPath(path, GameFolder, rel.c_str()) && PathExists(path);
}

// How many settings files of the older modules the undos leave in the game folder: those
// there now, and those that a card's log set aside and its undo puts back.
int CountOlderSettings() {
  std::vector<std::wstring> setAside = ContentLogged('B');
  for (int card = CardTools; card <= CardExtra; ++card) {
    SetCardPaths(card);
    for (const std::wstring& rel : LoggedRels(CardLogPath, 'B')) setAside.push_back(rel);
  }
  int count = 0;
  for (const std::wstring& rel : OlderSettingsRels()) count += GameHas(rel) || Listed(setAside, rel) ? 1 : 0;
  return count;
}

bool YourFilesPath(wchar_t* out, const std::wstring& rel) {
  wchar_t folder[InstallerPathCapacity];
  return JoinPath(folder, WorkFolder, YourFilesFolder) && JoinPath(out, folder, rel.c_str());
}

// Moves one file of the game folder to the your-files folder; a file already there of
// that name keeps it in place.
bool MoveToYourFiles(const std::wstring& rel) {
  wchar_t from[InstallerPathCapacity];
  wchar_t to[InstallerPathCapacity];
  if (!JoinPath(from, GameFolder, rel.c_str()) || !YourFilesPath(to, rel) || PathExists(to)) return false;
  CreateParentFolders(to);
  return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED) != 0;
}

// The older modules' settings files move to the your-files folder: the rels moved.
std::vector<std::wstring> MoveOlderSettingsAside() {
  std::vector<std::wstring> moved;
  for (const std::wstring& rel : OlderSettingsRels())
    if (GameHas(rel) && MoveToYourFiles(rel)) moved.push_back(rel);
  return moved;
}

// Removes the folders of a tree that hold nothing any more, innermost first.
void RemoveEmptyTree(const std::wstring& sub) {
  wchar_t pattern[InstallerPathCapacity];
  if (!GamePath(pattern, sub.c_str(), L"*")) return;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      if (folder && name != L"." && name != L"..") RemoveEmptyTree(sub + name + L"\\");
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveEmptyGameFolder(sub.c_str());
}

// The content that is left once the logs are undone is not the suite's: it moves to the
// your-files folder (a file already there of that name keeps it in place), junctions and
// links are removed without being entered, and the emptied folders go.
int MoveYourContentAside() {
  std::vector<std::wstring> links;
  int moved = 0;
  for (const std::wstring& rel : ContentFiles(&links)) moved += MoveToYourFiles(rel) ? 1 : 0;
  for (const std::wstring& link : links) RemoveEmptyGameFolder(link.c_str());
  for (const wchar_t* sub : ContentFolders) RemoveEmptyTree(std::wstring(sub) + L"\\");
  return moved;
}

// The stage content, its old separate parts, pictures and logs; the player's own files
// there and the older modules' settings files are moved aside (their count in moved, the
// settings files in settings).
int RemoveContent(int* moved, std::vector<std::wstring>* settings) {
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
  *settings = MoveOlderSettingsAside();
  *moved = MoveYourContentAside() + int(settings->size());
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
      if (GamePath(path, sub, name) && IsOwnSuiteFile(name.c_str(), path)) deleted += DeleteGameFile(path);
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
  if (!GamePath(from, sub, name) || !PutAsidePath(to, sub, name)) return 0;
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
  if (!GamePath(path, sub, name)) return true;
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

// ", N of your files moved to ...", with the settings files among them named while they fit.
std::wstring YourFilesText(int yours, const std::vector<std::wstring>& settings) {
  if (yours <= 0) return L"";
  std::wstring names;
  for (const std::wstring& rel : settings) {
    const std::wstring next = (names.empty() ? L"" : L", ") + rel;
    if (names.size() + next.size() > SettingsNamesMax) {
      names += L", ...";
      break;
    }
    names += next;
  }
  std::wstring text = L", " + std::to_wstring(yours) + L" of your files moved to VeskInstaller\\backup\\your-files";
  if (!names.empty()) text += L" (settings: " + names + L")";
  return text;
}

bool AnyZipReady() {
  for (const InstallerCard& card : Cards)
    if (card.ticked && card.zipPath[0]) return true;
  return false;
}

// The first question; Yes names how many of the player's own files it moves, and where.
int AskCleanInstall() {
  const int yours = CountYourContentFiles() + CountOlderSettings();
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
  int yours = 0;
  std::vector<std::wstring> settings;
  if (removeContent) total += RemoveContent(&yours, &settings);
  const bool reinstall = !removeContent && BeginStageModulesReinstall();
  total += DeleteOwnSuiteFiles();
  JournalStep(JournalSuiteRemoved);
  const int moved = putAside ? PutAsideOtherMods() : 0;
  if (reinstall) ReinstallStageModules();
  RefreshInstalledState();
  SetStatus(L"Cleaned: %d files removed%ls%ls.", total, YourFilesText(yours, settings).c_str(),
            moved ? L", other mods put aside" : L"");
  Repaint();
  if (AnyZipReady() && AskUser(L"Clean done. Install the zips on the cards now?", QuestionBox) == IDYES) StartInstall();
}
