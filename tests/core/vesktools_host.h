// Loads the test build of VeskTools into this test executable, which is the host.
#pragma once

#include <windows.h>

#include "testsupport/text_match.h"
#include <string>

#include "testsupport/fake_host.h"

namespace vesk::test {

// Divides the plug-in's waits so that its minutes of polling pass in seconds.
inline constexpr char kWaitDivisor[] = "50";

// The modules that hook host slots or register ticks of their own besides the Lobby module:
// whole-host tests that compare host bytes or count ticks switch them off.
inline const std::string kSlotModulesOff = "ReplayMenu=0\r\nRematch=0\r\nAoTFix=0\r\nConsoleRestart=0\r\nConnFilter=0\r\nJoinFix=0\r\nLobbyChat=0\r\nLobbyName=0\r\nModOptions=0\r\nUltrawide=0\r\nIntroOutroSkip=0\r\n";

inline HMODULE LoadVeskTools(const GameFolder& game, const std::string& ini = "[VeskTools]\r\nLog=1\r\n") {
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", kWaitDivisor);
  game.Write("VeskTools.ini", ini);
  return LoadPlugin(game.Copy(WindowsPath(VESKTOOLS_ASI), "VeskTools.asi"));
}

inline std::string VeskToolsLog(const GameFolder& game) { return game.Read("VeskTools.log"); }

inline bool LogHas(const GameFolder& game, const std::string& pattern) {
  return vesk::test::RegexSearch(VeskToolsLog(game), pattern);
}

template <typename F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

}  // namespace vesk::test
