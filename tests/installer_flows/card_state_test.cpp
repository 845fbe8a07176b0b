// What the window shows of the work: the progress bar over a run and after a removal,
// a card whose install did not finish and its next Update, and what a failed costume
// install leaves in the game folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "costume_fixture.h"
#include "flows_fixture.h"
#include "installer/engine/install_log.h"
#include "installer/window/game_folder.h"
#include "installer/flows/user_flows.h"
#include "installer/recognize/recognize.h"
#include "zip_builder.h"

namespace {

struct CardStateTest : FlowFixture, testing::Test {
  ~CardStateTest() override { JournalStepSeam = nullptr; }
};

std::vector<int> BarAtEachFilePlaced;

void NoteBar(JournalPoint point) {
  if (point == JournalPlaced) BarAtEachFilePlaced.push_back(ProgressPermille);
}

TEST_F(CardStateTest, TheBarIsNotFullWhileFilesAreCommittedNorLeftFullAfterARemoval) {
  Load(CardTools, ToolsFiles());
  Load(CardRollback, RollbackFiles());
  BarAtEachFilePlaced.clear();
  JournalStepSeam = NoteBar;
  RunFlow(StartInstall);
  JournalStepSeam = nullptr;
  ASSERT_EQ(LastBox(), L"VeskTools: 4 files installed.\nRollback: 2 files installed.\n");
  ASSERT_EQ(BarAtEachFilePlaced.size(), 6u);
  for (int permille : BarAtEachFilePlaced) EXPECT_LT(permille, 1000) << "full while files were still being committed";
  EXPECT_EQ(ProgressPermille, 1000);

  RunFlow(UninstallTicked, {IDYES});
  EXPECT_EQ(Status(), L"Done: 4 files removed.");  // the two settings files stay
  EXPECT_EQ(ProgressPermille, 0) << "the bar of the install stayed full after the removal";
}

TEST_F(CardStateTest, UpdateInstallsAgainAComponentWhoseInstallDidNotFinish) {
  Load(CardTools, ToolsFiles());
  RunFlow(StartInstall);
  // Every file is in place, but the run was stopped before it could say it finished.
  const std::string log = Log(L"tools");
  const std::string finished = "install finished\r\n";
  ASSERT_EQ(log.substr(log.size() - finished.size()), finished);
  WriteBytes(std::wstring(WorkFolder) + L"installed-tools.txt", log.substr(0, log.size() - finished.size()));
  RefreshInstalledState();
  EXPECT_EQ(Cards[CardTools].incomplete, 1);

  boxes.clear();
  RunFlow(PlanUpdate, {IDYES});
  ASSERT_EQ(boxes.size(), 2u);
  // Named as interrupted in the question, whose default puts it back.
  EXPECT_EQ(boxes[0].text,
            L"Update:\n  - VeskTools: interrupted before its end, installed again\n\nOnly these files change. Your .ini "
            L"settings are kept (except the few the new version must reset); new settings are added with their "
            L"default value.\n\nUpdate now?");
  EXPECT_EQ(boxes[0].kind, UINT(QuestionBox));
  // The settings file the first install made is the player's now: kept, not counted.
  EXPECT_EQ(boxes[1].text, L"VeskTools: 3 files installed (its interrupted install is finished).\n");
  EXPECT_EQ(Cards[CardTools].installed, 1);
  EXPECT_EQ(Cards[CardTools].incomplete, 0);
}

TEST_F(CardStateTest, AStageModuleUpdateStoppedAfterItsLastFileIsFinishedByTheNextPlan) {
  WriteBytes(std::wstring(ModulesFolder) + L"scripts\\Tarn-Maps.asi", "stages plug-in 2");
  g.Write(L"scripts\\Tarn-Maps.asi", "stages plug-in 2");
  WriteBytes(std::wstring(WorkFolder) + L"installed-content.txt",
             "pack stages\r\ninstall started\r\nF scripts\\Tarn-Maps.asi\r\ninstall finished\r\n"
             "F scripts\\Tarn-Maps.asi\r\n");
  RefreshInstalledState();
  ASSERT_EQ(Cards[CardContent].incomplete, 1);
  RunFlow(PlanUpdate);
  EXPECT_EQ(Cards[CardContent].incomplete, 0) << Log(L"content");
  EXPECT_EQ(Log(L"content").substr(Log(L"content").size() - 18), "install finished\r\n");
}

TEST_F(CardStateTest, AFailedCostumeInstallLeavesNoFolderBehind) {
  CostumeFixture table;
  g.Write(L"game.exe", "MZ game");
  const FolderSnapshot before = g.Snapshot();
  // The last file of the classic set differs from its digest: found once the others are
  // checked, each in its folder.
  std::string wrong = table.data[3];
  wrong.back() = char(wrong.back() ^ 1);
  Load(CardCostumes, {{"DLC/990015/990015.bcm", table.data[0]},
                      {"DLC/990015/data/990015.bin", table.data[1]},
                      {"DLC/990015/data/990015.blp", table.data[2]},
                      {"DLC/990015/data/990015.lnk", wrong}});
  RunFlow(StartInstall, {IDYES});
  EXPECT_EQ(LastBox(),
            L"PS4 costumes: NOT installed. A costume file is damaged or different (SHA-256), or the disk is full. "
            L"DLC/990015/data/990015.lnk\n");
  EXPECT_EQ(g.Snapshot(), before);
  EXPECT_FALSE(g.Has(L"DLC")) << "an empty folder was left behind";
}

}  // namespace
