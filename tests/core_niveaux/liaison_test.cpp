// The binding of the stages plug-in's exports by module name: both or neither, from the
// first listed module that is loaded.
#include <gtest/gtest.h>

#include <windows.h>

#include "core/lobby/liaison_niveaux.h"
#include "testsupport/fake_host.h"

namespace {

class Liaison : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HMODULE module : charges_) FreeLibrary(module);
  }
  void Charger(const char* chemin) {
    const HMODULE module = LoadLibraryW(vesk::test::WindowsPath(chemin).c_str());
    ASSERT_NE(module, nullptr) << chemin;
    charges_.push_back(module);
  }
  std::vector<HMODULE> charges_;
};

TEST_F(Liaison, NoStagesModuleBindsNothing) {
  EXPECT_FALSE(ExtraStages_Lier(kModulesStageSlots).Liee());
  EXPECT_FALSE(ExtraStages_Lier(kModulesArcade).Liee());
}

TEST_F(Liaison, TarnMapsGivesBothAnswers) {
  Charger(STAGES_PEER);
  for (const LiaisonExtraStages liaison : {ExtraStages_Lier(kModulesStageSlots), ExtraStages_Lier(kModulesArcade)}) {
    ASSERT_TRUE(liaison.Liee());
    EXPECT_EQ(liaison.etat(), 1);
    EXPECT_EQ(liaison.hotePret(18), 1);
    EXPECT_EQ(liaison.hotePret(23), 0);
  }
}

// The older stand-alone module comes first for the stage slots: with one export only,
// nothing is bound; the arcade routes ask Tarn-Maps alone.
TEST_F(Liaison, AModuleWithOneExportBindsNeither) {
  Charger(STAGES_PEER_HALF);
  EXPECT_FALSE(ExtraStages_Lier(kModulesStageSlots).Liee());
  Charger(STAGES_PEER);
  EXPECT_FALSE(ExtraStages_Lier(kModulesStageSlots).Liee());
  EXPECT_TRUE(ExtraStages_Lier(kModulesArcade).Liee());
}

}  // namespace
