// VeskExtra.asi in a fresh game folder with the module's save file beside it, loaded
// once into this test process, and its Vozoro Zudozivu log lines.
#pragma once

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/fake_host.h"

namespace vesk::extra::test {

class VozoroInstall {
 public:
  explicit VozoroInstall(const std::string& save) {
    game_.Copy(vesk::test::WindowsPath(VESKEXTRA_ASI), "scripts/VeskExtra.asi");
    game_.Write("scripts/VeskExtra.ini", "[VeskExtra]\r\nLog=1\r\nHitbox=0\r\nBustPress=0\r\nPS4Pressure=0\r\nVoriZUR=0\r\n");
    if (!save.empty()) game_.Write("scripts/VozoroZudozivu.sav", save);
  }

  HMODULE Load() { return vesk::test::LoadPlugin(game_.Path() / "scripts" / "VeskExtra.asi"); }

  // The module's lines without "t=<ms> VozoroZudozivu ".
  std::vector<std::string> Lines() const {
    std::istringstream log(game_.Read("scripts/VeskExtra.log"));
    std::vector<std::string> lines;
    const std::string tag = " VozoroZudozivu ";
    for (std::string line; std::getline(log, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t at = line.find(tag);
      if (line.rfind("t=", 0) == 0 && at != std::string::npos) lines.push_back(line.substr(at + tag.size()));
    }
    return lines;
  }

  bool WaitForLine(const std::string& wanted, DWORD timeoutMs = vesk::test::kGenerousWaitMs) const {
    return vesk::test::WaitUntil(
        [&] {
          for (const std::string& line : Lines())
            if (line == wanted) return true;
          return false;
        },
        timeoutMs);
  }

 private:
  vesk::test::GameFolder game_;
};

}  // namespace vesk::extra::test
