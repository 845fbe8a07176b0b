// VeskTools loaded into a host where every Rematch site is as the module expects it,
// with only Rematch on: the end-of-match flow through the redirected calls and code
// pointers, on a clock the test sets. Built twice: with [Rematch] Tirage 0 and 1.
#include <gtest/gtest.h>

#include "tests/core_rematch/rematch_host.h"
#include "testsupport/text_match.h"

namespace vesk::test::rematch {
namespace {

// REMATCH_TIRAGE is set per build, so every check that depends on the draw setting branches on
// this constant rather than on anything read back from the module.
constexpr uint32_t kTirage = REMATCH_TIRAGE;
// Written into the ini as DelaiRematch. 3000 lies inside the 0 to 10000 range the module keeps, so
// the settings line must echo 3000.
constexpr uint32_t kDelai = 3000;

// The test's clock. It starts just below 0x80000000 and the first SetUp adds 100000, so every test
// runs with tick values past the signed midpoint.
uint32_t g_maintenant = 0x7FFF0000;
// Handed to the plugin through its VeskTest_HorlogeRematch export, so every wait the module times
// reads g_maintenant. Tests move time forward by adding to it.
uint32_t Maintenant() { return g_maintenant; }

// Created once in SetUpTestSuite. The plugin is loaded only there, so every test reads the same
// log.
GameFolder* g_jeu = nullptr;

std::string Journal() { return VeskToolsLog(*g_jeu); }
bool Ecrit(const std::string& motif) { return LogHas(*g_jeu, motif); }
// Counts the matching lines. Tests compare the count before and after a call to prove that a line
// was written exactly once.
long Lignes(const std::string& motif) { return RegexCount(Journal(), motif); }

// A host record for the decision and the rotation, and the state object.
struct alignas(16) Record {
  // 0x3000 bytes, so every offset used below stays inside the record, up to the entry word at
  // 0x2F54.
  uint8_t octets[0x3000] = {};
  uintptr_t At() { return reinterpret_cast<uintptr_t>(octets); }
  // memcpy lets any offset be read or written whatever its alignment.
  void U32(uint32_t at, uint32_t v) { std::memcpy(octets + at, &v, sizeof v); }
  uint32_t U32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, octets + at, sizeof v);
    return v;
  }
};

// Takes the answers as A1, Y1, A2, Y2, but the host keeps them as Y1, A1, Y2, A2. So Repondre(1,
// 0, 1, 0) stores the bytes 0, 1, 0, 1.
void Repondre(uint8_t a1, uint8_t y1, uint8_t a2, uint8_t y2) { WriteHost(kReponses, {y1, a1, y2, a2}); }

class RematchPose : public ::testing::Test {
 protected:
  // The order matters. The host must be laid before the load so the module finds every site and
  // prologue as expected. The clock is handed over right after the load. The checked routines are
  // replaced only once the settings line shows installation is over, since the module checks their
  // first bytes.
  static void SetUpTestSuite() {
    PoserHote();
    g_jeu = new GameFolder();
    HMODULE plugin = LoadVeskTools(*g_jeu, Ini("DelaiRematch=" + std::to_string(kDelai) +
                                               "\r\nTirage=" + std::to_string(kTirage) + "\r\n"));
    ASSERT_NE(plugin, nullptr);
    Export<void (*)(uint32_t (*)())>(plugin, "VeskTest_HorlogeRematch")(&Maintenant);
    ASSERT_TRUE(WaitUntil([] { return Ecrit("Rematch reglages"); }, kGenerousWaitMs)) << Journal();
    PlanterRoutines();
  }

  // Gives each test the same start: nothing seen, both members marked, game state 3 with sub-state
  // 0 and lock 0, no answers, and the list's ready byte set. With the default two players this
  // satisfies condition A. The clock jump of 100000 exceeds the 30000 answer wait and the 10000
  // ready wait.
  void SetUp() override {
    g_vu = Vu{};
    g_maintenant += 100000;
    Membres(true);
    WriteHostU32(kGameState, 3);
    WriteHostU32(kSousEtat, 0);
    WriteHostU32(kVerrou, 0);
    Repondre(0, 0, 0, 0);
    g_liste[kListePrete] = 1;
  }

  // The end-of-match menu opens: the host's routine answers -1.
  static void OuvrirMenu() {
    // With the default menuResultat of -1 in game state 3, the module answers 53 instead of the
    // host's value. This sets the module's menu flag, which the decision, condition B and the
    // relabel depend on.
    Record menu;
    ASSERT_EQ(AppelerSite(kMenuSite, menu.At()), 53u);
  }
};

TEST_F(RematchPose, EverySiteAndBothPointersAreRedirectedIntoThePlugin) {
  // The ready line's 5 matches the five entries of kLibelleSites, and no site is reported as
  // unexpected.
  EXPECT_TRUE(Ecrit(R"(t=\d+ Rematch debut 1\.1 0 0 0\r?\n)")) << Journal();
  EXPECT_TRUE(Ecrit(R"(t=\d+ Rematch pret module/libelles 1 5 0\r?\n)")) << Journal();
  EXPECT_TRUE(Ecrit("t=\\d+ Rematch reglages tirage/delai/libelle_quit " + std::to_string(kTirage) + " 3000 1\r?\n"))
      << Journal();
  EXPECT_FALSE(Ecrit("site_inattendu")) << Journal();
  // Each call site keeps its E8 opcode but now targets something other than its stock routine. The
  // five label sites and the two slots are checked the same way.
  for (const Appel& a : kAppels) {
    EXPECT_EQ(Host(a.site)[0], 0xE8) << std::hex << a.site;
    EXPECT_NE(CibleAppel(a.site), a.cible) << std::hex << a.site;
  }
  for (const uint32_t site : kLibelleSites) EXPECT_NE(CibleAppel(site), kLibelle) << std::hex << site;
  EXPECT_NE(ReadHostU32(kSortieSlot), kHostPreferredBase + kSortie);
  EXPECT_NE(ReadHostU32(kEtatSlot), kHostPreferredBase + kEtat);
}

TEST_F(RematchPose, TheMenuOpensOnTheRematchEntryOnlyWhenTheHostAnswersMinusOneInALobby) {
  // A host value other than -1 passes through, and so does -1 outside game state 3. Only the third
  // call, back in state 3, returns 53. g_vu.menu reaches 3 because the host routine runs on every
  // call.
  g_vu.menuResultat = 7;
  Record menu;
  EXPECT_EQ(AppelerSite(kMenuSite, menu.At()), 7u);
  g_vu.menuResultat = 0xFFFFFFFF;
  WriteHostU32(kGameState, 2);
  EXPECT_EQ(AppelerSite(kMenuSite, menu.At()), 0xFFFFFFFFu);
  WriteHostU32(kGameState, 3);
  const long avant = Lignes(R"(Rematch menu 2 0 0\r?\n)");
  EXPECT_EQ(AppelerSite(kMenuSite, menu.At()), 53u);
  EXPECT_EQ(g_vu.menu, 3);
  EXPECT_EQ(Lignes(R"(Rematch menu 2 0 0\r?\n)"), avant + 1) << Journal();
  // The decision clears the menu flag: one player left.
  Repondre(1, 1, 1, 0);
  Record r;
  // Y1 is set, so a player left. The module hands the record to the host's decision, which answers
  // 0x77, and asks for no rematch object.
  EXPECT_EQ(AppelerSite(kDecisionSite, r.At()), 0x77u);
  EXPECT_TRUE(Ecrit(R"(Rematch decision rematch/hote/entrees 0 1 10\r?\n)")) << Journal();
  EXPECT_EQ(g_vu.decision, 1);
  EXPECT_EQ(g_vu.objetRematch, 0);
}

TEST_F(RematchPose, BothAnswersAfterAWaitDecideARematchWithTheLobbyHostsCalls) {
  // Seeds the selection word, the selection byte and a source byte, so the draw-dependent copy
  // below is visible.
  WriteHostU32(kSelectionMot, 0x1234);
  Host(kSelectionOctet)[0] = 7;
  Host(kSelectionSource)[0] = 0xC9;
  OuvrirMenu();
  Record r;
  // Only A1 has answered, so the module waits and returns 1 without calling the host. 29999 ms
  // later the 30000 ms wait has still not run out.
  Repondre(1, 0, 0, 0);
  EXPECT_EQ(AppelerSite(kDecisionSite, r.At()), 1u);
  g_maintenant += 29999;
  EXPECT_EQ(AppelerSite(kDecisionSite, r.At()), 1u);
  EXPECT_EQ(g_vu.decision, 0) << "the host's routine waits with the module";
  // Condition B holds while the menu is open and both answered: the B calls are skipped.
  Repondre(1, 0, 1, 0);
  AppelerSite2(kSautB1, 1, 2);
  AppelerSite2(kSautB2, 1, 2);
  AppelerSite2(kSautB3, 1, 2);
  EXPECT_EQ(g_vu.son + g_vu.son2 + g_vu.son3, 0);

  // Both answers arrive within the wait, and this is the lobby host, so a rematch is decided
  // without the host's decision. The module marks byte 0xC of the record and asks EstHote with -1.
  // It fetches the rematch object once, then calls RematchA and then RematchB, each with the
  // object and 10.
  EXPECT_EQ(AppelerSite(kDecisionSite, r.At()), 1u);
  EXPECT_TRUE(Ecrit(R"(Rematch decision rematch/hote/entrees 1 1 0\r?\n)")) << Journal();
  EXPECT_EQ(g_vu.decision, 0);
  EXPECT_EQ(r.octets[0xC], 1);
  EXPECT_EQ(g_vu.hoteArgument, -1);
  EXPECT_EQ(g_vu.objetRematch, 1);
  const auto objet = reinterpret_cast<uintptr_t>(g_objetRematch);
  const std::vector<std::pair<uint32_t, uintptr_t>> attendus = {
      {kRematchA, objet}, {kRematchA, 10}, {kRematchB, objet}, {kRematchB, 10}};
  EXPECT_EQ(g_vu.rematch, attendus);
  // With the draw off, the module copies the source byte into the selection word and clears the
  // selection byte. With the draw on, both keep their seeded values.
  if (kTirage == 0) {
    EXPECT_EQ(ReadHostU32(kSelectionMot), 0xC9u);
    EXPECT_EQ(Host(kSelectionOctet)[0], 0);
  } else {
    EXPECT_EQ(ReadHostU32(kSelectionMot), 0x1234u);
    EXPECT_EQ(Host(kSelectionOctet)[0], 7);
  }
  // The menu is closed: a marked record or a later call goes to the host.
  EXPECT_EQ(AppelerSite(kDecisionSite, r.At()), 0x77u);
  EXPECT_EQ(g_vu.decision, 1);
  AppelerSite2(kSautB1, 1, 2);
  EXPECT_EQ(g_vu.son, 1);

  // A non-skipped call at 0x418CC3 undoes the swap (condition A fails on the sub-state).
  WriteHostU32(kSousEtat, 2);
  AppelerSite2(kSautA2, 3, 4);
  EXPECT_EQ(g_vu.son2, 1);
  // In either build 0x1234 and 7 come back, since with the draw on nothing was changed.
  EXPECT_EQ(ReadHostU32(kSelectionMot), 0x1234u);
  EXPECT_EQ(Host(kSelectionOctet)[0], 7);
}

TEST_F(RematchPose, WithoutTheLobbyHostNoHostCallsAndAnAnswerThatNeverComesDecidesNothing) {
  // Not the lobby host. Both answers still log a rematch, with hote 0, but no rematch object is
  // fetched and no rematch routine is called.
  g_vu.hote = 0;
  OuvrirMenu();
  Repondre(1, 0, 1, 0);
  Record r;
  EXPECT_EQ(AppelerSite(kDecisionSite, r.At()), 1u);
  EXPECT_TRUE(Ecrit(R"(Rematch decision rematch/hote/entrees 1 0 0\r?\n)")) << Journal();
  EXPECT_EQ(g_vu.objetRematch, 0);
  EXPECT_TRUE(g_vu.rematch.empty());

  // A second opening where only A2 answers. The wait starts at the first call. After exactly 30000
  // ms the module gives up, logs the timeout once and falls back to the host's decision, leaving
  // byte 0xC clear.
  OuvrirMenu();
  Repondre(0, 0, 1, 0);
  Record r2;
  const long avant = Lignes(R"(Rematch attente_depassee 0 0 0\r?\n)");
  EXPECT_EQ(AppelerSite(kDecisionSite, r2.At()), 1u);
  g_maintenant += 30000;
  EXPECT_EQ(AppelerSite(kDecisionSite, r2.At()), 0x77u);
  EXPECT_EQ(Lignes(R"(Rematch attente_depassee 0 0 0\r?\n)"), avant + 1) << Journal();
  EXPECT_TRUE(Ecrit(R"(Rematch decision rematch/hote/entrees 0 0 0\r?\n)")) << Journal();
  EXPECT_EQ(g_vu.decision, 1);
  EXPECT_EQ(r2.octets[0xC], 0);
}

TEST_F(RematchPose, TheStateObjectWaitsTheDelayThenForTheLobbyAtMostTenSeconds) {
  // Offset 0xC of the object holds its state. State 1 is held for kDelai from the first call: 2999
  // ms later the host still does not run, and at 3000 ms it does.
  Record o;
  o.U32(0xC, 1);
  EXPECT_EQ(AppelerSlot(kEtatSlot, o.At()), 1u);
  g_maintenant += kDelai - 1;
  EXPECT_EQ(AppelerSlot(kEtatSlot, o.At()), 1u);
  EXPECT_EQ(g_vu.etat, 0);
  g_maintenant += 1;
  EXPECT_EQ(AppelerSlot(kEtatSlot, o.At()), 0x55u);
  EXPECT_EQ(g_vu.etat, 1);

  // State 2 depends on the draw. Without it, the module writes 3 into the object and returns 1
  // itself. With it, the host's routine runs unchanged.
  o.U32(0xC, 2);
  if (kTirage == 0) {
    EXPECT_EQ(AppelerSlot(kEtatSlot, o.At()), 1u);
    EXPECT_EQ(o.U32(0xC), 3u);
    EXPECT_EQ(g_vu.etat, 1);
  } else {
    EXPECT_EQ(AppelerSlot(kEtatSlot, o.At()), 0x55u);
    EXPECT_EQ(o.U32(0xC), 2u);
    EXPECT_EQ(g_vu.etat, 2);
  }

  const int avant = g_vu.etat;
  o.U32(0xC, 3);
  // State 3 with the list's ready byte cleared. The module holds for up to 10000 ms, then logs the
  // give-up once and lets the host run. A ready list lets it run at once.
  g_liste[kListePrete] = 0;
  EXPECT_EQ(AppelerSlot(kEtatSlot, o.At()), 1u);
  g_maintenant += 9999;
  EXPECT_EQ(AppelerSlot(kEtatSlot, o.At()), 1u);
  EXPECT_FALSE(Ecrit("session_jamais_prete")) << Journal();
  g_maintenant += 1;
  EXPECT_EQ(AppelerSlot(kEtatSlot, o.At()), 0x55u);
  EXPECT_TRUE(Ecrit(R"(Rematch session_jamais_prete 0 0 0\r?\n)")) << Journal();
  EXPECT_EQ(g_vu.etat, avant + 1);
  g_liste[kListePrete] = 1;
  EXPECT_EQ(AppelerSlot(kEtatSlot, o.At()), 0x55u);

  // Off the lobby host the host's routine always runs.
  g_vu.hote = 0;
  o.U32(0xC, 1);
  EXPECT_EQ(AppelerSlot(kEtatSlot, o.At()), 0x55u);
  // avant + 3 counts the give-up, the run with the ready list and this run.
  EXPECT_EQ(g_vu.etat, avant + 3);
}

TEST_F(RematchPose, TheRotationIsDeferredUnderConditionAAndReplayedWithThePrivateRecord) {
  Record q;
  // Bytes 0x40 and 0x3F get distinct values, so the check below shows which one reaches the
  // private record.
  q.octets[0x40] = 0x5A;
  q.octets[0x3F] = 0x11;
  // Condition A holds from SetUp, so the rotation is held back: the module returns 0 and the
  // host's rotation does not run.
  EXPECT_EQ(AppelerSite(kRotationSite, q.At()), 0u);
  EXPECT_EQ(g_vu.rotation, 0);
  Record r;
  // The next decision call, with no menu open, first replays the rotation with the module's own
  // record, which carries only byte 0x40. It then hands r to the host's decision.
  EXPECT_EQ(AppelerSite(kDecisionSite, r.At()), 0x77u);
  EXPECT_EQ(g_vu.rotation, 1);
  EXPECT_NE(g_vu.rotationRecord, q.At());
  EXPECT_EQ(g_vu.rotationOctet, 0x5A);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(g_vu.rotationRecord)[0x3F], 0) << "only +0x40 is copied";
  EXPECT_TRUE(Ecrit(R"(Rematch rotation_faite 0 0 0\r?\n)")) << Journal();
  EXPECT_EQ(g_vu.decision, 1);
  EXPECT_EQ(g_vu.decisionRecord, r.At());
  // Replayed once; without condition A the host rotates at once.
  EXPECT_EQ(AppelerSite(kDecisionSite, r.At()), 0x77u);
  EXPECT_EQ(g_vu.rotation, 1);
  // Sub-state 3 is not one that condition A allows, so the host rotates at once with the caller's
  // record.
  WriteHostU32(kSousEtat, 3);
  AppelerSite(kRotationSite, q.At());
  EXPECT_EQ(g_vu.rotation, 2);
  EXPECT_EQ(g_vu.rotationRecord, q.At());
}

TEST_F(RematchPose, ConditionASkipsTheSelectionCallsAndTheExitGoesBackToTheLobby) {
  // Condition A holds, so both selection calls are skipped.
  AppelerSite2(kSautA1, 1, 2);
  AppelerSite2(kSautA2, 1, 2);
  EXPECT_EQ(g_vu.son + g_vu.son2, 0);
  Record o;
  // Bit 0 of the exit flags is set and the host is not busy. The module passes the object at
  // kObjetSortie to Occupe and calls the sound routine with 14 and 0. It then goes to the lobby
  // routine with the slot's argument less 0x18 and returns that routine's 0x62. The stock exit
  // does not run.
  Host(kDrapeauxSortie)[0] = 0x03;
  EXPECT_EQ(AppelerSlot(kSortieSlot, o.At() + 0x18), 0x62u);
  EXPECT_EQ(g_vu.occupeObjet, HostAt(kObjetSortie));
  EXPECT_EQ(g_vu.son, 1);
  EXPECT_EQ(g_vu.sonArgs[0], 14u);
  EXPECT_EQ(g_vu.sonArgs[1], 0u);
  EXPECT_EQ(g_vu.versSalonObjet, o.At());
  EXPECT_EQ(g_vu.sortie, 0);
  // Bit 0 clear, or the host busy: the stock exit routine.
  Host(kDrapeauxSortie)[0] = 0x02;
  EXPECT_EQ(AppelerSlot(kSortieSlot, o.At()), 0x61u);
  Host(kDrapeauxSortie)[0] = 0x01;
  g_vu.occupe = 1;
  EXPECT_EQ(AppelerSlot(kSortieSlot, o.At()), 0x61u);
  EXPECT_EQ(g_vu.sortie, 2);
  EXPECT_EQ(g_vu.sortieObjet, o.At());
  EXPECT_EQ(g_vu.versSalon, 1);
  // SetUp leaves the exit flags alone, so they are cleared here for later tests.
  Host(kDrapeauxSortie)[0] = 0;
}

TEST_F(RematchPose, AMemberWithoutThePresenceMarkLeavesEveryCallToTheHostAndIsLoggedOnce) {
  const long avant = Lignes(R"(Rematch autre_joueur_vesktools 0 0 0\r?\n)");
  // The other member's presence byte becomes 0x41 instead of 0xA8. Condition A fails and every
  // call reaches the host, even the exit with bit 0 set. Three rounds still log the missing mark
  // only once.
  Membres(false);
  for (int i = 0; i < 3; ++i) {
    AppelerSite2(kSautA1, 1, 2);
    AppelerSite2(kSautA2, 1, 2);
    Record q;
    AppelerSite(kRotationSite, q.At());
    Host(kDrapeauxSortie)[0] = 0x01;
    AppelerSlot(kSortieSlot, q.At());
  }
  Host(kDrapeauxSortie)[0] = 0;
  EXPECT_EQ(g_vu.son, 3);
  EXPECT_EQ(g_vu.son2, 3);
  EXPECT_EQ(g_vu.rotation, 3);
  EXPECT_EQ(g_vu.sortie, 3);
  EXPECT_EQ(g_vu.versSalon, 0);
  EXPECT_EQ(Lignes(R"(Rematch autre_joueur_vesktools 0 0 0\r?\n)"), avant + 1) << Journal();
  // Marking the member again makes condition A hold. The selection call is skipped, and the change
  // is logged with 1.
  Membres(true);
  AppelerSite2(kSautA1, 1, 2);
  EXPECT_EQ(g_vu.son, 3);
  EXPECT_TRUE(Ecrit(R"(Rematch autre_joueur_vesktools 1 0 0\r?\n)")) << Journal();
}

TEST_F(RematchPose, OnlyLabel81OfTheRematchEntryWithTheMenuOpenBecomesTheRematchLabel) {
  Record m;
  // 0x2F54 holds the entry number. 53 is the entry that OuvrirMenu's answer returns.
  m.U32(0x2F54, 53);
  EXPECT_EQ(AppelerSite2(kLibelleSites[0], m.At(), 81), 81u + 0x1000) << "the menu is closed";
  OuvrirMenu();
  // With the menu open, label 81 on entry 53 is replaced at all five sites. Ids 80 and 82, and
  // entry 52, reach the host. Together with the closed-menu call above, these are the four host
  // calls counted below.
  for (const uint32_t site : kLibelleSites) EXPECT_EQ(AppelerSite2(site, m.At(), 81), 0x800003u) << std::hex << site;
  EXPECT_EQ(AppelerSite2(kLibelleSites[2], m.At(), 80), 80u + 0x1000);
  EXPECT_EQ(AppelerSite2(kLibelleSites[2], m.At(), 82), 82u + 0x1000);
  m.U32(0x2F54, 52);
  EXPECT_EQ(AppelerSite2(kLibelleSites[3], m.At(), 81), 81u + 0x1000);
  EXPECT_EQ(g_vu.libelle, 4);
  // Y1 set makes the decision hand over to the host and clear the menu flag, so the next test
  // starts with the menu closed.
  Repondre(1, 1, 0, 0);
  Record r;
  AppelerSite(kDecisionSite, r.At());
}

TEST_F(RematchPose, TheTickLogsEachNewTripleAndResetsTheZoneAfterASpectatorRole) {
  // Waits for the first tick, so the module's tick is running before the words change.
  ASSERT_TRUE(WaitUntil([] { return Ecrit("VeskTools tic 1 "); }, kGenerousWaitMs)) << Journal();
  WriteHostU32(kMotEtat, 7);
  WriteHostU32(kMotSousEtat, 8);
  WriteHostU32(kMotRole, 5);
  WriteHostU32(kZone, 0x40);
  // Two ticks with the same state, sub-state and role log the triple only once, and role 5 leaves
  // the zone alone.
  Tic();
  Tic();
  EXPECT_EQ(Lignes(R"(Rematch mesure etat/sous_etat/role 7 8 5\r?\n)"), 1) << Journal();
  EXPECT_EQ(ReadHostU32(kZone), 0x40u);
  // The role falling from 5 to 0 clears the zone and logs the reset once.
  WriteHostU32(kMotRole, 0);
  Tic();
  EXPECT_EQ(ReadHostU32(kZone), 0u);
  EXPECT_TRUE(Ecrit(R"(Rematch mesure etat/sous_etat/role 7 8 0\r?\n)")) << Journal();
  EXPECT_EQ(Lignes(R"(Rematch spectateur bit_de_zone_remis 0 0 0\r?\n)"), 1) << Journal();
  // Falling to 0 from role 2 leaves the zone untouched, because only the role seen just before
  // counts.
  WriteHostU32(kZone, 0x40);
  WriteHostU32(kMotRole, 2);
  Tic();
  WriteHostU32(kMotRole, 0);
  Tic();
  EXPECT_EQ(ReadHostU32(kZone), 0x40u) << "the last role was not a spectator's";
}

}  // namespace
}  // namespace vesk::test::rematch
