// The runtime glue in the fake host: preparation, the log ring, the effect settings, the
// online predicates, arming and the console script rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "extra/costume/costume_settings.h"
#include "extra/costume/glue/costume_log_ring.h"
#include "extra/costume/glue/costume_seams.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/glue/script_rules.h"
#include "tests/extra_costume_glue/glue_host.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::test {
namespace {

using vesk::test::ReadHost;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// Prepare logs this exact line once on success; tests compare whole logs against it.
constexpr char kPreparedLine[] =
    "Stateful prototype prepared: 14 new persistent ALT tables; 2 existing preserved; PB/taunt, bounded victim PL "
    "reaction, native round/training reset observer; runtime untested.";

// Gives the glue tests GlueTest's SetUp and TearDown under their own suite name.
class Glue : public GlueTest {};

// A second Prepare at the same base answers true without logging again. A different base is
// refused silently, so the log keeps its single line.
TEST_F(Glue, PrepareAgainAnswersForTheSameBaseOnly) {
  ASSERT_TRUE(PrepareHost());
  EXPECT_EQ(LoggedLines(), std::vector<std::string>{kPreparedLine});
  EXPECT_TRUE(PrepareHost());
  EXPECT_FALSE(RuntimeGlue::Prepare(reinterpret_cast<uint8_t*>(uintptr_t{kBase + 0x10000}), CaptureLine));
  EXPECT_EQ(LoggedLines().size(), 1u);  // nothing done again
}

// Each refusal logs one line and leaves the glue unprepared, so the next call checks everything
// again. The checks fire in order: null image, then a signature byte, then an alternate pointer.
// Row 5 has a stock table, so zeroing its slot breaks the pointer check.
TEST_F(Glue, PrepareRefusesWithOneLineAndTriesAgainLater) {
  EXPECT_FALSE(RuntimeGlue::Prepare(nullptr, CaptureLine));
  WriteHost(0x2B20C0 + 13, {0x01});  // the taunt query's last byte
  EXPECT_FALSE(PrepareHost());
  LayRuntimeSignatures();
  WriteHostU32(TestAltRows()[5].slot, 0);  // the stock table of row 5 gone
  EXPECT_FALSE(PrepareHost());
  LayAltTables();
  EXPECT_TRUE(PrepareHost());
  EXPECT_EQ(LoggedLines(),
            (std::vector<std::string>{"Stateful refused: game image is missing.",
                                      "Stateful refused: renderer or event signatures differ.",
                                      "Stateful refused: ALT pointers, tables or asset names differ.", kPreparedLine}));
}

// Of 200 pushes the ring keeps the first 127 and drops the rest, keeping the oldest lines. A flush
// empties it, so the second flush adds nothing.
TEST_F(Glue, TheRingKeeps127LinesAndOneFlushHandsThemOnInOrder) {
  ASSERT_TRUE(PrepareHost());
  ClearLines();
  for (int i = 0; i < 200; ++i) PushCostumeLog(("line " + std::to_string(i)).c_str());
  RuntimeGlue::FlushLogs();
  ASSERT_EQ(LoggedLines().size(), 127u);
  EXPECT_EQ(LoggedLines().front(), "line 0");
  EXPECT_EQ(LoggedLines().back(), "line 126");
  RuntimeGlue::FlushLogs();
  EXPECT_EQ(LoggedLines().size(), 127u);
}

// A 300-character line drains as one line of 255. drained is static so the lambda can append to it
// without capturing anything.
TEST_F(Glue, ALineIsCutTo255CharactersAndABusyRingDropsIt) {
  CostumeLogRing ring;
  const std::string longLine(300, 'x');
  EXPECT_TRUE(ring.TryPush(longLine.c_str()));
  // Static so the capture-less lambda can reach it.
  static std::vector<std::string> drained;
  drained.clear();
  EXPECT_EQ(ring.Drain([](const char* line) { drained.emplace_back(line); }), 1u);
  EXPECT_EQ(drained, std::vector<std::string>{std::string(255, 'x')});
}

// The switch lines are queued before any logger exists, and the flush without a logger keeps them.
// After Prepare, the cleared log receives them in push order on the next flush.
TEST_F(Glue, LinesBeforeALoggerWaitInTheRing) {
  RuntimeGlue::EnableRollbackCostumes(false, true);
  RuntimeGlue::EnableOnlineCostumeTrial(false, false);
  RuntimeGlue::FlushLogs();  // no logger yet
  ASSERT_TRUE(PrepareHost());
  ClearLines();
  RuntimeGlue::FlushLogs();
  EXPECT_EQ(LoggedLines(),
            (std::vector<std::string>{
                "ROLLBACK costumes : [Debug] RollbackLabo=1, suivi des recalculs aussi dans le labo hors ligne du "
                "rollback.",
                "ROLLBACK costumes: coupe (EnableRollbackCostumes=0).", "ONLINE TRIAL disabled."}));
}

// Byte 0 holds alpha, byte 1 bright, byte 2 ribbon and byte 3 pieces. Each percentage is clamped
// to 1..100, and pieces becomes 1 if nonzero. For example, {100, 101, -5, 0} gives bright 101→100
// (0x64), ribbon -5→1 (0x01) and pieces 0, which is 0x00016464.
TEST(EffectsWord, EachPercentageIsClampedAndPiecesAreOnWhenNotZero) {
  struct Case {
    int alpha, bright, ribbon, pieces;
    uint32_t word;
  };
  const Case cases[] = {
      {80, 50, 50, 1, 0x01323250},   {0, 50, 50, 1, 0x01323201},   {1, 50, 50, 1, 0x01323201},
      {2, 50, 50, 1, 0x01323202},    {250, 50, 50, 1, 0x01323264}, {100, 101, -5, 0, 0x00016464},
      {99, 100, 100, 7, 0x01646463},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackEffectsWord(c.alpha, c.bright, c.ribbon, c.pieces), c.word) << c.alpha << " " << c.bright;
  }
}

// The word stays at its default until the first flush reads the file. Alpha 0 clamps to 1, bright
// keeps 50, ribbon 250 clamps to 100, and pieces 7 turns on: 0x01643201. The file is unset before
// the check, so the value comes from what the flush cached.
TEST_F(Glue, TheFirstFlushReadsTheEffectSettings) {
  vesk::test::GameFolder folder;
  folder.Write("scripts/VeskExtra.ini",
               "[StatefulCostumesEffects]\r\nSphereAlpha=0\r\nRibbonBright=250\r\n"
               "CostumePieces=7\r\n");
  const std::string ini = (folder.Path() / "scripts" / "VeskExtra.ini").string();
  UseCostumeSettingsFileForTests(ini.c_str());
  EXPECT_EQ(CostumeEffectsWord(), kDefaultEffectsWord);
  RuntimeGlue::FlushLogs();
  UseCostumeSettingsFileForTests(nullptr);
  EXPECT_EQ(CostumeEffectsWord(), 0x01643201u);  // 1, 50, 100, on
}

// The frame word sits at byte offset 0x1C, which is index 7 of the array. The prefix appears only
// while the online bit is set and the recorder pointer is plausible; 0xFFF0 is rejected, so that
// line goes out bare.
TEST_F(Glue, OnlineLinesCarryTheRecordedInputFrame) {
  ASSERT_TRUE(PrepareHost());
  RuntimeGlue::FlushLogs();
  ClearLines();
  static uint32_t recorder[16];  // in this image, below 4 GiB
  recorder[0x1C / 4] = 4321;
  WriteHostU32(GameRecorderPtr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(recorder)));
  OnlineCostumeLog("offline text");
  WriteHost(GameOnlineFlags, {kOnlineBit});
  EXPECT_TRUE(IsOnlineRenderOnly());
  OnlineCostumeLog("online text");
  WriteHostU32(GameRecorderPtr, 0xFFF0);  // not a recorder the host could have
  OnlineCostumeLog("no recorder");
  RuntimeGlue::FlushLogs();
  EXPECT_EQ(LoggedLines(),
            (std::vector<std::string>{"offline text", "ONLINE inputFrame=4321 online text", "no recorder"}));
}

// Only the aligned pointer to this image's array is read. A pointer off by two, the low and high
// values and zero are all rejected, and each rejection sets both outputs to 0 even though they
// start at 99.
TEST_F(Glue, TheRecordedFrameIsReadOnlyFromAPlausibleRecorder) {
  ASSERT_TRUE(PrepareHost());
  static uint32_t recorder[16];
  recorder[0x1C / 4] = 77;
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(recorder));
  struct Case {
    uint32_t pointer;
    bool read;
  };
  const Case cases[] = {{address, true}, {address + 2, false}, {0xFFFC, false}, {0, false}, {0xFFFFFFE0, false}};
  for (const Case& c : cases) {
    WriteHostU32(GameRecorderPtr, c.pointer);
    uint32_t frame = 99;
    uint32_t seen = 99;
    EXPECT_EQ(ReadRecordedFrame(frame, &seen), c.read) << std::hex << c.pointer;
    EXPECT_EQ(frame, c.read ? 77u : 0u);
    EXPECT_EQ(seen, c.read ? address : 0u);
  }
}

// Seams that return the trampoline make each jump lead straight to it. Without the trial, the
// random functions keep their bytes. The renderer site loses 6 bytes (a 5-byte jump plus 0x90),
// and its trampoline is those 6 bytes plus a jump ending at render + 11 back to 0x36E966. The
// reset site loses 8 bytes, so its trampoline is 13 bytes. Arming again answers true without a
// second line.
TEST_F(Glue, ArmingWithoutTheTrialPlacesBothJumpsOverTrampolines) {
  CostumeSeamTable.rendererHook = [](uintptr_t trampoline) { return trampoline; };
  CostumeSeamTable.resetObserver = [](uintptr_t trampoline) { return trampoline; };
  ASSERT_TRUE(PrepareHost());
  const Bytes rngA = ReadHost(0x1F090, 7);
  ASSERT_TRUE(RuntimeGlue::ArmRenderer());
  EXPECT_TRUE(RuntimeGlue::RendererArmed());
  EXPECT_FALSE(RuntimeGlue::RngRoutingReady());
  EXPECT_EQ(ReadHost(0x1F090, 7), rngA);

  // Without the events, each jump leads straight to its trampoline.
  const uintptr_t render = RuntimeGlue::RendererTrampoline();
  const uintptr_t reset = RuntimeGlue::ResetTrampoline();
  EXPECT_EQ(JumpTarget(0x36E960), render);
  EXPECT_EQ(ReadHost(0x36E965, 1), Bytes{0x90});
  EXPECT_EQ(JumpTarget(0x28B380), reset);
  EXPECT_EQ(ReadHost(0x28B385, 3), (Bytes{0x90, 0x90, 0x90}));
  EXPECT_EQ(CodeAt(render, 11), Code("55 8B EC 8B 45 0C E9 addr", {Rel(At(0x36E966), render + 11)}));
  EXPECT_EQ(CodeAt(reset, 13), Code("F3 0F 10 05 addr E9 addr", {At(0xC3AEB0), Rel(At(0x28B388), reset + 13)}));
  EXPECT_TRUE(RuntimeGlue::ArmRenderer());
  EXPECT_EQ(CountLine("Stateful renderer RVA36E960 and reset observer RVA28B380 armed before any 990016 mount."), 1u);
}

// With the trial on, each random function's first 7 bytes become a jump plus two 0x90 fillers, and
// the routing line waits in the ring until the flush.
TEST_F(Glue, WithTheTrialTheHostsRandomFunctionsAreRoutedFirst) {
  RuntimeGlue::EnableOnlineCostumeTrial(true, false);
  ASSERT_TRUE(PrepareHost());
  ASSERT_TRUE(RuntimeGlue::ArmRenderer());
  EXPECT_TRUE(RuntimeGlue::RngRoutingReady());
  for (uint32_t site : {0x1F090u, 0x21080u}) {
    EXPECT_EQ(ReadHost(site, 1), Bytes{0xE9}) << std::hex << site;
    EXPECT_EQ(ReadHost(site + 5, 2), (Bytes{0x90, 0x90})) << std::hex << site;
  }
  ClearLines();
  RuntimeGlue::FlushLogs();
  EXPECT_EQ(CountLine("Costume FX RNG routing ready: private streams per thread; native RNG globals untouched."), 1u);
}

// One spoiled byte in the second random function refuses the whole arming. Neither the renderer
// site nor the first random function is touched.
TEST_F(Glue, RandomFunctionsOfAnotherBuildRefuseTheWholeArming) {
  RuntimeGlue::EnableOnlineCostumeTrial(true, false);
  WriteHost(0x21080 + 42, {0x01});
  ASSERT_TRUE(PrepareHost());
  const Bytes render = ReadHost(0x36E960, 6);
  EXPECT_FALSE(RuntimeGlue::ArmRenderer());
  EXPECT_EQ(LoggedLines().back(), "Stateful refused: private FX RNG routing could not be installed safely.");
  EXPECT_EQ(ReadHost(0x36E960, 6), render);
  EXPECT_EQ(ReadHost(0x1F090, 1), Bytes{0x55});
  EXPECT_FALSE(RuntimeGlue::RendererArmed());
}

// The addresses the seams return become the jump targets themselves.
TEST_F(Glue, TheHooksLeadWhereTheEventsSay) {
  static uint8_t rendererHook[16];
  static uint8_t resetObserver[16];
  CostumeSeamTable.rendererHook = [](uintptr_t) { return reinterpret_cast<uintptr_t>(rendererHook); };
  CostumeSeamTable.resetObserver = [](uintptr_t) { return reinterpret_cast<uintptr_t>(resetObserver); };
  ASSERT_TRUE(PrepareHost());
  ASSERT_TRUE(RuntimeGlue::ArmRenderer());
  EXPECT_EQ(JumpTarget(0x36E960), reinterpret_cast<uintptr_t>(rendererHook));
  EXPECT_EQ(JumpTarget(0x28B380), reinterpret_cast<uintptr_t>(resetObserver));
  EXPECT_TRUE(RuntimeGlue::RendererArmed());
}

// A zero from one seam cancels both hooks, leaving both sites as laid and no renderer trampoline.
TEST_F(Glue, AHookThatCouldNotBePlacedArmsNothing) {
  CostumeSeamTable.resetObserver = [](uintptr_t) { return uintptr_t{0}; };
  ASSERT_TRUE(PrepareHost());
  const Bytes render = ReadHost(0x36E960, 6);
  const Bytes reset = ReadHost(0x28B380, 8);
  EXPECT_FALSE(RuntimeGlue::ArmRenderer());
  EXPECT_EQ(ReadHost(0x36E960, 6), render);
  EXPECT_EQ(ReadHost(0x28B380, 8), reset);
  EXPECT_EQ(RuntimeGlue::RendererTrampoline(), 0u);
}

// RendererArmed re-reads both sites on every call. A changed displacement at the renderer, or a
// changed last filler byte of the reset site (0x28B387, the eighth byte), makes it false.
TEST_F(Glue, RendererArmedNoticesAnotherModulesJump) {
  ASSERT_TRUE(PrepareHost());
  ASSERT_TRUE(RuntimeGlue::ArmRenderer());
  const Bytes ours = ReadHost(0x36E960, 6);
  WriteHost(0x36E961, {0x11, 0x22, 0x33, 0x44});
  EXPECT_FALSE(RuntimeGlue::RendererArmed());
  WriteHost(0x36E960, ours);
  WriteHost(0x28B387, {0xCC});
  EXPECT_FALSE(RuntimeGlue::RendererArmed());
}

// Arming before Prepare fails. After Prepare, one changed byte inside the reset site's signature
// fails arming without writing the renderer site.
TEST_F(Glue, ArmingNeedsPreparationAndTheSameHostCode) {
  EXPECT_FALSE(RuntimeGlue::ArmRenderer());
  ASSERT_TRUE(PrepareHost());
  WriteHost(0x28B380 + 23, {0xEC});
  const Bytes render = ReadHost(0x36E960, 6);
  EXPECT_FALSE(RuntimeGlue::ArmRenderer());
  EXPECT_FALSE(RuntimeGlue::RendererArmed());
  EXPECT_EQ(ReadHost(0x36E960, 6), render);
  EXPECT_EQ(RuntimeGlue::RendererTrampoline(), 0u);
}

// Only the site with the spoiled byte is left as it is; the other three get their jump. The log
// shows absolute addresses, so offset 0x2F2060 appears as 0x6F2060.
TEST_F(Glue, OneScriptSiteWithOtherBytesLeavesTheOthersInstalled) {
  WriteHost(0x2F2060 + 9, {0x8B});  // the interpreter
  ASSERT_TRUE(PrepareHost());
  ASSERT_TRUE(RuntimeGlue::ArmRenderer());
  EXPECT_EQ(ReadHost(0x2F2060, 10), Code("55 8B EC 81 EC C0 00 00 00 8B"));
  for (uint32_t site : {0x340F60u, 0x2F7E30u, 0x2F6140u}) EXPECT_EQ(ReadHost(site, 1), Bytes{0xE9}) << std::hex << site;
  EXPECT_EQ(CountLine("PS4 0xD1 : signature 0x6F2060 differente."), 1u);
  EXPECT_EQ(CountLine("PS4 0xD1 armee : lancement de script 0x6F7E30, table de transformations PS4."), 1u);
  EXPECT_EQ(CountLine("PS4 0xD1 fin de script : boucle 0x6F6140 accrochee."), 1u);
  EXPECT_EQ(CountLine("PS4 regle armee : danger_check 0x740F60 (A==4 / C 1,4,5,6) + commande de script 0xCF "
                      "0x6F5722."),
            1u);
  EXPECT_TRUE(RuntimeGlue::RendererArmed());
}

// 0x2F5723 is the first byte of the call's rel32 at 0x2F5722. With it changed, the danger rule is
// refused and the danger_check site keeps its bytes.
TEST_F(Glue, TheDangerRuleNeedsTheStockCallOfCommandCF) {
  ASSERT_TRUE(PrepareHost());
  WriteHost(0x2F5723, {0x0A});
  EXPECT_FALSE(InstallScriptRule(ScriptRule::kDangerCheck));
  EXPECT_EQ(ReadHost(0x340F60, 7), Code("55 8B EC 83 EC 3C A1"));
  EXPECT_EQ(LoggedLines().back(), "PS4 regle : signatures differentes, accroches non installees.");
}

// An empty cdecl function whose address the seam hands back as the replacement target.
void VESK_CDECL TakeoverCF() {}

// The stock call at 0x2F5722 leads to 0x6F5727 + 0x524E09 = 0xC1A530, which is At(0x81A530). Only
// for that target does the seam return TakeoverCF. The danger_check stub calls the entry (call
// ending at stub + 7), replays the 6 copied prologue bytes, and jumps from stub + 20 back to
// 0x340F66.
TEST_F(Glue, TheDangerRuleRepointsTheCallOfCommandCF) {
  CostumeSeamTable.scriptCommandCF = [](uintptr_t stock) {
    return stock == At(0x81A530) ? reinterpret_cast<uintptr_t>(&TakeoverCF) : 0;
  };
  ASSERT_TRUE(PrepareHost());
  ASSERT_TRUE(InstallScriptRule(ScriptRule::kDangerCheck));
  EXPECT_EQ(ReadHost(0x2F5720, 3), Code("8B C8 E8"));
  EXPECT_EQ(JumpTarget(0x2F5722), reinterpret_cast<uintptr_t>(&TakeoverCF));
  const uint32_t stub = JumpTarget(0x340F60);
  EXPECT_EQ(ReadHost(0x340F65, 1), Bytes{0x90});
  EXPECT_EQ(CodeAt(stub, 20), Code("9C 60 E8 addr 61 9D 55 8B EC 83 EC 3C E9 addr",
                                   {Rel(reinterpret_cast<uintptr_t>(CostumeSeamTable.dangerCheckEntry), stub + 7),
                                    Rel(At(0x340F66), stub + 20)}));
}

// Compares the single JSON line printed to stdout character for character, including its counts.
TEST(EventSelfTest, CheckesTheAllowListAndSaysSoOnOneLine) {
  testing::internal::CaptureStdout();
  const bool ok = RuntimeGlue::EventSelfTest();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  EXPECT_EQ(out,
            "{\"ok\":true,\"checks\":39,\"failures\":0,\"allowlisted_pl_actions\":37,\"excluded_reaction_aliases\":3,"
            "\"game_process_accessed\":false}\n");
}

}  // namespace
}  // namespace vesk::extra::test
