// The live apply end to end: VeskRollback loaded into the fake host as the ASI
// loader loads it, the delay option changed as the options screen changes it,
// the value taken by VeskRollback at once and written to its settings file when
// the screen closes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/frame/frame.h"
#include "core/options/mod_options.h"
#include "tests/rollback/plugin_start.h"

namespace vesk::rollback {
namespace {

using GetNetInfo = int (*)(int32_t *);

// NetInfo's delay setting: -1 automatic, else the frames.
int32_t DelaySetting() {
  auto get = reinterpret_cast<GetNetInfo>(GetProcAddress(GetModuleHandleA("VeskRollback.asi"), "VeskRB_GetNetInfo"));
  EXPECT_NE(get, nullptr);
  if (get == nullptr) return -100;
  int32_t info[6] = {24, 0, 0, 0, 0, 0};
  EXPECT_EQ(get(info), 1);
  return info[4];
}

using LiveApply = PluginStart;

TEST_F(LiveApply, TheDelayOptionReachesVeskRollbackAtOnce) {
  const std::string rollbackIni = "[Rollback]\r\nLog=1\r\nGameExeSha256=" + OwnDigest() + "\r\nDelay=1\r\n";
  folder_.Write("scripts/VeskRollback.ini", rollbackIni);
  LoadAndWait("Pret : ");
  Frame_Preparer();
  const std::string log = (folder_.Path() / "VeskTools.log").string();
  ASSERT_TRUE(Journal_Ouvrir(log.c_str()));
  folder_.Write("VeskTools.ini", "[VeskTools]\r\nModOptions=1\r\n");
  ASSERT_TRUE(ModOptions_Charger((folder_.Path() / "VeskTools.ini").string().c_str()));
  int delay = -1;
  for (int i = 0; i < g_modOptions.nbOptions; ++i) {
    if (std::string(g_modOptions.options[i].fonction) == "VeskRB_SetDelay") delay = i;
  }
  ASSERT_GE(delay, 0);
  EXPECT_EQ(g_modOptions.options[delay].valeurCourante, 2) << "the option reads \"1\" from VeskRollback.ini";
  ASSERT_EQ(DelaySetting(), 1);

  ModOptions_ChoisirValeur(delay, 4);
  ModOptions_Appliquer(delay);
  EXPECT_EQ(DelaySetting(), 3);
  ModOptions_ChoisirValeur(delay, 1);
  ModOptions_Appliquer(delay);
  EXPECT_EQ(DelaySetting(), 0);
  ModOptions_ChoisirValeur(delay, 0);
  ModOptions_Appliquer(delay);
  EXPECT_EQ(DelaySetting(), -1);
  ModOptions_ChoisirValeur(delay, 6);
  ModOptions_Appliquer(delay);
  EXPECT_EQ(DelaySetting(), 5);

  const std::string options = folder_.Read("VeskTools.log");
  EXPECT_NE(options.find("ModOptions VeskRB_SetDelay(3) : \"3\". 0 0 0"), std::string::npos) << options;
  EXPECT_NE(options.find("ModOptions VeskRB_SetDelay(-1) : \"AUTO\". 0 0 0"), std::string::npos) << options;
  EXPECT_EQ(options.find("absent"), std::string::npos) << options;
  EXPECT_EQ(folder_.Read("scripts/VeskRollback.ini"), rollbackIni) << "the file is written when the screen closes";

  ModOptions_EcrireSiChange(delay);
  EXPECT_EQ(folder_.Read("scripts/VeskRollback.ini"),
            "[Rollback]\r\nLog=1\r\nGameExeSha256=" + OwnDigest() + "\r\nDelay=5\r\n");
  Journal_Ouvrir("NUL");
}

}  // namespace
}  // namespace vesk::rollback
