// The delay option's box on the options screen with VeskRollback loaded into the fake
// host (one plug-in load per executable): each click steps the delay and hands it to
// VeskRollback at once; the close writes only the keys that changed.
#include <gtest/gtest.h>

#include <string>

#include "tests/core_options/screen_fixture.h"
#include "tests/rollback/own_digest.h"
#include "tests/rollback/rollback_sites.h"

namespace vesk::test {
namespace {

using namespace filtre;

// NetInfo's delay setting: -1 automatic, else the frames.
int32_t DelaySetting() {
  using GetNetInfo = int (*)(int32_t *);
  auto get = reinterpret_cast<GetNetInfo>(GetProcAddress(GetModuleHandleA("VeskRollback.asi"), "VeskRB_GetNetInfo"));
  EXPECT_NE(get, nullptr);
  if (get == nullptr) return -100;
  int32_t info[6] = {24, 0, 0, 0, 0, 0};
  EXPECT_EQ(get(info), 1);
  return info[4];
}

class EcranDelai : public FiltreHote {
 protected:
  std::string ValueOption() const override {
    return "Fichier=scripts\\VeskRollback.ini\r\nSection=Rollback\r\nCles=Delay\r\nModule=VeskRollback.asi\r\n"
           "Fonction=VeskRB_SetDelay\r\n";
  }
  void SetUp() override {
    SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "30");
    WriteStockIdentity();
    rollback::WriteCoreSites();
    rollbackIni_ = "[Rollback]\r\nLog=1\r\nGameExeSha256=" + rollback::OwnDigest() + "\r\nDelay=AUTO\r\n";
    game_.Write("scripts/VeskRollback.ini", rollbackIni_);
    FiltreHote::SetUp();
    const HMODULE plugin = LoadPlugin(game_.Copy(WindowsPath(VESKROLLBACK_ASI), "scripts/VeskRollback.asi"));
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return game_.Read("scripts/VeskRollback.log").find("Pret : ") != std::string::npos; },
                          kGenerousWaitMs));
    ModOptions_Installer(HostBase());
  }
  std::string rollbackIni_;
};

TEST_F(EcranDelai, SevenClicksStepTheDelayFromAutoToFiveAndBackThenOnlyChangedKeysAreWritten) {
  Open();
  ASSERT_EQ(Name(kNameSitesA[0], 0x20065), L"Mode: AUTO");
  const int32_t delays[] = {0, 1, 2, 3, 4, 5, -1};
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    Click(0, 2, Checked(0, 2) ? 0 : 1);  // the host toggles the box
    mo_tick();
    EXPECT_EQ(DelaySetting(), delays[k]);
    EXPECT_EQ(Checked(0, 2), k < 6 ? 1 : 0) << "unchecked only on AUTO";
  }
  EXPECT_EQ(Name(kNameSitesA[0], 0x20065), L"Mode: AUTO");
  EXPECT_TRUE(Logged("VeskRB_SetDelay(5) : \"5\".")) << Log();

  Click(0, 0, 0);
  Click(0, 1, 0);
  EXPECT_EQ(CallLastCheck(0), 0u);
  EXPECT_EQ(CallSave(), 1u);
  EXPECT_EQ(g_calls.save, 0);
  EXPECT_EQ(g_calls.lastCheck, 0);
  ExpectFilesUnchangedBut({{"a.ini", "[S]\r\nA=0\r\n"}, {"b.ini", "[S]\r\nB=0\r\n"}});
  EXPECT_EQ(game_.Read("scripts/VeskRollback.ini"), rollbackIni_) << "the delay is back on its file's value";
}

}  // namespace
}  // namespace vesk::test
