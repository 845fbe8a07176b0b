// A player's replay folders on disk, and the host's side of the replay menu over them:
// the host's file table as the host fills it when it lists REPLY_SAVE ("REPLY*" files by
// name), a menu record whose list rows follow that table, and the module's state at the
// start of a menu visit. Used by the file tests and by the kill helper.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace replay_test {

namespace fs = std::filesystem;

// Documents\Sorvik\Tarn\<user>\ with REPLY_SAVE, and its siblings.
struct Folders {
  explicit Folders(const fs::path& documents);
  fs::path documents;
  fs::path save;
  fs::path archive;
  fs::path recycle;
};

std::vector<uint8_t> ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes);

// Every file under a folder (recursively), by path relative to it.
std::map<std::string, std::vector<uint8_t>> FilesUnder(const fs::path& folder);

class HostMenu {
 public:
  HostMenu();
  // Fills the host's file table from REPLY_SAVE, rows in table order.
  void List(const fs::path& save);
  uintptr_t Record() { return reinterpret_cast<uintptr_t>(record_.data()); }
  uint8_t RefreshByte() const;
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<uint8_t> record_;
  std::vector<std::string> names_;
};

// The module as a new menu visit leaves it: no list, records, archive view nor selection,
// the sweep armed; the Documents folder given to the save-folder search.
void StartVisit(const fs::path& documents);
// The host lists its folder and the module builds its list.
void ListAndBuild(HostMenu& host, const fs::path& save);
// A whole menu visit: start, list, build, then the orphan sweep (and the list again when
// the sweep asked the host for it).
void Visit(HostMenu& host, const Folders& folders);
// The index of the entry whose host file is name, or -1.
int EntryOf(const HostMenu& host, const std::string& name);

}  // namespace replay_test
