// The options screen in the fake host's Random Filter screen: opened in mods mode
// through the hooked layout, boxes clicked, pages turned, defaults, and the close that
// writes only what changed while the host's own save never runs; the host's own screen
// unchanged after a close by a host path or when the save's call could not be hooked.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "core/options/mod_options_etiquettes.h"
#include "tests/core_options/screen_fixture.h"

namespace vesk::test {
namespace {

using namespace filtre;

class Ecran : public FiltreHote {
 protected:
  void SetUp() override {
    FiltreHote::SetUp();
    pose_ = ModOptions_Installer(HostBase());
    // The label composition is tried at the main menu: taken as begun, it stays out.
    etiquettes_ = g_etiquettes;
    g_etiquettes.demarree = 1;
  }
  void TearDown() override {
    g_etiquettes = etiquettes_;
    FiltreHote::TearDown();
  }
  void Tick() { mo_tick(); }
  PoseModOptions pose_;
  EtatEtiquettes etiquettes_;
};

TEST_F(Ecran, EveryHookIsInPlaceAndTheLayoutOpensModsModeWithTheTwoFirstPages) {
  EXPECT_EQ(pose_.ecran, (1u << kEcranTout) - 1);
  EXPECT_NE(pose_.poses & (1u << kCrochetEcran), 0u);
  EXPECT_EQ(mo_play_suite, HostAt(kAnimatorPlay));
  EXPECT_EQ(mo_rfsave_suite, HostAt(kSave));

  CallLayout();
  EXPECT_EQ(g_ecranMod.modeMods, 0) << "without the entry line's request the host's own screen runs";
  EXPECT_EQ(g_calls.layout, 1);
  Open();
  EXPECT_EQ(g_calls.layout, 2) << "the host's layout runs after ours";
  EXPECT_EQ(g_ecranMod.modeMods, 1);
  EXPECT_TRUE(Logged("Random Filter en mode mods : 6 option(s), 3 pages.")) << Log();
  // Set A: Alpha on, Beta on (from its file), Mode on AUTO; set B: Gamma off, Delta on.
  const uint8_t checkedA[] = {1, 1, 0, 0}, checkedB[] = {0, 1, 0, 0};
  const uint8_t hiddenA[] = {0, 0, 0, 1}, hiddenB[] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Checked(0, i), checkedA[i]) << i;
    EXPECT_EQ(Checked(1, i), checkedB[i]) << i;
    EXPECT_EQ(Hidden(0, i), hiddenA[i]) << i;
    EXPECT_EQ(Hidden(1, i), hiddenB[i]) << i;
  }
  EXPECT_EQ(Hidden(0, 39), 1);
  // The mode-0 hide showed all 40 boxes, then hid the 37 without an option.
  EXPECT_EQ(g_calls.hide, 0);
  ASSERT_EQ(g_calls.shown.size(), 40u);
  EXPECT_EQ(g_calls.shown[29], 1360u);
  EXPECT_EQ(g_calls.shown[30], 1381u);
  ASSERT_EQ(g_calls.hidden.size(), 37u);
  EXPECT_EQ(g_calls.hidden.front(), 1334u);
  EXPECT_EQ(g_calls.hidden.back(), 1390u);

  // Names: the first-page options by their box's text id in either set.
  EXPECT_EQ(Name(kNameSitesA[0], 0x20063), L"Alpha");
  EXPECT_EQ(Name(kNameSitesA[5], 0x20065), L"Mode: AUTO");
  EXPECT_EQ(Name(kNameSitesA[2], 0x20066), L"");
  EXPECT_EQ(Name(kNameSitesA[1], 0xFFFFFFFF), L"");
  EXPECT_EQ(Name(kNameSitesB[3], 0x2014D), L"Beta");
  EXPECT_EQ(Name(kNameSitesB[0], 0x20063), L"") << "set B's names are not set A's";
  EXPECT_EQ(Name(kHelpSite, 0x2002A),
            L"Check an option to turn it on, uncheck it to turn it off. Back: save and return.");
  EXPECT_EQ(Name(kHelpSite, 0x2002B), L"<host>");
  EXPECT_EQ(g_calls.lookup, 1);
}

TEST_F(Ecran, ClicksAndTheLastBoxThenTheCloseWritesOnlyTheChangedKeysAndNeverTheHostsSave) {
  Open();
  // The value box: three clicks, AUTO -> 0 -> 1 -> 2; the host checks and unchecks it.
  Click(0, 2, 1);
  Tick();
  EXPECT_EQ(Name(kNameSitesA[0], 0x20065), L"Mode: 0");
  EXPECT_EQ(Checked(0, 2), 1);
  EXPECT_TRUE(g_calls.plays.empty()) << "the box already shows what the click left";
  Click(0, 2, 0);
  Tick();
  EXPECT_EQ(Name(kNameSitesA[0], 0x20065), L"Mode: 1");
  EXPECT_EQ(Checked(0, 2), 1) << "checked again: only AUTO is unchecked";
  ASSERT_EQ(g_calls.plays.size(), 1u);
  EXPECT_EQ(g_calls.plays[0], std::make_pair(BoxAnimator(2), 0x1C30006u));
  Click(0, 2, 0);
  Tick();
  EXPECT_EQ(Name(kNameSitesA[0], 0x20065), L"Mode: 2");
  Tick();
  EXPECT_EQ(Name(kNameSitesA[0], 0x20065), L"Mode: 2") << "a frame without a click changes nothing";

  // Both switches unchecked: the last checked box is not enforced.
  Click(0, 0, 0);
  EXPECT_EQ(CallLastCheck(0), 0u);
  Click(0, 1, 0);
  EXPECT_EQ(CallLastCheck(1), 0u);
  EXPECT_EQ(g_calls.lastCheck, 0);

  EXPECT_EQ(CallSave(), 1u);
  EXPECT_EQ(g_calls.save, 0);
  ExpectFilesUnchangedBut({{"a.ini", "[S]\r\nA=0\r\n"}, {"b.ini", "[S]\r\nB=0\r\n"}, {"c.ini", "[S]\r\nM=2\r\n"}});
  EXPECT_TRUE(Logged("Option page 1 case 1 : OFF (a.ini).")) << Log();
  EXPECT_TRUE(Logged("Option page 1 case 2 : OFF (b.ini)."));
  EXPECT_TRUE(Logged("Option page 1 case 3 : 2 (c.ini)."));
  EXPECT_TRUE(Logged("Random Filter (mode mods) ferme : reglages du random non touches."));
  EXPECT_EQ(g_ecranMod.modeMods, 0);
  EXPECT_EQ(g_ecranMod.demande, 0);

  // Back in the main menu: the cursor goes to the entry line.
  const auto cursor = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t, uint32_t)>(Target(kCursorSites[0]));
  cursor(0, 0, 3);
  const auto list = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t, uint32_t)>(Target(kListCursorSites[2]));
  list(0, 0, 4);
  EXPECT_EQ(g_calls.cursorLines, (std::vector<uint32_t>{96, 96}));
  g_ecranMod.retour = 0;
  cursor(0, 0, 3);
  EXPECT_EQ(g_calls.cursorLines.back(), 3u);
}

TEST_F(Ecran, ClosingUnchangedWritesNothingAndLogsOnlyTheClosingLine) {
  Open();
  Tick();
  EXPECT_EQ(CallSave(), 1u);
  ExpectFilesUnchangedBut({});
  EXPECT_EQ(Log().find("Option page"), std::string::npos) << Log();
  EXPECT_TRUE(Logged("Random Filter (mode mods) ferme : reglages du random non touches."));
}

TEST_F(Ecran, PagesTurnByTheArrowThatPlaysElseByThePadsAndTheBoxesFollow) {
  Open();
  Click(0, 0, 0);  // Alpha unchecked, taken when its page is left
  WriteHostU32(kR + kNextArrow, 0x1C30015);
  WriteHostU32(kR + kNextArrow + 4, 1);
  g_calls.shown.clear();
  g_calls.hidden.clear();
  EXPECT_EQ(CallHide(1, 0), 1u);  // leaving A for B
  EXPECT_EQ(g_calls.hide, 0);
  EXPECT_TRUE(Logged("Page 1 -> page 2.")) << Log();
  EXPECT_EQ(g_modOptions.options[Find("A")].actif, 0);
  EXPECT_EQ(Checked(1, 0), 0);
  EXPECT_EQ(Checked(1, 1), 1);
  EXPECT_EQ(g_calls.shown.size(), 40u);
  EXPECT_EQ(g_calls.hidden.size(), 38u);
  EXPECT_EQ(Name(kNameSitesB[0], 0x2014C), L"Gamma");

  // The next arrow done playing, the previous one playing: down, B left for A.
  WriteHostU32(kR + kNextArrow + 4, 2);
  WriteHostU32(kR + kPrevArrow, 0x1C30013);
  WriteHostU32(kR + kPrevArrow + 4, 0);
  CallHide(1, 1);
  EXPECT_TRUE(Logged("Page 2 -> page 1."));
  EXPECT_EQ(Checked(0, 0), 0) << "Alpha's state kept";
  EXPECT_EQ(Hidden(0, 2), 0);

  // No arrow playing: the fifth pad holds down, the first up; the fifth counts.
  WriteHostU32(kR + kPrevArrow + 4, 2);
  WriteHostU32(kPads + 4 * kPadBytes, 0x1000);
  WriteHostU32(kPads, 0x2000);
  CallHide(1, 0);
  EXPECT_TRUE(Logged("Sens de la page devine par la manette."));
  EXPECT_TRUE(Logged("Page 1 -> page 3."));
  EXPECT_EQ(Name(kNameSitesB[0], 0x2014C), L"Omega");
  EXPECT_EQ(Hidden(1, 0), 0);
  EXPECT_EQ(Hidden(1, 1), 1);
  // Page 3 turned up gives page 1.
  WriteHostU32(kR + kNextArrow + 4, 0);
  CallHide(1, 1);
  EXPECT_TRUE(Logged("Page 3 -> page 1."));
}

TEST_F(Ecran, EachFrameShowsThePageTitlesOnceComposedAndTheHelpOfTheBoxUnderTheCursor) {
  Open();
  *Host(kR + kHelpState) = 0xF5;
  Tick();
  EXPECT_EQ(ReadHostU32(kR + kTitle), 0u) << "the host's own titles until the labels exist";
  const EtatEtiquettes avant = g_etiquettes;
  g_etiquettes.baseTitres = 12;
  g_etiquettes.nbEtiquettes = 15;
  Tick();
  g_etiquettes = avant;
  EXPECT_EQ(ReadHostU32(kR + kTitle), 0x2607F0u + 12);
  EXPECT_EQ(ReadHostU32(kR + kPrevTitle), 0x2607F0u + 12 + 2);
  const auto help = [] { return std::wstring(reinterpret_cast<const wchar_t *>(HostPointer(ReadHostU32(kR + kHelpShown)))); };
  EXPECT_EQ(help(), L"Alpha help");
  EXPECT_EQ(*Host(kR + kHelpState), 0x05);
  WriteHostU32(kR + kCursorBox, 1);  // Beta has no help of its own
  Tick();
  EXPECT_EQ(help(), L"Check an option to turn it on, uncheck it to turn it off. Back: save and return.");
}

TEST_F(Ecran, DefaultsOnPageTwoTouchOnlyPageTwoAndWriteNothing) {
  Open();
  Click(0, 0, 0);
  WriteHostU32(kR + kNextArrow, 0x1C30015);
  CallHide(1, 0);
  ShowSet(1);
  // Gamma (default on) is off and Delta (default off) on, as in their file.
  g_calls.plays.clear();
  EXPECT_EQ(CallDefaults(), 1u);
  EXPECT_EQ(g_calls.defaults, 0);
  EXPECT_TRUE(Logged("Defaut : page 2, 2 option(s) remise(s) a leur valeur par defaut.")) << Log();
  EXPECT_EQ(Checked(1, 0), 1);
  EXPECT_EQ(Checked(1, 1), 0);
  EXPECT_EQ(g_modOptions.options[Find("A")].actif, 0) << "page 1 untouched";
  EXPECT_EQ(g_calls.plays, (std::vector<std::pair<uint32_t, uint32_t>>{{BoxAnimator(0), 0x1C30006},
                                                                      {BoxAnimator(1), 0x1C30007}}));
  EXPECT_EQ(g_calls.finishes, (std::vector<std::pair<uint32_t, uint32_t>>{{BoxAnimator(1), 0x7FFFFFFF}}));
  ExpectFilesUnchangedBut({});
}

TEST_F(Ecran, AHostPathCloseEndsModsModeAndTheHostsOwnScreenThenRunsUnchanged) {
  LigneMod &entree = g_modOptions.lignes[0];
  wcscpy(entree.aide, L"Open");
  wcscpy(entree.aideOff, L"Shut");
  Open();
  Click(0, 0, 0);
  Tick();
  EXPECT_EQ(entree.aide[0], L'\0') << "the entry line's help is muted while the screen runs";
  EXPECT_EQ(entree.aideOff[0], L'\0');
  WriteHostU32(kMenuState, 9);
  Tick();
  EXPECT_TRUE(Logged("Retour au menu principal.")) << Log();
  EXPECT_EQ(g_ecranMod.modeMods, 0);
  EXPECT_EQ(g_ecranMod.demande, 0);
  EXPECT_EQ(std::wstring(entree.aide), L"Open");
  EXPECT_EQ(std::wstring(entree.aideOff), L"Shut");
  // The host's own Random Filter, opened from its own menu.
  WriteHostU32(kMenuState, 72);
  CallLayout();
  EXPECT_EQ(g_ecranMod.modeMods, 0);
  EXPECT_EQ(Name(kNameSitesA[0], 0x20063), L"<host>");
  EXPECT_EQ(CallHide(0, 1), 1u);
  EXPECT_EQ(g_calls.hide, 1);
  EXPECT_EQ(CallLastCheck(0), 1u);
  CallSave();
  EXPECT_EQ(g_calls.save, 1) << "the host's save runs";
  EXPECT_EQ(CallDefaults(), 1u);
  EXPECT_EQ(g_calls.defaults, 1);
  ExpectFilesUnchangedBut({});
}

TEST_F(Ecran, TheMainMenuComesBackWithItsRecordedLinesInPlaceAndItsIntroStepsSkipped) {
  // The main menu: its screen object (kind 9) holds M, whose line animators lie from
  // M + 0x71C to M + 0x238B.
  constexpr uint32_t kMainClass = 0x1D30000, kMainObject = 0x1D40000, kM = 0x1D50000;
  std::memset(Host(kM), 0, 0x3000);
  WriteHostU32(kMainObject, HostAddress(kMainClass));
  WriteHostU32(kMainObject + 4, 9);
  WriteHostU32(kMainObject + 0xA0, HostAddress(kM));
  WriteHostU32(kScreenList, 2);
  WriteHostU32(kScreenList + 8, HostAddress(kMainObject));
  g_lieuxModOptions.mainMenuClass = kMainClass;
  const uint32_t line = HostAddress(kM + 0x800), before = HostAddress(kM + 0x700), running = HostAddress(kM + 0x2000),
                 held = HostAddress(kM + 0x2100);
  for (uint32_t a : {line, before, running, held}) *reinterpret_cast<uint32_t *>(a) = HostAddress(kAnimatorClass);
  *reinterpret_cast<uint32_t *>(running + 0xC4) = 1;
  *reinterpret_cast<uint32_t *>(held + 0xC4) = 1;
  *reinterpret_cast<uint8_t *>(held + 0xE5) = 1;
  // The host plays animators through slot 2 of their class table.
  const auto play = [](uint32_t animator, uint32_t animation) {
    reinterpret_cast<void (*)(uint32_t, uint32_t)>(HostPointer(ReadHostU32(kAnimatorSlot2)))(animator, animation);
  };
  WriteHostU32(kMenuState, 9);
  play(line, 0x250003);
  play(line, 0x250005);  // the last animation of a line is kept
  play(before, 0x250038);
  play(line + 240, 0x250010);
  EXPECT_EQ(g_calls.plays.size(), 4u) << "the host's routine plays each first";

  WriteHostU32(kMenuState, 72);
  Open();
  EXPECT_EQ(CallSave(), 1u);
  g_calls.plays.clear();
  WriteHostU32(kMenuState, 9);
  WriteHostU32(kIntroStep, 40);
  Tick();
  EXPECT_EQ(g_calls.plays, (std::vector<std::pair<uint32_t, uint32_t>>{{line, 0x250005}}));
  EXPECT_EQ(g_calls.finishes, (std::vector<std::pair<uint32_t, uint32_t>>{{line, 0x7FFFFFFF}}));
  EXPECT_TRUE(Logged("Retour au menu principal : 1 ligne(s) remises en place aussitot.")) << Log();
  EXPECT_EQ(ReadHostU32(kIntroStep), 44u);

  // While the menu comes back, its running animations are put at their end.
  g_calls.finishes.clear();
  play(running, 0x250010);
  play(held, 0x250010);
  EXPECT_EQ(g_calls.finishes, (std::vector<std::pair<uint32_t, uint32_t>>{{running, 0x7FFFFFFF}}));
  EXPECT_EQ(g_ecranMod.retour, 1);
  play(running, 0x250022);
  EXPECT_EQ(g_ecranMod.retour, 0) << "the menu's last animation ends the way back";
  Tick();
  EXPECT_EQ(g_calls.plays.size(), 4u) << "the lines are put back once";
}

TEST_F(FiltreHote, WithoutTheSavesCallModsModeIsLeftOut) {
  WriteHost(kSaveSite, {0x90});
  const PoseModOptions pose = ModOptions_Installer(HostBase());
  EXPECT_TRUE(Logged("0x632a9f : appel inattendu : PAS de mode mods (les reglages du random seraient ecrases)."))
      << Log();
  EXPECT_EQ(pose.ecran, (1u << kEcranJeu) | (1u << kEcranCurseur) | (1u << kEcranCurseur2) |
                            (1u << kEcranCurseurListe) | (1u << kEcranNoms) | (1u << kEcranAide));
  for (uint32_t site : {kLastSites[0], kLastSites[1], kHideSites[0], kHideSites[1]})
    EXPECT_EQ(ReadCallTarget(HostAt(site)), HostAt(site == kLastSites[0] || site == kLastSites[1] ? kLastCheck : kHide));
  EXPECT_EQ(ReadCallTarget(HostAt(kLayoutSite)), HostAt(kLayout));
  EXPECT_EQ(ReadCallTarget(HostAt(kDefaultsSite)), HostAt(kDefaults));
  ModOptions_EcranDemande(false);
  reinterpret_cast<uint32_t (*)(uint32_t)>(Target(kLayoutSite))(R());
  EXPECT_EQ(g_ecranMod.modeMods, 0);
  EXPECT_EQ(Name(kNameSitesA[0], 0x20063), L"<host>");
}

TEST_F(FiltreHote, TheSecondSiteOfAPairIsTakenOnlyAfterTheFirst) {
  WriteHost(kHideSites[0], {0x90});
  const PoseModOptions pose = ModOptions_Installer(HostBase());
  EXPECT_EQ(pose.ecran & (1u << kEcranCachees), 0u);
  EXPECT_EQ(ReadCallTarget(HostAt(kHideSites[1])), HostAt(kHide));
  EXPECT_TRUE(Logged("Cases cachees : appel inattendu."));
  EXPECT_NE(pose.ecran & (1u << kEcranDerniere), 0u);
}

}  // namespace
}  // namespace vesk::test
