// The option definitions read from real settings files: the file's own option
// sections, or the compiled table where the file gives none, placed on the
// options screen's pages or as main-menu lines, each with its value read from
// its own file.
#include <gtest/gtest.h>

#include <string>

#include "tests/core_options/options_fixture.h"

namespace vesk::test {
namespace {

// The compiled table's options: 16 on the first page, 2 on the second, 9 on the
// third.
constexpr int kTableOptions = 27;

std::string Section(int n, const std::string &keys) { return "[ModOption" + std::to_string(n) + "]\r\n" + keys; }

// An option of our own beyond the table's rows, on `page` when given.
std::string Own(int n, const std::string &page = "") {
  return Section(n, "Nom=O" + std::to_string(n) + "\r\nFichier=own.ini\r\nSection=S\r\nCles=K" + std::to_string(n) +
                        "\r\n" + (page.empty() ? "" : "Page=" + page + "\r\n"));
}

using Definitions = OptionsFolder;

// Every section here lacks a non-empty Nom, since section 5's Nom is empty, so the loader keeps
// the compiled table whole. It drops the file's keys for sections 1, 5 and 50 and its
// [ModOptionsLignes] line, but it still reads Titre2 from [ModOptionsPages].
TEST_F(Definitions, AFileWithoutAnyOptionNomIgnoresItsOptionKeysAndTakesTheTable) {
  EXPECT_TRUE(Load("[VeskTools]\r\nModOptions=1\r\n" + Section(1, "Fichier=other.ini\r\nPage=3\r\nCles=Other\r\n") +
                   Section(5, "Cles=Mine\r\nNom=\r\n") + Section(50, "Fichier=x.ini\r\nSection=S\r\nCles=K\r\n") +
                   "[ModOptionsLignes]\r\nLigne1=Extra "
                   "line\r\n[ModOptionsPages]\r\nTitre2=Net play\r\n"));
  EXPECT_EQ(g_modOptions.nbOptions, kTableOptions);
  EXPECT_EQ(g_modOptions.nbLignes, 1) << "[ModOptionsLignes] of the file is ignored too";
  const OptionMod &lobby = g_modOptions.options[0];
  EXPECT_STREQ(lobby.cles[0], "Lobby");
  EXPECT_STREQ(lobby.section, "VeskTools");
  EXPECT_EQ(std::string(lobby.chemin), Path("VeskTools.ini"));
  EXPECT_EQ(lobby.page, 0);
  EXPECT_EQ(Option("ConnFilter").caseEcran, 4);
  EXPECT_EQ(Find("Mine"), -1);
  EXPECT_EQ(Find("K"), -1);
  EXPECT_STREQ(g_modOptions.titres[0], "TOOLS");
  EXPECT_STREQ(g_modOptions.titres[1], "NET PLAY") << "the page titles are no option section";
  EXPECT_STREQ(g_modOptions.titres[2], "EXTRA CONTENT");
  EXPECT_STREQ(g_modOptions.lignes[0].libelle, "EXTRA OPTIONS");
  EXPECT_EQ(std::wstring(g_modOptions.lignes[0].aide), L"Mod options.");
  EXPECT_EQ(g_modOptions.ecran, 72);
  EXPECT_TRUE(Logged("ModOptions 1.0 (hors ligne)"));
  // The log counts pages and boxes from one while the fields count from zero: lobby.page 0 is
  // logged as "page 1", and SoftBody on page index 2 is logged as "page 3".
  EXPECT_TRUE(Logged("Option \"Lobby\" : ON, page 1 case 1 (VeskTools.ini).")) << Log();
  EXPECT_TRUE(Logged("Option \"Rollback delay\" : AUTO, page 2 case 2 (VeskRollback.ini).")) << Log();
  EXPECT_TRUE(Logged("Option \"SoftBody\" : OFF, page 3 case 9 (VeskExtra.ini).")) << Log();
}

// Only section 1 gives a Nom. It renames the first table row, decoding the UTF-8 "Salón" into the
// wide label. The row keeps the table's key, file, default and help, and Lobby=0 in the file turns
// it off even though its default is 1.
TEST_F(Definitions, AFileWithOnlyTheFirstOptionsNomTakesEverythingElseFromTheTable) {
  game_.Write("scripts/VeskRollback.ini", "[Rollback]\r\nDelay=2\r\n");
  EXPECT_TRUE(Load("[VeskTools]\r\nLobby=0\r\n" + Section(1, "Nom=Sal\xC3\xB3n\r\n")));
  EXPECT_EQ(g_modOptions.nbOptions, kTableOptions);
  const OptionMod &first = g_modOptions.options[0];
  EXPECT_EQ(std::wstring(first.libelle), L"Sal\u00F3n");
  EXPECT_STREQ(first.cles[0], "Lobby");
  EXPECT_EQ(first.actif, 0);
  EXPECT_EQ(first.defaut, 1);
  EXPECT_EQ(std::wstring(first.aide), L"Lobby menu in Online. Next launch.");
  const OptionMod &delay = Option("Delay");
  // The delay's values are AUTO then 0 to 5, so the file's Delay=2 matches index 3 (AUTO 0, "0" 1,
  // "1" 2, "2" 3), and the shown label carries the value text.
  EXPECT_EQ(delay.nbValeurs, 7);
  EXPECT_STREQ(delay.valeurs[0], "AUTO");
  EXPECT_STREQ(delay.valeurs[6], "5");
  EXPECT_EQ(delay.valeurCourante, 3);
  EXPECT_EQ(delay.actif, 1);
  EXPECT_EQ(std::wstring(delay.libelleAffiche), L"Rollback delay: 2");
  EXPECT_STREQ(delay.module, "VeskRollback.asi");
  EXPECT_STREQ(delay.fonction, "VeskRB_SetDelay");
  // The table's file name is joined to the game folder with a backslash.
  EXPECT_EQ(std::string(delay.chemin), Path("scripts\\VeskRollback.ini"));
  EXPECT_EQ(Option("Hitbox").page, 2);
  EXPECT_TRUE(Logged("Option \"Sal\xC3\xB3n\" : OFF, page 1 case 1 (VeskTools.ini).")) << Log();
}

// Page values below 1 or left out go to the first page, and values above 3 go to the third. Boxes
// continue after the table's options on that page: on the first page, Page=0 takes box 16, then
// the empty page 17, Page=1 18 and Page=-1 19; on the third page, 7, 3 and 4 take 9, 10 and 11.
TEST_F(Definitions, PagesOutsideOneToThreeAreHeldToTheNearestPage) {
  struct Case {
    int n;
    const char *page;
    int expectedPage,
        expectedBox;  // boxes after the table's 16, 2 and 9 options
  } cases[] = {
      {40, "0", 0, 16}, {41, "7", 2, 9},  {42, "2", 1, 2},   {43, "", 0, 17},
      {44, "3", 2, 10}, {45, "1", 0, 18}, {46, "-1", 0, 19}, {47, "4", 2, 11},
  };
  std::string ini = Section(1, "Nom=Lobby\r\n");
  for (const Case &c : cases) ini += Own(c.n, c.page);
  Load(ini);
  for (const Case &c : cases) {
    const std::string key = "K" + std::to_string(c.n);
    EXPECT_EQ(Option(key.c_str()).page, c.expectedPage) << "Page=" << c.page;
    EXPECT_EQ(Option(key.c_str()).caseEcran, c.expectedBox) << "Page=" << c.page;
    // -1 marks an option placed on the options screen, not on a main-menu line.
    EXPECT_EQ(Option(key.c_str()).ligneMenu, -1);
  }
}

// K40 to K54 are the 15 that take boxes 16 to 30 after the table's 16; K55 and K56 find the first
// page full.
TEST_F(Definitions, AThirtySecondOptionOnAPageIsRefused) {
  std::string ini = Section(1, "Nom=Lobby\r\n");
  for (int n = 40; n <= 56; ++n) ini += Own(n, "1");  // 15 fill the first page's 31 boxes
  ini += Own(57, "2");
  Load(ini);
  EXPECT_EQ(Option("K54").caseEcran, 30);
  EXPECT_EQ(Find("K55"), -1);
  EXPECT_EQ(Find("K56"), -1);
  EXPECT_EQ(Option("K57").caseEcran, 2) << "another page still takes options";
  // 27 table options, plus the 15 that fit on the first page, plus K57 on the second page, make
  // 43.
  EXPECT_EQ(g_modOptions.nbOptions, kTableOptions + 15 + 1);
  EXPECT_TRUE(Logged("Page 1 pleine (31 options au plus) : \"O55\" ignoree.")) << Log();
  EXPECT_TRUE(Logged("Page 1 pleine (31 options au plus) : \"O56\" ignoree.")) << Log();
  EXPECT_TRUE(Logged("Option \"O54\" : ON, page 1 case 31 (own.ini).")) << Log();
}

// Each case reloads. A file value matching no entry, such as "9", and a missing key both fall back
// to AUTO. The option counts as on only when its index is not 0.
TEST_F(Definitions, TheCurrentValueComesFromTheFileWithoutCase) {
  struct Case {
    const char *delay;
    int index;
    const char *logged;
  } cases[] = {
      {"[Rollback]\r\nDelay=auto\r\n", 0, "AUTO"},
      {"[Rollback]\r\nDelay=3\r\n", 4, "3"},
      {"[Rollback]\r\nDelay=9\r\n", 0, "AUTO"},
      {"[Rollback]\r\nEnabled=1\r\n", 0, "AUTO"},
  };
  for (const Case &c : cases) {
    game_.Write("scripts/VeskRollback.ini", c.delay);
    Load("[VeskTools]\r\n");
    EXPECT_EQ(Option("Delay").valeurCourante, c.index) << c.delay;
    EXPECT_EQ(Option("Delay").actif, c.index != 0 ? 1 : 0) << c.delay;
    EXPECT_TRUE(Logged(std::string("Option \"Rollback delay\" : ") + c.logged + ", page 2 case 2 (VeskRollback.ini)."))
        << Log();
  }
}

// A Defaut of "1" is stored as the index of the value "1", which is 2. The file's K=7 matches none
// of the values, so the current index takes that default and the label shows "1".
TEST_F(Definitions, AValueMatchingNoneTakesTheDefinitionsDefault) {
  game_.Write("own.ini", "[S]\r\nK=7\r\n");
  Load(Section(40,
               "Nom=Speed\r\nFichier=own.ini\r\nSection=S\r\nCles="
               "K\r\nValeurs=AUTO,0,1,2\r\nDefaut=1\r\n"));
  EXPECT_EQ(Option("K").defaut, 2);
  EXPECT_EQ(Option("K").valeurCourante, 2);
  EXPECT_EQ(std::wstring(Option("K").libelleAffiche), L"Speed: 1");
}

// Options without Valeurs are switches. A file value of 0 is off and 2 is on, and a key missing
// from the file takes the definition's default.
TEST_F(Definitions, SwitchesReadTheirFileWithTheDefinitionsDefault) {
  game_.Write("scripts/VeskExtra.ini", "[VeskExtra]\r\nHitbox=0\r\nSoftBody=2\r\n");
  Load(Section(40, "Nom=A\r\nFichier=own.ini\r\nSection=S\r\nCles=K\r\nDefaut=0\r\n") +
       Section(41, "Nom=B\r\nFichier=own.ini\r\nSection=S\r\nCles=L\r\nDefaut=\r\n"));
  EXPECT_EQ(Option("Hitbox").actif, 0);
  EXPECT_EQ(Option("SoftBody").actif, 1);
  EXPECT_EQ(Option("OpenBurst").actif, 1) << "a missing key takes the default 1";
  EXPECT_EQ(Option("K").defaut, 0);
  EXPECT_EQ(Option("K").actif, 0);
  EXPECT_EQ(Option("L").defaut, 1) << "an empty default counts as on";
  EXPECT_EQ(Option("L").actif, 1);
}

// Each Load starts from scratch. An empty Remplacer= gives 66 while a missing one gives 0. A
// missing Ecran gives 72 while an empty one gives 0. Position and Cadre fall back to 6 and 64
// either way.
TEST_F(Definitions, EmptyHeaderValuesTakeTheirOwnDefaults) {
  Load("[ModOptions]\r\nRemplacer=\r\nPosition=\r\nEcran=\r\nCadre=\r\n");
  EXPECT_EQ(g_modOptions.remplacer, 66);
  EXPECT_EQ(g_modOptions.position, 6);
  EXPECT_EQ(g_modOptions.ecran, 0);
  EXPECT_EQ(mo_frame, 64);
  Load("[ModOptions]\r\nRemplacer=5\r\nPosition=3\r\nCadre=70\r\n");
  EXPECT_EQ(g_modOptions.remplacer, 5);
  EXPECT_EQ(g_modOptions.position, 3);
  EXPECT_EQ(g_modOptions.ecran, 72);
  EXPECT_EQ(mo_frame, 70);
  Load("");
  EXPECT_EQ(g_modOptions.remplacer, 0);
  EXPECT_EQ(g_modOptions.position, 6);
  EXPECT_EQ(g_modOptions.ecran, 72);
  EXPECT_EQ(mo_frame, 64);
}

TEST_F(Definitions, MainMenuLinesStopAtNineLines) {
  EXPECT_TRUE(Load("[ModOptions]\r\nEcran=0\r\n[VeskTools]\r\nJoinFix=0\r\n"));
  EXPECT_EQ(g_modOptions.nbLignes, 9);
  EXPECT_EQ(g_modOptions.nbOptions, 8);
  EXPECT_EQ(g_modOptions.options[0].ligneMenu, 1);
  EXPECT_EQ(g_modOptions.options[7].ligneMenu, 8);
  EXPECT_STREQ(g_modOptions.lignes[1].libelle, "LOBBY ON");
  EXPECT_STREQ(g_modOptions.lignes[1].libelleOff, "LOBBY OFF");
  EXPECT_STREQ(g_modOptions.lignes[8].libelle, "STAGE SLOTS ON");
  // Main-menu options are logged by their upper-case label, with no page or box.
  EXPECT_TRUE(Logged("Option \"JOIN FIX\" : OFF (VeskTools.ini).")) << Log();
  EXPECT_FALSE(Logged("Option \"AOT FIX\" : ON (VeskTools.ini).")) << "the rest is skipped";
}

TEST_F(Definitions, ExtraLinesFillTheMenuAfterTheOptions) {
  std::string ini =
      "[ModOptions]\r\nEcran=5\r\n" + Section(1, "Nom=Lobby\r\nAideOn=On \xC3\xA0 line\r\nAideOff=Off\r\n");
  // Sections 2 to 38 each have an empty Fichier=, which drops those rows, so only option 1 is
  // left.
  for (int n = 2; n <= 38; ++n) ini += Section(n, "Fichier=\r\n");
  ini +=
      "[ModOptionsLignes]\r\nLigne1=Credits\r\nAide1=Who made "
      "it\r\nLigne3=Help\r\n";
  EXPECT_TRUE(Load(ini));
  EXPECT_EQ(g_modOptions.nbOptions, 1);
  EXPECT_EQ(g_modOptions.nbLignes, 4);
  EXPECT_EQ(std::wstring(g_modOptions.lignes[1].aide), L"On \u00E0 line");
  EXPECT_EQ(std::wstring(g_modOptions.lignes[1].aideOff), L"Off");
  EXPECT_STREQ(g_modOptions.lignes[2].libelle, "CREDITS");
  EXPECT_EQ(std::wstring(g_modOptions.lignes[2].aide), L"Who made it");
  EXPECT_STREQ(g_modOptions.lignes[3].libelle, "HELP");
}

// Every section's Cles holds only a blank and a comma, so no section yields a key. With no option
// and no line, Load returns false.
TEST_F(Definitions, NothingToShowIsLoggedAndStartsNothing) {
  std::string ini = "[ModOptions]\r\nEcran=5\r\n";
  for (int n = 1; n <= 38; ++n) ini += Section(n, "Nom=X\r\nCles= , \r\n");
  EXPECT_FALSE(Load(ini));
  EXPECT_EQ(g_modOptions.nbOptions, 0);
  EXPECT_TRUE(Logged("Aucune option ni ligne : rien fait.")) << Log();
}

// The refused paths are a drive path, a rooted path, a parent path and a path that climbs out
// through scripts; the last one is relative and stays inside the folder.
TEST_F(Definitions, AFileOutsideTheGameFolderIsRefused) {
  const char *refused[] = {"C:\\Windows\\win.ini", "\\x.ini", "..\\x.ini", "scripts/../../x.ini"};
  std::string ini = Section(1, "Nom=Lobby\r\n");
  for (int i = 0; i < 4; ++i) {
    ini += Section(40 + i, "Nom=F" + std::to_string(i) + "\r\nFichier=" + refused[i] + "\r\nSection=S\r\nCles=K" +
                               std::to_string(i) + "\r\n");
  }
  ini += Section(44, "Nom=Inside\r\nFichier=scripts\\mine.ini\r\nSection=S\r\nCles=K4\r\n");
  Load(ini);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Find(("K" + std::to_string(i)).c_str()), -1) << refused[i];
    EXPECT_TRUE(Logged("Option \"F" + std::to_string(i) + "\" : fichier \"" + refused[i] +
                       "\" refuse (hors du dossier du jeu)."))
        << Log();
  }
  EXPECT_EQ(std::string(Option("K4").chemin), Path("scripts\\mine.ini"));
  EXPECT_EQ(g_modOptions.nbOptions, kTableOptions + 1);
}

// A module must be named by its bare file name, matched without case, and must belong to the
// suite. An empty Fonction admits the option whatever its module, but an empty module with a
// function is refused.
TEST_F(Definitions, AnExportOutsideTheSuiteIsRefused) {
  struct Case {
    const char *module;
    const char *function;
    bool admitted;
  } cases[] = {
      {"kernel32.dll", "Sleep", false},
      {"", "Sleep", false},
      {"scripts\\VeskRollback.asi", "VeskRB_SetDelay", false},
      {"VESKROLLBACK.ASI", "VeskRB_SetDelay", true},
      {"kernel32.dll", "", true},
  };
  std::string ini = Section(1, "Nom=Lobby\r\n");
  int n = 40;
  for (const Case &c : cases) {
    ini += Section(n, "Nom=M" + std::to_string(n) + "\r\nFichier=own.ini\r\nSection=S\r\nCles=K" + std::to_string(n) +
                          "\r\nValeurs=A B\r\nModule=" + c.module + "\r\nFonction=" + c.function + "\r\n");
    ++n;
  }
  Load(ini);
  n = 40;
  for (const Case &c : cases) {
    const std::string key = "K" + std::to_string(n);
    EXPECT_EQ(Find(key.c_str()) >= 0, c.admitted) << c.module << " " << c.function;
    EXPECT_EQ(Logged("Option \"M" + std::to_string(n) + "\" : module \"" + c.module +
                     "\" refuse (pas un module de la suite)."),
              !c.admitted)
        << Log();
    ++n;
  }
}

}  // namespace
}  // namespace vesk::test
