// A log of the plug-in written into a fresh temporary folder for one test.
#pragma once

#include <windows.h>

#include <string>

#include "rollback/log.h"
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

}  // namespace vesk::rollback
