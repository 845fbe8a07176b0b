// The game folder and the folders the installer keeps in it.
#include "installer/window/game_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "common/host/host_game.h"
#include "installer/window/app.h"
#include "installer/engine/install_log.h"
#include "installer/engine/log_journal.h"
#include "installer/recognize/game_exe.h"
#include "installer/recognize/recognize.h"

namespace {

constexpr wchar_t GameExe[] = L"game.exe";
constexpr wchar_t WorkFolderName[] = L"VeskInstaller\\";
constexpr wchar_t WriteTestName[] = L"VeskInstaller-write-test.tmp";
constexpr const wchar_t* MigratedNames[] = {
    L"installed-tools.txt",    L"installed-rollback.txt", L"installed-extra.txt", L"installed-content.txt",
    L"installed-costumes.txt", L"installed-particles.txt", L"backup"};
// CreateParentFolders starts after "X:\" so that the drive root is never created.
constexpr size_t DriveRootLength = 3;
constexpr size_t FolderMessageCapacity = 1024;
// WriteFile takes a 32-bit count.
constexpr DWORD WriteChunkBytes = 1u << 30;

bool HoldsGameExe(const wchar_t* folder) {
  wchar_t path[InstallerPathCapacity];
  return JoinPath(path, folder, GameExe) && PathExists(path);
}

// The parent of a folder path that ends with a backslash, keeping its own backslash.
bool ParentFolder(const wchar_t* folder, wchar_t* parent) {
  // Example: "C:\A\B\" (length 7) moves cut back from 6 to 5 and stops because folder[4] is "\",
  // giving "C:\A\". "C:\" walks down to cut 0 and fails, so a drive root has no parent.
  const size_t length = wcslen(folder);
  if (length < 2) return false;
  size_t cut = length - 1;
  while (cut > 0 && folder[cut - 1] != L'\\') --cut;
  if (cut == 0) return false;
  wmemcpy(parent, folder, cut);
  parent[cut] = 0;
  return true;
}

// Appends in place, because JoinPath adds no separator of its own. False when the extra backslash
// does not fit, and the callers then give up.
bool WithTrailingBackslash(wchar_t* path) {
  const size_t length = wcslen(path);
  if (length && path[length - 1] == L'\\') return true;
  return JoinPath(path, path, L"\\") != 0;
}

}  // namespace

bool PathExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

int FindGameFolder() {
  // The installer folder is tried before its parent, so a game.exe beside the installer wins.
  if (HoldsGameExe(InstallerFolder)) {
    wcscpy(GameFolder, InstallerFolder);
    return 1;
  }
  wchar_t parent[InstallerPathCapacity];
  if (ParentFolder(InstallerFolder, parent) && HoldsGameExe(parent)) {
    wcscpy(GameFolder, parent);
    return 1;
  }
  return 0;
}

int ChooseGameFolder() {
  // Repeats until a folder holding game.exe is picked, so only Cancel leaves with 0.
  for (;;) {
    BROWSEINFOW info = {};
    info.hwndOwner = MainWindow;
    info.lpszTitle = L"Select the Tarnhold Velo folder (the one with game.exe).";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return 0;
    wchar_t folder[InstallerPathCapacity] = {};
    // The path is read before the item list is freed. An item with no file-system path gives
    // false.
    const bool named = SHGetPathFromIDListW(chosen, folder);
    CoTaskMemFree(chosen);
    // The backslash is added before the game.exe test, because GameFolder is kept with a trailing
    // backslash and bare names are joined straight onto it.
    if (named && WithTrailingBackslash(folder) && HoldsGameExe(folder)) {
      wcscpy(GameFolder, folder);
      return 1;
    }
    AskUser(L"game.exe is not in this folder.", MB_OK | MB_ICONEXCLAMATION);
  }
}

void MigrateInstallLogs() {
  // WorkFolder is reset for the current GameFolder on every call. An overflowing join leaves it
  // empty, and Destroyed then skips its cleanup.
  if (!JoinPath(WorkFolder, GameFolder, WorkFolderName)) WorkFolder[0] = 0;
  // Nothing is moved when the installer runs from the game folder or below it, compared without
  // case over GameFolder's length. The old and new work folders would then be the same or both
  // inside the game folder.
  if (!WorkFolder[0] || _wcsnicmp(InstallerFolder, GameFolder, wcslen(GameFolder)) == 0) return;
  wchar_t oldFolder[InstallerPathCapacity];
  if (!JoinPath(oldFolder, InstallerFolder, WorkFolderName)) return;
  CreateDirectoryW(WorkFolder, nullptr);
  for (const wchar_t* name : MigratedNames) {
    wchar_t from[InstallerPathCapacity];
    wchar_t to[InstallerPathCapacity];
    if (!JoinPath(from, oldFolder, name) || !JoinPath(to, WorkFolder, name)) continue;
    // An existing entry at the destination is never overwritten, so a second run moves nothing.
    // MOVEFILE_COPY_ALLOWED lets a file move to another volume by copy and delete.
    if (PathExists(from) && !PathExists(to)) MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED);
  }
}

void CheckGameExe() {
  wchar_t path[InstallerPathCapacity];
  const PeIdentity supported = {vesk::game::kHostTimeDateStamp, vesk::game::kHostSizeOfImage};
  // KnownExe is 0 when the path does not fit. Otherwise game.exe is checked against the hash and
  // the header values from the host header.
  KnownExe = JoinPath(path, GameFolder, GameExe) ? IsSupportedGameExe(path, vesk::game::kGameExeSha256, supported) : 0;
}

void RefreshInstalledState() {
  // SetCardPaths(card) must come first, because CardLogPath is read right after it. An empty
  // CardLogPath means the card has no log.
  for (int card = 0; card < CardCount; ++card) {
    SetCardPaths(card);
    const bool logged = CardLogPath[0] && PathExists(CardLogPath);
    Cards[card].installed = logged ? 1 : 0;
    // A log whose journal progress is not finished marks the card both installed and incomplete,
    // which the painter shows as "Incomplete".
    Cards[card].incomplete = logged && !IsFinished(ReadJournal(CardLogPath).progress) ? 1 : 0;
  }
  wchar_t patcher[InstallerPathCapacity];
  // A patcher log in the installer folder also counts the content card as installed, with no
  // incomplete check.
  if (JoinPath(patcher, InstallerFolder, PatcherLog) && PathExists(patcher)) Cards[CardContent].installed = 1;
}

void ReportFolderTooLong(const wchar_t* what, const wchar_t* folder, size_t most) {
  wchar_t text[FolderMessageCapacity];
  // The count passed is one short and the last slot is zeroed afterwards, because _snwprintf
  // leaves a cut text unterminated.
  _snwprintf(text, FolderMessageCapacity - 1,
             L"The path of %ls is too long for the installer (%d characters, at most %d):\n\n%ls\n\nMove the game "
             L"to a shorter folder (for example C:\\Games\\Tarnhold Velo\\), then start the installer from there.",
             what, int(wcslen(folder)), int(most), folder);
  text[FolderMessageCapacity - 1] = 0;
  AskUser(text, MB_OK | MB_ICONEXCLAMATION);
}

void TestGameFolderWritable() {
  wchar_t path[InstallerPathCapacity];
  // A folder too long for the test is not a folder Windows refuses: its length is the cause.
  if (!JoinPath(path, GameFolder, WriteTestName)) {
    // most is the longest game folder path whose join with the test file name would still fit.
    ReportFolderTooLong(L"the game folder", GameFolder, InstallerPathCapacity - 1 - wcslen(WriteTestName));
    SetStatus(L"Game folder path too long: move the game to a shorter folder.");
    return;
  }
  // FILE_FLAG_DELETE_ON_CLOSE removes the test file when the handle closes, so a successful test
  // leaves nothing behind.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // Only an access-denied failure is reported; any other failure is passed over silently.
  const bool refused = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!refused) return;
  AskUser(L"Windows does not allow writing to this game folder.\n\nClose the installer, then right-click "
          L"VeskInstaller.exe > Run as administrator.",
          MB_OK | MB_ICONEXCLAMATION);
  SetStatus(L"Game folder is read-only: run the installer as administrator.");
}

int DeleteFolderTree(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  // Returns 0 for a missing path or for a file.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  // A junction or symbolic link to a folder is removed itself, so the tree it points to is never
  // entered.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    RemoveDirectoryW(path);
    return 0;
  }
  wchar_t base[InstallerPathCapacity];
  wchar_t pattern[InstallerPathCapacity];
  wcscpy(base, path);
  // base gets a trailing backslash so child names join onto it, and pattern is base plus "*" for
  // the search.
  if (!WithTrailingBackslash(base) || !JoinPath(pattern, base, L"*")) return 0;
  int deleted = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L"..")) continue;
      wchar_t child[InstallerPathCapacity];
      // A child whose full path does not fit is skipped and stays, so the final RemoveDirectoryW
      // then fails on the non-empty folder.
      if (!JoinPath(child, base, found.cFileName)) continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Subfolders recurse, and their file counts are added to this one's.
        deleted += DeleteFolderTree(child);
        continue;
      }
      // A read-only attribute would make DeleteFileW fail, so the attributes are cleared first.
      SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
      if (DeleteFileW(child)) ++deleted;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path);
  return deleted;
}

void CreateParentFolders(const wchar_t* path) {
  const size_t length = wcslen(path);
  if (length >= InstallerPathCapacity) return;
  wchar_t prefix[InstallerPathCapacity];
  // Each backslash past the drive root ends a prefix that is created: "C:\A\B\f.txt" creates
  // "C:\A" and then "C:\A\B". The part after the last backslash is never created, so a file path
  // gets only its folders.
  for (size_t i = DriveRootLength; i < length; ++i) {
    if (path[i] != L'\\') continue;
    wmemcpy(prefix, path, i);
    prefix[i] = 0;
    CreateDirectoryW(prefix, nullptr);
  }
}

bool WriteWholeFile(const wchar_t* path, const void* data, uint64_t n) {
  // CREATE_ALWAYS truncates an existing file.
  HANDLE out = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  bool good = true;
  while (good && n) {
    // At most WriteChunkBytes go in each call, so 3 GiB is written as three 1 GiB calls. A
    // zero-byte file makes no call and still succeeds.
    const DWORD want = DWORD(n < WriteChunkBytes ? n : WriteChunkBytes);
    DWORD written = 0;
    // A short write counts as a failure and ends the loop.
    good = WriteFile(out, p, want, &written, nullptr) && written == want;
    p += want;
    n -= want;
  }
  // CloseHandle is called first so the handle is closed even after a failed write. A failed close
  // also fails the result.
  good = CloseHandle(out) && good;
  if (!good) DeleteFileW(path);
  return good;
}

std::vector<std::wstring> GameFilesIn(const wchar_t* sub, const wchar_t* pattern) {
  std::vector<std::wstring> names;
  wchar_t folder[InstallerPathCapacity];
  wchar_t search[InstallerPathCapacity];
  // The list is empty when either join overflows or nothing matches.
  if (!JoinPath(folder, GameFolder, sub) || !JoinPath(search, folder, pattern)) return names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(search, &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

bool GameSubPath(wchar_t* out, const wchar_t* sub, const std::wstring& name) {
  wchar_t folder[InstallerPathCapacity];
  return JoinPath(folder, GameFolder, sub) && JoinPath(out, folder, name.c_str());
}

void RemoveEmptyGameFolder(const wchar_t* sub) {
  wchar_t path[InstallerPathCapacity];
  // RemoveDirectoryW fails on a folder that still holds anything, so only an empty one goes.
  if (JoinPath(path, GameFolder, sub)) RemoveDirectoryW(path);
}
