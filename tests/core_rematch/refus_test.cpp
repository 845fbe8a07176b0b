// VeskTools loaded into a host whose PE time stamp is another build's: Rematch refuses,
// installs nothing and its tick stays silent.
#include <gtest/gtest.h>

#include "tests/core_rematch/rematch_host.h"

namespace vesk::test::rematch {
namespace {

TEST(RematchRefus, AnotherTimeStampInstallsNothingAndTheTickStaysSilent) {
  PoserHote();
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(HostAt(0));
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(HostAt(dos->e_lfanew));
  DWORD ancienne = 0;
  VirtualProtect(&nt->FileHeader.TimeDateStamp, 4, PAGE_READWRITE, &ancienne);
  nt->FileHeader.TimeDateStamp += 1;
  VirtualProtect(&nt->FileHeader.TimeDateStamp, 4, ancienne, &ancienne);
  GameFolder jeu;
  ASSERT_NE(LoadVeskTools(jeu, Ini("")), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(jeu, "Rematch refus_version_game_exe"); }, kGenerousWaitMs))
      << VeskToolsLog(jeu);
  EXPECT_TRUE(LogHas(jeu, R"(t=\d+ Rematch refus_version_game_exe 0 0 0\r?\n)")) << VeskToolsLog(jeu);
  // The frame's tick still comes (it checks the code probe, not the header).
  ASSERT_TRUE(WaitUntil([&] { return LogHas(jeu, "VeskTools tic 1 "); }, kGenerousWaitMs)) << VeskToolsLog(jeu);
  WriteHostU32(kMotRole, 5);
  Tic();
  WriteHostU32(kMotRole, 0);
  WriteHostU32(kZone, 1);
  Tic();
  EXPECT_FALSE(LogHas(jeu, "Rematch mesure")) << VeskToolsLog(jeu);
  EXPECT_FALSE(LogHas(jeu, "Rematch pret")) << VeskToolsLog(jeu);
  EXPECT_EQ(ReadHostU32(kZone), 1u);
  for (const Appel& a : kAppels) EXPECT_EQ(CibleAppel(a.site), a.cible) << std::hex << a.site;
  for (const uint32_t site : kLibelleSites) EXPECT_EQ(CibleAppel(site), kLibelle) << std::hex << site;
  EXPECT_EQ(ReadHostU32(kSortieSlot), kHostPreferredBase + kSortie);
  EXPECT_EQ(ReadHostU32(kEtatSlot), kHostPreferredBase + kEtat);
}

}  // namespace
}  // namespace vesk::test::rematch
