/*
 * Gives the engine tests a throwaway game folder and helpers for reading and writing files in it.
 * TempGame makes a folder under the temp path, named by process id and a counter, and points the
 * program's global folder paths into it. It deletes that folder again on destruction. Walk serves
 * both snapshots, which map rel paths to bytes, and temp counts, so both see the same files.
 */
#include <windows.h>

#include <atomic>
#include <cwchar>

#include "engine_fixture.h"
#include "installer/window/app.h"
#include "installer/window/game_folder.h"
#include "installer/zip/sha256.h"

namespace {

// Bumped once per TempGame, so several alive at once in one process get separate roots.
std::atomic<int> FolderCounter{0};

// Recurses with rel growing by "name\". A null out skips reading and a null temps skips counting;
// withWork matters only with out, and only at the top level.
void Walk(const std::wstring& folder, const std::wstring& rel, FolderSnapshot* out, int* temps, bool withWork) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + rel + L"*").c_str(), &found);
  // A folder that is missing or cannot be listed adds nothing.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Only the top-level VeskInstaller is skipped, and only when snapshotting. CountTemps passes
      // a null out, so temps inside it are still counted.
      if (out && !withWork && rel.empty() && name == L"VeskInstaller") continue;
      Walk(folder, rel + name + L"\\", out, temps, withWork);
      continue;
    }
    if (out) (*out)[rel + name] = ReadBytes(folder + rel + name);
    // The length check needs at least one character before the suffix, so a file named just
    // ".kvp-tmp" is not counted. The comparison is case-sensitive.
    if (temps && name.size() > 8 && name.compare(name.size() - 8, 8, L".kvp-tmp") == 0) ++*temps;
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

}  // namespace

TempGame::TempGame() {
  // The engine reports through the status line, whose lock the program sets up at start.
  static const bool statusReady = (InitStatusLock(), true);
  (void)statusReady;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // For example, process 4120's third folder is "<temp>vesk-engine-4120-3\", since GetTempPathW
  // ends with a backslash.
  root = std::wstring(temp) + L"vesk-engine-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++FolderCounter) + L"\\";
  // This clears a folder left by an earlier process that had the same id.
  DeleteFolderTree(root.c_str());
  game = root + L"game\\";
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW(game.c_str(), nullptr);
  wcscpy(GameFolder, game.c_str());
  // The work folder lies inside game, which is why Snapshot leaves VeskInstaller out. The
  // installer and modules folders lie outside game but under root, so the destructor removes them
  // too.
  wcscpy(WorkFolder, (game + L"VeskInstaller\\").c_str());
  wcscpy(InstallerFolder, (root + L"inst\\").c_str());
  wcscpy(ModulesFolder, (root + L"inst\\VeskInstaller\\modules\\").c_str());
}

TempGame::~TempGame() { DeleteFolderTree(root.c_str()); }

void TempGame::Write(const std::wstring& rel, const std::string& bytes) const { WriteBytes(game + rel, bytes); }
std::string TempGame::Read(const std::wstring& rel) const { return ReadBytes(game + rel); }
bool TempGame::Has(const std::wstring& rel) const { return GetFileAttributesW((game + rel).c_str()) != INVALID_FILE_ATTRIBUTES; }

FolderSnapshot TempGame::Snapshot() const { return SnapshotOf(game, false); }

FolderSnapshot SnapshotOf(const std::wstring& folder, bool withWorkFolder) {
  FolderSnapshot snapshot;
  Walk(folder, L"", &snapshot, nullptr, withWorkFolder);
  return snapshot;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  // Parents are made first so that a rel with subfolders can be written.
  CreateParentFolders(path.c_str());
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

std::string ReadBytes(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The sentinel lets one EXPECT check both presence and content.
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  LARGE_INTEGER size;
  GetFileSizeEx(f, &size);
  std::string bytes(size_t(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty()) ReadFile(f, bytes.data(), DWORD(bytes.size()), &read, nullptr);
  CloseHandle(f);
  return bytes;
}

std::string DigestOf(const std::string& bytes) {
  char hex[Sha256HexCapacity] = "";
  Sha256Buffer(bytes.data(), bytes.size(), hex);
  return hex;
}

std::string Placed(const std::string& rel, const std::string& bytes) {
  // For example, Placed("a.asi", "a") gives "S <64 hex> a.asi\r\nF a.asi\r\n".
  return "S " + DigestOf(bytes) + " " + rel + "\r\nF " + rel + "\r\n";
}

int CountTemps(const std::wstring& folder) {
  int temps = 0;
  // With a null out the withWorkFolder flag has no effect, so temps are counted everywhere,
  // VeskInstaller included.
  Walk(folder, L"", nullptr, &temps, true);
  return temps;
}
