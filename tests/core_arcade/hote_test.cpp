// ArcadeConsole in the fake host: the worker's redirects on stock bytes and in front of
// another module's target, its refusals, then the host's calls through the redirected
// sites with the stand-in Tarn-Maps.asi loaded or not.
#include <gtest/gtest.h>

#include <thread>

#include "common/code/x86_code.h"
#include "tests/core_arcade/arcade_hote.h"
#include "testsupport/text_match.h"

namespace vesk::test::arcade {
namespace {

using PeerEtat = void (*)(int32_t);
using PeerPret = void (*)(uint32_t, int32_t);

HMODULE g_peer = nullptr;

void ChargerPeer() {
  // The library is loaded only when no handle is held, so a single FreeLibrary in LibererPeer is
  // enough to unload it.
  if (g_peer == nullptr) g_peer = LoadLibraryW(WindowsPath(STAGES_PEER).c_str());
  ASSERT_NE(g_peer, nullptr);
}
void LibererPeer() {
  if (g_peer != nullptr) FreeLibrary(g_peer);
  g_peer = nullptr;
}
// The stand-in answers installed and ready for every console stage.
void PeerPret4() {
  ChargerPeer();
  // The peer is first told its state is 1, then stages 18, 23, 28 and 32 are each marked ready.
  reinterpret_cast<PeerEtat>(GetProcAddress(g_peer, "StagesPeer_Etat"))(1);
  for (const uint32_t id : {18u, 23u, 28u, 32u}) reinterpret_cast<PeerPret>(GetProcAddress(g_peer, "StagesPeer_Pret"))(id, 1);
}

// Another plug-in's redirect of the route call: it counts and goes on into the host.
int g_etranger = 0;
uint32_t Etranger(uintptr_t objet, uint32_t id) {
  // The counter shows the module still went through this redirect. Passing on to RouteGet lets the
  // test check the ECX and argument the host routine received.
  ++g_etranger;
  return RouteGet(objet, id);
}

// The log is opened once for the whole suite, so a match may come from an earlier test.
// LignesMasqueNul counts lines before and after for that reason.
bool Ecrit(const std::string& motif) { return RegexSearch(LireJournal(), motif); }

// A recognisable ECX, so the tests can check that the redirects hand the host's this-pointer
// through unchanged.
constexpr uintptr_t kEcx = 0x0BB0B000;

class ArcadeHote : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { OuvrirJournal(); }
  static void TearDownTestSuite() { LibererPeer(); }

  void SetUp() override {
    // Each test starts from empty answers and stock sites, which undoes the previous test's
    // redirects. The three asset marks are also cleared.
    g_vu = Vu{};
    PoserHote();
    for (const uint32_t id : {22738u, 22710u, 22724u}) Effacer(id);
  }

  // The worker on the stock host, then the host routines planted.
  static void Poser(const ReglagesArcade& reglages = {}) {
    // The module prepares and posts its redirects while the stock first bytes are still there. The
    // test routines are planted only afterwards, because planting replaces the bytes the module
    // checks.
    ArcadeConsole_Preparer(HostBase(), reglages);
    ArcadeConsole_Poser();
    PlanterRoutines();
  }

  static uint32_t Parcours(uint32_t id) { return AppelerSite(kRouteSite, kEcx, id); }
  static std::vector<uint32_t> ListeDe(uint32_t record) {
    const uint32_t* r = reinterpret_cast<const uint32_t*>(HostPointer(record));
    // Field 1 of a route record is the list's start and field 2 its end, so the list holds (end -
    // start) / 4 entries.
    const auto* premier = reinterpret_cast<const uint32_t*>(HostPointer(r[1]));
    return {premier, premier + (r[2] - r[1]) / 4};
  }
};

TEST_F(ArcadeHote, TheThreeCallsAreRedirectedOnTheStockBytes) {
  Poser();
  EXPECT_TRUE(Ecrit(R"(t=\d+ ArcadeConsole pose parcours/dispo/survival 1 1 1\r?\n)")) << LireJournal();
  EXPECT_EQ(CibleAppel(kRouteSite), reinterpret_cast<uintptr_t>(&ArcadeConsole_Parcours));
  EXPECT_EQ(CibleAppel(kDispoSite), reinterpret_cast<uintptr_t>(&ArcadeConsole_Dispo));
  EXPECT_EQ(CibleAppel(kSurvieSite), reinterpret_cast<uintptr_t>(&ArcadeConsole_Survie));
  // The eight bytes after the route call are checked beside the call, and must not be touched.
  EXPECT_EQ(ReadHost(kRouteSite + 5, 8), kApresRoute);
  // Each replacement reaches the host routine with the host's ECX and argument.
  g_vu.routes[40] = {1, 2};
  EXPECT_EQ(Parcours(40), Adresse(kRecords + 32 * 40));
  EXPECT_EQ(g_vu.ecx, kEcx);
  EXPECT_EQ(g_vu.argument, 40u);
  g_vu.disponibles = {12};
  // Only AL carries the answer. Dispo returns 0xFFFFFF01, so the upper bits are masked off.
  EXPECT_EQ(AppelerSite(kDispoSite, kEcx + 1, 12) & 0xFF, 1u);
  EXPECT_EQ(g_vu.ecx, kEcx + 1);
  EXPECT_EQ(g_vu.argument, 12u);
  g_vu.reponseSurvie = 0x77;
  EXPECT_EQ(AppelerSite(kSurvieSite, kEcx + 2, 32), 0x77u);
  EXPECT_EQ(g_vu.ecx, kEcx + 2);
  EXPECT_EQ(g_vu.argument, 32u);
}

TEST_F(ArcadeHote, InFrontOfAnotherModulesRedirectItsTargetIsCalled) {
  // The route site already calls another plug-in's function. The module still takes the site, and
  // its Parcours must reach Etranger exactly once, which in turn reaches RouteGet.
  EcrireAppelVers(kRouteSite, reinterpret_cast<uintptr_t>(&Etranger));
  Poser();
  EXPECT_EQ(CibleAppel(kRouteSite), reinterpret_cast<uintptr_t>(&ArcadeConsole_Parcours));
  g_vu.routes[40] = {1};
  g_etranger = 0;
  EXPECT_EQ(Parcours(40), Adresse(kRecords + 32 * 40));
  EXPECT_EQ(g_etranger, 1);
  EXPECT_EQ(g_vu.ecx, kEcx);
}

TEST_F(ArcadeHote, SurvivalOffOrNotAsExpectedLeavesItsCall) {
  // With the third setting false, the log shows survival 0 and the survival site keeps the host's
  // target.
  Poser({true, true, false});
  EXPECT_TRUE(Ecrit(R"(pose parcours/dispo/survival 1 1 0\r?\n)")) << LireJournal();
  EXPECT_EQ(CibleAppel(kSurvieSite), HostAt(kSurvie));

  PoserHote();
  // One byte after the survival call no longer matches (0xB9 becomes 0xBA). Only that site is
  // left, and the route call is still redirected.
  WriteHost(kSurvieSite + 5, {0x50, 0xBA});
  Poser();
  EXPECT_EQ(CibleAppel(kSurvieSite), HostAt(kSurvie));
  EXPECT_NE(CibleAppel(kRouteSite), HostAt(kRouteGet));
}

TEST_F(ArcadeHote, AnotherHostTargetAtTheRouteCallLeavesTheAvailabilityCallToo) {
  // A host address other than RouteGet at the route site leaves both the route and availability
  // calls. Survival is still taken, hence "0 0 1".
  EcrireAppel(kRouteSite, kRouteGet + 0x10);
  Poser();
  EXPECT_TRUE(Ecrit(R"(pose parcours/dispo/survival 0 0 1\r?\n)")) << LireJournal();
  EXPECT_EQ(CibleAppel(kRouteSite), HostAt(kRouteGet + 0x10));
  EXPECT_EQ(CibleAppel(kDispoSite), HostAt(kDispo));
}

TEST_F(ArcadeHote, ChangedBytesBesideTheRouteCallAreRefused) {
  // A changed byte beside the route call makes the whole module refuse: the route site's five
  // bytes stay the same and so does the availability call.
  WriteHost(kRouteSite + 5, {0x8B, 0xD8, 0x90});
  const std::vector<uint8_t> avant = ReadHost(kRouteSite, 5);
  ArcadeConsole_Preparer(HostBase(), {});
  ArcadeConsole_Poser();
  EXPECT_TRUE(Ecrit(R"(t=\d+ ArcadeConsole refus_version_game_exe 0 0 0\r?\n)")) << LireJournal();
  EXPECT_EQ(ReadHost(kRouteSite, 5), avant);
  EXPECT_EQ(CibleAppel(kDispoSite), HostAt(kDispo));
}

size_t LignesMasqueNul() {
  const std::string journal = LireJournal();
  const std::string ligne = "ArcadeConsole aucun_niveau_ajoute_masque_0 0 0 0";
  size_t n = 0;
  // Counting every occurrence matters, because earlier tests in the suite write to the same log.
  for (size_t at = journal.find(ligne); at != std::string::npos; at = journal.find(ligne, at + 1)) ++n;
  return n;
}

TEST_F(ArcadeHote, NoAddedStageReadyAtStartIsSaidInOneLine) {
  LibererPeer();
  // Without the peer, posting adds exactly one zero-mask line. With the stages ready, a second
  // posting adds none.
  const size_t avant = LignesMasqueNul();
  Poser();
  EXPECT_EQ(LignesMasqueNul(), avant + 1) << LireJournal();
  // One group of console stages ready: the mask is not 0, nothing more is said.
  PeerPret4();
  PoserHote();
  Poser();
  EXPECT_EQ(LignesMasqueNul(), avant + 1) << LireJournal();
}

TEST_F(ArcadeHote, AnArcadeRouteGetsTheReadyStagesAppendedAndTheSameCopyAgain) {
  Poser();
  PeerPret4();
  // The three marks, together with the peer's ready stages, let entries 20, 30, 45 and 46 be
  // appended after the host's 11, 25, 12. Entry 25 is already in the host's list and is not added
  // again.
  Marquer(22738, 43);
  Marquer(22710, 27);
  Marquer(22724, 27);
  g_vu.routes[3] = {11, 25, 12};
  g_vu.dernier[3] = 0xC0FFEE;
  const uint32_t copie = Parcours(3);
  ASSERT_NE(copie, Adresse(kRecords + 32 * 3));
  EXPECT_EQ(ListeDe(copie), (std::vector<uint32_t>{11, 25, 12, 20, 30, 45, 46}));
  const auto* r = reinterpret_cast<const uint32_t*>(HostPointer(copie));
  EXPECT_EQ(r[0], 3u);
  // The copy is a five-field record of 20 bytes with its list right behind it. Field 3 equals the
  // list's end, and field 4 keeps the host's last field.
  EXPECT_EQ(r[1], copie + 20) << "the list follows the record";
  EXPECT_EQ(r[3], r[2]);
  EXPECT_EQ(r[4], 0xC0FFEEu);
  EXPECT_TRUE(Ecrit(R"(parcours id/masque/etendu 3 31 1\r?\n)")) << LireJournal();
  // The same host list gives back the same copy. A changed list gives a new copy, and copies
  // already handed out keep their contents.
  EXPECT_EQ(Parcours(3), copie);
  g_vu.routes[3] = {11, 25, 13};
  EXPECT_NE(Parcours(3), copie) << "other entries, another copy";
  EXPECT_EQ(ListeDe(copie), (std::vector<uint32_t>{11, 25, 12, 20, 30, 45, 46})) << "handed-out copies stay";
}

TEST_F(ArcadeHote, TimeAttackOffLeavesItsRoutesWhileArcadeRoutesAreExtended) {
  // With the second setting false, routes 1 and 8 are still extended, and 9 through 25 are
  // returned as the host's records. After a default Preparer, routes 17 and 24 are extended.
  Poser({true, false, true});
  PeerPret4();
  const struct {
    uint32_t id;
    bool etendue;
  } cas[] = {{1, true}, {8, true}, {9, false}, {16, false}, {17, false}, {24, false}, {25, false}};
  for (const auto& c : cas) {
    g_vu.routes[c.id] = {2};
    EXPECT_EQ(Parcours(c.id) != Adresse(kRecords + 32 * c.id), c.etendue) << c.id;
  }
  ArcadeConsole_Preparer(HostBase(), {});
  for (const uint32_t id : {17u, 24u}) EXPECT_NE(Parcours(id), Adresse(kRecords + 32 * id)) << id;
}

TEST_F(ArcadeHote, WithoutTarnMapsOrOnARouteNotAsReadEveryRoutePassesUnchanged) {
  Poser();
  // Without the peer, a marked stage extends nothing, and the log line for route 24 reports mask 0
  // and not extended.
  LibererPeer();
  Marquer(22738, 43);
  for (const uint32_t id : {1u, 8u, 17u, 24u}) {
    g_vu.routes[id] = {2, 3};
    EXPECT_EQ(Parcours(id), Adresse(kRecords + 32 * id)) << id;
  }
  EXPECT_TRUE(Ecrit(R"(parcours id/masque/etendu 24 0 0\r?\n)")) << LireJournal();
  PeerPret4();
  // A route the host lacks comes back as the host's 0.
  EXPECT_EQ(Parcours(5), 0u) << "the host has no route 5";
  g_vu.routes[6] = {2};
  RouteHoteDe(6);
  // Route 6's record now names route 7. The host function below returns that record, and the
  // module passes it on unchanged.
  WriteHostU32(kRecords + 32 * 6, 7);  // the record names another route
  auto autre = [](uintptr_t, uint32_t) { return Adresse(kRecords + 32 * 6); };
  // The unary + turns the captureless lambda into a plain function pointer that PlantHostFunction
  // can take.
  stages::PlantHostFunction(kRouteGet, reinterpret_cast<const void*>(+autre));
  EXPECT_EQ(Parcours(6), Adresse(kRecords + 32 * 6));
}

TEST_F(ArcadeHote, TheAddedStagesAreAvailableOnlyRightAfterAnExtendedFetchOnTheSameThread) {
  Poser();
  PeerPret4();
  Marquer(22738, 43);
  g_vu.disponibles = {5};
  auto dispo = [](uint32_t stage) { return AppelerSite(kDispoSite, kEcx, stage) & 0xFF; };
  // Stage 43 counts as available only after an extended fetch, on the same thread, and until the
  // next fetch.
  EXPECT_EQ(dispo(43), 0u) << "no route fetched yet";
  g_vu.routes[2] = {4};
  ASSERT_NE(Parcours(2), Adresse(kRecords + 32 * 2));
  EXPECT_EQ(dispo(43), 1u);
  EXPECT_EQ(dispo(44), 0u) << "Crimson is not marked";
  EXPECT_EQ(dispo(5), 1u);
  EXPECT_EQ(dispo(18), 0u) << "the console stages keep the host's answer";
  uint32_t ailleurs = 9;
  std::thread([&] { ailleurs = dispo(43); }).join();
  EXPECT_EQ(ailleurs, 0u) << "another thread";
  g_vu.routes[30] = {4};
  // Route 30 is not extended, so this fetch withdraws the added stage again.
  Parcours(30);
  EXPECT_EQ(dispo(43), 0u) << "a fetch that was not extended";
}

class ArcadeSurvie : public ArcadeHote {
 protected:
  // The comma operator stores g_valeur in the out value, then returns whether the draw succeeded.
  static bool Hasard(uint32_t* valeur) { return *valeur = g_valeur, g_hasardOk; }
  static inline uint32_t g_valeur = 0;
  static inline bool g_hasardOk = true;

  void SetUp() override {
    ArcadeHote::SetUp();
    Poser();
    PeerPret4();
    Marquer(22738, 43);
    ArcadeConsole_ChoisirHasard(&Hasard);
    g_valeur = 0;
    g_hasardOk = true;
    // Mode 4 and course 3 with a course vector of 16 records of 12 bytes (192 bytes). Record i
    // holds the number i + 1 and i + 150.
    WriteHostU32(kMode, 4);
    WriteHostU32(kCourse, 3);
    WriteHostU32(kRouteTable, Adresse(kObjetRoutes));
    WriteHostU32(kStartPositions, Adresse(kObjetPositions));
    WriteHostU32(kCourses, Adresse(kObjetCourses));
    WriteHostU32(kObjetCourses + 0x4C, Adresse(kVecteur));
    WriteHostU32(kObjetCourses + 0x50, Adresse(kVecteur) + 192);
    for (uint32_t i = 0; i < 16; ++i) {
      WriteHostU32(kVecteur + 12 * i, i + 1);
      WriteHostU32(kVecteur + 12 * i + 4, i + 150);
    }
    // Route 1 and the stage behind each entry; the host has stages 2 and 5 available.
    g_vu.routes[1] = {101, 102, 103, 104};
    // Route entry to stage byte. Entries 20, 25, 30, 45 and 46 are the ones an extended route
    // appends.
    g_vu.stages = {{101, 2}, {102, 9}, {103, 5}, {104, 74}, {20, 18}, {25, 23}, {30, 28}, {45, 43}, {46, 44}};
    g_vu.disponibles = {2, 5, 74};
    g_vu.reponseSurvie = 32;
  }
  // 32 is the request that gets a draw. The host answer defaults to 32 as well.
  static uint32_t Survie(uint32_t valeur = 32) { return AppelerSite(kSurvieSite, kEcx, valeur); }
};

// Kept: 101 (stage 2), 103 (stage 5) and 45 (stage 43 with the Danger Zone bit); not
// 102 (9 unavailable), 104 (74 past the host's stages), 20, 25, 30 (the host says no),
// 46 (Crimson not marked).
TEST_F(ArcadeSurvie, ThirtyTwoForThirtyTwoDrawsAmongTheKeptEntries) {
  const struct {
    uint32_t valeur;
    uint32_t cle;
  } cas[] = {{0, 101}, {1, 103}, {2, 45}, {3, 101}, {0xFFFFFFFF, 101}};
  for (const auto& c : cas) {
    g_valeur = c.valeur;
    EXPECT_EQ(Survie(), c.cle) << c.valeur;
  }
  EXPECT_TRUE(Ecrit(R"(t=\d+ ArcadeConsole survival parcours/masque/cle 3 15 45\r?\n)")) << LireJournal();
}

TEST_F(ArcadeSurvie, AnythingElseKeepsTheHostsAnswerOr32) {
  EXPECT_EQ(Survie(31), 32u) << "another request";
  g_vu.reponseSurvie = 33;
  EXPECT_EQ(Survie(), 33u) << "another answer";
  g_vu.reponseSurvie = 32;
  // Each case breaks one condition. For example, Adresse(kVecteur) + 36 is record 3, whose number
  // is normally 4.
  const struct {
    const char* cas;
    void (*changer)();
  } cas[] = {
      {"course 8", [] { WriteHostU32(kCourse, 8); }},
      {"not in Survival", [] { WriteHostU32(kMode, 3); }},
      {"a course vector of 180 bytes", [] { WriteHostU32(kObjetCourses + 0x50, Adresse(kVecteur) + 180); }},
      {"a course record of another number", [] { WriteHostU32(kVecteur + 36, 5); }},
      {"no course object", [] { WriteHostU32(kCourses, 0); }},
      {"no route table", [] { WriteHostU32(kRouteTable, 0); }},
      {"no start positions", [] { WriteHostU32(kStartPositions, 0); }},
      {"no route 1", [] { g_vu.routes.erase(1); }},
      {"rand_s failed", [] { g_hasardOk = false; }},
      {"nothing kept", [] { g_vu.disponibles.clear(); Effacer(22738); }},
  };
  for (const auto& c : cas) {
    // SetUp restores every condition the previous case broke. The draw value 2 would give key 45,
    // so a result of 32 shows the host's answer was kept.
    SetUp();
    g_valeur = 2;
    c.changer();
    EXPECT_EQ(Survie(), 32u) << c.cas;
  }
}

}  // namespace
}  // namespace vesk::test::arcade
