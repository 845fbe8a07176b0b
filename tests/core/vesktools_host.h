// Loads the test build of VeskTools into this test executable, which is the host.
#pragma once

#include <windows.h>

#include "testsupport/text_match.h"
#include <string>

#include "testsupport/fake_host.h"

namespace vesk::test {

// Divides the plug-in's waits so that its minutes of polling pass in seconds.
inline constexpr char kWaitDivisor[] = "50";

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
