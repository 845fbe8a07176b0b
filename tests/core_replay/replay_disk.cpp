/*
 * Stands in for a player's replay folders and for the host's side of the replay menu.
 * HostMenu::List does what the host does when it lists REPLY_SAVE: the sorted names of regular
 * files starting with REPLY go to the host's file count and 64-byte name table, and each list row
 * of the record gets its table index. StartVisit resets the module's shared menu state under its
 * lock. Visit chains that reset, a list and build, the orphan sweep, and a second list and build
 * when the sweep returns nonzero.
 */
#include "tests/core_replay/replay_disk.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/replay/replay_archives.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_liste.h"
#include "testsupport/fake_host.h"

namespace replay_test {
namespace {

constexpr uint32_t kFileCount = 0xF915D8;
constexpr uint32_t kFileNames = 0xF915DC;
constexpr uint32_t kRowsAt = 0x1888;
constexpr uint32_t kRowSize = 44;
constexpr uint32_t kRefreshByte = 0x17A4;
// The record holds 101 rows of 44 bytes from 0x1888, 10724 bytes in all, with the refresh byte
// before them at 0x17A4.
constexpr size_t kHostRows = 101;

}  // namespace

Folders::Folders(const fs::path& d)
    : documents(d),
      save(d / "Sorvik" / "Tarn" / "76561198000000007" / "REPLY_SAVE"),
      archive(save.parent_path() / "REPLY_ARCHIVE"),
      recycle(save.parent_path() / "REPLY_CORBEILLE") {}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::vector<uint8_t>> FilesUnder(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  std::error_code error;
  // The error_code overload keeps a missing folder from throwing; it yields an empty map.
  if (!fs::exists(folder, error)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files[fs::relative(item.path(), folder).string()] = ReadBytes(item.path());
  }
  return files;
}

HostMenu::HostMenu() : record_(kRowsAt + kRowSize * kHostRows, 0) {}

void HostMenu::List(const fs::path& save) {
  names_.clear();
  for (const auto& item : fs::directory_iterator(save)) {
    const std::string name = item.path().filename().string();
    if (item.is_regular_file() && name.rfind("REPLY", 0) == 0) names_.push_back(name);
  }
  std::sort(names_.begin(), names_.end());
  // The count is the full number of files even past 101, while only the first 101 get a name and a
  // row.
  vesk::test::WriteHostU32(kFileCount, static_cast<uint32_t>(names_.size()));
  for (size_t i = 0; i < names_.size() && i < kHostRows; ++i) {
    std::vector<uint8_t> name(64, 0);
    // At most 63 bytes are copied, so each 64-byte slot ends in a NUL.
    std::memcpy(name.data(), names_[i].data(), std::min<size_t>(names_[i].size(), 63));
    vesk::test::WriteHost(kFileNames + 64 * static_cast<uint32_t>(i), name);
    const auto row = static_cast<uint32_t>(i);
    std::memcpy(&record_[kRowsAt + kRowSize * i], &row, sizeof row);
  }
  // Cleared on each listing so a later RefreshByte shows only what the module wrote since.
  record_[kRefreshByte] = 0;
}

uint8_t HostMenu::RefreshByte() const { return record_[kRefreshByte]; }

void StartVisit(const fs::path& documents) {
  ReplayMenu_DocumentsPourTest(documents.wstring().c_str());
  EtatReplayMenu& e = g_replayMenu;
  EnterCriticalSection(&e.section);
  InterlockedExchange(&e.liste.nombre, 0);
  InterlockedExchange(&e.filtree.nombre, 0);
  e.filtrePersonnage = kTousLesPersonnages;
  e.filtreJoueur[0] = 0;
  e.vueArchive = 0;
  e.personnageArchive = kTousLesPersonnages;
  e.adversaireArchive[0] = 0;
  e.nombreEnregistrements = 0;
  e.selection = -1;
  e.balayageArme = true;
  LeaveCriticalSection(&e.section);
}

void ListAndBuild(HostMenu& host, const fs::path& save) {
  host.List(save);
  ReplayMenu_ConstruireListe(host.Record());
}

void Visit(HostMenu& host, const Folders& folders) {
  StartVisit(folders.documents);
  ListAndBuild(host, folders.save);
  if (ReplayMenu_Balayer(host.Record()) != 0) ListAndBuild(host, folders.save);
}

int EntryOf(const HostMenu& host, const std::string& name) {
  const auto at = std::find(host.Names().begin(), host.Names().end(), name);
  return at == host.Names().end() ? -1 : static_cast<int>(at - host.Names().begin());
}

}  // namespace replay_test
