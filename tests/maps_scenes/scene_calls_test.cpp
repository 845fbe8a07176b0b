// The scene hooks the install adds behind the chaining: each step over its stock host
// site, each refused on a differing one with its line and the host's bytes kept, the
// merges of an earlier queued record for commands 0xDC and 0xFA, and the call hooks'
// answers as the host's calls reach them.
#include <vector>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/roof_answers.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "tests/maps_scenes/scene_fixture.h"

namespace scenetest {
namespace {

// Enables all four stages and TITAN_SceneCommands; without that switch the 0xFA entry is left to
// the host.
constexpr char kAllWithCommands[] =
    "[Stages]\r\nFIREWORKS=1\r\nAZUCHI1=1\r\nAZUCHI2=1\r\nTITAN=1\r\n[Gimmicks]\r\nTITAN_SceneCommands=1\r\n";
constexpr uint32_t kCameraCall = 0x2E396C, kBallCall = 0x3405C0, kSelectorCall = 0x32874A;
// A four-byte-per-command table: 0xDC sits 0x370 and 0xFA sits 0x3E8 bytes past 0xD0E048.
constexpr uint32_t kSoundEntry = 0xD0E048 + 4 * 0xDC, kStrikeEntry = 0xD0E048 + 4 * 0xFA;
// The host word holding the continuation table's address; after install it names SceneTableCopy().
constexpr uint32_t kContinuationOperand = 0x32AFF3;

void WriteCall(uint32_t site, uint32_t displacement) {
  vesk::test::WriteHost(site, {0xE8});
  vesk::test::WriteHostU32(site + 1, displacement);
}

// The host's stock calls and handlers of the hooked sites, by hand from the host's
// callees: site + 5 + displacement.
void WriteHookSites() {
  WriteCall(kCameraCall, 0xFFFF4E9F);    // 0x2D8810
  WriteCall(kBallCall, 0xFFFFCBDB);      // 0x33D1A0
  WriteCall(kSelectorCall, 0xFFE98901);  // 0x1C1050
  // Table entries hold absolute handler addresses, unlike the call sites' relative displacements.
  vesk::test::WriteHostU32(kSoundEntry, HostAddress(0x3266A0));
  vesk::test::WriteHostU32(kStrikeEntry, HostAddress(0x325E20));
}

uint32_t CallTarget(uint32_t site) {
  // Wraps modulo 2^32, so a displacement such as 0xFFFF4E9F acts as a negative offset.
  return HostAddress(site) + 5 + vesk::test::ReadHostU32(site + 1);
}

class SceneHookRun : public SceneRun {
 protected:
  void SetUp() override {
    SceneRun::SetUp();
    WriteHookSites();
  }
};

// Checked at compile time: 0x2E396C + 5 = 0x2E3971, less 0xB161 gives 0x2D8810.
static_assert(0x2E396C + 5 + static_cast<int32_t>(0xFFFF4E9F) == 0x2D8810);
static_assert(0x3405C0 + 5 + static_cast<int32_t>(0xFFFFCBDB) == 0x33D1A0);
static_assert(0x32874A + 5 + static_cast<int32_t>(0xFFE98901) == 0x1C1050);

TEST_F(SceneHookRun, OnTheStockSitesEachStepQueuesItsHookWithItsLine) {
  Settings(kAllWithCommands);
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged("TITAN: scene sounds routed to the active host bank."));
  EXPECT_TRUE(Logged("TITAN: original Power Blow continuation table restored."));
  EXPECT_TRUE(Logged("FIREWORKS: PS4 ball contact reaction restored (19 -> motion 6392)."));
  EXPECT_TRUE(Logged("Scenes: native F5 stage/character selector extended."));
  EXPECT_TRUE(Logged("Scenes: shared FA command for Azuchi tiles and Titan strike."));
  // No compiled-in row carries a character with its camera recipe yet.
  EXPECT_TRUE(Logged("FIREWORKS/TITAN: Power Blow camera scene/call unavailable; native lookup retained."));
  EXPECT_EQ(vesk::test::ReadHostU32(kSoundEntry), HandlerWord(reinterpret_cast<const void*>(&TitanSceneSoundOp)));
  EXPECT_EQ(vesk::test::ReadHostU32(kStrikeEntry), HandlerWord(reinterpret_cast<const void*>(&FaCommandHook)));
  EXPECT_EQ(CallTarget(kBallCall), HandlerWord(reinterpret_cast<const void*>(&BallReactionHook)));
  EXPECT_EQ(CallTarget(kSelectorCall), HandlerWord(reinterpret_cast<const void*>(&SceneSelectorHook)));
  // The camera call keeps its stock target, since no row carries a camera recipe.
  EXPECT_EQ(CallTarget(kCameraCall), HostAddress(0x2D8810));
  const uint32_t copy = vesk::test::ReadHostU32(kContinuationOperand);
  EXPECT_EQ(copy, HandlerWord(SceneTableCopy()));
  // The refusal case below writes 1202 at index 14 of the host table, where this copy holds 1201.
  const uint32_t expected[16] = {416, 408, 405, 360, 525, 526, 409, 668, 677, 375, 920, 894, 921, 1017, 1201, 0x4F2};
  EXPECT_EQ(std::memcmp(SceneTableCopy(), expected, sizeof expected), 0);
  EXPECT_TRUE(ContinuationTableInstalled());
}

struct Refusal {
  const char* name;
  uint32_t site;
  // Written before Install, so the stock-word check sees it.
  uint32_t value;  // written over the stock word at site
  const char* line;
};

class SceneHookRefusal : public SceneHookRun, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SceneHookRefusal, ADifferingSiteKeepsTheHostsWordAndLogsItsLine) {
  const Refusal& c = GetParam();
  Settings(kAllWithCommands);
  vesk::test::WriteHostU32(c.site, c.value);
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_TRUE(Logged(c.line));
  // A refused site queues no record, and the word written stays in host memory.
  EXPECT_EQ(RecordAt(c.site), nullptr);
  EXPECT_EQ(vesk::test::ReadHostU32(c.site), c.value);
}

// The ball and selector values differ from the stock displacement by one, giving targets 0x33D1A1
// and 0x1C104F instead of the hooked callees.
INSTANTIATE_TEST_SUITE_P(
    Sites, SceneHookRefusal,
    ::testing::Values(
        Refusal{"SoundHandler", kSoundEntry, 0x12345678, "TITAN: scene sound opcode unavailable; native handler retained."},
        Refusal{"BallDisplacement", kBallCall + 1, 0xFFFFCBDC,
                "FIREWORKS: ball reaction call unavailable; native selection retained."},
        Refusal{"SelectorDisplacement", kSelectorCall + 1, 0xFFE98900,
                "Scenes: F5 selector call differs; native selector retained."},
        Refusal{"StrikeHandler", kStrikeEntry, 0x12345678, "Scenes: FA command differs; Titan strike hook not installed."},
        Refusal{"ContinuationTable", 0x9B948C + 4 * 14, 1202,
                "TITAN: Power Blow continuation scene/table unavailable; native lookup retained."}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(SceneHookRun, TheStrikeCommandIsLeftAloneWithoutItsSwitch) {
  Settings(kAllStages);
  ASSERT_EQ(Install(), InstallerState::Installed);
  // Without TITAN_SceneCommands the 0xFA entry keeps the host handler and no line mentions the FA
  // command.
  EXPECT_EQ(vesk::test::ReadHostU32(kStrikeEntry), HostAddress(0x325E20));
  const std::vector<std::string> texts = LogTexts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& text) { return text.find("FA command") != std::string::npos; }),
            0);
}

// ---- the merges with a record queued before ours

constexpr uint32_t kNative = 0x1000, kImpact = 0x2000, kOurs = 0x3000, kOther = 0x4000;

// Only the first four bytes of expected and replacement are set, matching length 4.
QueueRecord Record(uint32_t length, uint32_t old, uint32_t replacement) {
  QueueRecord record{};
  record.length = length;
  std::memcpy(record.expected, &old, 4);
  std::memcpy(record.replacement, &replacement, 4);
  return record;
}

TEST(SceneCommandMerge, TheStrikeCommandTakesOverTheImpactsOrItsOwnRecordOnly) {
  const struct {
    QueueRecord record;
    FaMerge merge;
  } cases[] = {
      {Record(4, kNative, kOurs), FaMerge::Change},     // ours already there
      {Record(4, kNative, kImpact), FaMerge::Change},   // the AZUCHI2 impact queued
      {Record(4, kNative, kOther), FaMerge::Refuse},    // another value
      {Record(4, kOther, kImpact), FaMerge::Refuse},    // another old value
      {Record(8, kNative, kImpact), FaMerge::Refuse},   // another length
  };
  // The strike takes over a record only when its old value is the native handler, its length is 4,
  // and its replacement is the impact's or its own.
  for (const auto& c : cases) EXPECT_EQ(MergeFaCommand(kNative, kImpact, kOurs, &c.record), c.merge);
  // With nothing queued before it, the strike queues its own record.
  EXPECT_EQ(MergeFaCommand(kNative, kImpact, kOurs, nullptr), FaMerge::Queue);  // the host handler alone
}

TEST(SceneCommandMerge, TheSoundCommandKeepsItsOwnRecordAndRefusesAnyOther) {
  const struct {
    QueueRecord record;
    SoundMerge merge;
  } cases[] = {
      {Record(4, kNative, kOurs), SoundMerge::Kept},
      {Record(4, kNative, kOther), SoundMerge::Refuse},
      {Record(4, kOther, kOurs), SoundMerge::Refuse},
      {Record(8, kNative, kOurs), SoundMerge::Refuse},
  };
  // Unlike the strike, the sound command accepts no other replacement, not even another stage's.
  for (const auto& c : cases) EXPECT_EQ(MergeSoundCommand(kNative, kOurs, &c.record), c.merge);
  EXPECT_EQ(MergeSoundCommand(kNative, kOurs, nullptr), SoundMerge::Queue);
}

// ---- the call hooks

uint32_t g_stage = 0;
uint32_t g_seen[8] = {};
uint32_t VESK_CDECL CurrentStage() { return g_stage; }
uint32_t g_scene = 0;
uint32_t VESK_CDECL CurrentScene() { return g_scene; }
uint32_t VESK_CDECL HostReaction(uint32_t side, uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                 uint32_t e, uint32_t f) {
  // All eight arguments are kept so the test can check that only the second one changes.
  const uint32_t args[8] = {side, kind, a, b, c, d, e, f};
  std::memcpy(g_seen, args, sizeof args);
  // A fixed result lets the test check that the hook returns what the host call returned.
  return 0x77;
}
uint32_t VESK_CDECL HostSelector(uint32_t stage, uint32_t character) {
  g_seen[0] = stage;
  g_seen[1] = character;
  return 0x99;
}

TEST_F(SceneHookRun, TheBallContactBecomesMotionFourteenOnlyForASideOnTheReadyStage18) {
  ASSERT_EQ(Install(), InstallerState::Installed);  // FIREWORKS alone, on 18
  // Asserted before planting the stage query, so it rests on the install alone.
  ASSERT_EQ(ExtraStagesHostReady(18), 1);
  vesk::test::stages::PlantHostFunction(0x5964E0, reinterpret_cast<const void*>(&CurrentStage));
  vesk::test::stages::PlantHostFunction(0x33D1A0, reinterpret_cast<const void*>(&HostReaction));
  const struct {
    uint32_t stage, side, kind, passed;
  } cases[] = {
      {18, 0, 19, 14}, {18, 1, 19, 14}, {18, 2, 19, 19}, {18, 0, 18, 18}, {18, 0, 20, 20}, {17, 0, 19, 19},
  };
  for (const auto& c : cases) {
    g_stage = c.stage;
    EXPECT_EQ(BallReactionHook(c.side, c.kind, 3, 4, 5, 6, 7, 8), 0x77u);
    const uint32_t expected[8] = {c.side, c.passed, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(g_seen, expected, sizeof expected), 0) << c.stage << " " << c.side << " " << c.kind;
  }
}

TEST_F(SceneHookRun, TheSelectorLeavesCharacter255AndUnknownCharactersToTheHost) {
  Settings(kAllStages);
  ASSERT_EQ(Install(), InstallerState::Installed);
  vesk::test::stages::PlantHostFunction(0x1C1050, reinterpret_cast<const void*>(&HostSelector));
  // No row is set here, so every character goes to the host selector with stage and character as
  // given.
  for (uint32_t character : {255u, 0u, 254u}) {
    EXPECT_EQ(SceneSelectorHook(kFireworks, character), 0x99u);
    EXPECT_EQ(g_seen[0], kFireworks);
    EXPECT_EQ(g_seen[1], character);
  }
}

TEST_F(SceneHookRun, TheSelectorAnswersFireworksAlwaysTitanOnlyWithTheContinuationTableAndAzuchiNever) {
  Settings(kAllStages);
  ASSERT_EQ(Install(), InstallerState::Installed);
  vesk::test::stages::PlantHostFunction(0x1C1050, reinterpret_cast<const void*>(&HostSelector));
  SetSceneCharacterForTest(0, 5, 0x41);   // AZUCHI1, scene 0x4ED
  SetSceneCharacterForTest(6, 5, 0x41);   // TITAN, scene 0x4F3
  SetSceneCharacterForTest(42, 5, 0x41);  // FIREWORKS, scene 0x517
  SetSceneCharacterForTest(43, 6, 0x01);  // FIREWORKS without a camera recipe
  const struct {
    bool continuation;
    uint32_t stage, character, answer;
  } cases[] = {
      {true, kFireworks, 5, 0x517}, {false, kFireworks, 5, 0x517}, {true, kTitan, 5, 0x4F3},
      {false, kTitan, 5, 0x99},     {true, kAzuchi1, 5, 0x99},     {true, kFireworks, 6, 0x99},
      {true, kFireworks, 7, 0x99},  {true, kTitan, 255, 0x99},
  };
  for (const auto& c : cases) {
    // The switch is set before each case, so no case depends on the one before.
    SetContinuationTableForTest(c.continuation);
    EXPECT_EQ(SceneSelectorHook(c.stage, c.character), c.answer) << c.stage << " " << c.character;
  }
}

// A Power Blow row's flags are 0x41 or 0x43 as the game's tables have it: both carry the
// camera-recipe bit, so the selector answers the row either way; without that bit the
// host answers.
TEST_F(SceneHookRun, TheSelectorTakesAPowerBlowRowFlaggedEither0x41Or0x43) {
  Settings(kAllStages);
  ASSERT_EQ(Install(), InstallerState::Installed);
  vesk::test::stages::PlantHostFunction(0x1C1050, reinterpret_cast<const void*>(&HostSelector));
  SetContinuationTableForTest(true);
  const struct {
    uint8_t flags;
    uint32_t answer;
  } cases[] = {{0x41, 0x517}, {0x43, 0x517}, {0x03, 0x99}};
  for (const auto& c : cases) {
    // The same row is rewritten each time, so only its flags change between cases.
    SetSceneCharacterForTest(42, 5, c.flags);  // FIREWORKS, scene 0x517
    EXPECT_EQ(SceneSelectorHook(kFireworks, 5), c.answer) << int{c.flags};
  }
}

// ---- the camera recipes

uint32_t g_cameraSeen[3] = {};
uint32_t VESK_CDECL HostCamera(uintptr_t camera, uint32_t side, uint32_t flag) {
  // Only whether a camera pointer arrived is kept, since the buffer's address changes per case.
  g_cameraSeen[0] = static_cast<uint32_t>(camera != 0);
  g_cameraSeen[1] = side;
  g_cameraSeen[2] = flag;
  return 0x66;
}

// The camera after the FIREWORKS recipe whose byte i is i + 1, by hand: recipe bytes
// 0..15 at +0x9FC, 16..31 at +0x9DC, 32..47 at +0x9EC, 48..55 at +0xA0C, 56..63 at
// +0xA28, 64..67 at +0xA30, and +0xA37 set.
std::vector<uint8_t> RecipeCamera() {
  // 0xEE marks every byte the recipe must not touch.
  std::vector<uint8_t> camera(0xA40, 0xEE);
  for (uint8_t i = 0; i < 16; ++i) camera[0x9FC + i] = static_cast<uint8_t>(1 + i);
  for (uint8_t i = 0; i < 16; ++i) camera[0x9DC + i] = static_cast<uint8_t>(17 + i);
  for (uint8_t i = 0; i < 16; ++i) camera[0x9EC + i] = static_cast<uint8_t>(33 + i);
  for (uint8_t i = 0; i < 8; ++i) camera[0xA0C + i] = static_cast<uint8_t>(49 + i);
  for (uint8_t i = 0; i < 8; ++i) camera[0xA28 + i] = static_cast<uint8_t>(57 + i);
  for (uint8_t i = 0; i < 4; ++i) camera[0xA30 + i] = static_cast<uint8_t>(65 + i);
  camera[0xA37] = 1;
  return camera;
}

TEST_F(SceneHookRun, TheRecipeFillsTheCameraOnlyForSide0Or1WithFlag0) {
  Settings(kAllStages);
  ASSERT_EQ(Install(), InstallerState::Installed);
  vesk::test::stages::PlantHostFunction(0x2D8810, reinterpret_cast<const void*>(&HostCamera));
  vesk::test::stages::PlantHostFunction(0x332F60, reinterpret_cast<const void*>(&CurrentScene));
  vesk::test::stages::PlantHostFunction(0x5964E0, reinterpret_cast<const void*>(&CurrentStage));
  SetSceneCharacterForTest(42, 5, 0x41);
  g_scene = 0x517;
  g_stage = kFireworks;
  // Puts the same 5 the row at 42 carries into byte 4 of each side's 0x6C8-byte block: 0xFD0544
  // and 0xFD0C0C.
  for (uint32_t side = 0; side < 2; ++side) vesk::test::WriteHost(0xFD0540 + 0x6C8 * side + 4, {5});
  // The span is the live table, so the stock bytes are saved first and restored at the end.
  const std::span<uint8_t> recipe = TableBytes(StageTable::FireworksPowerBlowCameraRecipe);
  ASSERT_EQ(recipe.size(), 68u);
  const std::vector<uint8_t> stock(recipe.begin(), recipe.end());
  // Bytes 1..68 make each recipe byte's landing place visible in the camera.
  for (uint8_t i = 0; i < 68; ++i) recipe[i] = static_cast<uint8_t>(i + 1);
  const struct {
    uint32_t side, flag;
    bool filled;
  } cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, false}, {0, 1, false}};
  for (const auto& c : cases) {
    // A fresh buffer per case, so an unfilled case is not confused with a filled one before it.
    std::vector<uint8_t> camera(0xA40, 0xEE);
    EXPECT_EQ(CameraRecipeHook(reinterpret_cast<uintptr_t>(camera.data()), c.side, c.flag), 0x66u);
    EXPECT_EQ(camera, c.filled ? RecipeCamera() : std::vector<uint8_t>(0xA40, 0xEE)) << c.side << " " << c.flag;
    // Every case reaches the host camera call with a non-null camera and the same side and flag.
    const uint32_t seen[3] = {1, c.side, c.flag};
    EXPECT_EQ(std::memcmp(g_cameraSeen, seen, sizeof seen), 0);
  }
  // Restored so later tests see the table's stock bytes.
  std::copy(stock.begin(), stock.end(), recipe.begin());
}

// ---- the TITAN scene sounds (command 0xDC)

constexpr uint32_t kHostObjectAt = 0x1F08000;
constexpr uint32_t kCommandAt = 0x1F08400;
constexpr uint32_t kCommandWordsAt = 0x1F08480;
uintptr_t g_recordSeen = 0;
uint32_t g_wordsSeen[6] = {};
uint32_t VESK_FASTCALL HostSoundHandler(uintptr_t command) {
  // The command arrives as an absolute address; subtracting HostAt(0) gives its host offset, and
  // the word at +0x28 names the record the handler reads.
  g_recordSeen = vesk::test::ReadHostU32(static_cast<uint32_t>(command - vesk::HostAt(0)) + 0x28);
  std::memcpy(g_wordsSeen, reinterpret_cast<const void*>(vesk::HostPointer(static_cast<uint32_t>(g_recordSeen))),
              sizeof g_wordsSeen);
  return 0x55;
}

struct SoundCase {
  const char* name;
  bool owned;
  uint32_t stage;
  uint32_t scene;
  bool routed;
};

class TitanSoundRun : public SceneHookRun, public ::testing::WithParamInterface<SoundCase> {
 protected:
  void TearDown() override {
    // Donor state, owner and host are reset so an owned case does not leak into the next.
    TitanDonor() = {};
    SetDonorOwner(DonorOwner::Free);
    TitanHost() = 0;
    SceneHookRun::TearDown();
  }
};

TEST_P(TitanSoundRun, TheHandlerHearsTheActiveBankOnlyWhenEveryConditionHolds) {
  const SoundCase& c = GetParam();
  Settings("[Stages]\r\nFIREWORKS=1\r\nTITAN=1\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  ASSERT_EQ(TitanSoundBank(), kTitan);
  vesk::test::stages::PlantHostFunction(0x3266A0, reinterpret_cast<const void*>(&HostSoundHandler));
  vesk::test::stages::PlantHostFunction(0x332F60, reinterpret_cast<const void*>(&CurrentScene));
  vesk::test::stages::PlantHostFunction(0x5964E0, reinterpret_cast<const void*>(&CurrentStage));
  // A zeroed Ps4Host carrying its tag at kHostObjectAt is what TitanHost() names.
  std::memset(vesk::test::Host(kHostObjectAt), 0, sizeof(Ps4Host));
  vesk::test::WriteHostU32(kHostObjectAt + offsetof(Ps4Host, tag), kPs4HostTag);
  TitanHost() = HostAddress(kHostObjectAt);
  if (c.owned) {
    TitanDonor().installed = true;
    TitanDonor().host = TitanHost();
    SetDonorOwner(DonorOwner::Titan);
  }
  // The second word is the one a routed call changes.
  const uint32_t words[6] = {0x000600DC, 0x40310005, 7, 8, 9, 10};
  for (uint32_t i = 0; i < 6; ++i) vesk::test::WriteHostU32(kCommandWordsAt + 4 * i, words[i]);
  vesk::test::WriteHostU32(kCommandAt + 0x28, HostAddress(kCommandWordsAt));
  g_stage = c.stage;
  g_scene = c.scene;

  EXPECT_EQ(TitanSceneSoundOp(HostAddress(kCommandAt)), 0x55u);

  // (0x40310005 AND 0x4000FFFF) OR (28 << 16)
  const uint32_t expected[6] = {0x000600DC, c.routed ? 0x401C0005u : 0x40310005u, 7, 8, 9, 10};
  // Traced: 0x40310005 AND 0x4000FFFF is 0x40000005, and OR 0x001C0000 gives 0x401C0005.
  EXPECT_EQ(std::memcmp(g_wordsSeen, expected, sizeof expected), 0) << std::hex << g_wordsSeen[1];
  // A routed call hands the handler a different record, not the command's own.
  EXPECT_EQ(g_recordSeen != HostAddress(kCommandWordsAt), c.routed);
  // Afterwards the command still names its own record and that record's second word is unchanged.
  EXPECT_EQ(vesk::test::ReadHostU32(kCommandAt + 0x28), HostAddress(kCommandWordsAt));
  EXPECT_EQ(vesk::test::ReadHostU32(kCommandWordsAt + 4), 0x40310005u);
}

// Each case after AllHold breaks exactly one condition.
INSTANTIATE_TEST_SUITE_P(Conditions, TitanSoundRun,
                         ::testing::Values(SoundCase{"AllHold", true, kTitan, 0x4F1, true},
                                           SoundCase{"SoundsNotOwned", false, kTitan, 0x4F1, false},
                                           SoundCase{"StageNotTitan", true, kFireworks, 0x4F1, false},
                                           SoundCase{"FireworksScene", true, kTitan, 0x517, false},
                                           SoundCase{"SceneNotRegistered", true, kTitan, 0x53B, false}),
                         [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

// ---- the TITAN strike (command 0xFA)

uint32_t VESK_FASTCALL HostScalarHandler(uintptr_t, uintptr_t) { return 0x42; }
// Its 2.5 becomes restartOffset after a strike.
float VESK_THISCALL StrikeValue(uintptr_t, uint32_t) { return 2.5f; }
// The host's defer query: a this-call on the sync object that answers a bool in AL; the
// rest of EAX is left as it comes (0x100 here, which a whole-EAX reader takes for yes).
constexpr uint32_t kSyncObject = 0xF8F208, kSyncModeByte = 0xF8FF88;
bool g_deferred = false;
std::vector<uintptr_t> g_deferAsked;
uint32_t DeferQuery(uintptr_t object) {
  g_deferAsked.push_back(object);
  // A yes is 1; a no is 0x100, whose low byte is 0, so only a reader of AL alone gets no.
  return g_deferred ? 1u : 0x100u;
}

struct StrikeRun : SceneHookRun {
  void SetUp() override {
    SceneHookRun::SetUp();
    g_deferAsked.clear();
    // TITAN alone with the switch, so the 0xFA entry is asserted to hold FaCommandHook.
    Settings("[Stages]\r\nFIREWORKS=0\r\nTITAN=1\r\n[Gimmicks]\r\nTITAN_SceneCommands=1\r\n");
    ASSERT_EQ(Install(), InstallerState::Installed);
    ASSERT_EQ(vesk::test::ReadHostU32(kStrikeEntry), HandlerWord(reinterpret_cast<const void*>(&FaCommandHook)));
    vesk::test::stages::PlantHostFunction(0x325E20, reinterpret_cast<const void*>(&HostScalarHandler));
    vesk::test::stages::PlantHostFunction(0x322780, reinterpret_cast<const void*>(&StrikeValue));
    vesk::test::stages::PlantHostFunction(0x525E60, reinterpret_cast<const void*>(&DeferQuery));
    vesk::test::stages::PlantHostFunction(0x5964E0, reinterpret_cast<const void*>(&CurrentStage));
    std::memset(vesk::test::Host(kHostObjectAt), 0, sizeof(Ps4Host));
    vesk::test::WriteHostU32(kHostObjectAt + offsetof(Ps4Host, tag), kPs4HostTag);
    TitanHost() = HostAddress(kHostObjectAt);
    vesk::test::WriteHostU32(kCommandAt + 0x28, HostAddress(kCommandWordsAt));
    vesk::test::WriteHostU32(kCommandWordsAt, 0x000400FA);
    // 0x0BD40001 is the strike word; the first test changes it to 0x0BD40002 to show a non-strike.
    vesk::test::WriteHostU32(kCommandWordsAt + 4, 0x0BD40001);
    g_stage = kTitan;
  }
  void TearDown() override {
    TitanHost() = 0;
    *vesk::test::Host(kSyncModeByte) = 0;
    SceneHookRun::TearDown();
  }
};

TEST_F(StrikeRun, TheStrikeCommandRunsTheHostHandlerAndRecordsTheStrikeOnTheTitanStage) {
  vesk::test::WriteHostU32(kCommandWordsAt + 4, 0x0BD40002);  // not the strike
  TitanSync().figureActive = 1;
  // A non-strike still gets the host handler's 0x42 and leaves figureActive as it was.
  EXPECT_EQ(FaCommandHook(HostAddress(kCommandAt), 0), 0x42u);
  EXPECT_EQ(TitanSync().figureActive, 1);

  vesk::test::WriteHostU32(kCommandWordsAt + 4, 0x0BD40001);
  EXPECT_EQ(FaCommandHook(HostAddress(kCommandAt), 0), 0x42u);
  // The strike moves phase to 2, arms the restart at 2.5, clears figureActive and zeroes both
  // frames.
  EXPECT_EQ(TitanSync().phase, 2u);
  EXPECT_EQ(TitanSync().restartPending, 1);
  EXPECT_EQ(TitanSync().restartOffset, 2.5f);
  EXPECT_EQ(TitanSync().figureActive, 0);
  EXPECT_EQ(TitanSync().previousFrame, 0.0f);
  EXPECT_EQ(TitanSync().currentFrame, 0.0f);
  EXPECT_TRUE(g_deferAsked.empty()) << "no received-state mode, no question";
}

// In received-state mode the strike waits for the state it receives when the host's defer
// query, asked on the sync object, says yes in AL; a no in AL with the rest of EAX set is
// a no, and the strike restarts the figure at once.
TEST_F(StrikeRun, InReceivedStateModeTheStrikeRestartsOnlyWhenTheDeferQueryOnTheSyncObjectSaysNo) {
  *vesk::test::Host(kSyncModeByte) = 1;
  // Phase is reset to 1 and restartPending to 0 each round, so each answer's effect is seen alone.
  for (const bool deferred : {true, false}) {
    g_deferred = deferred;
    g_deferAsked.clear();
    TitanSync().phase = 1;
    TitanSync().restartPending = 0;
    EXPECT_EQ(FaCommandHook(HostAddress(kCommandAt), 0), 0x42u);
    // The query is asked exactly once, on the sync object at 0xF8F208.
    EXPECT_EQ(g_deferAsked, (std::vector<uintptr_t>{HostAddress(kSyncObject)}));
    // A yes keeps phase 1 with no restart pending; the 0x100 no moves phase to 2 and sets
    // restartPending.
    EXPECT_EQ(TitanSync().phase, deferred ? 1u : 2u) << "deferred " << deferred;
    EXPECT_EQ(TitanSync().restartPending, deferred ? 0 : 1) << "deferred " << deferred;
    // The restart offset is written whether or not the strike is deferred.
    EXPECT_EQ(TitanSync().restartOffset, 2.5f);
  }
}

}  // namespace
}  // namespace scenetest
