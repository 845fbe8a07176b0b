// A player can quit the game a moment after it started, while the plug-ins' threads are
// still in their first steps. Each plug-in is loaded with every module on into a host
// that ends as the game ends (ExitProcess: the threads cut off wherever they stand, then
// every module's detach), at several moments of the start-up, each more than once. The
// end must be clean: the host's own exit status, no fault, no hang.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/rollback/own_digest.h"
#include "tests/rollback/rollback_sites.h"
#include "testsupport/fake_host.h"
#include "testsupport/game_end.h"

namespace vesk::test {
namespace {

constexpr char kChildVariable[] = "VESK_QUIT_CHILD";
// The host's exit status when the player quits; anything else is a fault or a cut-off.
constexpr int kQuitStatus = 0x51;
// Moments of the quit after the load, in milliseconds: at once, while the workers make
// their first hooks and Direct3D objects, and once most have settled.
constexpr DWORD kQuitMoments[] = {0, 20, 120, 500, 1500};
constexpr int kRounds = 2;
// Stands in a settings text for the host's digest, which VeskRollback asks for.
constexpr char kDigestMark[] = "<digest>";

struct Plugin {
  const char* name;
  const char* built;
  const char* file;  // under the game folder, as the ASI loader finds it
  const char* iniFile;
  std::string ini;
};

std::filesystem::path OwnPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::string EveryKeyOn(const char* section, std::initializer_list<const char*> keys) {
  std::string ini = std::string("[") + section + "]\r\nLog=1\r\n";
  for (const char* key : keys) ini += std::string(key) + "=1\r\n";
  return ini;
}

const Plugin kPlugins[] = {
    {"VeskTools", VESKTOOLS_ASI, "scripts/VeskTools.asi", "scripts/VeskTools.ini",
     EveryKeyOn("VeskTools", {"Skip", "Ultrawide", "Borderless", "Lobby", "JoinFix", "Rematch", "WiFiWired", "HighFps",
                              "ReplayMenu", "LobbyChat", "StageSlots", "IntroOutroSkip", "LobbyName", "AoTFix",
                              "ConsoleRestart", "ArcadeConsole", "ConnFilter", "ModOptions", "Gamepad"})},
    {"VeskExtra", VESKEXTRA_ASI, "scripts/VeskExtra.asi", "scripts/VeskExtra.ini",
     EveryKeyOn("VeskExtra", {"Hitbox", "OpenBurst", "StatefulCostumes", "BustPress", "PS4Pressure", "ConsoleMusic",
                              "SoftBody", "SoftEngineVelo", "VoriZUR"})},
    {"TarnMaps", TARNMAPS_ASI, "scripts/Tarn-Maps.asi", nullptr, ""},
    {"VeskRollback", VESKROLLBACK_ASI, "scripts/VeskRollback.asi", "scripts/VeskRollback.ini",
     "[Rollback]\r\nLog=1\r\nIndicator=1\r\nGameExeSha256=" + std::string(kDigestMark) +
         "\r\n[ReplayTakeover]\r\nEnabled=1\r\n"},
};

// In the child: the host. The ASI loader loads the plug-in, and the player quits after
// the moment given.
TEST(QuitChild, LoadsThePluginAndQuits) {
  char value[MAX_PATH] = {};
  if (GetEnvironmentVariableA(kChildVariable, value, sizeof value) == 0) GTEST_SKIP() << "runs only as the host";
  const std::string request = value;
  const size_t bar = request.find('|');
  ASSERT_NE(bar, std::string::npos);
  WriteStockIdentity();
  rollback::WriteCoreSites();
  ASSERT_NE(LoadPlugin(OwnPath().parent_path() / request.substr(0, bar)), nullptr);
  Sleep(static_cast<DWORD>(std::strtoul(request.c_str() + bar + 1, nullptr, 10)));
  EndAsTheGameEnds(kQuitStatus);
}

class QuitMidStartUp : public ::testing::TestWithParam<Plugin> {};

// Runs a copy of this executable in the game folder with the tests the filter names, and
// gives its exit status (or the error that kept it from starting) once it ends.
DWORD RunOwnCopy(const GameFolder& game, const wchar_t* filter, DWORD waitMs) {
  const std::filesystem::path host = game.Copy(OwnPath(), "host.exe");
  std::wstring command = L"\"" + host.wstring() + L"\" --gtest_filter=" + filter;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(host.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      game.Path().c_str(), &startup, &process);
  // A host that never started is told apart from one that ended with a wrong status.
  if (!started) {
    const DWORD error = GetLastError();
    std::fprintf(stderr, "the host did not start: error %lu\n", error);
    return error;
  }
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, waitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  else TerminateProcess(process.hProcess, code);
  WaitForSingleObject(process.hProcess, kGenerousWaitMs);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// Lays out a game folder with the plug-in and this executable as the host, runs the host
// until it quits, and gives its exit status.
DWORD RunHost(const Plugin& plugin, DWORD quitAfterMs) {
  GameFolder game;
  game.Copy(WindowsPath(plugin.built), plugin.file);
  if (plugin.iniFile != nullptr) {
    std::string ini = plugin.ini;
    const size_t mark = ini.find(kDigestMark);
    if (mark != std::string::npos) ini.replace(mark, std::strlen(kDigestMark), rollback::OwnDigest());
    game.Write(plugin.iniFile, ini);
  }
  SetEnvironmentVariableA(kChildVariable, (std::string(plugin.file) + "|" + std::to_string(quitAfterMs)).c_str());
  const DWORD code = RunOwnCopy(game, L"QuitChild.*", kGenerousWaitMs);
  SetEnvironmentVariableA(kChildVariable, nullptr);
  return code;
}

TEST_P(QuitMidStartUp, TheHostEndsCleanlyWhenThePlayerQuits) {
  for (int round = 0; round < kRounds; ++round) {
    for (DWORD moment : kQuitMoments) {
      EXPECT_EQ(RunHost(GetParam(), moment), static_cast<DWORD>(kQuitStatus))
          << GetParam().name << " quit " << moment << " ms after the start-up, round " << round + 1;
    }
  }
}

constexpr char kDeviceChildVariable[] = "VESK_DEVICE_END_CHILD";
// The variable that names the file the end writes its status to.
constexpr wchar_t kStatusFileVariable[] = L"VESK_EXIT_STATUS_FILE";

// In the child: a host that makes its devices and ends, having released each or not
// (one word a device, in the order they are made: "keep" or "release"). All are made
// before any is released.
TEST(DeviceEndChild, EndsAfterItsDevices) {
  char value[64] = {};
  if (GetEnvironmentVariableA(kDeviceChildVariable, value, sizeof value) == 0) GTEST_SKIP() << "runs only as the host";
  std::vector<std::pair<HostDevice*, bool>> devices;
  std::istringstream endings(value);
  for (std::string ending; endings >> ending;) {
    auto* device = new HostDevice;
    ASSERT_TRUE(device->Create());
    devices.emplace_back(device, ending == "release");
  }
  for (const auto& [device, release] : devices) {
    if (release) delete device;
  }
  EndAsTheGameEnds(0);
}

// The status the host's end gave, as it wrote it before the exit: a host that kept its
// device may still fault in the exit itself, which is what the status reports.
std::string RunDeviceHost(const char* ending) {
  GameFolder game;
  const std::filesystem::path statusFile = game.Path() / "status.txt";
  SetEnvironmentVariableA(kDeviceChildVariable, ending);
  SetEnvironmentVariableW(kStatusFileVariable, statusFile.c_str());
  // A device kept alive is waited for up to the outer bound before the end reports it.
  RunOwnCopy(game, L"DeviceEndChild.*", 2 * kGenerousWaitMs);
  SetEnvironmentVariableW(kStatusFileVariable, nullptr);
  SetEnvironmentVariableA(kDeviceChildVariable, nullptr);
  return ReadFileText(statusFile);
}

// A host whose Direct3D device outlives it ends with status 3, every time (its render
// thread would be cut off by the exit, which now and then breaks the GL library's heap).
TEST(DeviceEnd, AHostWhoseDeviceOutlivesItFailsEveryTimeAndOneThatReleasedItEndsWithItsStatus) {
  EXPECT_EQ(RunDeviceHost("release"), "0\n");
  EXPECT_EQ(RunDeviceHost("keep"), "3\n");
}

// Two devices, the first kept, the last released: the one kept is enough.
TEST(DeviceEnd, AHostWithTwoDevicesTheFirstKeptTheLastReleasedFailsAsAHostWithOneKeptDoes) {
  EXPECT_EQ(RunDeviceHost("keep release"), "3\n");
}

// A thread of the test's own: it ends when its event is set.
class StandInRenderThread {
 public:
  StandInRenderThread()
      : end_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_(CreateThread(nullptr, 0, &Run, end_, 0, nullptr)) {}
  ~StandInRenderThread() {
    End();
    CloseHandle(thread_);
    CloseHandle(end_);
  }
  StandInRenderThread(const StandInRenderThread&) = delete;
  StandInRenderThread& operator=(const StandInRenderThread&) = delete;

  bool Started() const { return end_ != nullptr && thread_ != nullptr; }
  // Its device released: the thread has ended once this returns.
  void End() {
    SetEvent(end_);
    WaitForSingleObject(thread_, kGenerousWaitMs);
  }
  // A handle for the end's decision, which closes it.
  HANDLE Handle() const {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), thread_, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
  }

 private:
  static DWORD WINAPI Run(void* end) { return WaitForSingleObject(end, INFINITE); }
  HANDLE end_;
  HANDLE thread_;
};

struct ThreadsCase {
  std::vector<bool> alive;  // in the order the system lists the render threads
  bool outlives;
};

// The system lists the render threads in an order of its own, and a device released just
// before the end may still be listed, its thread ending: one thread alive is enough,
// first or last. A living thread outlives any wait, however short.
TEST(DeviceEnd, OneRenderThreadAliveIsEnoughFirstOrLastAmongThoseListed) {
  const ThreadsCase cases[] = {
      {{true, false}, true}, {{false, true}, true}, {{true}, true}, {{false, false}, false}, {{}, false},
  };
  for (const ThreadsCase& c : cases) {
    std::vector<std::unique_ptr<StandInRenderThread>> threads;
    std::vector<HANDLE> listed;
    for (const bool alive : c.alive) {
      threads.push_back(std::make_unique<StandInRenderThread>());
      ASSERT_TRUE(threads.back()->Started());
      if (!alive) threads.back()->End();
      listed.push_back(threads.back()->Handle());
    }
    EXPECT_EQ(AThreadOutlives(listed, 0), c.outlives) << testing::PrintToString(c.alive);
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, QuitMidStartUp, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<Plugin>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::test
