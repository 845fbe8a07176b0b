// The replay menu's file actions stopped at any instant: a helper process archives,
// brings out, puts away, deletes (into REPLY_CORBEILLE) and unarchives generated replays
// in a loop and stops itself before a file operation picked from a seed, leaving a copy
// it was making half-written. After the stop and one more menu visit, every replay must
// still be whole in REPLY_SAVE, REPLY_ARCHIVE or REPLY_CORBEILLE, no file under a host
// name may be partial, the user's own file is untouched and no temporary copy is left.
// A failing run prints its seed; VESK_KILL_SEED=<seed> runs that one alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/replay/replay_liste.h"
#include "tests/core_replay/replay_builder.h"
#include "tests/core_replay/replay_disk.h"
#include "tests/core_replay/replay_host.h"
#include "tests/core_replay/replay_kill.h"
#include "testsupport/fake_host.h"

namespace replay_test {
namespace {

constexpr int kRuns = 24;
constexpr int kReplays = 10;
// The loop makes fewer file operations than this; a stop past its end lets it finish.
constexpr int kLastStop = 40;
constexpr DWORD kHelperDeadline = 120000;

using Bytes = std::vector<uint8_t>;

std::wstring HelperPath() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"core_replay_kill_helper.exe";
}

DWORD RunStopped(const fs::path& documents, int seed, int stopAt) {
  std::wstring command = L"\"" + HelperPath() + L"\" \"" + documents.wstring() + L"\" " + std::to_wstring(seed) +
                         L" " + std::to_wstring(stopAt);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, kHelperDeadline) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

// The player's replays: the local player against the computer with three characters, and
// some the local player is not in (never archived); every file's bytes differ.
std::map<std::string, Bytes> Generated(int seed) {
  constexpr uint8_t kCharacters[] = {0, 5, 10};
  std::map<std::string, Bytes> replays;
  for (int i = 0; i < kReplays; ++i) {
    Header h;
    h.stage = 3;
    h.char1 = kCharacters[i % 3];
    h.char2 = 1;
    h.player1 = i % 4 == 3 ? 0x0110000100000301ull : 0;
    h.length = static_cast<uint32_t>(seed * 100 + i);
    const std::string name = "REPLY00_" + std::to_string(seed) + "_" + std::to_string(i) + ".bin";
    replays[name] = ReplayFile(h);
  }
  return replays;
}

std::string Check(const Folders& folders, const std::map<std::string, Bytes>& replays, const Bytes& user) {
  std::string faults;
  std::set<Bytes> whole;
  for (const auto& [name, bytes] : replays) whole.insert(bytes);
  std::set<Bytes> present;
  const auto save = FilesUnder(folders.save);
  for (const auto& [rel, bytes] : save) {
    present.insert(bytes);
    if (rel != kKillUserFile && !whole.count(bytes)) faults += "  partial or foreign in REPLY_SAVE: " + rel + "\n";
  }
  for (const auto& [rel, bytes] : FilesUnder(folders.archive)) {
    present.insert(bytes);
    if (rel.find('~') != std::string::npos) faults += "  temporary copy left: " + rel + "\n";
  }
  for (const auto& [rel, bytes] : FilesUnder(folders.recycle)) present.insert(bytes);
  for (const auto& [name, bytes] : replays) {
    if (!present.count(bytes)) faults += "  lost: " + name + "\n";
  }
  const auto mine = save.find(kKillUserFile);
  if (mine == save.end() || mine->second != user) faults += "  the user's own file changed\n";
  return faults;
}

class ReplayKill : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartOnce(); }
  void TearDown() override { ReplayMenu_DocumentsPourTest(nullptr); }
};

TEST_F(ReplayKill, EveryReplayStaysWholeWhereverTheActionsAreStopped) {
  std::vector<int> seeds;
  if (const char* only = std::getenv("VESK_KILL_SEED")) {
    seeds.push_back(std::atoi(only));
  } else {
    for (int seed = 1; seed <= kRuns; ++seed) seeds.push_back(seed);
  }
  int stopped = 0;
  for (const int seed : seeds) {
    const Folders folders(fs::temp_directory_path() /
                          ("core_replay_kill_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(seed)));
    fs::remove_all(folders.documents);
    const std::map<std::string, Bytes> replays = Generated(seed);
    for (const auto& [name, bytes] : replays) WriteBytes(folders.save / name, bytes);
    Header own;
    own.length = 999999;
    const Bytes user = ReplayFile(own);
    WriteBytes(folders.save / kKillUserFile, user);
    std::mt19937 random(static_cast<uint32_t>(seed));
    const int stopAt = 1 + static_cast<int>(random() % kLastStop);

    const DWORD exitCode = RunStopped(folders.documents, seed, stopAt);
    ASSERT_TRUE(exitCode == kStoppedExitCode || exitCode == 0) << "seed " << seed << ": exit code " << exitCode;
    stopped += exitCode == kStoppedExitCode ? 1 : 0;
    HostMenu host;
    Visit(host, folders);
    const std::string faults = Check(folders, replays, user);
    EXPECT_TRUE(faults.empty()) << "seed " << seed << " (stopped at file operation " << stopAt << "):\n" << faults;
    if (faults.empty()) fs::remove_all(folders.documents);
  }
  if (seeds.size() > 1) {
    EXPECT_GE(stopped, kRuns / 2) << "the stops fell past the end of most loops";
  }
}

}  // namespace
}  // namespace replay_test
