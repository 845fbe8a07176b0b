// The component installer: the entry-to-destination map, installs of each component,
// a reinstall over the user's edited settings, and an update that only adds keys.
#include <gtest/gtest.h>

#include "flows_fixture.h"
#include "installer/engine/component_install.h"
#include "installer/flows/install_worker.h"
#include "installer/recognize/recognize.h"
#include "installer/flows/user_flows.h"

namespace {

TEST(ComponentMap, EntryNamesAndTheirDestinations) {
  struct Row {
    int card;
    const char* name;
    // A null rel means the mapping must return 0. An empty string means it must return 1, but the
    // destination is not compared.
    const wchar_t* rel;  // null: not part of the component
    // The value MapComponentEntry must write through its out-parameter: 1 for the .ini rows, 0 for
    // the others.
    int settings;
  };
  const Row rows[] = {
      {CardTools, "dinput8.dll", L"dinput8.dll", 0},
      {CardTools, "VESKTOOLS.ASI", L"VeskTools.asi", 0},
      {CardTools, "VeskTools.ini", L"VeskTools.ini", 1},
      {CardTools, "license.TXT", L"VeskTools-LICENSES.txt", 0},
      {CardTools, "VeskRollback.asi", nullptr, 0},
      {CardRollback, "VeskRollback.asi", L"scripts\\VeskRollback.asi", 0},
      {CardRollback, "VeskRollback.ini", L"scripts\\VeskRollback.ini", 1},
      {CardRollback, "LICENSES.txt", L"scripts\\VeskRollback-LICENSES.txt", 0},
      {CardExtra, "LICENSE", L"scripts\\VeskExtra-LICENSES.txt", 0},
      {CardExtra, "VeskExtra.asi", L"scripts\\VeskExtra.asi", 0},
      {CardExtra, "VeskExtra-Backer.ini", L"scripts\\VeskExtra-Backer.ini", 1},
      {CardExtra, "a.asi", L"scripts\\a.asi", 0},
      {CardExtra, ".asi", nullptr, 0},
      {CardExtra, "VeskTools.asi", nullptr, 0},
      {CardExtra, "Tarn-Maps.asi", nullptr, 0},
      {CardExtra, "tarn-maps-extra.ini", nullptr, 0},
      {CardExtra, "readme.txt", nullptr, 0},
      {CardExtra, "CON.asi", nullptr, 0},
      {CardExtra, "com1x.asi", nullptr, 0},
      {CardExtra, "Console.asi", L"scripts\\Console.asi", 0},
      {CardExtra, "bad name!.asi", nullptr, 0},
      {CardExtra, "trailing.asi ", nullptr, 0},
      {CardExtra, "Mod (v2)_x-y.asi", L"scripts\\Mod (v2)_x-y.asi", 0},
      {CardExtra, "a123456789a123456789a123456789a123456789a123456789a1234567890.asi", nullptr, 0},
      {CardExtra, "a123456789a123456789a123456789a123456789a123456789a12345678.asi", L"", 0},
      {CardContent, "VeskTools.asi", nullptr, 0},
  };
  for (const Row& row : rows) {
    // settings starts at -1, so a mapping that never writes the out-parameter fails the check
    // below.
    wchar_t rel[InstallerPathCapacity] = L"";
    int settings = -1;
    const int mapped = MapComponentEntry(row.card, row.name, rel, &settings);
    EXPECT_EQ(mapped, row.rel ? 1 : 0) << row.name;
    // For a refused entry, rel and settings carry nothing worth checking.
    if (!row.rel || !mapped) continue;
    // An empty expected rel, as on the 63-character row, skips only the path comparison. The
    // settings flag is still checked.
    if (row.rel[0]) {
      EXPECT_STREQ(rel, row.rel) << row.name;
    }
    EXPECT_EQ(settings, row.settings) << row.name;
  }
}

// Combines the flow fixture (game folder, cards, boxes, logs) with a plain gtest fixture.
struct ComponentTest : FlowFixture, testing::Test {};

// The first run counts every file. On the second run each card counts one file fewer (4 to 3, 2 to
// 1, 3 to 2), because its settings file is kept rather than placed. This holds for Extra too,
// whose .ini the user never edited.
TEST_F(ComponentTest, EachComponentInstallsThenAReinstallKeepsTheUsersEditedSettings) {
  Load(CardTools, ToolsFiles());
  Load(CardRollback, RollbackFiles());
  Load(CardExtra, ExtraFiles());
  RunFlow(StartInstall);
  EXPECT_EQ(LastBox(),
            L"VeskTools: 4 files installed.\nRollback: 2 files installed.\nExtra: 3 files installed.\n");
  EXPECT_EQ(Status(), L"Done. Start the game.");
  const std::pair<const wchar_t*, std::string> installed[] = {
      {L"VeskTools.asi", "tools build 1"},
      {L"dinput8.dll", "suite loader"},
      {L"VeskTools.ini", "[VeskTools]\r\nModOptions=1\r\nLog=0\r\n[Keyboard]\r\nUp=\r\n"},
      {L"VeskTools-LICENSES.txt", "licences"},
      {L"scripts\\VeskRollback.asi", "rollback build 1"},
      {L"scripts\\VeskRollback.ini", "[Rollback]\r\nEnabled=1\r\nDelay=-1\r\n"},
      {L"scripts\\VeskExtra.asi", "extra build 1"},
      {L"scripts\\VeskExtra.ini", "[VeskExtra]\r\nHitbox=1\r\n"},
      {L"scripts\\VeskExtra-LICENSES.txt", "extra licence"},
  };
  for (const auto& [rel, bytes] : installed) EXPECT_EQ(g.Read(rel), bytes) << testing::PrintToString(rel);
  // None of these paths may exist after the install, at the root or under scripts.
  for (const wchar_t* stray : {L"readme.txt", L"scripts\\Tarn-Maps.asi", L"Tarn-Maps.asi", L"scripts\\VeskTools.asi",
                               L"scripts\\notes.txt", L"notes.txt"})
    EXPECT_FALSE(g.Has(stray)) << testing::PrintToString(stray);
  // On the first install the settings file is logged with F. After the reinstall the same file is
  // logged with K, and no F line remains.
  EXPECT_NE(Log(L"tools").find("F VeskTools.ini\r\n"), std::string::npos);
  for (int card = CardTools; card <= CardExtra; ++card) EXPECT_TRUE(Cards[card].installed);

  // The user edits the settings; the same zips again keep them, only ModOptions resets.
  const std::string editedTools = "; mine\r\n[VeskTools]\r\nModOptions=0\r\nLog=1\r\nMine=7\r\n";
  const std::string editedRollback = "[Rollback]\r\nEnabled=0\r\nDelay=3\r\n";
  g.Write(L"VeskTools.ini", editedTools);
  g.Write(L"scripts\\VeskRollback.ini", editedRollback);
  RunFlow(StartInstall);
  EXPECT_EQ(LastBox(),
            L"VeskTools: 3 files installed.\nRollback: 1 files installed.\nExtra: 2 files installed.\n");
  // Only ModOptions goes back to 1. The user's Log=1, the extra Mine key and the leading "; mine"
  // comment survive.
  EXPECT_EQ(g.Read(L"VeskTools.ini"), "; mine\r\n[VeskTools]\r\nModOptions=1\r\nLog=1\r\nMine=7\r\n");
  EXPECT_EQ(g.Read(L"scripts\\VeskRollback.ini"), editedRollback);
  EXPECT_EQ(g.Read(L"scripts\\VeskExtra.ini"), "[VeskExtra]\r\nHitbox=1\r\n");
  EXPECT_NE(Log(L"tools").find("K VeskTools.ini\r\n"), std::string::npos) << Log(L"tools");
  EXPECT_NE(Log(L"rollback").find("K scripts\\VeskRollback.ini\r\n"), std::string::npos);
  EXPECT_EQ(Log(L"tools").find("F VeskTools.ini"), std::string::npos);
  // No temporaries and no parked .kvp-keep copies may be left once the run ends.
  EXPECT_EQ(CountTemps(g.game), 0);
  for (const wchar_t* parked : {L"VeskTools.ini.kvp-keep", L"scripts\\VeskRollback.ini.kvp-keep"})
    EXPECT_FALSE(g.Has(parked));
}

// The shipped .ini mixes valid lines with ones that must be ignored: "=skipped", "noequals", "#
// comment=1", a section name with a trailing tab and padded spaces around NewKey. The summary's
// numbers trace as follows. 1 changed file: only VeskTools.asi differs, since dinput8.dll is the
// same and the .ini is merged. 3 new settings: NewKey, Down and SplitTriggers. 1 reset:
// ModOptions.
TEST_F(ComponentTest, AnUpdateAddsOnlyMissingKeysAndResetsModOptions) {
  Load(CardTools, ToolsFiles());
  RunFlow(StartInstall);
  boxes.clear();
  g.Write(L"VeskTools.ini", "[VeskTools]\r\nModOptions=0\r\nLog=1\r\nMine=7\r\n[Keyboard]\r\nUp=Left\r\n");

  Load(CardTools,
       {{"VeskTools.asi", "tools build 2"},
        {"dinput8.dll", "suite loader"},
        {"VeskTools.ini",
         "; shipped comment\r\n[VeskTools]\r\nModOptions=1\r\nLog=0\r\n  NewKey = a value  \r\n=skipped\r\nnoequals\r\n"
         "[Keyboard]\r\nUp=\r\nDown=\r\n# comment=1\r\n[Gamepad]\t\r\nSplitTriggers=1\r\n"}},
       true, L"Official release 2.0");
  // One IDYES answers the update question. The second box is the result.
  RunFlow(PlanUpdate, {IDYES});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            L"Update:\n  - VeskTools: unofficial build \x2192 2.0 (1 file)\n\nOnly these files change. Your .ini "
            L"settings are kept (except the few the new version must reset); new settings are added with their "
            L"default value.\n\nUpdate now?");
  EXPECT_EQ(boxes[1].text, L"VeskTools: updated (1 changed file, 3 new settings, 1 setting reset).\n");
  EXPECT_EQ(g.Read(L"VeskTools.asi"), "tools build 2");
  wchar_t value[64];
  const std::wstring ini = g.Path(L"VeskTools.ini");
  auto Key = [&](const wchar_t* section, const wchar_t* key) {
    GetPrivateProfileStringW(section, key, L"<none>", value, 64, ini.c_str());
    return std::wstring(value);
  };
  EXPECT_EQ(Key(L"VeskTools", L"ModOptions"), L"1");
  EXPECT_EQ(Key(L"VeskTools", L"Log"), L"1");
  EXPECT_EQ(Key(L"VeskTools", L"Mine"), L"7");
  EXPECT_EQ(Key(L"VeskTools", L"NewKey"), L"a value");
  // The user's Left is kept even though the shipped file has an empty Up.
  EXPECT_EQ(Key(L"Keyboard", L"Up"), L"Left");
  EXPECT_EQ(Key(L"Keyboard", L"Down"), L"");
  // The "# comment=1" line must not turn into a key.
  EXPECT_EQ(Key(L"Keyboard", L"# comment"), L"<none>");
  EXPECT_EQ(Key(L"Gamepad", L"SplitTriggers"), L"1");
  // Comments from the shipped .ini are not copied into the user's file.
  EXPECT_EQ(g.Read(L"VeskTools.ini").find("shipped comment"), std::string::npos);

  // The same zip once more: nothing to do.
  boxes.clear();
  // With nothing left to change, the plan shows one information box and asks no question.
  RunFlow(PlanUpdate, {IDYES});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Everything installed is up to date.");
  EXPECT_EQ(boxes[0].kind, UINT(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(Status(), L"Up to date.");
}

// The Extra log names VeskExtra-Backer.asi, so the plan keeps that edition. The installed
// Tarn-Maps.asi (v1) differs from the copy in ModulesFolder (v2), so the stage module counts as
// one file to update. Rollback is loaded with the extra false argument and has no install.
TEST_F(ComponentTest, TheUpdatePlanOffersNewCardsKeepsTheBackerEditionAndCountsStageModules) {
  Load(CardTools, ToolsFiles());
  RunFlow(StartInstall);
  g.Write(L"scripts\\VeskExtra-Backer.asi", "supporters' edition");
  WriteBytes(std::wstring(WorkFolder) + L"installed-extra.txt", "pack Extra\r\nF scripts\\VeskExtra-Backer.asi\r\n");
  g.Write(L"scripts\\Tarn-Maps.asi", "stages plug-in v1");
  WriteBytes(std::wstring(WorkFolder) + L"installed-content.txt", "pack stages\r\nF scripts\\Tarn-Maps.asi\r\n");
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Maps.asi", "stages plug-in v2");
  Load(CardExtra, ExtraFiles());
  Load(CardRollback, RollbackFiles(), false);
  boxes.clear();

  // Three IDYES answers go to the update question, the install-Rollback-too question and the
  // not-official warning, in that order. The fourth box is the result.
  RunFlow(PlanUpdate, {IDYES, IDYES, IDYES});
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text,
            L"Update:\n  - Stage modules (1 file)\n\nUp to date: VeskTools\nExtra (Backer) is kept: add the Backer zip "
            L"to update it.\n\nOnly these files change. Your .ini settings are kept (except the few the new version "
            L"must reset); new settings are added with their default value.\n\nUpdate now?");
  EXPECT_EQ(boxes[1].text, L"Not installed yet: Rollback.\n\nInstall it too?");
  EXPECT_EQ(boxes[1].kind, UINT(QuestionBox | MB_DEFBUTTON2));
  EXPECT_EQ(boxes[2].text, L"These zips are not official releases:\n  - Rollback\n\nUse them anyway?");
  EXPECT_EQ(boxes[2].kind, UINT(WarningBox));
  EXPECT_EQ(boxes[3].text, L"Rollback: 2 files installed.\nStage modules: 1 files updated.\n");
  EXPECT_EQ(g.Read(L"scripts\\Tarn-Maps.asi"), "stages plug-in v2");
  // The plain Extra zip must not be placed next to or over the Backer edition.
  EXPECT_FALSE(g.Has(L"scripts\\VeskExtra.asi")) << "a plain Extra replaced the supporters' edition";
  EXPECT_NE(Log(L"content").find("F scripts\\Tarn-Maps.asi"), std::string::npos);

  // A zip that cannot be read stops the plan before any question.
  WriteBytes(Cards[CardTools].zipPath, "not a zip");
  boxes.clear();
  RunFlow(PlanUpdate, {IDYES});
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Status(), L"VeskTools: the zip is damaged (CRC error).");

  // With every zip path empty, the plan has nothing to compare and only sets the status.
  for (InstallerCard& card : Cards) card.zipPath[0] = 0;
  RunFlow(PlanUpdate);
  EXPECT_EQ(Status(), L"Nothing to compare: extract the new VeskSurge pack next to the installer, or add its zips.");
  EXPECT_TRUE(boxes.empty());
}

// The manifest lists one stage file with its SHA-256 (from DigestOf) and its size. The content
// card installs that file plus Tarn-Maps.asi from ModulesFolder. The costumes zip holds only a
// readme, so it is refused.
TEST_F(ComponentTest, TheContentCardsGoThroughTheirOwnInstallers) {
  const std::string stage = "stage data";
  const std::string manifest = "{\"format\":\"veskpack/1\",\"name\":\"Mine\",\"files\":{\"maps/VeskStages/a.kvsd\":"
                               "{\"sha256\":\"" + DigestOf(stage) + "\",\"size\":" + std::to_string(stage.size()) + "}}}";
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Maps.asi", "stages plug-in");
  Load(CardContent, {{"manifest.json", manifest}, {"maps/VeskStages/a.kvsd", stage}});
  Load(CardCostumes, {{"readme.txt", "not costumes"}});
  // The IDYES answers the warning that VeskTools is neither installed nor selected, which is
  // boxes[0].
  RunFlow(StartInstall, {IDYES});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text.rfind(L"VeskTools is not installed and not selected.", 0), 0u);
  EXPECT_EQ(boxes[0].kind, UINT(WarningBox));
  EXPECT_EQ(LastBox(),
            L"PS4 content: 1 files and 1 stage modules installed.\n"
            L"PS4 costumes: NOT installed. Not a zip for this card (or incomplete).\n");
  EXPECT_EQ(g.Read(L"maps\\VeskStages\\a.kvsd"), stage);
  EXPECT_EQ(g.Read(L"scripts\\Tarn-Maps.asi"), "stages plug-in");
  // The log's first line names the pack from the manifest's "name".
  EXPECT_EQ(Log(L"content").rfind("pack Mine\r\n", 0), 0u);
  EXPECT_EQ(CountTemps(g.game), 0);
}

TEST_F(ComponentTest, AFailedCardIsReportedAndTheOthersStillInstall) {
  g.Write(L"dinput8.dll", "another program's loader");
  // The two entries differ only in folder and case, and they are reported as the same file twice.
  Load(CardTools, {{"VeskTools.asi", "a"}, {"scripts/vesktools.asi", "b"}});
  Load(CardRollback, {{"LICENSE", ""}});  // licence files only, all empty: a zero total
  RunFlow(StartInstall);
  EXPECT_EQ(LastBox(),
            L"VeskTools: NOT installed. The zip contains the same file twice. scripts/vesktools.asi\n"
            L"Rollback: 1 files installed.\n");
  EXPECT_EQ(boxes.back().kind & MB_ICONMASK, UINT(MB_ICONERROR));
  EXPECT_EQ(Status(), L"Some components were not installed: see the message.");
  // Rollback's only file is empty, so the total is zero bytes and the bar stays at 0 rather than
  // dividing by it.
  EXPECT_EQ(ProgressPermille.load(), 0);
  EXPECT_EQ(g.Read(L"scripts\\VeskRollback-LICENSES.txt"), "");
  EXPECT_FALSE(g.Has(L"VeskTools.asi"));
  EXPECT_FALSE(Cards[CardTools].installed);
  EXPECT_TRUE(Cards[CardRollback].installed);
  EXPECT_EQ(CountTemps(g.game), 0);

  // A zip without a file of the component, and a damaged entry.
  Load(CardTools, {{"readme.txt", "x"}});
  // 3000 repeated bytes give a deflated entry whose data can be damaged below.
  Load(CardRollback, {{"VeskRollback.asi", std::string(3000, 'r')}});
  Cards[CardRollback].ticked = 1;
  {
    // Flip one byte of the deflated data so that its CRC no longer matches.
    std::string zip = ReadBytes(Cards[CardRollback].zipPath);
    // 30 is the fixed local-header size in the zip format and 16 the length of "VeskRollback.asi".
    // When the header has no extra field, this byte lies 5 bytes into the entry's data.
    zip[30 + 16 + 5] ^= 0x01;
    WriteBytes(Cards[CardRollback].zipPath, zip);
  }
  RunFlow(StartInstall);
  EXPECT_EQ(LastBox(),
            L"VeskTools: NOT installed. No file of this component in the zip.\n"
            L"Rollback: NOT installed. A file of the zip is damaged (CRC error). VeskRollback.asi\n");
  // A failed card leaves its earlier install as it was, including the empty licence from the first
  // run.
  EXPECT_EQ(g.Read(L"scripts\\VeskRollback-LICENSES.txt"), "") << "the earlier install stays";
  EXPECT_EQ(CountTemps(g.game), 0);
}

}  // namespace
