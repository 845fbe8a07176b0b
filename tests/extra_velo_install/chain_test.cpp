// The installer beside the real VeskRollback.asi loaded into the fake host: behind its
// jump on the actor update when its hook is there, over the stock prologue when its
// settings switch it off, and nothing at all when it refuses its own start. One plug-in
// load per process: one CTest entry per fixture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "extra/physics/velo/velo_access.h"
#include "extra/physics/velo/velo_changes.h"
#include "extra/physics/velo/velo_engine.h"
#include "tests/extra_velo_install/install_fixture.h"
#include "tests/rollback/plugin_start.h"

namespace vesk::test {
namespace {

constexpr uint32_t kActorUpdate = 0xC64D0;
constexpr char kReady[] = "Rollback physics hook ready; installing chained Velo wrapper";

// VeskRollback as the ASI loader loads it, held by a test of another fixture.
class RollbackLoader : public rollback::PluginStart {
 public:
  void Prepare() { SetUp(); }
  void Load(const std::string& line) { LoadAndWait(line); }
  // Loaded without waiting for a line: a VeskRollback switched off writes none.
  void LoadQuietly() {
    plugin_ = LoadPlugin(folder_.Copy(WindowsPath(VESKROLLBACK_ASI), "scripts/VeskRollback.asi"));
    ASSERT_NE(plugin_, nullptr);
  }
  bool Owns(uintptr_t address) const { return InPlugin(address); }
  GameFolder& Folder() { return folder_; }

 private:
  void TestBody() override {}
};

class WithRollback : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    rollback_.Prepare();
    // The rollback plug-in's start waits for no more than its own sites.
    SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
  }
  RollbackLoader rollback_;
};

using Chained = WithRollback;
using RollbackOff = WithRollback;
using RollbackRefusing = WithRollback;

TEST_F(Chained, OurJumpLeadsToTheWrapperWhichContinuesIntoRollbacksStub) {
  rollback_.Load("Pret : ");
  const uintptr_t site = HostAt(kActorUpdate);
  const Bytes found = ReadHost(kActorUpdate, 6);
  ASSERT_EQ(found[0], 0xE9);
  ASSERT_EQ(found[5], 0x90);
  const uintptr_t stub = JumpTarget(site);
  ASSERT_TRUE(rollback_.Owns(stub));

  Run();
  EXPECT_TRUE(Logged(kReady));
  EXPECT_EQ(Lines().back(), "Installed: moteur maison (tables PS4 1.19, 3 fiches, aucune DLL), 15 changements, Velo=1");
  Bytes ours = Rel32(0xE9, site, EngineTarget(kActorUpdateTarget));
  ours.push_back(0x90);
  EXPECT_EQ(ReadHost(kActorUpdate, 6), ours);
  EXPECT_EQ(VeloActorUpdateContinuation, stub);
  ASSERT_EQ(extra::ChangeList().size(), 15u);
  EXPECT_EQ(extra::ChangeList()[6].expected, found);
  ExpectInstalled(6);
}

TEST_F(RollbackOff, SwitchedOffItPlacesNoHookAndOursGoesOverTheStockPrologueAtOnce) {
  rollback_.Folder().Write("scripts/VeskRollback.ini", "[Rollback]\r\nEnabled=0\r\nLog=1\r\n");
  rollback_.LoadQuietly();
  Run();
  EXPECT_FALSE(Logged(kReady));
  EXPECT_EQ(Lines().back(), "Installed: moteur maison (tables PS4 1.19, 3 fiches, aucune DLL), 15 changements, Velo=1");
  ExpectInstalled(VeloSites().size());
  EXPECT_NE(VeloActorUpdateContinuation, 0u);
  EXPECT_FALSE(rollback_.Owns(VeloActorUpdateContinuation));
}

TEST_F(RollbackRefusing, ItsModuleWithoutItsHookLeavesTheHostUntouched) {
  rollback_.Folder().Write("scripts/VeskRollback.ini",
                           "[Rollback]\r\nLog=1\r\nGameExeSha256=" + std::string(64, '0') + "\r\n");
  rollback_.Load("REFUS : empreinte de game.exe differente");
  const Bytes before = ReadHost(kActorUpdate, 6);
  Run();
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().back(),
            "Rollback physics hook unavailable after 15 seconds; Velo left uninstalled to preserve diagnostics");
  EXPECT_TRUE(extra::ChangeList().empty());
  EXPECT_EQ(ReadHost(kActorUpdate, 6), before);
  ExpectStock();
}

}  // namespace
}  // namespace vesk::test
