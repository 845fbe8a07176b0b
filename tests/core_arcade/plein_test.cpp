// ArcadeConsole's route copies in a process of their own: 512 distinct extended routes
// at most, each handed out again for the same route; the next one passes unchanged.
#include <gtest/gtest.h>

#include "tests/core_arcade/arcade_hote.h"

namespace vesk::test::arcade {
namespace {

TEST(ArcadePlein, The513thDistinctRoutePassesUnchangedWhileEarlierCopiesStay) {
  PoserHote();
  ArcadeConsole_Preparer(HostBase(), {});
  ArcadeConsole_Poser();
  PlanterRoutines();
  const HMODULE peer = LoadLibraryW(WindowsPath(STAGES_PEER).c_str());
  ASSERT_NE(peer, nullptr);
  const uint32_t hote = Adresse(kRecords + 32 * 1);
  auto parcours = [](uint32_t premiere) {
    g_vu.routes[1] = {premiere};
    return AppelerSite(kRouteSite, 0, 1);
  };
  std::vector<uint32_t> copies;
  for (uint32_t i = 0; i < 512; ++i) copies.push_back(parcours(1000 + i));
  for (const uint32_t copie : copies) ASSERT_NE(copie, hote);
  EXPECT_EQ(std::set<uint32_t>(copies.begin(), copies.end()).size(), 512u);
  EXPECT_EQ(parcours(5000), hote);
  EXPECT_EQ(parcours(1000), copies[0]);
  EXPECT_EQ(parcours(1511), copies[511]);
  FreeLibrary(peer);
}

}  // namespace
}  // namespace vesk::test::arcade
