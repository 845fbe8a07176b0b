// VeskTools loaded into a host whose sixth Rematch site calls another routine: the five
// entries before it stay installed, nothing after it is touched, and "pret" reports 0.
#include <gtest/gtest.h>

#include "tests/core_rematch/rematch_host.h"

namespace vesk::test::rematch {
namespace {

constexpr uint32_t kAutreRoutine = 0xD9A00;

TEST(RematchInattendu, ASiteNotAsExpectedStopsTheInstallationWhatWasInstalledStays) {
  PoserHote();
  EcrireAppel(kSautB1, kAutreRoutine);
  WriteHost(kAutreRoutine, kPrologue);
  GameFolder jeu;
  ASSERT_NE(LoadVeskTools(jeu, Ini("")), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(jeu, "Rematch reglages"); }, kGenerousWaitMs)) << VeskToolsLog(jeu);
  EXPECT_TRUE(LogHas(jeu, R"(t=\d+ Rematch pret module/libelles 0 0 0\r?\n)")) << VeskToolsLog(jeu);
  EXPECT_TRUE(LogHas(jeu, R"(t=\d+ Rematch site_inattendu site/attendu/trouve 5379556 890768 891392\r?\n)"))
      << VeskToolsLog(jeu);
  EXPECT_TRUE(LogHas(jeu, R"(t=\d+ Rematch reglages tirage/delai/libelle_quit 1 0 1\r?\n)")) << VeskToolsLog(jeu);
  for (const uint32_t site : {kMenuSite, kDecisionSite, kSautA1, kSautA2}) {
    EXPECT_EQ(Host(site)[0], 0xE8);
    EXPECT_NE(CibleAppel(site), kSon) << std::hex << site;
  }
  EXPECT_NE(CibleAppel(kMenuSite), kMenuFin);
  EXPECT_NE(CibleAppel(kDecisionSite), kDecision);
  EXPECT_NE(CibleAppel(kSautA2), kSon2);
  EXPECT_NE(ReadHostU32(kSortieSlot), kHostPreferredBase + kSortie);
  EXPECT_EQ(CibleAppel(kSautB1), kAutreRoutine);
  EXPECT_EQ(CibleAppel(kSautB2), kSon2);
  EXPECT_EQ(CibleAppel(kSautB3), kSon3);
  EXPECT_EQ(ReadHostU32(kEtatSlot), kHostPreferredBase + kEtat);
  EXPECT_EQ(CibleAppel(kRotationSite), kRotation);
  for (const uint32_t site : kLibelleSites) EXPECT_EQ(CibleAppel(site), kLibelle) << std::hex << site;

  // What was installed stays active: the menu entry is still the module's.
  PlanterRoutines();
  uint8_t menu[16] = {};
  EXPECT_EQ(AppelerSite(kMenuSite, reinterpret_cast<uintptr_t>(menu)), 53u);
}

}  // namespace
}  // namespace vesk::test::rematch
