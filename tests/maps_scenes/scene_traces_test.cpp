// The diagnostic traces: the scene sound command 0xDF logged for its first 40 commands
// and always handed to the host's handler; the two ceiling gates re-aimed only over the
// host's stock calls, handing every argument on and logging their 1st to 40th and every
// 500th call; the 97 interface slots led through their stubs only when the table is the
// Dojo host's, a call through a slot reaching the remembered function, and the lines of
// calls 1, 2, 3, 100 and 10000 alone in the log.
#include <algorithm>

#include "maps/extra_stages/scenes/scene_traces.h"
#include "tests/maps_scenes/scene_fixture.h"

namespace scenetest {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Counts the log texts that begin with start; rfind(start, 0) can only match at position 0, so it
// is a prefix test, and an empty start would count every text.
size_t CountLines(const std::vector<std::string>& texts, const std::string& start) {
  return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
    return text.rfind(start, 0) == 0;
  }));
}

// Fixture for the trace tests: it points both trace hook points of g_hooks at the real trace
// functions, so Install() runs them, and clears the trace state on both sides of each test.
class TraceRun : public SceneRun {
 protected:
  void SetUp() override {
    SceneRun::SetUp();
    // Cleared before the hooks are set because which calls get logged depends on the per-trace
    // call counts, and counts left from an earlier test would shift them.
    ResetDiagnosticTraces();
    g_hooks.sceneSoundDiag = &PrepareSceneSoundDiag;
    g_hooks.diagnosticTraces = &InstallDiagnosticTraces;
  }
  void TearDown() override {
    // Cleared before the base teardown as well, so no test leaves counts or written slots to the
    // next.
    ResetDiagnosticTraces();
    SceneRun::TearDown();
  }
};

// The hook table built for real installs must name the same two functions that SetUp puts into
// g_hooks, or the fixture would test wiring the install never uses.
TEST(DiagnosticTraceHooks, TheBuiltInstallFillsBothTraceHookPoints) {
  EXPECT_EQ(BuiltInstallHooks().sceneSoundDiag, &PrepareSceneSoundDiag);
  EXPECT_EQ(BuiltInstallHooks().diagnosticTraces, &InstallDiagnosticTraces);
}

// Call numbers, counted from 1, against the two rules: the ceiling gates log calls 1 to 40 and
// each multiple of 500, the slot trace only 1, 2, 3, 100 and 10000. So 1000 is a ceiling line but
// no slot line, 10000 is both, and 0 is neither.
TEST(DiagnosticTraceRules, TheLoggedCallsOfEachTrace) {
  const struct {
    int32_t call;
    bool ceiling, slot;
  } cases[] = {{0, false, false},   {1, true, true},       {2, true, true},     {3, true, true},
               {4, true, false},    {40, true, false},     {41, false, false},  {99, false, false},
               {100, false, true},  {101, false, false},   {499, false, false}, {500, true, false},
               {501, false, false}, {1000, true, false},   {9999, false, false}, {10000, true, true},
               {10001, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(CeilingCallLogged(c.call), c.ceiling) << c.call;
    EXPECT_EQ(VtCallLogged(c.call), c.slot) << c.call;
  }
}

// ---- the scene sound command 0xDF

constexpr uint32_t kSoundDiagEntry = 0xD0E048 + 4 * 0xDF;
// A command record in host memory; its word at +0x28 is set below to point at the command words.
constexpr uint32_t kCommandAt = 0x1F08400;
constexpr uint32_t kCommandWordsAt = 0x1F08480;
// Rows are 512 bytes apart, so stage 28's word 5 sits at 0x1F40000 + 512 * 28 + 20.
constexpr uint32_t kStageRowsAt = 0x1F40000;  // 128 cue ids per stage
// Entries are 8 bytes; the word at +4 of an entry is what the log prints as the cue's type.
constexpr uint32_t kCueTableAt = 0x1F50000;   // {data, u32} per cue

// Returned by CurrentStage, which the tests plant in the host so the diagnostic reads this stage.
uint32_t g_stage = 0;
// Number of host handler calls and the last command handed over, to show every command is
// forwarded.
uint32_t g_handled = 0;
uintptr_t g_handledCommand = 0;
uint32_t VESK_CDECL CurrentStage() { return g_stage; }
// Returns 0x31 so the tests can see the diagnostic give back the handler's own result.
uint32_t VESK_FASTCALL HostSoundCommand(uintptr_t command, uintptr_t) {
  ++g_handled;
  g_handledCommand = command;
  return 0x31;
}

TEST_F(TraceRun, TheSoundCommandIsLoggedFortyTimesAndAlwaysReachesTheHostsHandler) {
  Settings(std::string(kAllStages) + "[Scenes]\r\nSoundDiag=1\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  // Install must have written the diagnostic's handler word into the 0xDF entry of the command
  // table.
  ASSERT_EQ(ReadHostU32(kSoundDiagEntry), HandlerWord(reinterpret_cast<const void*>(&SceneSoundDiag)));
  vesk::test::stages::PlantHostFunction(0x3267D0, reinterpret_cast<const void*>(&HostSoundCommand));
  vesk::test::stages::PlantHostFunction(0x5964E0, reinterpret_cast<const void*>(&CurrentStage));
  // Sound 5 of bank 28: its row word 5 names cue 6420, whose table entry keeps 84.
  const uint32_t words[5] = {0x000500DF, 0x401C0005, 7, 8, 9};
  // In word 1, 0x1C = 28 sits above the sound 5 in the low half; words 2 to 4 become the args 7 8
  // 9 of the log line.
  for (uint32_t i = 0; i < 5; ++i) WriteHostU32(kCommandWordsAt + 4 * i, words[i]);
  WriteHostU32(kCommandAt + 0x28, HostAddress(kCommandWordsAt));
  // A non-null stage-rows pointer is what the log reports as loaded 1.
  WriteHostU32(0x2071214, HostAddress(kStageRowsAt));
  WriteHostU32(kStageRowsAt + 512 * 28 + 4 * 5, 6420);
  // Row 37 word 1, printed as row37[1] in each line.
  WriteHostU32(kStageRowsAt + 512 * 37 + 4 * 1, 6423);
  WriteHostU32(0x2070824, HostAddress(kCueTableAt));
  // Only the second word of cue 6420's entry is set: 8 * 6420 + 4 bytes into the table.
  WriteHostU32(kCueTableAt + 8 * 6420 + 4, 84);
  // The wall-sound row 0 is a fall row (kind 6) holding sound 5.
  vesk::test::WriteHost(0xEA22A0, {0});
  vesk::test::WriteHost(0x2054290 + 2, {6});
  vesk::test::WriteHost(0x2054290 + 0x40, {5, 0});
  g_stage = kTitan;
  g_handled = 0;

  // Every one of the 41 commands must reach the host handler and return its 0x31, while the log
  // stops at 40 lines.
  for (int command = 0; command < 41; ++command) EXPECT_EQ(SceneSoundDiag(HostAddress(kCommandAt), 0), 0x31u);

  EXPECT_EQ(g_handled, 41u);
  EXPECT_EQ(g_handledCommand, HostAddress(kCommandAt));
  EXPECT_EQ(CountLines(LogTexts(), "Scene sound 0xDF:"), 40u);
  // The question marks are fields this setup leaves unresolved; the whole line must match.
  EXPECT_TRUE(Logged("Scene sound 0xDF: id ? args 7 8 9, stage 28 loaded 1 -> cue 6420 type 84 ; row37[1]=6423 "
                     "console 0 profile none."));
}

// With a null rows pointer the log shows loaded 0, cue -1 and type 0, and row37[1] reads 0xDEAD;
// the command is still forwarded.
TEST_F(TraceRun, WithoutStageRowsTheSharedFallRowReadsDeadAndTheCueNone) {
  Settings(std::string(kAllStages) + "[Scenes]\r\nSoundDiag=1\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  vesk::test::stages::PlantHostFunction(0x3267D0, reinterpret_cast<const void*>(&HostSoundCommand));
  vesk::test::stages::PlantHostFunction(0x5964E0, reinterpret_cast<const void*>(&CurrentStage));
  const uint32_t words[5] = {0x000500DF, 0x401C0005, 1, 2, 3};
  for (uint32_t i = 0; i < 5; ++i) WriteHostU32(kCommandWordsAt + 4 * i, words[i]);
  WriteHostU32(kCommandAt + 0x28, HostAddress(kCommandWordsAt));
  WriteHostU32(0x2071214, 0);
  vesk::test::WriteHost(0xEA22A0, {0});
  vesk::test::WriteHost(0x2054290 + 2, {6});
  vesk::test::WriteHost(0x2054290 + 0x40, {6, 0});
  g_stage = kFireworks;
  EXPECT_EQ(SceneSoundDiag(HostAddress(kCommandAt), 0), 0x31u);
  // 0xDEAD = 57005
  EXPECT_TRUE(Logged("Scene sound 0xDF: id ? args 1 2 3, stage 18 loaded 0 -> cue -1 type 0 ; row37[1]=57005 "
                     "console 0 profile none."));
}

// ---- the ceiling gates

constexpr uint32_t kGateACall = 0x3417A0, kGateBCall = 0x34182F;

// Writes near calls (E8 with a rel32) at the two gate sites; the trailing comments give where each
// displacement lands.
void WriteGateCalls() {
  vesk::test::WriteHost(kGateACall, {0xE8, 0xCB, 0xAB, 0xFF, 0xFF});  // 0x33C370
  vesk::test::WriteHost(kGateBCall, {0xE8, 0x7C, 0xEF, 0xF6, 0xFF});  // 0x2B07B0
}
// A near call lands at its site + 5 + rel32; the rel32s 0xFFFFABCB and 0xFFF6EF7C are -0x5435 and
// -0x91084.
static_assert(0x3417A0 + 5 - 0x5435 == 0x33C370 && 0x34182F + 5 - 0x91084 == 0x2B07B0);

// Decodes a near call the same way in host address terms; uint32 wraparound makes a large rel32
// reach backwards.
uint32_t CallTarget(uint32_t site) { return HostAddress(site) + 5 + ReadHostU32(site + 1); }

TEST_F(TraceRun, OnTheStockCallsBothGatesAreQueuedWithTheirLine) {
  WriteGateCalls();
  Settings(std::string(kAllStages) + "[Gimmicks]\r\nCEILING_Trace=1\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(CallTarget(kGateACall), HandlerWord(reinterpret_cast<const void*>(&CeilingGateA)));
  EXPECT_EQ(CallTarget(kGateBCall), HandlerWord(reinterpret_cast<const void*>(&CeilingGateB)));
  EXPECT_TRUE(Logged("CEIL gates on: ? / ? logged in ?."));
}

// Adds 1 to one site's rel32 per pass: either mismatch must turn both gates off, queue neither
// site and leave all ten bytes as they were.
TEST_F(TraceRun, EitherCallDifferingLeavesBothCallsAsTheyWere) {
  for (uint32_t site : {kGateACall + 1, kGateBCall + 1}) {
    SCOPED_TRACE(site);
    // Rerun so each pass starts from a fresh fixture.
    SetUp();
    WriteGateCalls();
    WriteHostU32(site, ReadHostU32(site) + 1);
    const Bytes a = vesk::test::ReadHost(kGateACall, 5), b = vesk::test::ReadHost(kGateBCall, 5);
    Settings(std::string(kAllStages) + "[Gimmicks]\r\nCEILING_Trace=1\r\n");
    ASSERT_EQ(Install(), InstallerState::Installed);
    EXPECT_TRUE(Logged("CEIL gates off: call sites differ."));
    EXPECT_EQ(RecordAt(kGateACall), nullptr);
    EXPECT_EQ(RecordAt(kGateBCall), nullptr);
    EXPECT_EQ(vesk::test::ReadHost(kGateACall, 5), a);
    EXPECT_EQ(vesk::test::ReadHost(kGateBCall, 5), b);
  }
}

// The calls are stock but the CEILING_Trace key is absent, so no site is queued and no gates line,
// on or off, appears.
TEST_F(TraceRun, WithoutItsSwitchNoGateIsQueued) {
  WriteGateCalls();
  Settings(kAllStages);
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(RecordAt(kGateACall), nullptr);
  EXPECT_EQ(CountLines(LogTexts(), "CEIL gates"), 0u);
}

// The host gates record their arguments here; gate B pads the fourth with 0 so one four-word
// compare serves both.
uint32_t g_gateSeen[4] = {};
uint32_t VESK_CDECL HostGateA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t seen[4] = {a, b, c, d};
  std::memcpy(g_gateSeen, seen, sizeof seen);
  return 1;
}
uint32_t VESK_CDECL HostGateB(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t seen[4] = {a, b, c, 0};
  std::memcpy(g_gateSeen, seen, sizeof seen);
  return 0;
}

constexpr uint32_t kFighterAt = 0x1F60000, kContactAt = 0x1F61000;

// Called directly without the switch: the gate itself forwards and logs. The fighter's bytes at
// 0xB70, 0xC6, 0xC7 and 0x9C and the contact's word at +8 are the values the line prints.
TEST_F(TraceRun, GateAHandsEveryArgumentOnAndLogsTheFighterAndItsContact) {
  Settings(kAllStages);
  ASSERT_EQ(Install(), InstallerState::Installed);
  vesk::test::stages::PlantHostFunction(0x33C370, reinterpret_cast<const void*>(&HostGateA));
  vesk::test::stages::PlantHostFunction(0x5964E0, reinterpret_cast<const void*>(&CurrentStage));
  vesk::test::WriteHost(kFighterAt + 0xB70, {11});
  vesk::test::WriteHost(kFighterAt + 0xC6, {12, 13});
  vesk::test::WriteHost(kFighterAt + 0x9C, {14});
  WriteHostU32(kContactAt + 8, 5);
  g_stage = kAzuchi1;
  // Arguments 1 and 2 show as player 1 and state 2; stage 23 comes from CurrentStage.
  EXPECT_EQ(CeilingGateA(HostAddress(kFighterAt), 1, 2, HostAddress(kContactAt)), 1u);
  const uint32_t expected[4] = {HostAddress(kFighterAt), 1, 2, HostAddress(kContactAt)};
  EXPECT_EQ(std::memcmp(g_gateSeen, expected, sizeof expected), 0);
  EXPECT_TRUE(Logged("CEIL gateA #1 stage 23 player 1 state 2 b70 11 c6 12 c7 13 9c 14 -> 1 ; contact node ? flags ? ? "
                     "kind 5."));
  EXPECT_EQ(CeilingGateCalls(0), 1);
}

TEST_F(TraceRun, GateBLogsItsFirstFortyAndEveryFiveHundredthCall) {
  Settings(kAllStages);
  ASSERT_EQ(Install(), InstallerState::Installed);
  vesk::test::stages::PlantHostFunction(0x2B07B0, reinterpret_cast<const void*>(&HostGateB));
  for (int call = 0; call < 1000; ++call) EXPECT_EQ(CeilingGateB(0x1A, 0x2B, 3), 0u);
  const uint32_t expected[4] = {0x1A, 0x2B, 3, 0};
  EXPECT_EQ(std::memcmp(g_gateSeen, expected, sizeof expected), 0);
  const std::vector<std::string> texts = LogTexts();
  // The arguments appear in hex, and gate B's counter, index 1, counts every call whether logged
  // or not.
  EXPECT_EQ(CountLines(texts, "CEIL gateB #"), 42u);  // 1..40, 500, 1000
  EXPECT_TRUE(Logged("CEIL gateB #1 move 1A opp 2B c 3 -> 0."));
  EXPECT_TRUE(Logged("CEIL gateB #40 move 1A opp 2B c 3 -> 0."));
  EXPECT_FALSE(Logged("CEIL gateB #41 move 1A opp 2B c 3 -> 0."));
  EXPECT_TRUE(Logged("CEIL gateB #500 move 1A opp 2B c 3 -> 0."));
  EXPECT_EQ(CeilingGateCalls(1), 1000);
}

// ---- the interface-slot trace

constexpr uint32_t kInterface = 0xBFEAD4;

// The stock table: changing slot 9 or 74 turns the trace off, as a test below shows; every other
// slot gets its own address, 0x10 apart.
uint32_t StockSlot(uint32_t slot) {
  if (slot == 9) return HostAddress(0x105710);
  if (slot == 74) return HostAddress(0x62A8C0);
  return HostAddress(0x700000 + 0x10 * slot);
}
void WriteInterface() {
  for (uint32_t slot = 0; slot < 97; ++slot) WriteHostU32(kInterface + 4 * slot, StockSlot(slot));
}

// Each slot points at a 10-byte stub, laid out back to back: push imm32 of the slot (0x68), then
// jmp rel32 (0xE9) to VtTraceStub, measured from the stub's end. Slot 2's stub is first + 20 and
// begins 68 02 00 00 00 E9; the old pointer is kept in VtTraceTargets.
TEST_F(TraceRun, EachSlotLeadsToItsStubWhichPushesTheSlotAndJumpsToTheCommonEntry) {
  WriteInterface();
  Settings(std::string(kAllStages) + "[Gimmicks]\r\nCEILING_VtTrace=1\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged("VT TMP trace on: 97 interface slots of the Dojo host logged."));
  const uint32_t first = ReadHostU32(kInterface);
  const uint32_t entry = HandlerWord(reinterpret_cast<const void*>(&VtTraceStub));
  for (uint32_t slot = 0; slot < 97; ++slot) {
    const uint32_t stub = ReadHostU32(kInterface + 4 * slot);
    EXPECT_EQ(stub, first + 10 * slot) << slot;
    Bytes expected = {0x68};
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(slot >> (8 * i)));
    expected.push_back(0xE9);
    const uint32_t rel = entry - (stub + 10);
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(rel >> (8 * i)));
    EXPECT_EQ(ReadAt(stub, 10), expected) << slot;
    EXPECT_EQ(VtTraceTargets[slot], StockSlot(slot)) << slot;
  }
  // Written at once, not queued.
  EXPECT_EQ(RecordAt(kInterface), nullptr);
}

// Moving slot 9 or 74 by 0x10 must turn the trace off and leave all 388 bytes of the table
// unchanged.
TEST_F(TraceRun, ADifferingCheckSlotLeavesEverySlotAsItWas) {
  for (uint32_t slot : {9u, 74u}) {
    SCOPED_TRACE(slot);
    SetUp();
    WriteInterface();
    WriteHostU32(kInterface + 4 * slot, StockSlot(slot) + 0x10);
    const Bytes before = vesk::test::ReadHost(kInterface, 4 * 97);
    Settings(std::string(kAllStages) + "[Gimmicks]\r\nCEILING_VtTrace=1\r\n");
    ASSERT_EQ(Install(), InstallerState::Installed);
    EXPECT_TRUE(Logged("VT TMP trace off: vtable differs."));
    EXPECT_EQ(vesk::test::ReadHost(kInterface, 4 * 97), before);
  }
}

// The trace is written first; the byte set before install then makes the host check refuse, and
// the refusal must restore all 97 slots.
TEST_F(TraceRun, ARefusedInstallPutsTheSlotsBack) {
  WriteInterface();
  const Bytes before = vesk::test::ReadHost(kInterface, 4 * 97);
  // The host checks that refuse run after the traces are written.
  Settings(std::string(kAllStages) + "[Gimmicks]\r\nCEILING_VtTrace=1\r\n");
  g_beforeInstall = [] { vesk::test::Host(0x724C66)[0] = 1; };
  EXPECT_EQ(Install(), InstallerState::Refused);
  EXPECT_TRUE(Logged("VT TMP trace on: 97 interface slots of the Dojo host logged."));
  EXPECT_TRUE(Logged("Refused: stage level-count function differs."));
  EXPECT_EQ(vesk::test::ReadHost(kInterface, 4 * 97), before);
}

// The result differs per call and depends on both arguments, so a wrong or garbled forward would
// show.
uint64_t Traced(uint64_t a, uint64_t b) { return a * 10 + b; }

TEST_F(TraceRun, CallsThroughASlotReachTheRememberedFunctionAndOnlyCalls1To3And100And10000AreLogged) {
  WriteInterface();
  Settings(std::string(kAllStages) + "[Gimmicks]\r\nCEILING_VtTrace=1\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  // Slot 5's remembered function becomes Traced, reached through the stub written at install.
  SetVtTraceTarget(5, HandlerWord(reinterpret_cast<const void*>(&Traced)));
  using Slot = uint64_t (*)(uint64_t, uint64_t);
  const auto slot5 = reinterpret_cast<Slot>(vesk::HostPointer(ReadHostU32(kInterface + 4 * 5)));
  // Calls 0 to 10000 are counted 1 to 10001; each returns call * 10 + 7, e.g. 37 for call 3.
  for (uint64_t call = 0; call < 10001; ++call) ASSERT_EQ(slot5(call, 7), call * 10 + 7);
  EXPECT_EQ(VtTraceCalls(5), 10001);
  EXPECT_EQ(VtTraceCalls(4), 0);
  const std::vector<std::string> texts = LogTexts();
  std::vector<std::string> lines;
  std::copy_if(texts.begin(), texts.end(), std::back_inserter(lines),
               [](const std::string& text) { return text.rfind("VT TMP slot", 0) == 0; });
  const std::vector<std::string> expected = {
      "VT TMP slot 5 call #1 from ? (image ?).",   "VT TMP slot 5 call #2 from ? (image ?).",
      "VT TMP slot 5 call #3 from ? (image ?).",   "VT TMP slot 5 call #100 from ? (image ?).",
      "VT TMP slot 5 call #10000 from ? (image ?).",
  };
  // Exactly these five lines in this order; call 10001 adds none.
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace scenetest
