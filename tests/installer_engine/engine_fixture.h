// A temporary game folder for the install engine's tests: the program's folders point
// into it, files are written and read by rel, and a snapshot of every file lets a test
// prove that nothing of the user's changed.
#pragma once

#include <map>
#include <string>

// Every file below a folder: rel (with "\") -> bytes.
using FolderSnapshot = std::map<std::wstring, std::string>;

struct TempGame {
  std::wstring root;   // the test's own folder, with "\"
  std::wstring game;   // root + "game\"
  TempGame();
  ~TempGame();
  std::wstring Path(const std::wstring& rel) const { return game + rel; }
  void Write(const std::wstring& rel, const std::string& bytes) const;
  std::string Read(const std::wstring& rel) const;  // "<missing>" when absent
  bool Has(const std::wstring& rel) const;
  FolderSnapshot Snapshot() const;                  // the game folder, VeskInstaller\ left out
};

// Every file below folder (ending with "\\"); its "VeskInstaller" folder only when asked.
FolderSnapshot SnapshotOf(const std::wstring& folder, bool withWorkFolder);
void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);    // "<missing>" when absent
std::string DigestOf(const std::string& bytes);     // 64 lower-case hex
// The two log lines of a file placed at rel with these bytes: "S <digest> rel", "F rel".
std::string Placed(const std::string& rel, const std::string& bytes);
// Number of "*.kvp-tmp" files anywhere below folder.
int CountTemps(const std::wstring& folder);
