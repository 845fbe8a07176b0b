// A log of the plug-in written into a fresh temporary folder for one test, and a count
// of the lines the tests look for.
#pragma once

#include <windows.h>

#include <string>

#include "rollback/diagnostics/log.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {

struct TestLog {
  test::GameFolder folder;

  TestLog() {
    _snwprintf(LogPath, 260, L"%ls", (folder.Path() / "scripts" / "VeskRollback.log").c_str());
    _snwprintf(PreviousLogPath, 260, L"%ls", (folder.Path() / "scripts" / "VeskRollback.precedent.log").c_str());
    LogSwitch = 1;
    StartTick = GetTickCount();
  }
  // The log file stays open for the life of the process; a rotation closes it so the
  // folder can be removed.
  ~TestLog() { RotateLog(); }

  std::string Text() const { return folder.Read("scripts/VeskRollback.log"); }
};

// Occurrences of what in a log text.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The start's own refusals. The indicator refuses apart, with a line of its own, when the
// display gives no Direct3D 9 (a heavily loaded test display sometimes does not).
inline size_t StartRefusals(const std::string& log) { return Count(log, "REFUS") - Count(log, "Indicateur : REFUS"); }

}  // namespace vesk::rollback
