// The installer stopped at any instant: each flow (install, reinstall over edited
// settings, update, repair, uninstall, and an uninstall held by a file in the way that
// fails and rewrites its log) runs in a helper process that ends itself at a
// journal step picked from a seed, or at every pass of a named instant; right after the
// stop every card must show what its files are (none shows Installed without them); the
// same flow then runs again to its end, and the game folder must be what an
// uninterrupted run leaves, with the promises of the flow kept (every user file byte for
// byte, edited settings kept); an uninstall afterwards must leave nothing of the suite,
// and every install log left must say that its install finished. A failing run prints
// its seed; VESK_KILL_SEED=<seed> runs that one alone. An update stopped after it removed
// a component's old files and before that component's new log was in place, run again
// with every default answer, puts the component back; an update stopped before its
// settings merge is finished by the next, whose report names the merge.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "game_exe_bytes.h"
#include "installer/engine/install_log.h"
#include "installer/engine/log_journal.h"
#include "installer/recognize/recognize.h"
#include "installer/window/app.h"
#include "installer/window/game_folder.h"
#include "kill_run.h"
#include "zip_builder.h"

namespace {

constexpr int SeedsPerFlow = 10;
constexpr DWORD HelperDeadline = 120000;

using Files = FolderSnapshot;  // rel -> bytes

// What the user has in the game folder before the suite: the supported game.
const Files UserFiles = {
    {L"game.exe", SupportedGameExe()},
    {L"dinput8.dll", "another program's loader"},
    {L"scripts\\Other.asi", "another mod"},
    {L"scripts\\Other.ini", "[Other]\r\nMine=1\r\n"},
    {L"scripts\\Tarn-Gamepad.asi", "older gamepad module"},
    {L"maps\\VeskStages\\a.kvsd", "user's own stage file"},
    {L"Tarn-StageSlots\\mine.png", "user's picture"},
};

// The settings files as the user edits them after the first install.
const Files EditedSettings = {
    {L"VeskTools.ini", "[VeskTools]\r\nModOptions=0\r\nLog=1\r\nMine=7\r\n"},
    {L"scripts\\VeskRollback.ini", "[Rollback]\r\nDelay=3\r\n"},
    {L"scripts\\Gadget.ini", "[Gadget]\r\nOn=0\r\n"},
    {L"scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", "[Gimmicks]\r\nMine=2\r\n"},
};

const char StageA[] = "pack stage a";
const char StageB[] = "pack stage b";
const char Slot[] = "slot picture";

std::string Manifest() {
  std::string json = "{\"format\":\"veskpack/1\",\"name\":\"Kill test\",\"files\":{";
  const std::pair<const char*, const char*> files[] = {
      {"maps/VeskStages/a.kvsd", StageA}, {"maps/VeskStages/b.kvsd", StageB}, {"Tarn-StageSlots/slot44.png", Slot}};
  for (size_t i = 0; i < std::size(files); ++i) {
    const std::string bytes = files[i].second;
    json += (i ? "," : "") + std::string("\"") + files[i].first + "\":{\"sha256\":\"" + DigestOf(bytes) +
            "\",\"size\":" + std::to_string(bytes.size()) + "}";
  }
  return json + "}}";
}

void WriteZip(const std::wstring& path, const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<RawEntry> entries;
  for (const auto& [name, bytes] : files) entries.push_back(DeflatedEntry(name, bytes));
  WriteBytes(path, MakeZip(entries));
}

// Two installer folders: the first release (v1) and an update (v2) whose VeskTools has
// a new key and whose Extra no longer ships Gadget.
void WriteInstallers(const std::wstring& v1, const std::wstring& v2) {
  WriteZip(v1 + L"tools.zip", {{"VeskTools.asi", "tools 1"},
                               {"dinput8.dll", "suite loader"},
                               {"VeskTools.ini", "[VeskTools]\r\nModOptions=1\r\nLog=0\r\n"},
                               {"LICENSES.txt", "licences"}});
  WriteZip(v1 + L"rollback.zip", {{"scripts/VeskRollback.asi", "rollback 1"}, {"scripts/VeskRollback.ini", "[Rollback]\r\nDelay=-1\r\n"}});
  WriteZip(v1 + L"extra.zip", {{"scripts/VeskExtra.asi", "extra 1"},
                               {"scripts/VeskExtra.ini", "[VeskExtra]\r\nHitbox=1\r\n"},
                               {"scripts/Gadget.asi", "gadget 1"},
                               {"scripts/Gadget.ini", "[Gadget]\r\nOn=1\r\n"}});
  WriteZip(v1 + L"content.zip", {{"manifest.json", Manifest()},
                                 {"maps/VeskStages/a.kvsd", StageA},
                                 {"maps/VeskStages/b.kvsd", StageB},
                                 {"Tarn-StageSlots/slot44.png", Slot}});
  WriteBytes(v1 + L"VeskInstaller\\modules\\scripts\\Tarn-Maps.asi", "stages plug-in 1");
  WriteBytes(v1 + L"VeskInstaller\\modules\\scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", "[Gimmicks]\r\n");

  WriteZip(v2 + L"tools.zip", {{"VeskTools.asi", "tools 2"},
                               {"dinput8.dll", "suite loader"},
                               {"VeskTools.ini", "[VeskTools]\r\nModOptions=1\r\nLog=0\r\nNewKey=5\r\n"},
                               {"LICENSES.txt", "licences"}});
  WriteZip(v2 + L"extra.zip", {{"scripts/VeskExtra.asi", "extra 2"}, {"scripts/VeskExtra.ini", "[VeskExtra]\r\nHitbox=1\r\n"}});
  WriteBytes(v2 + L"VeskInstaller\\modules\\scripts\\Tarn-Maps.asi", "stages plug-in 2");
  WriteBytes(v2 + L"VeskInstaller\\modules\\scripts\\Tarn-Stages\\Tarn-ExtraStages.ini", "[Gimmicks]\r\nNew=1\r\n");
}

// The releases of the test's zips, by their main files, so that the program in the test's
// own process takes them for official releases (as the player's release zips are); a
// helper process takes them for unofficial builds, which changes no journal step.
const std::string ReleaseDigests[] = {DigestOf("tools 1"), DigestOf("tools 2"), DigestOf("rollback 1"),
                                      DigestOf("extra 1"), DigestOf("extra 2")};
const ReleaseRow Releases[] = {
    {CardTools, "VeskTools.asi", ReleaseDigests[0].c_str(), "1"},
    {CardTools, "VeskTools.asi", ReleaseDigests[1].c_str(), "2"},
    {CardRollback, "VeskRollback.asi", ReleaseDigests[2].c_str(), "1"},
    {CardExtra, "VeskExtra.asi", ReleaseDigests[3].c_str(), "1"},
    {CardExtra, "VeskExtra.asi", ReleaseDigests[4].c_str(), "2"},
};

void CopyTree(const std::wstring& from, const std::wstring& to) {
  for (const auto& [rel, bytes] : SnapshotOf(from, true)) WriteBytes(to + rel, bytes);
}

std::string Differences(const Files& got, const Files& want) {
  std::string text;
  auto name = [](const std::wstring& rel) { return std::string(rel.begin(), rel.end()); };
  for (const auto& [rel, bytes] : want) {
    const auto it = got.find(rel);
    if (it == got.end()) text += "  missing " + name(rel) + "\n";
    else if (it->second != bytes) text += "  differs " + name(rel) + ": \"" + it->second + "\" instead of \"" + bytes + "\"\n";
  }
  for (const auto& [rel, bytes] : got)
    if (!want.count(rel)) text += "  extra " + name(rel) + "\n";
  return text;
}

std::wstring HelperPath() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"installer_kill_helper.exe";
}

// The flow in a helper process that stops itself at stopAt: its exit code.
DWORD RunStopped(const std::wstring& game, const std::wstring& installer, const wchar_t* flow, int stopAt) {
  // Folders go without their last "\\", which would escape the closing quote.
  auto quoted = [](const std::wstring& folder) { return L"\"" + folder.substr(0, folder.size() - 1) + L"\""; };
  std::wstring command = L"\"" + HelperPath() + L"\" " + quoted(game) + L" " + quoted(installer) + L" " + flow + L" " +
                         std::to_wstring(stopAt);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return DWORD(-1);
  if (WaitForSingleObject(process.hProcess, HelperDeadline) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The install logs of the game folder that do not say their install finished (a card
// shown incomplete), by name.
std::string UnfinishedLogs(const std::wstring& game) {
  std::string names;
  const std::wstring work = game + L"VeskInstaller\\";
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((work + L"installed-*.txt").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!IsFinished(ReadJournal((work + found.cFileName).c_str()).progress)) names += " " + Narrow(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

struct Flow {
  int index;             // names the seeds: flow index x 1000 + run
  const char* name;
  bool installedFirst;   // starts from the first release installed and its settings edited
  bool update;           // runs with the update's installer folder
  const wchar_t* flow;
  const wchar_t* held;   // a file that stands in a folder where the flow puts a file back,
                         // removed before the next run: the first run fails and rewrites its log
};

void PrintTo(const Flow& flow, std::ostream* out) { *out << flow.name; }

const Flow Flows[] = {
    {0, "install", false, false, L"install", nullptr},
    {1, "reinstall", true, false, L"install", nullptr},
    {2, "update", true, true, L"update", nullptr},
    {3, "repair", true, false, L"repair", nullptr},
    {4, "uninstall", true, false, L"uninstall", nullptr},
    {5, "held_uninstall", true, false, L"uninstall", L"scripts\\Tarn-Gamepad.asi\\held"},
};

// What each flow promises about the user's files after it ran (rel -> bytes, a file that
// must be gone as "<missing>").
Files Promised(const Flow& flow) {
  Files promised;
  const std::string name = flow.name;
  if (name == "install") {
    promised = {{L"dinput8.dll", "suite loader"}, {L"maps\\VeskStages\\a.kvsd", StageA}, {L"scripts\\Gadget.ini", "[Gadget]\r\nOn=1\r\n"}};
  } else if (name == "reinstall") {
    promised = EditedSettings;
    promised[L"VeskTools.ini"] = "[VeskTools]\r\nModOptions=1\r\nLog=1\r\nMine=7\r\n";
  } else if (flow.flow == std::wstring(L"uninstall")) {
    promised = EditedSettings;
  } else if (name == "update") {
    promised = EditedSettings;
    promised[L"VeskTools.ini"] = "[VeskTools]\r\nModOptions=1\r\nLog=1\r\nMine=7\r\nNewKey=5\r\n";
    promised[L"VeskTools.asi"] = "tools 2";
    promised[L"scripts\\Gadget.asi"] = "<missing>";
    promised[L"scripts\\Tarn-Maps.asi"] = "stages plug-in 2";
  } else {
    promised = EditedSettings;
    promised[L"VeskTools.asi"] = "<missing>";
    promised[L"dinput8.dll"] = UserFiles.at(L"dinput8.dll");
    promised[L"scripts\\Other.asi"] = "<missing>";
    promised[L"scripts\\Tarn-Maps.asi"] = "stages plug-in 1";
    promised[L"maps\\VeskStages\\a.kvsd"] = StageA;
  }
  if (flow.flow == std::wstring(L"uninstall")) {
    for (const auto& [rel, bytes] : UserFiles) promised[rel] = bytes;
  }
  return promised;
}

// The user's files that an uninstall after the flow gives back byte for byte: all of
// them, except what a repair puts aside or drops as the suite's own older module.
Files GivenBack(const Flow& flow) {
  Files files = UserFiles;
  if (std::string(flow.name) == "repair")
    for (const wchar_t* rel : {L"scripts\\Other.asi", L"scripts\\Other.ini", L"scripts\\Tarn-Gamepad.asi"}) files.erase(rel);
  return files;
}

void ExpectPromises(const Files& got, const Files& promised, const std::string& what) {
  for (const auto& [rel, bytes] : promised) {
    const auto it = got.find(rel);
    EXPECT_EQ(it == got.end() ? "<missing>" : it->second, bytes) << what << ": " << Narrow(rel);
  }
}

// The uninterrupted run of a flow: its journal steps, what it leaves, and what an
// uninstall then leaves.
struct Reference {
  FlowRun whole;
  Files afterFlow;
  Files afterUninstall;
};

// The folders every stopped run starts from, made once per suite: the two installer
// folders, a game folder without the suite and one with the first release installed and
// its settings edited.
class KillRuns {
 protected:
  static void SetUpRoot() {
    ReleaseTable = Releases;
    ReleaseTableCount = int(std::size(Releases));
    root_ = new TempGame();
    WriteInstallers(V1(), V2());
    const std::wstring fresh = root_->root + L"fresh\\";
    for (const auto& [rel, bytes] : UserFiles) WriteBytes(fresh + rel, bytes);
    const std::wstring installed = root_->root + L"installed\\";
    CopyTree(fresh, installed);
    const FlowRun first = RunInstallerFlow(installed, V1(), L"install", 0);
    ASSERT_TRUE(first.ok) << Narrow(first.status);
    for (const auto& [rel, bytes] : EditedSettings) WriteBytes(installed + rel, bytes);
  }
  static void TearDownRoot() {
    delete root_;
    root_ = nullptr;
  }
  static std::wstring V1() { return root_->root + L"v1\\"; }
  static std::wstring V2() { return root_->root + L"v2\\"; }

  static std::wstring Start(const Flow& flow) {
    return root_->root + (flow.installedFirst ? L"installed\\" : L"fresh\\");
  }
  static std::wstring Installer(const Flow& flow) { return flow.update ? V2() : V1(); }
  static std::wstring NewGame(const Flow& flow, const std::string& tag) {
    const std::wstring game = root_->root + std::wstring(tag.begin(), tag.end()) + L"\\";
    DeleteFolderTree(game.c_str());
    CopyTree(Start(flow), game);
    if (flow.held) WriteBytes(game + flow.held, "in the way");
    return game;
  }
  static void FreeTheWay(const Flow& flow, const std::wstring& game) {
    if (!flow.held) return;
    const std::wstring held = game + flow.held;
    DeleteFileW(held.c_str());
    RemoveDirectoryW(held.substr(0, held.find_last_of(L'\\')).c_str());
  }

  // A held flow fails first and finishes once the way is free.
  static void RunReference(const Flow& flow, Reference* ref) {
    const std::wstring reference = NewGame(flow, std::string("reference-") + flow.name);
    ref->whole = RunInstallerFlow(reference, Installer(flow), flow.flow, 0);
    ASSERT_EQ(ref->whole.ok, flow.held == nullptr) << Narrow(ref->whole.status);
    ASSERT_GT(ref->whole.steps, 0);
    if (flow.held) {
      FreeTheWay(flow, reference);
      ASSERT_TRUE(RunInstallerFlow(reference, Installer(flow), flow.flow, 0).ok);
    }
    ref->afterFlow = SnapshotOf(reference, false);
    ExpectPromises(ref->afterFlow, Promised(flow), flow.name);
    EXPECT_EQ(UnfinishedLogs(reference), "");
    ASSERT_TRUE(RunInstallerFlow(reference, V1(), L"uninstall", 0).ok);
    ref->afterUninstall = SnapshotOf(reference, true);
    ExpectPromises(ref->afterUninstall, GivenBack(flow), std::string(flow.name) + " then uninstall");
    for (const auto& [rel, bytes] : ref->afterUninstall) {
      const bool settings = rel.size() > 4 && rel.compare(rel.size() - 4, 4, L".ini") == 0;
      const bool putAside = rel.rfind(L"VeskInstaller\\backup\\other-mods\\", 0) == 0;
      EXPECT_TRUE(UserFiles.count(rel) || settings || putAside) << "left after the uninstall: " << Narrow(rel);
    }
  }

  // The flow stopped at stopAt in a helper process: every card then shows what its files
  // are, and the same flow run again (or rerun, when given) leaves what the uninterrupted
  // run left.
  static void StopThenFinish(const Flow& flow, const Reference& ref, int stopAt, const wchar_t* rerun = nullptr) {
    const std::wstring game = NewGame(flow, std::string("run-") + flow.name);
    ASSERT_EQ(RunStopped(game, Installer(flow), flow.flow, stopAt), KilledExitCode);
    EXPECT_EQ(CardsNotMatchingTheirFiles(game, Installer(flow)), "") << "a card shows Installed without its files";
    FreeTheWay(flow, game);
    const FlowRun next = RunInstallerFlow(game, Installer(flow), rerun ? rerun : flow.flow, 0);
    EXPECT_TRUE(next.ok) << Narrow(next.status);
    EXPECT_EQ(Differences(SnapshotOf(game, false), ref.afterFlow), "");
    EXPECT_EQ(UnfinishedLogs(game), "") << "a card stays incomplete after the run that finished the flow";
    ASSERT_TRUE(RunInstallerFlow(game, V1(), L"uninstall", 0).ok);
    EXPECT_EQ(Differences(SnapshotOf(game, true), ref.afterUninstall), "");
  }

  static TempGame* root_;
};

TempGame* KillRuns::root_ = nullptr;

class StoppedRun : public KillRuns, public testing::TestWithParam<Flow> {
 protected:
  static void SetUpTestSuite() { SetUpRoot(); }
  static void TearDownTestSuite() { TearDownRoot(); }
};

// The step a seed stops at: the first seeds each take a step of another kind of journal
// point (so every kind the flow passes is stopped at), the others any step.
int StopStep(unsigned seed, int run, const std::vector<int>& points) {
  std::mt19937 random(seed);
  std::vector<int> kinds(points);
  std::sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  if (run >= int(kinds.size())) return int(random() % points.size()) + 1;
  std::vector<int> steps;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i] == kinds[size_t(run)]) steps.push_back(int(i) + 1);
  return steps[random() % steps.size()];
}

TEST_P(StoppedRun, TheNextRunFinishesAndLosesNothing) {
  const Flow& flow = GetParam();
  Reference ref;
  RunReference(flow, &ref);
  if (HasFatalFailure()) return;

  const char* only = std::getenv("VESK_KILL_SEED");
  for (int run = 0; run < SeedsPerFlow; ++run) {
    const unsigned seed = only ? unsigned(std::atoi(only)) : unsigned(flow.index * 1000 + run + 1);
    if (only && seed / 1000 != unsigned(flow.index)) return;
    const int stopAt = StopStep(seed, int(seed % 1000) - 1, ref.whole.points);
    SCOPED_TRACE(std::string(flow.name) + ", seed " + std::to_string(seed) + ", stopped at step " +
                 std::to_string(stopAt) + " of " + std::to_string(ref.whole.steps) + " (journal point " +
                 std::to_string(ref.whole.points[size_t(stopAt - 1)]) + ")");
    StopThenFinish(flow, ref, stopAt);
    if (HasFailure() || only) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, StoppedRun, testing::ValuesIn(Flows),
                         [](const testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

// Instants a random seed may miss, each stopped at every time the flow passes it: a new
// install log made (its temporary file written, then put in place) before its first
// line, and a repair's deletion of the suite's own files before the stage modules are
// back. An update's new log made, after the undo of the old one removed the component's
// files, is also run again with every default answer: the component is back.
struct Instant {
  const char* name;
  int flow;  // index in Flows
  JournalPoint point;
  const wchar_t* rerun = nullptr;  // the run after the stop; the flow itself when null
};

void PrintTo(const Instant& instant, std::ostream* out) { *out << instant.name; }

const Instant Instants[] = {
    {"install_new_log", 0, JournalLogCreated},
    {"update_new_log", 2, JournalLogCreated},
    {"update_new_log_default_answers", 2, JournalLogCreated, DefaultAnswersUpdate},
    {"repair_suite_removed", 3, JournalSuiteRemoved},
};

class StoppedAtInstant : public KillRuns, public testing::TestWithParam<Instant> {
 protected:
  static void SetUpTestSuite() { SetUpRoot(); }
  static void TearDownTestSuite() { TearDownRoot(); }
};

TEST_P(StoppedAtInstant, EveryCardShowsItsFilesAndTheNextRunFinishes) {
  const Flow& flow = Flows[GetParam().flow];
  Reference ref;
  RunReference(flow, &ref);
  if (HasFatalFailure()) return;
  int stops = 0;
  for (size_t i = 0; i < ref.whole.points.size(); ++i) {
    if (ref.whole.points[i] != GetParam().point) continue;
    ++stops;
    SCOPED_TRACE(std::string(flow.name) + ", stopped at step " + std::to_string(i + 1) + " of " +
                 std::to_string(ref.whole.steps));
    StopThenFinish(flow, ref, int(i) + 1, GetParam().rerun);
    if (HasFailure()) return;
  }
  EXPECT_GT(stops, 0) << "the flow never passes that instant";
}

INSTANTIATE_TEST_SUITE_P(Instants, StoppedAtInstant, testing::ValuesIn(Instants),
                         [](const testing::TestParamInfo<Instant>& info) { return std::string(info.param.name); });

// An update of Rollback stopped once its new plug-in was in place, before the merge of the
// player's settings file: the next update finishes it, adds the new key as any update
// does, and its report says so.
TEST(StoppedUpdate, TheUpdateThatFinishesItNamesTheSettingsItMerged) {
  TempGame root;
  const std::wstring v1 = root.root + L"v1\\";
  const std::wstring v2 = root.root + L"v2\\";
  WriteZip(v1 + L"rollback.zip",
           {{"scripts/VeskRollback.asi", "rollback 1"}, {"scripts/VeskRollback.ini", "[Rollback]\r\nDelay=-1\r\n"}});
  WriteZip(v2 + L"rollback.zip", {{"scripts/VeskRollback.asi", "rollback 2"},
                                  {"scripts/VeskRollback.ini", "[Rollback]\r\nDelay=-1\r\nEnabled=1\r\n"}});
  const std::wstring installed = root.root + L"installed\\";
  WriteBytes(installed + L"game.exe", SupportedGameExe());
  ASSERT_TRUE(RunInstallerFlow(installed, v1, L"install", 0).ok);
  WriteBytes(installed + L"scripts\\VeskRollback.ini", "[Rollback]\r\nDelay=3\r\n");

  // The step at which the update has placed the new plug-in, before its settings merge.
  const std::wstring reference = root.root + L"reference\\";
  CopyTree(installed, reference);
  const FlowRun whole = RunInstallerFlow(reference, v2, L"update", 0);
  ASSERT_TRUE(whole.ok) << Narrow(whole.status);
  const auto placed = std::find(whole.points.begin(), whole.points.end(), int(JournalPlaced));
  const auto merged = std::find(whole.points.begin(), whole.points.end(), int(JournalSettings));
  ASSERT_LT(placed, merged) << "the update merges the settings before it places the plug-in";

  CopyTree(installed, root.game);
  ASSERT_EQ(RunStopped(root.game, v2, L"update", int(placed - whole.points.begin()) + 1), KilledExitCode);
  const FlowRun next = RunInstallerFlow(root.game, v2, L"update", 0);
  EXPECT_TRUE(next.ok) << Narrow(next.status);
  EXPECT_EQ(std::wstring(ReportText), L"Rollback: 1 file installed, 1 new settings (its interrupted install is finished).\n");
  EXPECT_EQ(root.Read(L"scripts\\VeskRollback.ini"), "[Rollback]\r\nDelay=3\r\nEnabled=1\r\n");
  EXPECT_EQ(root.Read(L"scripts\\VeskRollback.asi"), "rollback 2");
}

}  // namespace
