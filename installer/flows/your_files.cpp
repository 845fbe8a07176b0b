// The player's own files during a Repair that removes the content: counted for the
// question, moved to the your-files folder, and named in the message that follows.
#include "installer/flows/your_files.h"

#include <windows.h>

#include <cwchar>

#include "installer/engine/install_log.h"
#include "installer/engine/suite_files.h"
#include "installer/recognize/recognize.h"
#include "installer/window/app.h"
#include "installer/window/game_folder.h"

namespace {

// Below WorkFolder.
constexpr wchar_t YourFilesFolder[] = L"backup\\your-files\\";
constexpr wchar_t YourFilesShown[] = L"VeskInstaller\\backup\\your-files\\";
constexpr wchar_t SettingsSuffix[] = L".ini";
const wchar_t* const ContentFolders[] = {L"BrindleCrimson",      L"BrindleDangerZone",      L"PS4Stages",
                                         L"maps\\BrindleCrimson", L"maps\\BrindleDangerZone", L"maps\\PS4Stages",
                                         L"maps\\VeskStages"};
constexpr wchar_t SlotFolder[] = L"Tarn-StageSlots\\";
const wchar_t* const SlotPictures[] = {L"*.raw8", L"*.png", L"*.jpg"};
// A message box taller than the screen shows nothing below its edge: each of its three
// lists names this many files at most and counts the rest, so that all three fit on a
// screen 768 pixels high.
constexpr size_t NamedPerListMax = 12;

// Why a file stays in place, as the player reads it.
constexpr wchar_t TooLongHere[] = L"its path has more than 259 characters";
constexpr wchar_t TooLongThere[] = L"its path in the your-files folder would have more than 259 characters";
constexpr wchar_t AlreadyThere[] = L"a file of that name is already in the your-files folder";

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  const size_t ls = wcslen(suffix);
  return text.size() >= ls && _wcsicmp(text.c_str() + text.size() - ls, suffix) == 0;
}

bool Listed(const std::vector<std::wstring>& rels, const std::wstring& rel) {
  for (const std::wstring& r : rels)
    if (_wcsicmp(r.c_str(), rel.c_str()) == 0) return true;
  return false;
}

bool GameHas(const std::wstring& rel) {
  wchar_t path[InstallerPathCapacity];
  return JoinPath(path, GameFolder, rel.c_str()) && PathExists(path);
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
  if (!GameSubPath(pattern, sub.c_str(), L"*")) return;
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

// Every file of the content folders and the slot pictures, as rels; the installer's own
// temporary files are never the player's.
std::vector<std::wstring> ContentFiles(std::vector<std::wstring>* links) {
  std::vector<std::wstring> rels;
  for (const wchar_t* sub : ContentFolders) ListTree(std::wstring(sub) + L"\\", &rels, links);
  for (const wchar_t* pattern : SlotPictures)
    for (const std::wstring& name : GameFilesIn(SlotFolder, pattern)) rels.push_back(SlotFolder + name);
  std::vector<std::wstring> theirs;
  for (const std::wstring& rel : rels)
    if (!EndsWith(rel, TempSuffix)) theirs.push_back(rel);
  return theirs;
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

// Null when rel can move to the your-files folder (with to set), else why it cannot.
const wchar_t* WhyNotMovable(const std::wstring& rel, wchar_t* to) {
  wchar_t folder[InstallerPathCapacity];
  if (!JoinPath(folder, WorkFolder, YourFilesFolder) || !JoinPath(to, folder, rel.c_str())) return TooLongThere;
  return PathExists(to) ? AlreadyThere : nullptr;
}

bool Movable(const std::wstring& rel) {
  wchar_t to[InstallerPathCapacity];
  return WhyNotMovable(rel, to) == nullptr;
}

std::wstring MoveFailure(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return L"access denied (a read-only folder, or the file is in use)";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return L"the file is in use (is the game running?)";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return L"the disk is full";
    default: return L"Windows error " + std::to_wstring(error);
  }
}

// Moves one file of the game folder to the your-files folder and names it in moved, or
// names it as left in place with the reason.
void MoveToYourFiles(const std::wstring& rel, std::vector<std::wstring>* moved, YourFilesResult* result) {
  wchar_t from[InstallerPathCapacity];
  wchar_t to[InstallerPathCapacity];
  const wchar_t* why = JoinPath(from, GameFolder, rel.c_str()) ? WhyNotMovable(rel, to) : TooLongHere;
  if (why) {
    result->left.push_back({rel, why});
    return;
  }
  CreateParentFolders(to);
  if (!MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED)) {
    result->left.push_back({rel, MoveFailure(GetLastError())});
    return;
  }
  moved->push_back(rel);
}

// Removes the folders of a tree that hold nothing any more, innermost first.
void RemoveEmptyTree(const std::wstring& sub) {
  wchar_t pattern[InstallerPathCapacity];
  if (!GameSubPath(pattern, sub.c_str(), L"*")) return;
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

// A list of the message: its title line, then one line per name.
struct NamedList {
  std::wstring title;
  const std::vector<std::wstring>& names;
};

// The first names of a list, one a line, and the count of the rest.
void AppendNames(const std::vector<std::wstring>& names, std::wstring* text) {
  for (size_t i = 0; i < names.size() && i < NamedPerListMax; ++i) *text += L"\n  - " + names[i];
  if (names.size() > NamedPerListMax)
    *text += L"\n  - and " + std::to_wstring(names.size() - NamedPerListMax) + L" more";
}

}  // namespace

int CountYourFiles() {
  std::vector<std::wstring> links;
  const std::vector<std::wstring> present = ContentFiles(&links);
  const std::vector<std::wstring> installed = ContentLogged('F');
  std::vector<std::wstring> setAside = ContentLogged('B');
  int count = 0;
  for (const std::wstring& rel : present) count += !Listed(installed, rel) && Movable(rel) ? 1 : 0;
  for (const std::wstring& rel : setAside) count += Listed(present, rel) && Movable(rel) ? 1 : 0;
  // The older modules' settings files there now, and those that a card's log set aside
  // and its undo puts back.
  for (int card = CardTools; card <= CardExtra; ++card) {
    SetCardPaths(card);
    for (const std::wstring& rel : LoggedRels(CardLogPath, 'B')) setAside.push_back(rel);
  }
  for (const std::wstring& rel : OlderSettingsRels())
    count += (GameHas(rel) || Listed(setAside, rel)) && Movable(rel) ? 1 : 0;
  return count;
}

YourFilesResult MoveYourFilesAside() {
  YourFilesResult result;
  for (const std::wstring& rel : OlderSettingsRels())
    if (GameHas(rel)) MoveToYourFiles(rel, &result.settings, &result);
  std::vector<std::wstring> links;
  for (const std::wstring& rel : ContentFiles(&links)) MoveToYourFiles(rel, &result.others, &result);
  for (const std::wstring& link : links) RemoveEmptyGameFolder(link.c_str());
  for (const wchar_t* sub : ContentFolders) RemoveEmptyTree(std::wstring(sub) + L"\\");
  return result;
}

std::wstring YourFilesMessage(const YourFilesResult& result) {
  std::wstring text;
  const size_t moved = result.Moved();
  if (moved > 0) {
    text = std::to_wstring(moved) + (moved == 1 ? L" of your files was" : L" of your files were") + L" moved to " +
           YourFilesShown + L" (nothing is deleted), " + (moved == 1 ? L"keeping" : L"each keeping") +
           L" its path below that folder.";
  }
  std::vector<std::wstring> left;
  for (const LeftInPlace& file : result.left) left.push_back(file.rel + L": " + file.why);
  const NamedList lists[] = {
      {L"The settings files among them:", result.settings},
      {L"Your other files among them:", result.others},
      {result.left.size() == 1 ? L"1 of your files stays where it is:"
                               : std::to_wstring(result.left.size()) + L" of your files stay where they are:",
       left},
  };
  for (const NamedList& list : lists) {
    if (list.names.empty()) continue;
    if (!text.empty()) text += L"\n\n";
    text += list.title;
    AppendNames(list.names, &text);
  }
  return text;
}
