// The AoTFix module's objects linked into the fake host: its worker finds the stages
// plug-in's scene table, installs on the stock bytes (read back), refuses others with
// every byte unchanged and chains in front of another plug-in; then its hook bodies run
// with the host functions planted and the TITAN objects laid out.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "core/fixes/aot_fix.h"
#include "core/lobby/fiche.h"
#include "tests/core_fixes/fixes_host.h"

namespace vesk::test {
namespace {

// Host sites.
constexpr uint32_t kScriptDispatch = 0x32AFF0;
// The return address of this 5-byte call, kFollowUpReturn = 0x40D235 + 5, identifies the follow-up
// path to the skip hook.
constexpr uint32_t kFollowUpCall = 0x40D235;
constexpr uint32_t kFollowUpReturn = 0x40D23A;
constexpr uint32_t kSceneSkip = 0x3654A0;
constexpr uint32_t kCinematicUpdate = 0x335870;
constexpr uint32_t kStageStep = 0x3662E0;
// Player-state functions, asked in turn by the wall hook; asking stops at the first one that
// answers true.
constexpr uint32_t kStates[3] = {0x2B3730, 0x2B3870, 0x2B3700};
constexpr uint32_t kCharacterQuery = 0x63E280;
constexpr uint32_t kHitSlot = 0xD0E51C;
constexpr uint32_t kHitRoutine = 0x32F050;
constexpr uint32_t kHitCall = 0x31D6B9;
constexpr uint32_t kHitCallTarget = 0x31B820;
constexpr uint32_t kDamageTable = 0xD0EAC0;
constexpr uint32_t kDamageEntry = 0x134BC0;
constexpr uint32_t kSequenceQuery = 0x3244D0;
constexpr uint32_t kCurrentStage = 0x5964E0;
// Host cells the hooks read: the stage scene pointer, the stage object's index in its list, the
// scene kind, the render-locked scene number (kNoScene for none), and the cell the follow-up
// release zeroes.
constexpr uint32_t kStageScene = 0x2072580;
constexpr uint32_t kStageObjIndex = 0xF8E63C;
constexpr uint32_t kSceneKind = 0xFCE5CC;
constexpr uint32_t kRenderLock = 0xFCE5F8;
constexpr uint32_t kSequenceTable = 0xF9CB54;
constexpr uint32_t kPlayers[2] = {0xFD0540, 0xFD0C08};

constexpr uint32_t kFollowUpScene = 0x520;  // a console scene number (1312): entry 15 of the copy
// Render-lock value meaning no scene plays; SetUp writes it before each test.
constexpr uint32_t kNoScene = 0xFFFFFFFF;

// The displacement is -0xA7D9A from the call's end: 0x40D23A - 0xA7D9A = 0x3654A0, which is
// kSceneSkip.
const std::vector<uint8_t> kFollowUpCallBytes = {0xE8, 0x66, 0x82, 0xF5, 0xFF};
// push ebp; mov ebp,esp; push ecx; push ebx is 5 bytes, the span the skip hook replaces, ending on
// an instruction boundary.
const std::vector<uint8_t> kSceneSkipBytes = {0x55, 0x8B, 0xEC, 0x51, 0x53, 0x8B, 0x5D, 0x08};
// push ebp; mov ebp,esp; movss xmm0,[ebp+8] is the 8 bytes the wall hook replaces. A changed last
// byte makes the site non-stock.
const std::vector<uint8_t> kStageStepBytes = {0x55, 0x8B, 0xEC, 0xF3, 0x0F, 0x10, 0x45, 0x08};
// From the call's end at 0x31D6BE, the displacement -0x1E9E reaches kHitCallTarget 0x31B820.
const std::vector<uint8_t> kHitCallBytes = {0xE8, 0x62, 0xE1, 0xFF, 0xFF};

// mov ecx,[abs32]; test ecx,ecx, with the operand set to the mapped address of the cell at
// 0xFCE5E8. A zero operand, as in the refusal test, makes the site non-stock.
std::vector<uint8_t> CinematicBytes() {
  std::vector<uint8_t> bytes = {0x8B, 0x0D, 0, 0, 0, 0, 0x85, 0xC9};
  const auto lock = static_cast<uint32_t>(HostAt(0xFCE5E8));
  std::memcpy(bytes.data() + 2, &lock, 4);
  return bytes;
}

// Host cells are 32 bits wide, so test objects are stored by the low 32 bits of their address.
uint32_t Narrow(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Stands in for the stages plug-in's copy of the scene table, reached through the dispatch
// instruction's displacement.
alignas(16) uint32_t g_sceneTable[16];

// The stock host as the worker expects it, with the stages plug-in's scene table copy.
void LayStockHost() {
  WriteStockIdentity();
  for (uint32_t i = 0; i < 16; ++i) g_sceneTable[i] = 0x100 + i;
  g_sceneTable[15] = kFollowUpScene;
  // mov esi,[ecx*4+disp32]: the worker takes the table address from the displacement written on
  // the next line.
  WriteHost(kScriptDispatch, {0x8B, 0x34, 0x8D});
  WriteHostU32(kScriptDispatch + 3, Narrow(g_sceneTable));
  WriteHost(kFollowUpCall, kFollowUpCallBytes);
  WriteHostCode(kSceneSkip, kSceneSkipBytes);
  WriteHostCode(kCinematicUpdate, CinematicBytes());
  WriteHostCode(kStageStep, kStageStepBytes);
  // Stock push ebp; mov ebp,esp prologues. The wall hook is installed only while these match.
  for (uint32_t state : kStates) WriteHost(state, {0x55, 0x8B, 0xEC});
  WriteHost(kCharacterQuery, {0x55, 0x8B, 0xEC});
  // The damage hook takes the slot only while it holds the stock routine's mapped address.
  WriteHostU32(kHitSlot, static_cast<uint32_t>(HostAt(kHitRoutine)));
  WriteHost(kHitCall, kHitCallBytes);
}

// The planted host functions and what they saw.
uint32_t g_stage = 28;
// Whether each state function answers true for each player; any player index above 1 answers
// false.
bool g_busy[3][2] = {};
// Calls per state function, used to show that asking stops at the first true answer.
int g_stateCalls[3] = {};
struct Query {
  uintptr_t object, node, one;
};
std::vector<Query> g_queries;

uint32_t CurrentStage() { return g_stage; }
// One instantiation per state index, so each planted function counts its own calls.
template <int I>
bool PlayerState(uintptr_t player) {
  ++g_stateCalls[I];
  return player < 2 && g_busy[I][player];
}
void CharacterQuery(uintptr_t object, uintptr_t node, uintptr_t one) { g_queries.push_back({object, node, one}); }

// The hit path: the hit object, its sequence record and the damage record.
struct alignas(16) HitRecord {
  uint32_t unused, kind;
};
struct alignas(16) SequenceRecord {
  // player at offset 8 indexes kPlayers; 2 names no player.
  uint32_t unused[2], player;
};
struct alignas(16) DamageRecord {
  uint32_t unused;
  // damage at offset 4, which the hit hook lowers only for the length of the kept routine's call.
  int16_t damage;
};
// Offset 0x28 holds the pointer to the hit record.
alignas(16) uint8_t g_hitObject[0x40];
HitRecord g_hitRecord;
SequenceRecord g_sequence;
DamageRecord g_damage;
alignas(16) uint8_t g_damageParameters[16];
// Damage the kept routine saw during the call, that is, the value the host used.
int16_t g_damageSeen = 0;
int g_keptCalls = 0;
uintptr_t g_keptObject = 0;

uint32_t SequenceQuery(uintptr_t) { return Narrow(&g_sequence); }
// Returns the damage record only for the parameter table stored at kDamageTable and kind 0x66;
// otherwise 0, which leaves the hit uncapped.
uint32_t DamageEntry(uintptr_t table, uintptr_t kind) {
  return table == reinterpret_cast<uintptr_t>(g_damageParameters) && kind == 0x66 ? Narrow(&g_damage) : 0;
}
// Reached through aot_coup_suite. 0x4177 is a marker the hook must return unchanged.
uint32_t KeptHitRoutine(uintptr_t object) {
  ++g_keptCalls;
  g_keptObject = object;
  g_damageSeen = g_damage.damage;
  return 0x4177;
}

// The stage scene, its object list and the TITAN stage object with its nodes.
alignas(16) uint8_t g_scene[0x20];
alignas(16) uint8_t g_holder[0x20];
// A two-entry object list. The holder stores its begin at +0x10 and its end, one past the second
// entry, at +0x14.
alignas(16) uint32_t g_list[2];
alignas(16) uint8_t g_titan[0x150];
alignas(16) uint8_t g_other[0x150];
// Node pointers, with the count 70 stored at titan+0x30. Entry 58 is the guard node; entry 66 is
// the wall node passed to the character query.
alignas(16) uint32_t g_nodes[70];
alignas(16) uint8_t g_guardNode[0x40];
alignas(16) uint8_t g_grip[0x100];
alignas(16) uint8_t g_wallNode[0x40];

void Put32(uint8_t* object, uint32_t offset, uint32_t value) { std::memcpy(object + offset, &value, 4); }

void LayTitanScene() {
  WriteHostU32(kStageScene, Narrow(g_scene));
  Put32(g_scene, 0xC, Narrow(g_holder));
  Put32(g_holder, 0x10, Narrow(g_list));
  Put32(g_holder, 0x14, Narrow(g_list + 2));
  g_list[0] = Narrow(g_other);
  g_list[1] = Narrow(g_titan + 0x130);
  // Index 1 points at the entry holding titan+0x130, so the hook finds the object without
  // searching.
  WriteHostU32(kStageObjIndex, 1);
  // The tag the hook checks. Clearing it makes the hook search the list, or log the object as
  // absent.
  Put32(g_titan, 0x14C, 0x54495441);
  Put32(g_titan, 0x2C, Narrow(g_nodes));
  Put32(g_titan, 0x30, 70);
  g_nodes[58] = Narrow(g_guardNode);
  g_nodes[66] = Narrow(g_wallNode);
  Put32(g_guardNode, 0x20, Narrow(g_grip));
  // Zero at grip+0xC0 means the node is free; 1 makes the wall hook hold off.
  Put32(g_grip, 0xC0, 0);
}

// The host functions the hooks call, planted once the worker has read their stock bytes.
void PlantStandIns() {
  // Planting overwrites prologues the worker checks, so tests that rewrite those prologues call
  // this again at their end.
  PlantHostFunction(kHitRoutine, reinterpret_cast<const void*>(&KeptHitRoutine));
  PlantHostFunction(kCurrentStage, reinterpret_cast<const void*>(&CurrentStage));
  PlantHostFunction(kStates[0], reinterpret_cast<const void*>(&PlayerState<0>));
  PlantHostFunction(kStates[1], reinterpret_cast<const void*>(&PlayerState<1>));
  PlantHostFunction(kStates[2], reinterpret_cast<const void*>(&PlayerState<2>));
  PlantHostFunction(kCharacterQuery, reinterpret_cast<const void*>(&CharacterQuery));
  PlantHostFunction(kSequenceQuery, reinterpret_cast<const void*>(&SequenceQuery));
  PlantHostFunction(kDamageEntry, reinterpret_cast<const void*>(&DamageEntry));
}

// AoT_Image takes a float's raw bits; both 0.0 and -0.0 count as zero.
uint32_t Bits(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  return bits;
}

// Player record: 16-bit life at +0x2C and 16-bit pending damage at +0x5A.
void SetLife(int player, uint16_t life, uint16_t pending) {
  std::memcpy(Host(kPlayers[player] + 0x2C), &life, 2);
  std::memcpy(Host(kPlayers[player] + 0x5A), &pending, 2);
}
uint16_t Pending(int player) {
  uint16_t pending;
  std::memcpy(&pending, Host(kPlayers[player] + 0x5A), 2);
  return pending;
}

// The module is started once, as the frame starts it, on the stock host.
class AoTHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    OpenFixesLog();
    LayStockHost();
    AoTFix_Demarrer();
    // Planting must wait for this last install line, because it overwrites bytes the worker reads
    // first.
    ASSERT_TRUE(WaitForFixesLog("AoTFix pose mur/degats/coup ")) << FixesLog();
    PlantStandIns();
    Fiche_Demarrer();
  }

  void SetUp() override {
    // AoTFix_Regler's first argument is Wall and its second KOOnHand, going by the tests that
    // switch each one off.
    AoTFix_Regler(true, true);
    Fiche_Correctifs(1);
    LayLobby(true);
    SetOnline(false);
    WriteHostU32(kRenderLock, kNoScene);
    WriteHostU32(kSceneKind, 0);
    g_stage = 28;
    std::memset(g_busy, 0, sizeof g_busy);
    std::memset(g_stateCalls, 0, sizeof g_stateCalls);
    g_queries.clear();
    LayTitanScene();
    // The hit path is set so a 50-damage hit of kind 0x66 lands on player index 1.
    Put32(g_hitObject, 0x28, Narrow(&g_hitRecord));
    g_hitRecord.kind = 0x66;
    g_sequence.player = 1;
    g_damage.damage = 50;
    WriteHostU32(kDamageTable, Narrow(g_damageParameters));
    g_keptCalls = 0;
    SetLife(0, 100, 0);
    SetLife(1, 100, 0);
  }
  static size_t LogCount(const std::string& pattern) { return FixesLogCount(pattern); }
};

TEST_F(AoTHost, TheWorkerInstallsEveryHookOnTheStockBytes) {
  // The first line carries the follow-up scene number, 1312, read from entry 15 of the table copy.
  EXPECT_EQ(LogCount(R"(AoTFix pose suite/saut/arret 1312 1 1\r?\n)"), 1u) << FixesLog();
  EXPECT_EQ(LogCount(R"(AoTFix pose mur/degats/coup 1 1 1\r?\n)"), 1u) << FixesLog();
  // Each start: E9 to the entry, its next three bytes as they were; each continuation
  // block: the replaced bytes, then E9 back behind them.
  const struct {
    uint32_t site;
    std::vector<uint8_t> stock;
    size_t replaced;
    uintptr_t block;
  } sites[] = {{kSceneSkip, kSceneSkipBytes, 5, aot_saut_suite},
               {kCinematicUpdate, CinematicBytes(), 6, aot_arret_suite},
               {kStageStep, kStageStepBytes, 8, aot_mur_suite}};
  for (const auto& s : sites) {
    EXPECT_EQ(ReadHost(s.site, 1)[0], 0xE9) << std::hex << s.site;
    EXPECT_NE(ReadJumpTarget(HostAt(s.site)), 0u);
    EXPECT_EQ(ReadHost(s.site + 5, 3), std::vector<uint8_t>(s.stock.begin() + 5, s.stock.begin() + 8));
    ASSERT_NE(s.block, 0u);
    std::vector<uint8_t> block(s.replaced);
    std::memcpy(block.data(), reinterpret_cast<const void*>(s.block), s.replaced);
    EXPECT_EQ(block, std::vector<uint8_t>(s.stock.begin(), s.stock.begin() + s.replaced));
    EXPECT_EQ(ReadJumpTarget(s.block + s.replaced), HostAt(s.site) + s.replaced);
  }
  // The damage hook keeps the slot's stock routine as its continuation, the call hook keeps the
  // old call target, and kHitCall no longer calls that target.
  EXPECT_EQ(aot_coup_suite, static_cast<uint32_t>(HostAt(kHitRoutine)));
  EXPECT_EQ(aot_plafond_suite, HostAt(kHitCallTarget));
  EXPECT_NE(ReadCallTarget(HostAt(kHitCall)), HostAt(kHitCallTarget));
  // The host calls its hit routine through the slot: AoTFix_Coup, then the kept routine.
  const auto slot = reinterpret_cast<uint32_t (*)(uintptr_t)>(HostPointer(ReadHostU32(kHitSlot)));
  const auto object = reinterpret_cast<uintptr_t>(g_hitObject);
  EXPECT_EQ(slot(object), 0x4177u);
  EXPECT_EQ(g_keptCalls, 1);
  EXPECT_EQ(g_keptObject, object);
}

TEST_F(AoTHost, TheSkipIsRefusedOrLeftToTheHostAsTheTableSays) {
  // AoT_RefuserSaut answers only for this return address, with the render lock on the follow-up
  // scene and scene kind 4: 1 refuses the skip, 0 leaves it to the host.
  const uint32_t followUp = static_cast<uint32_t>(HostAt(kFollowUpReturn));
  WriteHostU32(kRenderLock, kFollowUpScene);
  WriteHostU32(kSceneKind, 4);
  EXPECT_EQ(AoT_RefuserSaut(followUp), 0) << "offline with KOOnHand on: the native skip";
  EXPECT_EQ(LogCount(R"(AoTFix ko_suite saut_natif_apres_la_main 1312 0 0)"), 1u) << FixesLog();
  AoTFix_Regler(true, false);
  EXPECT_EQ(AoT_RefuserSaut(followUp), 1) << "offline with KOOnHand off: refused";
  AoTFix_Regler(true, true);
  SetOnline(true);
  EXPECT_EQ(AoT_RefuserSaut(followUp), 1) << "online, every member marked";

  // Not the follow-up call, not the follow-up scene, not a fight scene: no answer, no line.
  const size_t lines = LogCount("AoTFix ko_suite");
  EXPECT_EQ(AoT_RefuserSaut(followUp + 1), 0);
  WriteHostU32(kSceneKind, 3);
  EXPECT_EQ(AoT_RefuserSaut(followUp), 0);
  WriteHostU32(kSceneKind, 4);
  WriteHostU32(kRenderLock, kFollowUpScene + 1);
  EXPECT_EQ(AoT_RefuserSaut(followUp), 0);
  EXPECT_EQ(LogCount("AoTFix ko_suite"), lines);
}

TEST_F(AoTHost, OnlineWithAMemberWithoutTheMarkTheHostSkipsAndTheQuestionIsAskedOncePerMatch) {
  const uint32_t followUp = static_cast<uint32_t>(HostAt(kFollowUpReturn));
  // Ticking with no stage scene ends the match, so this test starts with no cached answer.
  WriteHostU32(kStageScene, 0);
  AoTFix_Tic();  // no stage loaded: the next match asks again
  LayTitanScene();
  LayLobby(false);
  SetOnline(true);
  WriteHostU32(kRenderLock, kFollowUpScene);
  WriteHostU32(kSceneKind, 4);
  const std::string asked = R"(AoTFix en_ligne tous_ont_le_correctif 0 0 0)";
  const size_t before = LogCount(asked);
  // Three calls in one match ask the lobby once, but each native skip is logged.
  for (int call = 0; call < 3; ++call) EXPECT_EQ(AoT_RefuserSaut(followUp), 0);
  AoT_Arret();
  EXPECT_EQ(LogCount(asked), before + 1) << FixesLog();
  EXPECT_EQ(LogCount(R"(AoTFix ko_suite saut_natif_en_ligne 1312 0 0)"), 3u);
  // With the skip left to the host online, AoT_Arret leaves the sequence table alone.
  WriteHostU32(kSequenceTable, 0x77);
  AoT_Arret();
  EXPECT_EQ(ReadHostU32(kSequenceTable), 0x77u) << "the render lock stays the host's";

  // A tick while a stage is loaded keeps the cached answer; only a tick with none resets it.
  AoTFix_Tic();
  EXPECT_EQ(AoT_RefuserSaut(followUp), 0);
  EXPECT_EQ(LogCount(asked), before + 1) << "a stage is still loaded: the same match";
  WriteHostU32(kStageScene, 0);
  AoTFix_Tic();
  EXPECT_EQ(AoT_RefuserSaut(followUp), 0);
  EXPECT_EQ(LogCount(asked), before + 2) << "the next match asks again";
  // An offline AoT_Arret clears the cached answer, so online with every member marked the skip is
  // refused again.
  SetOnline(false);
  AoT_Arret();
  LayLobby(true);
  SetOnline(true);
  EXPECT_EQ(AoT_RefuserSaut(followUp), 1) << "a hook that found the match offline cleared the question";
}

TEST_F(AoTHost, TheFollowUpScenesRenderLockIsReleased) {
  // AoT_Arret zeroes the sequence table only while the render lock is on the follow-up scene, and
  // logs the old value: 0x1234 is 4660.
  WriteHostU32(kSequenceTable, 0x1234);
  AoT_Arret();
  EXPECT_EQ(ReadHostU32(kSequenceTable), 0x1234u) << "another scene plays";
  WriteHostU32(kRenderLock, kFollowUpScene);
  AoT_Arret();
  EXPECT_EQ(ReadHostU32(kSequenceTable), 0u);
  EXPECT_EQ(LogCount(R"(AoTFix suite_coupee verrou_rendu 4660 0 0)"), 1u) << FixesLog();
}

TEST_F(AoTHost, APowerBlowHitLeavesOnePointOfLife) {
  const struct {
    uint32_t scene;
    uint16_t life, pending, after;
  } cases[] = {
      {1280, 40, 40, 39}, {1280, 40, 90, 39}, {1280, 40, 39, 39}, {1280, 0, 10, 10},
      {1267, 5, 5, 4},    {1302, 5, 5, 4},    {1266, 5, 5, 5},    {1303, 5, 5, 5},
  };
  for (const auto& c : cases) {
    WriteHostU32(kRenderLock, c.scene);
    SetLife(0, c.life, c.pending);
    SetLife(1, 100, 30);
    AoT_Appliquer();
    EXPECT_EQ(Pending(0), c.after) << c.scene << " " << c.life << " " << c.pending;
    EXPECT_EQ(Pending(1), 30) << "below life";
  }
  // The log numbers players from 1: index 0 logs 1, and index 1 logs 2 below.
  EXPECT_GE(LogCount(R"(AoTFix power_blow coup_plafonne joueur/degats/pv 1 40 40)"), 1u) << FixesLog();
  WriteHostU32(kRenderLock, 1280);
  SetLife(1, 20, 20);
  AoT_Appliquer();
  EXPECT_EQ(Pending(1), 19);
  EXPECT_GE(LogCount(R"(AoTFix power_blow coup_plafonne joueur/degats/pv 2 20 20)"), 1u);
  AoTFix_Regler(true, false);
  SetLife(1, 20, 20);
  AoT_Appliquer();
  EXPECT_EQ(Pending(1), 20) << "KOOnHand off";
}

TEST_F(AoTHost, AFollowUpHitIsCappedForTheCallAndTheDamageIsPutBack) {
  const auto object = reinterpret_cast<uintptr_t>(g_hitObject);
  WriteHostU32(kRenderLock, kFollowUpScene);
  SetLife(1, 50, 0);
  // The hook must leave the thread's last error as it found it.
  SetLastError(4321);
  EXPECT_EQ(AoTFix_Coup(object), 0x4177u);
  EXPECT_EQ(GetLastError(), 4321u);
  // Damage 50 against life 50 was lowered to 49 for the call, then restored.
  EXPECT_EQ(g_damageSeen, 49);
  EXPECT_EQ(g_damage.damage, 50) << "the damage is put back";
  EXPECT_EQ(g_keptObject, object);
  EXPECT_EQ(LogCount(R"(AoTFix suite impact_plafonne degats/pv 50 50 0)"), 1u) << FixesLog();

  // Each condition that fails leaves the damage to the host.
  const auto uncapped = [&](const char* what) {
    g_damage.damage = 50;
    EXPECT_EQ(AoTFix_Coup(object), 0x4177u) << what;
    EXPECT_EQ(g_damageSeen, 50) << what;
  };
  // Damage 50 below life 51 is not capped, while damage equal to life is.
  SetLife(1, 51, 0);
  uncapped("damage below life");
  SetLife(1, 0, 0);
  uncapped("no life left");
  SetLife(1, 50, 0);
  // Index 2 is outside kPlayers.
  g_sequence.player = 2;
  uncapped("no such player");
  g_sequence.player = 1;
  g_hitRecord.kind = 0x65;
  uncapped("another kind of hit");
  g_hitRecord.kind = 0x66;
  WriteHostU32(kDamageTable, 0);
  uncapped("no damage table");
  WriteHostU32(kDamageTable, Narrow(g_damageParameters));
  WriteHostU32(kRenderLock, 1280);
  uncapped("not the follow-up scene");
  WriteHostU32(kRenderLock, kFollowUpScene);
  AoTFix_Regler(true, false);
  uncapped("KOOnHand off");
  AoTFix_Regler(true, true);
  g_damage.damage = 50;
  EXPECT_EQ(AoTFix_Coup(object), 0x4177u);
  EXPECT_EQ(g_damageSeen, 49) << "every condition back";
}

TEST_F(AoTHost, TheWallNodeIsPutBackOnEveryFreeFrameOnly) {
  const uintptr_t titan = reinterpret_cast<uintptr_t>(g_titan);
  const uintptr_t wall = reinterpret_cast<uintptr_t>(g_wallNode);
  // Each free frame with non-zero x queries with the object entry, the wall node and 1.
  AoT_Image(Bits(1.0f));
  AoT_Image(Bits(0.5f));
  ASSERT_EQ(g_queries.size(), 2u);
  EXPECT_EQ(g_queries[0].object, titan + 0x130);
  EXPECT_EQ(g_queries[0].node, wall);
  EXPECT_EQ(g_queries[0].one, 1u);

  // Each held case runs one frame and expects no new query.
  const auto held = [&](const char* what) {
    const size_t calls = g_queries.size();
    AoT_Image(Bits(1.0f));
    EXPECT_EQ(g_queries.size(), calls) << what;
  };
  const size_t calls = g_queries.size();
  AoT_Image(Bits(0.0f));
  AoT_Image(Bits(-0.0f));
  EXPECT_EQ(g_queries.size(), calls) << "x = 0";
  WriteHostU32(kRenderLock, 1280);
  held("a scene plays");
  WriteHostU32(kRenderLock, kNoScene);
  // The put-back line is counted once when a free frame follows held ones.
  const size_t put = LogCount(R"(AoTFix mur noeud66_remis 0 0 0)");
  AoT_Image(Bits(1.0f));
  EXPECT_EQ(LogCount(R"(AoTFix mur noeud66_remis 0 0 0)"), put + 1) << "free again after being held";
  // State 1 answering true for player 1 holds the node, and state 2 is then never asked.
  g_busy[1][1] = true;
  std::memset(g_stateCalls, 0, sizeof g_stateCalls);
  held("player 1 busy");
  EXPECT_EQ(g_stateCalls[2], 0) << "the questions stop at the first true";
  g_busy[1][1] = false;
  Put32(g_grip, 0xC0, 1);
  held("the node is taken");
  Put32(g_grip, 0xC0, 0);
  g_nodes[58] = 0;
  held("no guard node");
  g_nodes[58] = Narrow(g_guardNode);
  // Only stage 28 lets the hook act.
  g_stage = 27;
  held("another stage");
  g_stage = 28;
  AoTFix_Regler(false, true);
  held("Wall off");
  AoTFix_Regler(true, true);
  WriteHostU32(kStageScene, 0);
  held("no stage scene");
  WriteHostU32(kStageScene, Narrow(g_scene));
  // Since calls was taken, only the free-again frame and this one have queried.
  AoT_Image(Bits(1.0f));
  EXPECT_EQ(g_queries.size(), calls + 2);
}

TEST_F(AoTHost, TheTitanObjectIsFoundInTheListAndItsAbsenceIsLoggedOnce) {
  // Not at the index: found among the entries.
  Put32(g_titan, 0x14C, 0);
  AoT_Image(Bits(1.0f));
  Put32(g_titan, 0x14C, 0x54495441);
  g_list[0] = Narrow(g_titan);
  WriteHostU32(kStageObjIndex, 7);
  AoT_Image(Bits(1.0f));
  ASSERT_FALSE(g_queries.empty());
  EXPECT_EQ(g_queries.back().object, reinterpret_cast<uintptr_t>(g_titan) + 0x130);

  Put32(g_titan, 0x14C, 0);
  // Three frames with no tagged object log the absence only once.
  for (int frame = 0; frame < 3; ++frame) AoT_Image(Bits(1.0f));
  EXPECT_EQ(LogCount(R"(AoTFix mur hote_titan_absent 0 0 0)"), 1u) << FixesLog();
}

TEST_F(AoTHost, OtherBytesAreRefusedWithEveryHostByteUnchanged) {
  // Non-stock bytes at every site: the cinematic operand is zero rather than the mapped cell
  // address, and the hit slot points 0x10 past the stock routine.
  WriteHost(kSceneSkip, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08, 0x53, 0x56});
  WriteHost(kCinematicUpdate, {0x8B, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x85, 0xC9});
  WriteHost(kStageStep, {0x55, 0x8B, 0xEC, 0xF3, 0x0F, 0x10, 0x45, 0x0C});
  WriteHostU32(kHitSlot, static_cast<uint32_t>(HostAt(kHitRoutine + 0x10)));
  WriteHost(kHitCall, {0xE8, 0x00, 0x10, 0x00, 0x00});
  // The checked prologues are written back, so only the sites above cause the refusals.
  for (uint32_t state : kStates) WriteHost(state, {0x55, 0x8B, 0xEC});
  WriteHost(kCharacterQuery, {0x55, 0x8B, 0xEC});
  const uint32_t sites[] = {kFollowUpCall, kSceneSkip, kCinematicUpdate, kStageStep, kHitSlot, kHitCall};
  std::vector<std::vector<uint8_t>> bytes;
  for (uint32_t site : sites) bytes.push_back(ReadHost(site, 8));
  // The continuation cells are captured before the attempt and compared after, to show a refused
  // install writes none of them.
  const uintptr_t cells[] = {aot_saut_suite, aot_arret_suite, aot_mur_suite, aot_plafond_suite, aot_coup_suite};

  const PoseAoT pose = AoTFix_Installer(HostBase());
  EXPECT_FALSE(pose.saut || pose.arret || pose.mur || pose.degats || pose.coup);
  for (size_t i = 0; i < std::size(sites); ++i) EXPECT_EQ(ReadHost(sites[i], 8), bytes[i]) << std::hex << sites[i];
  const uintptr_t after[] = {aot_saut_suite, aot_arret_suite, aot_mur_suite, aot_plafond_suite, aot_coup_suite};
  EXPECT_TRUE(std::equal(std::begin(cells), std::end(cells), std::begin(after)));

  // The skip's start is stock but the follow-up call is not; the step's start is stock
  // but a player-state function is not.
  WriteHost(kSceneSkip, kSceneSkipBytes);
  WriteHost(kFollowUpCall, {0xE8, 0x66, 0x82, 0xF5, 0x00});
  WriteHost(kStageStep, kStageStepBytes);
  WriteHost(kStates[1], {0x55, 0x89, 0xE5});
  const PoseAoT again = AoTFix_Installer(HostBase());
  EXPECT_FALSE(again.saut || again.mur);
  EXPECT_EQ(ReadHost(kSceneSkip, 8), kSceneSkipBytes);
  EXPECT_EQ(ReadHost(kStageStep, 8), kStageStepBytes);
  PlantStandIns();
}

TEST_F(AoTHost, InFrontOfAnotherPluginsJumpsTheHooksRunFirstThenIt) {
  // Another plug-in's exported entry, reached through a jump at each start with 0xCC padding after
  // it, and through the hit call.
  const uintptr_t peer = PeerExport("PeerEntry");
  ASSERT_NE(peer, 0u);
  for (uint32_t site : {kSceneSkip, kCinematicUpdate, kStageStep}) {
    uint8_t jump[5];
    ASSERT_TRUE(EncodeRel32(kOpJump, HostAt(site), peer, jump));
    WriteHost(site, {jump[0], jump[1], jump[2], jump[3], jump[4], 0xCC, 0xCC, 0xCC});
  }
  uint8_t call[5];
  ASSERT_TRUE(EncodeRel32(kOpCall, HostAt(kHitCall), peer, call));
  WriteHost(kHitCall, {call, call + 5});
  WriteHost(kFollowUpCall, kFollowUpCallBytes);
  for (uint32_t state : kStates) WriteHost(state, {0x55, 0x8B, 0xEC});
  WriteHost(kCharacterQuery, {0x55, 0x8B, 0xEC});
  // The slot holds the other plug-in's code rather than the stock routine.
  WriteHostU32(kHitSlot, Narrow(reinterpret_cast<const void*>(peer)));

  const PoseAoT pose = AoTFix_Installer(HostBase());
  EXPECT_TRUE(pose.saut && pose.arret && pose.mur && pose.coup);
  EXPECT_FALSE(pose.degats) << "the hit slot is taken only from its stock routine";
  // Each chained hook continues into the other plug-in's entry instead of into a copy of stock
  // bytes.
  EXPECT_EQ(aot_saut_suite, peer);
  EXPECT_EQ(aot_arret_suite, peer);
  EXPECT_EQ(aot_mur_suite, peer);
  EXPECT_EQ(aot_plafond_suite, peer);

  // Through the host's start: the hook, then the other plug-in's code.
  const int count = PeerCount("PeerEntryCount");
  // The entry returns 0x5EE and counts its calls, so two calls through the starts show each hook
  // ran on into it.
  EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(HostAt(kSceneSkip))(), 0x5EEu);
  reinterpret_cast<void (*)()>(HostAt(kCinematicUpdate))();
  EXPECT_EQ(PeerCount("PeerEntryCount"), count + 2);

  // Installing over a start that already jumps to the hook entry is refused, and the continuation
  // is kept.
  EXPECT_FALSE(AoTFix_Installer(HostBase()).saut) << "a start already holding the entry";
  EXPECT_EQ(aot_saut_suite, peer);
  PlantStandIns();
}

TEST_F(AoTHost, TheWorkerStandsDownForTheOlderPluginAndWithoutTheSceneTable) {
  GameFolder game;
  // With the separate older plug-in loaded, the worker stays inactive and clears the fixes flag,
  // so bit 0x04 of card byte 239, the second mark, goes out clear.
  HMODULE older = LoadPlugin(game.Copy(WindowsPath(OLDER_PLUGIN), "scripts/Tarn-AoTPowerBlowFix.asi"));
  ASSERT_NE(older, nullptr);
  Fiche_Correctifs(1);
  AoTFix_Poser(nullptr);
  EXPECT_EQ(LogCount(R"(AoTFix module_separe_present inactif 0 0 0)"), 1u) << FixesLog();
  alignas(16) static uint8_t card[512];
  Fiche_Envoi(reinterpret_cast<uintptr_t>(card));
  EXPECT_EQ(card[239] & 0x04, 0) << "the fixes flag is cleared: no mark goes out";
  FreeLibrary(older);

  // Pointing the dispatch displacement at another host address leaves the worker with no follow-up
  // scene; the copy is restored afterwards.
  WriteHostU32(kScriptDispatch + 3, static_cast<uint32_t>(HostAt(0x9B948C)));
  AoTFix_Poser(nullptr);
  EXPECT_EQ(LogCount(R"(AoTFix pas_de_scene_de_suite \(stage AoT absent\) 0 0 0)"), 1u) << FixesLog();
  WriteHostU32(kScriptDispatch + 3, Narrow(g_sceneTable));
}

TEST_F(AoTHost, OnlyTheFirstFiftyCappedHitsAreLogged) {
  // Both capped kinds share one budget of 50 log lines, and capping continues after the budget
  // runs out.
  const std::string capped = "AoTFix (power_blow coup_plafonne|suite impact_plafonne) ";
  WriteHostU32(kRenderLock, 1280);
  // Caps power blows until the log holds 50 capped lines, however many earlier tests already
  // wrote.
  while (LogCount(capped) < 50) {
    SetLife(0, 10, 10);
    AoT_Appliquer();
    ASSERT_EQ(Pending(0), 9);
  }
  SetLife(0, 10, 10);
  AoT_Appliquer();
  EXPECT_EQ(Pending(0), 9) << "the 51st is capped";
  WriteHostU32(kRenderLock, kFollowUpScene);
  SetLife(1, 50, 0);
  EXPECT_EQ(AoTFix_Coup(reinterpret_cast<uintptr_t>(g_hitObject)), 0x4177u);
  EXPECT_EQ(g_damageSeen, 49);
  EXPECT_EQ(LogCount(capped), 50u) << "but not logged";
}

}  // namespace
}  // namespace vesk::test
