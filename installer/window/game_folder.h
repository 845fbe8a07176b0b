// The game folder: finding it, choosing it, the work folder and the move of install logs
// left by an older copy of the installer, the check of game.exe, the installed state of
// the cards, and the folder and file helpers used by the other parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// InstallerFolder when it holds "game.exe", else its parent when that does: 1 with
// GameFolder set, else 0.
int FindGameFolder();
// The folder browser, again until a folder with "game.exe" is chosen: 1 with GameFolder
// set, 0 when the user cancels.
int ChooseGameFolder();
void MigrateInstallLogs();
void CheckGameExe();
void RefreshInstalledState();
// Tells that the game folder cannot be written, or that its path is too long to try.
void TestGameFolderWritable();
// Tells that the path of what (named in the text) has more than most characters, and to
// move the game to a shorter folder.
void ReportFolderTooLong(const wchar_t* what, const wchar_t* folder, size_t most);

// The names of the files (not folders) of GameFolder + sub matching pattern, listed
// before any of them is touched.
std::vector<std::wstring> GameFilesIn(const wchar_t* sub, const wchar_t* pattern);
// out = GameFolder + sub + name: true when it fits in 259 characters.
bool GameSubPath(wchar_t* out, const wchar_t* sub, const std::wstring& name);
// Removes the folder GameFolder + sub when it is empty.
void RemoveEmptyGameFolder(const wchar_t* sub);

// A file or folder is at path.
bool PathExists(const wchar_t* path);

// Creates (or truncates) path with the n bytes of data: true when every byte was
// written and the file closed; on failure the file is deleted.
bool WriteWholeFile(const wchar_t* path, const void* data, uint64_t n);

// Recursive delete; a junction or link is removed without entering it. Returns the
// number of files deleted.
int DeleteFolderTree(const wchar_t* path);
// Creates each missing folder of a path (drive root skipped, failures ignored).
void CreateParentFolders(const wchar_t* path);
