/*
 * Builds the fake host the ReplayMenu module runs against and starts it once per process.
 * PrepareHost plants test functions at host offsets as the host's update, watch, stage name,
 * picture and rescan routines, points slots A and B at the update and watch routines, writes the
 * stock sound prologue, and puts a jump to ForeignText at the text lookup. The planted functions
 * record their calls in g_calls, read through Calls(). StartOnce prepares the log, fake Steam and
 * host before ReplayMenu_Demarrer, then waits for the ready line.
 */
#include "tests/core_replay/replay_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "core/frame/frame.h"
#include "core/replay/replay_menu.h"
#include "tests/rollback_loop/host_code.h"
#include "testsupport/fake_host.h"

namespace replay_test {
namespace {

HostCalls g_calls;

void HostUpdate(uintptr_t record) {
  ++g_calls.updates;
  g_calls.updateRecord = record;
}

void HostWatch(uintptr_t object) {
  ++g_calls.watches;
  g_calls.watchObject = object;
}

const wchar_t* HostStageName(uint32_t stage) {
  switch (stage) {
    case 3:
      return L"Dojo";
    case 5:
      return L"     ";
    default:
      return nullptr;
  }
}

uint32_t HostRescanArg() { return kRescanValue; }

void HostRescan(uint32_t argument) {
  ++g_calls.rescans;
  g_calls.rescanArgument = argument;
}

// No character has a picture in this host unless a test plants one.
uint32_t NoPicture(uint32_t) { return 0xFFFFFFFF; }

// The rel32 counts from the end of the 5-byte jump, low byte first: a target 0x100 bytes past site
// + 5 gives E9 00 01 00 00.
std::vector<uint8_t> Jump(uint32_t site, uintptr_t target) {
  const auto rel = static_cast<uint32_t>(target - (Base() + site + 5));
  std::vector<uint8_t> bytes = {0xE9};
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(rel >> shift));
  return bytes;
}

std::filesystem::path LogPath() {
  // The process id keeps separate test processes from sharing one log file.
  return std::filesystem::temp_directory_path() / ("core_replay_test_" + std::to_string(GetCurrentProcessId()) + ".log");
}

template <typename F>
F SteamControl(const char* name) {
  // Looks the export up in the already loaded fake steam_api.dll, so LoadSteam must have run
  // before any other caller.
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA("steam_api.dll"), name));
}

void PrepareHost() {
  using vesk::rollback::PlantHostFunction;
  using vesk::rollback::WriteHostCode;
  vesk::test::WriteStockIdentity();
  PlantHostFunction(kHostUpdate, reinterpret_cast<const void*>(&HostUpdate));
  PlantHostFunction(kWatchStock, reinterpret_cast<const void*>(&HostWatch));
  vesk::test::WriteHostU32(kSlotA, HostAddress(kHostUpdate));
  vesk::test::WriteHostU32(kSlotB, HostAddress(kWatchStock));
  WriteHostCode(kSoundEntry, {std::begin(kSoundStock), std::end(kSoundStock)});
  WriteHostCode(kTextLookup, Jump(kTextLookup, reinterpret_cast<uintptr_t>(&ForeignText)));
  PlantHostFunction(kStageName, reinterpret_cast<const void*>(&HostStageName));
  PlantHostFunction(kCharacterPicture, reinterpret_cast<const void*>(&NoPicture));
  PlantHostFunction(kRescanArg, reinterpret_cast<const void*>(&HostRescanArg));
  PlantHostFunction(kRescan, reinterpret_cast<const void*>(&HostRescan));
}

void LoadSteam() {
  ASSERT_NE(LoadLibraryW(vesk::test::WindowsPath(FAKE_STEAM_DLL).c_str()), nullptr);
  SteamControl<void (*)(uint64_t, const char*)>("FakeSteam_SetSelf")(kSelf, "Me");
}

}  // namespace

uintptr_t Base() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }

uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(Base() + offset); }

HostCalls& Calls() { return g_calls; }

const wchar_t* ForeignText(uintptr_t a, uint32_t id, uintptr_t c) {
  ++g_calls.texts;
  g_calls.textArguments[0] = a;
  g_calls.textArguments[1] = id;
  g_calls.textArguments[2] = c;
  // The help line depends on the first argument: 1 gives the sort line, any other value the watch
  // line.
  if (id == kHelpLine && a == 1) return L"@[pad:Ru]Sort  @[pad:B]Back";
  return id == kHelpLine ? L"@[pad:A]Watch  @[pad:B]Back" : L"Other text";
}

void SetPersona(uint64_t id, const char* persona) {
  SteamControl<void (*)(uint64_t, uint64_t, const char*)>("FakeSteam_AddMember")(0, id, persona);
}

void StartOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
    Frame_Preparer();
    // A failed ASSERT returns from the lambda normally, so the once flag is still set and later
    // calls do not retry the start.
    ASSERT_TRUE(Journal_Ouvrir(LogPath().string().c_str()));
    LoadSteam();
    PrepareHost();
    ReplayMenu_Demarrer();
    ASSERT_TRUE(vesk::test::WaitUntil([] { return Log().find("ReplayMenu pret") != std::string::npos; }, 30000))
        << Log();
  });
}

std::string Log() { return vesk::test::ReadFileText(LogPath()); }

std::string LogSince(size_t from) {
  const std::string text = Log();
  // An offset at or past the end gives an empty string.
  return from < text.size() ? text.substr(from) : std::string();
}

}  // namespace replay_test
