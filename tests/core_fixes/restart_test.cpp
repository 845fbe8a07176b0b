// The ConsoleRestart module's objects linked into the fake host: its worker checks and
// installs on the stock bytes (read back) or refuses with the site unchanged; then the
// host's restart calls reach its table through the jump.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "core/fixes/console_restart.h"
#include "core/lobby/fiche.h"
#include "tests/core_fixes/fixes_host.h"

namespace vesk::test {
namespace {

constexpr uint32_t kRestartPos = 0x59E460;
constexpr uint32_t kRestartTable = 0xEB7EA8;
constexpr uint32_t kRandomRange = 0x3F72D0;
constexpr uint32_t kRestartTag = 0xBE7F90;
constexpr uint32_t kCurrentStage = 0x5964E0;
constexpr uint32_t kStageScene = 0x2072580;
constexpr uint32_t kStageZone = 0xF8E638;

// The 20 bytes the worker checks at the restart function; bytes 16 to 19 hold the low 32 bits of
// the restart table's address in this image, so the expected bytes are rebuilt from HostAt on each
// call.
std::vector<uint8_t> RestartStock() {
  std::vector<uint8_t> bytes = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10, 0x53, 0x56, 0xE8, 0x73,
                                0x80, 0xFF, 0xFF, 0x8B, 0x1C, 0xC5, 0,    0,    0,    0};
  const auto table = static_cast<uint32_t>(HostAt(kRestartTable));
  std::memcpy(bytes.data() + 16, &table, 4);
  return bytes;
}
// Must match at kRandomRange for the worker to install; the refusal test changes byte 13 to prove
// it.
const std::vector<uint8_t> kRandomStock = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08, 0x56,
                                           0x8B, 0x75, 0x0C, 0x57, 0x8B, 0x7D, 0x08};
// Written with its terminating zero, since sizeof counts it; the refusal test changes byte 7.
constexpr char kTag[] = "Stage::get_player_restart_pos";

// Lays every piece the worker checks: identity, restart code, the random function's bytes and the
// tag string.
void LayStockHost() {
  WriteStockIdentity();
  WriteHostCode(kRestartPos, RestartStock());
  WriteHost(kRandomRange, kRandomStock);
  WriteHost(kRestartTag, std::vector<uint8_t>(kTag, kTag + sizeof kTag));
}

// Keeps the low 32 bits, the width of the pointer words the scene objects and planted table slots
// hold.
uint32_t Narrow(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The planted host functions.
uint32_t g_stage = 32;
// RandomRange answers g_draw and records each call in g_draws, so tests check the range and tag
// passed, and whether any draw was made at all.
int g_draw = 0;
struct Draw {
  int min, max;
  uintptr_t tag;
};
std::vector<Draw> g_draws;
int32_t g_zone = 2;

uint32_t CurrentStage() { return g_stage; }
int RandomRange(int min, int max, uintptr_t tag) {
  g_draws.push_back({min, max, tag});
  return g_draw;
}
// Ignores its object and answers g_zone, so the zone is set by the tests, not by the scene's
// contents.
uint32_t ZoneOf(uintptr_t) { return static_cast<uint32_t>(g_zone); }

// The stage scene's object list; entry 2 answers the zone through its slot 6.
alignas(16) uint8_t g_scene[0x20];
alignas(16) uint8_t g_holder[0x20];
alignas(16) uint32_t g_list[3];
alignas(16) uint32_t g_class[8];
alignas(16) uint8_t g_zoneObject[0x10];

void Put32(uint8_t* object, uint32_t offset, uint32_t value) { std::memcpy(object + offset, &value, 4); }

// Builds the pointer chain kStageScene to g_scene, g_scene + 0xC to g_holder, g_holder + 0x10 and
// + 0x14 to the begin and end of the three-entry g_list; entry 2 is g_zoneObject, whose first word
// points at g_class with ZoneOf in slot 6.
void LayScene() {
  WriteHostU32(kStageScene, Narrow(g_scene));
  Put32(g_scene, 0xC, Narrow(g_holder));
  Put32(g_holder, 0x10, Narrow(g_list));
  Put32(g_holder, 0x14, Narrow(g_list + 3));
  g_list[0] = 0;
  g_list[1] = Narrow(g_holder);
  g_list[2] = Narrow(g_zoneObject);
  g_class[6] = Narrow(reinterpret_cast<const void*>(&ZoneOf));
  Put32(g_zoneObject, 0, Narrow(g_class));
  // Selects entry 2 of the list, the zone object; the unknown-zone test writes 3, one past the
  // end.
  WriteHostU32(kStageZone, 2);
}

struct Placed {
  float x, y;
  int32_t angle;
  uint32_t result;
};

// The host asks through its own function, which now starts with the jump.
Placed Ask(float x, float y) {
  // Angle -1 and result 0 show whether the call wrote them; x and y go in as the player's position
  // and come back as the chosen point.
  Placed p{x, y, -1, 0};
  using Restart = uint32_t (*)(float*, float*, int32_t*, uint32_t);
  // Calls the host's own function address, which now begins with the jump, so the whole path from
  // host entry to the module's table runs.
  p.result = reinterpret_cast<Restart>(HostAt(kRestartPos))(&p.x, &p.y, &p.angle, 0x99);
  return p;
}

class RestartHost : public ::testing::Test {
 protected:
  // The log opens before the worker starts so its install line is captured; the random function is
  // planted only after installation, because the worker's check reads kRandomStock at that
  // address.
  static void SetUpTestSuite() {
    OpenFixesLog();
    LayStockHost();
    ConsoleRestart_Demarrer();
    ASSERT_TRUE(WaitForFixesLog("ConsoleRestart pose ")) << FixesLog();
    PlantHostFunction(kCurrentStage, reinterpret_cast<const void*>(&CurrentStage));
    PlantHostFunction(kRandomRange, reinterpret_cast<const void*>(&RandomRange));
    Fiche_Demarrer();
  }
  // Each test starts with the fixes mark on, every member marked, offline, zone 2 on stage 32, and
  // no host points for the four console stages.
  void SetUp() override {
    Fiche_Correctifs(1);
    LayLobby(true);
    SetOnline(false);
    LayScene();
    g_stage = 32;
    g_zone = 2;
    g_draw = 0;
    g_draws.clear();
    for (uint32_t stage : {18u, 23u, 28u, 32u}) {
      // Each table entry is 8 bytes, a points address then a count; zeroing both means the host
      // has no points of its own.
      WriteHostU32(kRestartTable + 8 * stage, 0);
      WriteHostU32(kRestartTable + 8 * stage + 4, 0);
    }
  }
  static size_t LogCount(const std::string& pattern) { return FixesLogCount(pattern); }
  // The kept function played by another plug-in's routine, which x86-64 can run.
  static void KeepPeer() { cr_restart_suite = PeerExport("PeerRestartPos"); }
  static void KeepBlock(uintptr_t block) { cr_restart_suite = block; }
};

TEST_F(RestartHost, TheWorkerInstallsOnTheStockBytes) {
  // Exactly one install line with the values 1 0 0, since the suite installs once.
  EXPECT_EQ(LogCount(R"(ConsoleRestart pose 1 0 0\r?\n)"), 1u) << FixesLog();
  EXPECT_EQ(ReadJumpTarget(HostAt(kRestartPos)), reinterpret_cast<uintptr_t>(&ConsoleRestart_Point));
  const std::vector<uint8_t> stock = RestartStock();
  // The 15 bytes after the 5-byte jump keep the stock values.
  EXPECT_EQ(ReadHost(kRestartPos + 5, 15), std::vector<uint8_t>(stock.begin() + 5, stock.end()));
  ASSERT_NE(cr_restart_suite, 0u);
  // The continuation block starts with the six overwritten stock bytes and jumps back to site + 6.
  std::vector<uint8_t> block(6);
  std::memcpy(block.data(), reinterpret_cast<const void*>(cr_restart_suite), 6);
  EXPECT_EQ(block, std::vector<uint8_t>(stock.begin(), stock.begin() + 6));
  EXPECT_EQ(ReadJumpTarget(cr_restart_suite + 6), HostAt(kRestartPos) + 6);
}

TEST_F(RestartHost, Stage32InZone2DrawsAmongTheZone2Points) {
  // Zone 2 holds points 3, 4 and 5, so the draw asks for 0 to 2 and a draw of 1 picks point 4:
  // (10.5, 15), angle 32768.
  g_draw = 1;
  const Placed p = Ask(3.0f, 4.0f);
  EXPECT_EQ(p.result, 1u);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].min, 0);
  EXPECT_EQ(g_draws[0].max, 2);
  EXPECT_EQ(g_draws[0].tag, HostAt(kRestartTag));
  EXPECT_FLOAT_EQ(p.x, 10.5f);
  EXPECT_FLOAT_EQ(p.y, 15.0f);
  EXPECT_EQ(p.angle, 32768);
  EXPECT_GE(LogCount(R"(ConsoleRestart reprise hote/zone/point 32 2 4\r?\n)"), 1u) << FixesLog();

  // Zone 1 has three points, so a draw of 5 is out of range and point 0, (0, 2), is used.
  g_zone = 1;
  g_draw = 5;
  const Placed out = Ask(3.0f, 4.0f);
  EXPECT_EQ(out.result, 1u);
  EXPECT_FLOAT_EQ(out.x, 0.0f) << "a draw out of range: point 0";
  EXPECT_FLOAT_EQ(out.y, 2.0f);
}

TEST_F(RestartHost, AnUnknownZoneHasNoPointAndAnswersZeroWithoutTheHost) {
  const int peer = PeerCount("PeerRestartCount");
  KeepPeer();
  WriteHostU32(kStageZone, 3);  // outside the list
  // With the zone index past the list, no zone is read, nothing is drawn, the host is not called,
  // the position stays, and the log shows the zone as -2147483648.
  const Placed p = Ask(3.0f, 4.0f);
  EXPECT_EQ(p.result, 0u);
  EXPECT_FLOAT_EQ(p.x, 3.0f);
  EXPECT_TRUE(g_draws.empty());
  EXPECT_EQ(PeerCount("PeerRestartCount"), peer);
  EXPECT_GE(LogCount(R"(ConsoleRestart aucun_point hote/zone 32 -2147483648 0\r?\n)"), 1u) << FixesLog();
  WriteHostU32(kStageScene, 0);
  EXPECT_EQ(Ask(3.0f, 4.0f).result, 0u) << "no stage scene";
  // ZoneOf answers 7 and LayScene restores index 2, so the scene is valid but stage 32 has no
  // points in zone 7.
  g_zone = 7;
  LayScene();
  EXPECT_EQ(Ask(3.0f, 4.0f).result, 0u) << "a zone without points";
  g_stage = 18;
  EXPECT_EQ(Ask(3.0f, 4.0f).result, 1u) << "stage 18's points fit every zone";
}

TEST_F(RestartHost, OnTheTitanStageTheNearestPointBelow9999) {
  g_stage = 28;
  // Stage 28 picks the nearest point by distance without a random draw: (6, 2) lands on point 2 at
  // (5.5, 2.5).
  const Placed close = Ask(6.0f, 2.0f);
  EXPECT_EQ(close.result, 1u);
  EXPECT_FLOAT_EQ(close.x, 5.5f);
  EXPECT_FLOAT_EQ(close.y, 2.5f);
  EXPECT_EQ(close.angle, 0);
  const Placed distant = Ask(10020.0f, 0.0f);
  EXPECT_EQ(distant.result, 1u);
  EXPECT_FLOAT_EQ(distant.x, 0.0f) << "every point farther than 9999: point 0";
  EXPECT_FLOAT_EQ(distant.y, 0.0f);
  EXPECT_TRUE(g_draws.empty());
}

TEST_F(RestartHost, TheHostKeepsItsOwnAnswerWhereItHasPointsOrTheStageIsNotAConsoleStage) {
  KeepPeer();
  const int peer = PeerCount("PeerRestartCount");
  // Stage 32's entry gets an address and a count of 2, so the host has points and its own answer
  // (the peer's 0x600D and x = 77) is returned.
  WriteHostU32(kRestartTable + 8 * 32, 0x00ABC000);
  WriteHostU32(kRestartTable + 8 * 32 + 4, 2);
  Placed p = Ask(3.0f, 4.0f);
  EXPECT_EQ(p.result, 0x600Du);
  EXPECT_FLOAT_EQ(p.x, 77.0f);
  WriteHostU32(kRestartTable + 8 * 32 + 4, 0);
  EXPECT_EQ(Ask(3.0f, 4.0f).result, 1u) << "a count of 0: no host points";
  g_stage = 5;
  EXPECT_EQ(Ask(3.0f, 4.0f).result, 0x600Du);
  // Two calls reached the peer: the one with host points and the one on stage 5, which has no
  // console table.
  EXPECT_EQ(PeerCount("PeerRestartCount"), peer + 2);
}

TEST_F(RestartHost, OnlineWithAMemberWithoutTheMarkTheHostAnswersAndTheQuestionIsAskedOncePerMatch) {
  KeepPeer();
  // A tic while no scene is laid, then a new scene, starts a match; the online question is then
  // asked once, so three calls add one log line.
  WriteHostU32(kStageScene, 0);
  ConsoleRestart_Tic();
  LayScene();
  LayLobby(false);
  SetOnline(true);
  const std::string asked = R"(ConsoleRestart en_ligne tous_ont_le_correctif 0 0 0)";
  const size_t before = LogCount(asked);
  for (int call = 0; call < 3; ++call) EXPECT_EQ(Ask(3.0f, 4.0f).result, 0x600Du);
  EXPECT_EQ(LogCount(asked), before + 1) << FixesLog();
  WriteHostU32(kStageScene, 0);
  ConsoleRestart_Tic();
  LayScene();
  EXPECT_EQ(Ask(3.0f, 4.0f).result, 0x600Du);
  EXPECT_EQ(LogCount(asked), before + 2) << "the next match asks again";
  // With every member marked the module answers 1 both offline and online in this same match.
  LayLobby(true);
  SetOnline(false);
  EXPECT_EQ(Ask(3.0f, 4.0f).result, 1u);
  SetOnline(true);
  EXPECT_EQ(Ask(3.0f, 4.0f).result, 1u) << "every member marked";
}

TEST_F(RestartHost, TheWorkerRefusesAnotherHostWithTheSiteUnchanged) {
  const uintptr_t kept = cr_restart_suite;
  // The restart bytes are stock, but changing byte 13 of the random function makes the worker
  // refuse and leave the site as written.
  WriteHost(kRestartPos, RestartStock());
  WriteHost(kRandomRange, kRandomStock);
  WriteHost(kRandomRange + 13, {0x0C});
  ConsoleRestart_Poser(nullptr);
  EXPECT_EQ(ReadHost(kRestartPos, 20), RestartStock());
  WriteHost(kRandomRange, kRandomStock);
  // The tag's byte 7 changed gives the second refusal; the tag is restored right after.
  WriteHost(kRestartTag + 7, {'G'});
  ConsoleRestart_Poser(nullptr);
  EXPECT_EQ(ReadHost(kRestartPos, 20), RestartStock());
  WriteHost(kRestartTag, std::vector<uint8_t>(kTag, kTag + sizeof kTag));
  EXPECT_EQ(LogCount(R"(ConsoleRestart refus_version_game_exe 0 0 0\r?\n)"), 2u) << FixesLog();

  std::vector<uint8_t> other = RestartStock();
  // Flipping byte 19 changes the table address the worker expects, giving a third refusal.
  other[19] ^= 0x01;
  WriteHost(kRestartPos, other);
  ConsoleRestart_Poser(nullptr);  // waits its 600 looks
  EXPECT_EQ(ReadHost(kRestartPos, 20), other);
  EXPECT_EQ(LogCount(R"(ConsoleRestart refus_version_game_exe 0 0 0\r?\n)"), 3u);

  GameFolder game;
  // With the older separate plug-in loaded the worker stays inactive, logs it once, and
  // Fiche_Envoi clears bit 0x04 of card byte 239; cr_restart_suite keeps its earlier value.
  HMODULE older = LoadPlugin(game.Copy(WindowsPath(OLDER_PLUGIN), "scripts/Tarn-ConsoleRestart.asi"));
  ASSERT_NE(older, nullptr);
  WriteHost(kRestartPos, RestartStock());
  ConsoleRestart_Poser(nullptr);
  EXPECT_EQ(ReadHost(kRestartPos, 20), RestartStock());
  EXPECT_EQ(LogCount(R"(ConsoleRestart module_separe_present inactif 0 0 0\r?\n)"), 1u) << FixesLog();
  alignas(16) static uint8_t card[512];
  Fiche_Envoi(reinterpret_cast<uintptr_t>(card));
  EXPECT_EQ(card[239] & 0x04, 0) << "the fixes flag is cleared";
  FreeLibrary(older);
  EXPECT_EQ(cr_restart_suite, kept);

  // Back to the installed state for the tests after this one.
  ConsoleRestart_Poser(nullptr);
  EXPECT_EQ(ReadJumpTarget(HostAt(kRestartPos)), reinterpret_cast<uintptr_t>(&ConsoleRestart_Point));
  // Installing over the stock bytes requires kRandomStock at kRandomRange, so RandomRange is
  // planted again only afterwards.
  PlantHostFunction(kRandomRange, reinterpret_cast<const void*>(&RandomRange));
}

TEST_F(RestartHost, OnlyTheFirstHundredRestartsAreLogged) {
  const std::string restart = "ConsoleRestart reprise hote/zone/point ";
  g_stage = 28;
  while (LogCount(restart) < 100) ASSERT_EQ(Ask(6.0f, 2.0f).result, 1u);
  // Point 1 at (-9.5, 0) is still chosen after the log limit, but no line is added.
  const Placed p = Ask(-9.0f, 0.0f);
  EXPECT_EQ(p.result, 1u);
  EXPECT_FLOAT_EQ(p.x, -9.5f) << "the 101st still moves the player";
  EXPECT_EQ(LogCount(restart), 100u) << "silently";
}

}  // namespace
}  // namespace vesk::test
