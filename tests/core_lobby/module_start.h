// The Lobby module started once per process in the fake host, as the frame starts it,
// with a clock and F12 key the tests set, on a host where another plug-in holds the
// invite send slot and the menu table's entry +0x24, and the join routine starts with
// other bytes: those parts refuse, the rest installs. Each fixture of core_lobby_test
// starts it through StartLobbyModule, whichever runs first.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/frame/frame.h"
#include "core/lobby/invitations/lobby.h"
#include "tests/core_lobby/lobby_host.h"

namespace vesk::test::lobby {

inline constexpr uint32_t kForeignSlot = 0x10203040;
inline constexpr uint32_t kForeignMenuEntry = 0x10203050;

inline uint32_t g_now = 1000000;
inline bool g_f12 = false;
inline uint32_t Now() { return g_now; }
inline bool F12() { return g_f12; }

inline std::string LogPath() { return (std::filesystem::temp_directory_path() / "core_lobby_test.log").string(); }
inline std::string Log() { return ReadFileText(LogPath()); }
inline bool Logged(const std::string& pattern) { return std::regex_search(Log(), std::regex(pattern)); }

// The host image as the module found it at its start.
inline std::vector<uint8_t>* g_before = nullptr;

inline void StartLobbyModule() {
  if (g_before != nullptr) return;
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
  Frame_Preparer();
  ASSERT_TRUE(Journal_Ouvrir(LogPath().c_str()));
  LayLobbyHost();
  WriteHostU32(kSendSlot, kForeignSlot);
  WriteHostU32(kMenuTable + kMenuEntryC, kForeignMenuEntry);
  Host(kJoin)[5] = 0x10;  // sub esp, 16: another build's join routine
  g_before = new std::vector<uint8_t>(ReadHost(0x1000, kHostImageSize));
  ASSERT_NE(LoadLibraryW(WindowsPath(FAKE_STEAM_DLL).c_str()), nullptr);
  Lobby_Sources({&Now, &F12});
  Lobby_Demarrer();
  ASSERT_TRUE(WaitUntil([] { return Logged("Lobby liste_mondiale_accroche"); }, 60000)) << Log();
}

}  // namespace vesk::test::lobby
