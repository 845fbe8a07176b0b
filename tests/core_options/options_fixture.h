// A game folder with VeskTools.ini and the frame's log, and the module's
// definitions read from it as VeskTools reads them at start.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/frame/frame.h"
#include "core/options/mod_options.h"
#include "testsupport/fake_host.h"

namespace vesk::test {

class OptionsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool prepared = (Frame_Preparer(), true);
    (void)prepared;
    ASSERT_TRUE(Journal_Ouvrir(Path("VeskTools.log").c_str()));
  }
  // The log stays open past the folder otherwise.
  void TearDown() override { Journal_Ouvrir("NUL"); }

  std::string Path(const std::string &relative) const { return (game_.Path() / relative).string(); }

  bool Load(const std::string &ini) {
    game_.Write("VeskTools.ini", ini);
    return ModOptions_Charger(Path("VeskTools.ini").c_str());
  }

  std::string Log() const { return game_.Read("VeskTools.log"); }
  bool Logged(const std::string &sentence) const {
    const std::string log = Log(), line = " ModOptions " + sentence + " 0 0 0";
    return log.find(line + "\r\n") != std::string::npos || log.find(line + "\n") != std::string::npos;
  }

  // Index of the option whose first key is `key`, -1 when none.
  static int Find(const char *key) {
    for (int i = 0; i < g_modOptions.nbOptions; ++i) {
      if (std::strcmp(g_modOptions.options[i].cles[0], key) == 0) return i;
    }
    return -1;
  }
  static const OptionMod &Option(const char *key) {
    const int i = Find(key);
    EXPECT_GE(i, 0) << key;
    return g_modOptions.options[i < 0 ? 0 : i];
  }

  GameFolder game_;
};

}  // namespace vesk::test
