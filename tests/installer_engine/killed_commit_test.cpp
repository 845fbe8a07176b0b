// A commit killed in a separate process: the next run's undo gives back every user file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "installer/window/app.h"
#include "installer/engine/install_log.h"

namespace {

std::wstring HelperPath() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"installer_commit_helper.exe";
}

struct KillPoint {
  int file;
  int step;  // JournalBackedUp: the user's file is in the backup, the new one not placed; JournalPlaced: placed
};

class KilledCommit : public ::testing::TestWithParam<KillPoint> {};

TEST_P(KilledCommit, NextUndoGivesBackEveryUserFile) {
  TempGame g;
  // file0..file2 are the user's; file3 is new.
  for (int i = 0; i < 4; ++i) {
    const std::wstring rel = L"file" + std::to_wstring(i) + L".dat";
    if (i < 3) g.Write(rel, "user's file " + std::to_string(i));
    g.Write(rel + L".kvp-tmp", "suite's file " + std::to_string(i));
  }
  FolderSnapshot before = g.Snapshot();
  for (int i = 0; i < 4; ++i) before.erase(L"file" + std::to_wstring(i) + L".dat.kvp-tmp");

  const std::wstring eventName = L"vesk-engine-commit-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(GetParam().file) + std::to_wstring(GetParam().step);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_NE(ready, nullptr);
  std::wstring command = L"\"" + HelperPath() + L"\" \"" + g.game.substr(0, g.game.size() - 1) + L"\" " + std::to_wstring(GetParam().file) + L" " +
                         std::to_wstring(GetParam().step) + L" " + eventName;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      << "error " << GetLastError();
  HANDLE waits[] = {ready, process.hProcess};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 60000);
  TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(ready);
  ASSERT_EQ(woke, WAIT_OBJECT_0) << "the helper ended before its stop";

  // The next run: the card's log is undone before anything else, temps are swept.
  SetCardPaths(0);
  int removed = 0;
  EXPECT_EQ(UndoInstallLog(&removed), nullptr);
  DeleteAllTemps();
  EXPECT_EQ(g.Snapshot(), before);
  EXPECT_EQ(CountTemps(g.game), 0);
}

INSTANTIATE_TEST_SUITE_P(Points, KilledCommit,
                         ::testing::Values(KillPoint{0, JournalBackedUp}, KillPoint{1, JournalPlaced},
                                           KillPoint{2, JournalBackedUp}, KillPoint{3, JournalPlaced}));

}  // namespace
