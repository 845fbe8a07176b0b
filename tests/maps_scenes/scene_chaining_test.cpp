// The scene chaining in whole installs: commands 5 and 6, the landing slot, the command
// table check, and the wagon command merged with a record queued before it; then the
// chaining handlers called as the host's script runs them.
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "tests/maps_scenes/scene_fixture.h"

namespace scenetest {
namespace {

// TITAN on, FIREWORKS off, and both TITAN_SceneCommands and TITAN_Wagon on. The wagon tests use
// this text because they need both switches for the hook.
constexpr char kTitanWagon[] =
    "[Stages]\r\nFIREWORKS=0\r\nTITAN=1\r\n[Gimmicks]\r\nTITAN_SceneCommands=1\r\nTITAN_Wagon=1\r\n";
// The log masks the long hexadecimal command id.
constexpr char kWagonLine[] = "TITAN research: wagon destruction follows scene command ?; timed substitute disabled.";

// These counters are reset before the chaining handlers are called. They stay 0 when a handler
// returns without calling into the planted host functions.
uint32_t g_sequenceQueries = 0;
uint32_t g_posts = 0;
// Planted at host 0x3244D0. It counts each call and answers 0.
uint32_t VESK_CDECL NoSequence() {
  ++g_sequenceQueries;
  return 0;
}
// Planted at host 0x3664E0. It counts each call and answers 1.
uint8_t VESK_CDECL CountPost(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  ++g_posts;
  return 1;
}

TEST_F(SceneRun, BothAzuchiScenesChainCommandsFiveAndSixAndTakeTheLandingSlot) {
  Settings(kAllStages);
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(vesk::test::ReadHostU32(CommandEntry(5)), HandlerWord(reinterpret_cast<const void*>(&ChainScene5)));
  EXPECT_EQ(vesk::test::ReadHostU32(CommandEntry(6)), HandlerWord(reinterpret_cast<const void*>(&ChainScene6)));
  EXPECT_EQ(vesk::test::ReadHostU32(kSlot87), HandlerWord(reinterpret_cast<const void*>(&Azuchi2LandingSlot)));
  // The previous slot-87 word is kept. WriteSceneHost put HostAddress(0x12CD40) there before the
  // install.
  EXPECT_EQ(KeptLandingSlot(), HostAddress(0x12CD40));
  // Rows 0 (AZUCHI1) and 3 (AZUCHI2) give 0x4ED and 0x4ED + 3 = 0x4F0.
  EXPECT_EQ(ChainedScene(0), 0x4EDu);
  EXPECT_EQ(ChainedScene(1), 0x4F0u);
  EXPECT_TRUE(Logged("Scenes: chaining on (opcode 5 -> 0x4ed, opcode 6 -> 0x4f0, landing slot 87 on)."));
  // Without the two TITAN switches the wagon command stays the host's.
  EXPECT_EQ(RecordAt(CommandEntry(0xED)), nullptr);
  // wagonCommandHooked counts installs of the wagon hook, so 0 means it was never installed.
  EXPECT_EQ(Driver().wagonCommandHooked, 0);
}

// With the default settings only FIREWORKS runs. Its rows 42..77 register as 0x4ED + 42 = 1303
// through 0x4ED + 77 = 1338.
TEST_F(SceneRun, FireworksAloneRegistersItsScenesAndChainsNothing) {
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(RegisteredIds(), Ids(IdRange(1303, 1338)));
  EXPECT_EQ(ChainedScene(0), 0u);
  EXPECT_EQ(ChainedScene(1), 0u);
  // Commands 5 and 6 are still redirected even though no scene is chained. Slot 87 keeps the
  // host's word.
  EXPECT_EQ(vesk::test::ReadHostU32(CommandEntry(5)), HandlerWord(reinterpret_cast<const void*>(&ChainScene5)));
  EXPECT_EQ(vesk::test::ReadHostU32(CommandEntry(6)), HandlerWord(reinterpret_cast<const void*>(&ChainScene6)));
  EXPECT_EQ(vesk::test::ReadHostU32(kSlot87), HostAddress(0x12CD40));
  EXPECT_TRUE(Logged("Scenes: chaining on (opcode 5 -> 0x0, opcode 6 -> 0x0, landing slot 87 off)."));

  // Both chained scenes are 0, so each handler answers 1 without calling either planted function,
  // and both counters stay 0.
  g_sequenceQueries = g_posts = 0;
  vesk::test::stages::PlantHostFunction(0x3244D0, reinterpret_cast<const void*>(&NoSequence));
  vesk::test::stages::PlantHostFunction(0x3664E0, reinterpret_cast<const void*>(&CountPost));
  EXPECT_EQ(ChainScene5(0x1000), 1u);
  EXPECT_EQ(ChainScene6(0x1000), 1u);
  EXPECT_EQ(g_posts, 0u);
  EXPECT_EQ(g_sequenceQueries, 0u);
}

// Command 0x13D is moved off its stock word 0x325960 by 4, so the command-table check fails. The
// scenes still register: all 78 ids 0x4ED..0x53A pass by default.
TEST_F(SceneRun, AChangedCommandTableLeavesTheScenesRegisteredButUnchained) {
  Settings(kAllStages);
  vesk::test::WriteHostU32(CommandEntry(0x13D), HostAddress(0x325964));
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged("Scenes: script opcode table differs, no scene chaining."));
  EXPECT_EQ(RegisteredSceneCount(), 78u);
  EXPECT_EQ(ChainedScene(0), 0u);
  EXPECT_EQ(ChainedScene(1), 0u);
  // No chaining site gets a queued record, and that includes the wagon entry.
  for (uint32_t site : {CommandEntry(5), CommandEntry(6), CommandEntry(0xED), kSlot87}) {
    EXPECT_EQ(RecordAt(site), nullptr) << std::hex << site;
  }
  const std::vector<std::string> texts = LogTexts();
  // rfind(text, 0) == 0 is a prefix test, so no line may begin with the "chaining on" report.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& text) { return text.rfind("Scenes: chaining on", 0) == 0; }),
            0);
}

// What the AZUCHI2 host queued for command 0xED before the scenes.
enum class Earlier { None, SameOldValue, OtherOldValue, OtherLength };
// name becomes the test suffix, earlier picks what QueueEarlierRecord queues, and hooked is
// whether the wagon hook should end up owning the entry.
struct WagonCase {
  const char* name;
  Earlier earlier;
  bool hooked;
};
// A marker word that differs from every host address here. It lets the test tell whether the
// earlier record's replacement survived.
constexpr uint32_t kWallHandler = 0x5A5A0001;
// Read by QueueEarlierRecord during Install. Each test sets it first.
inline Earlier g_earlier = Earlier::None;

// Installed as g_hooks.initAzuchi2Host, so it runs before the scene step. It queues into the 0xED
// entry the earlier record chosen by g_earlier.
uint32_t QueueEarlierRecord(InstallContext& context) {
  ReadGimmickSwitch(EsKey::Gimmicks_TITAN_Wagon);
  const uint32_t entry = context.At(CommandEntry(0xED));
  switch (g_earlier) {
    case Earlier::None:
      break;
    case Earlier::SameOldValue:
      context.queue->QueueU32(entry, kWallHandler);
      break;
    case Earlier::OtherOldValue:
      // The record is queued while the entry holds 0x325DF4. The stock 0x325DF0 is then written
      // back, so only the old word seen at queue time differs.
      vesk::test::WriteHostU32(CommandEntry(0xED), HostAddress(0x325DF4));
      context.queue->QueueU32(entry, kWallHandler);
      vesk::test::WriteHostU32(CommandEntry(0xED), HostAddress(0x325DF0));
      break;
    case Earlier::OtherLength:
      // Eight bytes instead of four, so the length no longer matches a single command word.
      context.queue->Queue(entry, U32Bytes({kWallHandler, kWallHandler}));
      break;
  }
  return 0;
}

class WagonMergeRun : public SceneRun, public ::testing::WithParamInterface<WagonCase> {};

TEST_P(WagonMergeRun, TheWagonHookTakesOverOnlyARecordWithTheSameOldValueAndLength) {
  const WagonCase& c = GetParam();
  Settings(kTitanWagon);
  g_earlier = c.earlier;
  g_hooks.initAzuchi2Host = &QueueEarlierRecord;
  Install();
  const uint32_t hook = HandlerWord(reinterpret_cast<const void*>(&WagonCommandHook));
  const QueueRecord* record = RecordAt(CommandEntry(0xED));
  size_t records = 0;
  // Adds 1 for each queue record aimed at the 0xED entry.
  for (const QueueRecord& each : InstallPatchQueue().Records()) records += each.target == HostAddress(CommandEntry(0xED));
  // Every listed case leaves exactly one record. It is either the hook's own record, the earlier
  // one taken over, or the earlier one left alone. The 0 branch would only apply to a None case
  // without a hook.
  EXPECT_EQ(records, c.earlier == Earlier::None && !c.hooked ? 0u : 1u);
  EXPECT_EQ(Logged(kWagonLine), c.hooked);
  EXPECT_EQ(Driver().wagonCommandHooked, c.hooked ? 1 : 0);
  ASSERT_NE(record, nullptr);
  // When the hook is refused, the earlier record keeps kWallHandler as its first word. With
  // OtherLength that is the first of its two words.
  EXPECT_EQ(ReplacementWord(CommandEntry(0xED)), c.hooked ? hook : kWallHandler);
  // On takeover of a SameOldValue record, the hook continues into that record's replacement,
  // kWallHandler. Otherwise it continues to the stock handler 0x325DF0.
  const uint32_t continuation = c.earlier == Earlier::SameOldValue ? kWallHandler : HostAddress(0x325DF0);
  EXPECT_EQ(WagonContinuation(), c.hooked ? continuation : 0u);
}

INSTANTIATE_TEST_SUITE_P(Earlier, WagonMergeRun,
                         ::testing::Values(WagonCase{"NoEarlierRecord", Earlier::None, true},
                                           WagonCase{"SameOldValue", Earlier::SameOldValue, true},
                                           WagonCase{"OtherOldValue", Earlier::OtherOldValue, false},
                                           WagonCase{"OtherLength", Earlier::OtherLength, false}),
                         [](const ::testing::TestParamInfo<WagonCase>& info) { return std::string(info.param.name); });

// Only TITAN_SceneCommands is set. With g_earlier None nothing earlier is queued either, so the
// entry gets no record at all.
TEST_F(SceneRun, WithTheWagonSwitchOffTheWagonCommandStaysTheHosts) {
  Settings("[Stages]\r\nFIREWORKS=0\r\nTITAN=1\r\n[Gimmicks]\r\nTITAN_SceneCommands=1\r\n");
  g_earlier = Earlier::None;
  g_hooks.initAzuchi2Host = &QueueEarlierRecord;
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(RecordAt(CommandEntry(0xED)), nullptr);
  EXPECT_FALSE(Logged(kWagonLine));
}

}  // namespace
}  // namespace scenetest

namespace scenetest {
namespace {

// The wagon command as the host's script runs it once the hook is installed: the TITAN
// wagon scene's command 0x0BD40002 breaks the wagon; every other command, scene or
// stage goes on into the host's handler.
constexpr uint32_t kHostObjectAt = 0x1F08000;
// A command object in host memory. Its word at +0x28 points at kCommandWordsAt.
constexpr uint32_t kCommandAt = 0x1F08400;
// The command's words are 0x000400ED followed by the case's second word.
constexpr uint32_t kCommandWordsAt = 0x1F08480;
// Answers for the planted scene and stage queries, and the argument the host handler last
// received.
uint32_t g_scene = 0;
uint32_t g_stage = 0;
uintptr_t g_continued = 0;
uint32_t VESK_CDECL CurrentSceneAnswer() { return g_scene; }
uint32_t VESK_CDECL CurrentStageAnswer() { return g_stage; }
// Planted at the stock continuation 0x325DF0. It records the command it received and returns 5, so
// the test can see that the command was forwarded.
uint32_t VESK_FASTCALL HostWagonHandler(uintptr_t command) {
  g_continued = command;
  return 5;
}

// Each case changes one input away from the breaking case: the second word, the scene (0x4F2
// instead of 0x4F1), or the stage (kFireworks instead of kTitan).
struct WagonCommandCase {
  const char* name;
  uint32_t secondWord;
  uint32_t scene;
  uint32_t stage;
  bool breaks;
};

class WagonCommandRun : public SceneRun, public ::testing::WithParamInterface<WagonCommandCase> {};

TEST_P(WagonCommandRun, OnlyTheWagonScenesCommandOnTheTitanStageBreaksTheWagon) {
  const WagonCommandCase& c = GetParam();
  Settings(kTitanWagon);
  g_earlier = Earlier::None;
  g_hooks.initAzuchi2Host = &QueueEarlierRecord;
  ASSERT_EQ(Install(), InstallerState::Installed);
  // No earlier record exists, so the continuation must be the stock handler where HostWagonHandler
  // is planted.
  ASSERT_EQ(WagonContinuation(), HostAddress(0x325DF0));
  vesk::test::stages::PlantHostFunction(0x325DF0, reinterpret_cast<const void*>(&HostWagonHandler));
  vesk::test::stages::PlantHostFunction(0x332F60, reinterpret_cast<const void*>(&CurrentSceneAnswer));
  vesk::test::stages::PlantHostFunction(0x5964E0, reinterpret_cast<const void*>(&CurrentStageAnswer));
  // A zeroed Ps4Host area with kPs4HostTag in its tag field is published through TitanHost() for
  // the hook to act on.
  std::memset(vesk::test::Host(kHostObjectAt), 0, sizeof(Ps4Host));
  vesk::test::WriteHostU32(kHostObjectAt + offsetof(Ps4Host, tag), kPs4HostTag);
  TitanHost() = HostAddress(kHostObjectAt);
  vesk::test::WriteHostU32(kCommandAt + 0x28, HostAddress(kCommandWordsAt));
  vesk::test::WriteHostU32(kCommandWordsAt, 0x000400ED);
  vesk::test::WriteHostU32(kCommandWordsAt + 4, c.secondWord);
  g_scene = c.scene;
  g_stage = c.stage;
  g_continued = 0;

  const uint32_t answer = WagonCommandHook(HostAddress(kCommandAt));

  // Bit 31 of stateBits is read as the broken flag.
  const uint32_t broken = vesk::test::ReadHostU32(kHostObjectAt + offsetof(Ps4Host, stateBits)) >> 31;
  EXPECT_EQ(broken, c.breaks ? 1u : 0u);
  // Breaking answers 1 without forwarding. Every other case returns the planted handler's 5 and
  // forwards the same command address.
  EXPECT_EQ(answer, c.breaks ? 1u : 5u);
  EXPECT_EQ(g_continued, c.breaks ? 0u : HostAddress(kCommandAt));
  // Cleared so later tests start with no host object.
  TitanHost() = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WagonCommandRun,
    ::testing::Values(WagonCommandCase{"WagonSceneCommand", 0x0BD40002, 0x4F1, kTitan, true},
                      WagonCommandCase{"OtherCommand", 0x0BD40001, 0x4F1, kTitan, false},
                      WagonCommandCase{"OtherScene", 0x0BD40002, 0x4F2, kTitan, false},
                      WagonCommandCase{"OtherStage", 0x0BD40002, 0x4F1, kFireworks, false}),
    [](const ::testing::TestParamInfo<WagonCommandCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scenetest
