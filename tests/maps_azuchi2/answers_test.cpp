// The AZUCHI2 roof host's answers: the mesh search as a table, the floor query's ray,
// fallback and counters, tiles and their roof dust, the wall dust, the fall toggle,
// contacts, landings and the two script commands, on a tagged roof host with stand-ins at
// the host functions they call (the dust on the break effects' fake effect bank).
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/roof_answers.h"
#include "maps/extra_stages/azuchi2/roof_host.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/installer/transaction/patch_queue.h"
#include "maps/extra_stages/scenes/console_scenes.h"
#include "tests/maps_break_effects/break_fixture.h"
#include "tests/maps_runtime/init_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using namespace Azuchi2Answers;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;
using vesk::test::stages::PlantHostFunction;

// The interface object the answers are called with; its kInterfaceHost word points at the host.
constexpr uint32_t kIfaceAt = 0x1E80000;
// Node n from kNodeSlots on lives at kHighNodesAt + kNodeBytes * (n - kNodeSlots), with its
// animation object at the same offset from kHighAnimAt.
constexpr uint32_t kHighNodesAt = 0x1E00000;  // nodes 128 and up
constexpr uint32_t kHighAnimAt = 0x1E40000;
// The roof host's node count; array entries from kNodeSlots up to it are cleared, so a high node
// exists only once LayHighNode binds it.
constexpr uint32_t kRoofNodeCount = 446;
// A command's context, whose +0x28 word points at the command words at kWordsAt.
constexpr uint32_t kContextAt = 0x1E90000;
constexpr uint32_t kWordsAt = 0x1E90100;
constexpr uint32_t kSceneAt = 0x1E90200;
// Host word holding the scene object; its +0x0C word names the stage object, which
// StageObjectIsHost sets to the roof host.
constexpr uint32_t kStageScenePtr = 0x2072580;
// Player bodies are 0x300 apart with x, y and z at +0x40, +0x44 and +0x48.
constexpr uint32_t kBodies = 0xFCAEB0;
// Per-player blocks 0x6C8 apart; the landing tests put floats at +0x0C and +0x14 of the first two.
constexpr uint32_t kBlocks = 0xFD0540;
// Two entries of a host slot table, four bytes each; the gate calls keep the native found there,
// and the command answers forward to it.
constexpr uint32_t kScalarSlot = 0xD0E048 + 4 * 0xFA, kEmptySlot = 0xD0E048 + 4 * 0xED;
constexpr uint32_t kScalarNative = 0x325E20, kEmptyNative = 0x325DF0;
// Host addresses of the node sound, node motion and native landing functions, where the recorders
// below are planted.
constexpr uint32_t kNodeSound = 0x63C860, kNodeMotion = 0x639470, kNativeLanding = 0x12CD40;
constexpr uint32_t kNativeContact = 0xF7E00;  // the native slot 18
constexpr uint32_t kNodeSoundAt = 0x63C7C0;
constexpr uint32_t kFirstId = 0x0E837400;  // node id = this | node number
// Distinct answers let each test tell which native answered a call.
constexpr uint32_t kContactAnswer = 0x77, kCommandAnswer = 0x55, kLandingAnswer = 0x66;

// Set before a query to choose hit or miss, the hit height and the normal; RayQuery fills in the
// call count and the first cast's heights.
struct Ray {
  bool hit = false;
  float y = 0.0f;
  float normal[3] = {0.0f, 1.0f, 0.0f};
  int calls = 0;
  float from = 0.0f, to = 0.0f;  // the heights of the first ray cast
};
Ray g_ray;
// Plain node sounds as {event, node} and node motions as {node, motion}, in call order.
std::vector<std::vector<uint32_t>> g_sounds, g_motions;
// One positional sound: its event, its node, the four floats its position pointed at
// when the host was called, and the two flag words.
struct PlacedSound {
  uint32_t event;
  uint32_t node;
  float position[4];
  // The two flag words; every positional sound in these tests passes 1 and 0.
  uint32_t flagA;
  uint32_t flagB;
};
std::vector<PlacedSound> g_placed;
// The scene CurrentScene reports; the landing answers choose their case by it.
uint32_t g_scene = 0;
// Calls to either planted command native, counted by NativeCommand.
int g_commands = 0;
// The hit record RayQuery returns on a hit; its word 4 holds the flags Azuchi2Surface reads.
uint32_t g_hitRecord[8] = {};
// The scene facts handed to the answers in SetUp; tests fill them as {a first flag, whether scene
// 0x4EE is installed, the two landing scenes, the native landing}.
Azuchi2SceneFacts g_facts;

// A vertical ray: it hits at (x, the ray's height, z).
uint32_t RayQuery(uintptr_t, float x, float y0, float z, float, float, float y1, float, float, uintptr_t hit,
                  uintptr_t normal, uintptr_t, uintptr_t) {
  // Only the first cast of a test is recorded; in the impact tests a fighter at y 3 gives from 5
  // and to 1.
  if (g_ray.calls++ == 0) g_ray.from = y0, g_ray.to = y1;
  // A miss returns 0; a hit writes the point and the normal and returns the hit record's address.
  if (!g_ray.hit) return 0;
  auto* point = reinterpret_cast<float*>(hit);
  point[0] = x;
  point[1] = g_ray.y;
  point[2] = z;
  std::memcpy(reinterpret_cast<float*>(normal), g_ray.normal, sizeof g_ray.normal);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_hitRecord));
}
void NodeSound(uintptr_t event, uintptr_t node, uintptr_t, uintptr_t) {
  g_sounds.push_back({static_cast<uint32_t>(event), static_cast<uint32_t>(node)});
}
void NodeSoundAt(uint32_t event, uint32_t node, uint32_t position, uint32_t a, uint32_t b) {
  PlacedSound sound{event, node, {}, a, b};
  // The four floats are copied while the call runs, so the test sees the position as it was at
  // that moment.
  std::memcpy(sound.position, reinterpret_cast<const void*>(static_cast<uintptr_t>(position)), sizeof sound.position);
  g_placed.push_back(sound);
}
void NodeMotion(uintptr_t node, uintptr_t motion, uintptr_t, uintptr_t, float) {
  g_motions.push_back({static_cast<uint32_t>(node), static_cast<uint32_t>(motion)});
}
// Planted at 0x365290, so that query answers 0 in every test.
uint32_t StageQueryC(int32_t) { return 0; }
uint32_t CurrentScene() { return g_scene; }
uint32_t NativeContact(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return kContactAnswer;
}
// Planted at both command natives, so g_commands counts calls to either.
uint32_t NativeCommand(uintptr_t, uintptr_t) {
  ++g_commands;
  return kCommandAnswer;
}
uint32_t NativeLanding(uintptr_t, uintptr_t, uintptr_t) { return kLandingAnswer; }

void PutFloat(uint32_t offset, float value) { std::memcpy(vesk::test::Host(offset), &value, 4); }
float GetFloat(uint32_t offset) {
  float value;
  std::memcpy(&value, vesk::test::Host(offset), 4);
  return value;
}

// Each test gets a tagged roof host at the roof level with no falling player, cleared triangle
// tables and records, recorders at the host functions the answers call, and a fresh log.
class Azuchi2AnswersTest : public HostInitTest {
 protected:
  void SetUp() override {
    SetUpHost(kNodeSlots);
    g_ray = {};
    g_sounds.clear(), g_motions.clear(), g_placed.clear();
    g_scene = 0, g_commands = 0;
    std::memset(g_hitRecord, 0, sizeof g_hitRecord);
    PlantHostFunction(GameRayQuery, reinterpret_cast<const void*>(&RayQuery));
    PlantHostFunction(kNodeSound, reinterpret_cast<const void*>(&NodeSound));
    PlantHostFunction(kNodeSoundAt, reinterpret_cast<const void*>(&NodeSoundAt));
    PlantHostFunction(kNodeMotion, reinterpret_cast<const void*>(&NodeMotion));
    PlantHostFunction(0x365290, reinterpret_cast<const void*>(&StageQueryC));
    PlantHostFunction(GameCurrentScene, reinterpret_cast<const void*>(&CurrentScene));
    PlantHostFunction(kNativeContact, reinterpret_cast<const void*>(&NativeContact));
    PlantHostFunction(kScalarNative, reinterpret_cast<const void*>(&NativeCommand));
    PlantHostFunction(kEmptyNative, reinterpret_cast<const void*>(&NativeCommand));
    PlantHostFunction(kNativeLanding, reinterpret_cast<const void*>(&NativeLanding));
    SetNodeCount(kRoofNodeCount);
    // Clearing the entries up to 446 leaves every high node absent until LayHighNode binds it.
    for (uint32_t i = kNodeSlots; i < kRoofNodeCount; ++i) WriteHostU32(kNodeArrayAt + 4 * i, 0);
    // The stage id at +0x08 and the tag at +0x14C mark the host as the AZUCHI2 roof; the untagged
    // test clears +0x14C.
    WriteHostU32(kHostAt + 0x08, kAzuchi2StageId);
    WriteHostU32(kHostAt + 0x14C, kTag);
    WriteHostU32(kHostAt + 0x16C, 0);
    WriteHostU32(kHostAt + kRoofLevel, kLevelRoof);
    WriteHostU32(kHostAt + kRoofFalling, kNoFallingPlayer);
    WriteHostU32(kHostAt + kRoofLastPlayer, 0);
    WriteHostU32(kIfaceAt + kInterfaceHost, Address(kHostAt));
    // Both triangle tables are zeroed; tests copy a triangle into their first bytes.
    for (StageTable table : {StageTable::Az2RoofTriangles, StageTable::Az2CourtyardTriangles}) {
      std::memset(TableBytes(table).data(), 0, TableBytes(table).size());
    }
    Azuchi2TileRecords().clear(), Azuchi2FallRecords().clear(), Azuchi2TorchRecords().clear();
    Azuchi2TileImpactCount() = 0;
    // The audio is not owned unless a test calls OwnAudio, so positional and wall sounds stay off
    // by default.
    Azuchi2Sounds().installed = false;
    ResetFloorQueryCounts();
    g_facts = {};
    // The answers read g_facts instead of the console scenes; TearDown hands back nullptr.
    SetAzuchi2SceneFactsForTest(&g_facts);
    InitLog();
  }
  void TearDown() override {
    SetAzuchi2SceneFactsForTest(nullptr);
    Azuchi2Sounds().installed = false;
    HostInitTest::TearDown();
  }

  static uintptr_t Iface() { return At(kIfaceAt); }
  // Node n (128 and up) bound with an animation object.
  static uint32_t LayHighNode(uint32_t n) {
    // E.g. node 391 sits at kHighNodesAt + kNodeBytes * (391 - kNodeSlots).
    const uint32_t node = kHighNodesAt + kNodeBytes * (n - kNodeSlots);
    const uint32_t anim = kHighAnimAt + kNodeBytes * (n - kNodeSlots);
    std::memset(vesk::test::Host(node), 0, kNodeBytes);
    std::memset(vesk::test::Host(anim), 0, kNodeBytes);
    // The animation object is bound at +0x20 of the node, and the node at entry n of the node
    // array.
    WriteHostU32(node + 0x20, Address(anim));
    WriteHostU32(kNodeArrayAt + 4 * n, Address(node));
    return node;
  }
  static void OwnAudio() {
    // Owning the audio with this host is what the positional sounds and the wall sound wait for.
    Azuchi2Sounds().installed = true;
    Azuchi2Sounds().host = Address(kHostAt);
  }
  static void Body(uint32_t player, float x, float z) {
    PutFloat(kBodies + 0x300 * player + 0x40, x);
    PutFloat(kBodies + 0x300 * player + 0x48, z);
  }
  static uintptr_t Command(uint32_t header, uint32_t id) {
    // The command words are {header, id}, the context's +0x28 word points at them, and the context
    // is what the answers are called with.
    WriteHostU32(kWordsAt, header);
    WriteHostU32(kWordsAt + 4, id);
    WriteHostU32(kContextAt + 0x28, Address(kWordsAt));
    return At(kContextAt);
  }
  static void StageObjectIsHost() {
    WriteHostU32(kStageScenePtr, Address(kSceneAt));
    WriteHostU32(kSceneAt + 0x0C, Address(kHostAt));
  }
  // The wall command gated, the stage object the roof host with its fall record and
  // node 391 bound: a command then breaks the wall once node 392 is bound.
  void BreakableWall() {
    // Gates the wall command with the empty-command native kept from kEmptySlot, makes the host
    // the stage object, adds a fall record and binds node 391; node 392 is left to the test.
    Settings("AZUCHI2_Fall=1\r\n");
    WriteHostU32(kEmptySlot, Address(kEmptyNative));
    PatchQueue queue;
    GateWallCommand(vesk::HostBase(), queue, reinterpret_cast<const void*>(&Azuchi2WallCommand));
    StageObjectIsHost();
    Azuchi2FallRecords().push_back({static_cast<uint32_t>(Address(kHostAt)), 0, 0, 0, 0});
    LayHighNode(391);
  }
  // The log masks hexadecimal words, the command id among them, as "?".
  int Lines(const std::string& prefix) {
    int count = 0;
    // rfind at position 0 matches only lines that start with the prefix.
    for (const std::string& line : InitLog()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
};

// ---- the mesh search

struct Tri {
  // Three vertices as x, y, z each.
  float v[9];
};
constexpr Tri kLow = {{0, 1, 0, 2, 1, 0, 0, 1, 2}};   // flat at 1 over (0,0) (2,0) (0,2)
constexpr Tri kHigh = {{2, 3, 0, 0, 3, 2, 2, 3, 2}};  // flat at 3, sharing the edge (2,0)-(0,2)
constexpr Tri kFlatLine = {{0, 5, 0, 1, 5, 1, 2, 5, 2}};  // no area in XZ
constexpr Tri kSlope = {{0, 0, 0, 1, 1, 0, 0, 0, 1}};     // the plane y = x

struct MeshCase {
  // A case gives the triangles, the XZ point asked, whether a height is expected and which.
  const char* name;
  std::vector<Tri> triangles;
  float x, z;
  bool found;
  float height;
};

TEST(Azuchi2MeshHeight, FollowsTheTriangleRules) {
  const MeshCase cases[] = {
      {"shared edge, low first", {kLow, kHigh}, 1.0f, 1.0f, true, 3.0f},
      {"shared edge, high first", {kHigh, kLow}, 1.0f, 1.0f, true, 3.0f},
      {"degenerate skipped", {kFlatLine, kLow}, 0.2f, 0.2f, true, 1.0f},
      {"only degenerate", {kFlatLine}, 0.5f, 0.5f, false, 0.0f},
      // u = z / 2 on kLow: -1e-5 is still inside, -2e-5 is not.
      {"u = -1e-5 in", {kLow}, 1.0f, -2e-5f, true, 1.0f},
      {"u = -2e-5 out", {kLow}, 1.0f, -4e-5f, false, 0.0f},
      {"outside", {kLow}, 1.5f, 1.5f, false, 0.0f},
      {"slope", {kSlope}, 0.5f, 0.25f, true, 0.5f},
  };
  // kLow and kHigh both contain (1, 1) on their shared edge x + z = 2, and the higher triangle
  // wins in either order; a triangle with no XZ area is skipped; u may reach -1e-5 but not -2e-5.
  for (const MeshCase& c : cases) {
    // A vector of Tri is contiguous, so the first triangle's floats begin the whole table.
    const MeshAnswer answer = Azuchi2MeshHeight(c.triangles.front().v, static_cast<uint32_t>(c.triangles.size()),
                                                c.x, c.z);
    EXPECT_EQ(answer.found, c.found) << c.name;
    if (c.found) EXPECT_FLOAT_EQ(answer.height, c.height) << c.name;
  }
}

TEST(Azuchi2MeshHeight, NormalIsUnitAndUpward) {
  // Edges (1,1,0) and (0,0,1): cross (1,-1,0), turned up and normalised.
  const MeshAnswer answer = Azuchi2MeshHeight(kSlope.v, 1, 0.5f, 0.25f);
  ASSERT_TRUE(answer.found);
  // The fourth component is written as 0.
  EXPECT_NEAR(answer.normal[0], -std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(answer.normal[1], std::sqrt(0.5f), 1e-6f);
  EXPECT_FLOAT_EQ(answer.normal[2], 0.0f);
  EXPECT_FLOAT_EQ(answer.normal[3], 0.0f);
}

// ---- floors

TEST_F(Azuchi2AnswersTest, RayHitAtTheLimitIsTakenBelowItTheMeshAnswers) {
  // Only the slope triangle y = x is in the roof table.
  std::memcpy(TableBytes(StageTable::Az2RoofTriangles).data(), kSlope.v, sizeof kSlope);
  g_ray.hit = true;
  // A hit at -200 is still accepted as the native ray's answer.
  g_ray.y = -200.0f;
  float normal[4] = {};
  EXPECT_FLOAT_EQ(Azuchi2FloorNormal(Iface(), 0.5f, 0.25f, reinterpret_cast<uintptr_t>(normal), 0), -200.0f);
  EXPECT_EQ(FloorQueryCount(FloorCounter::NativeRay), 1);
  // Half a unit lower the hit is rejected, and the mesh answers y = x = 0.5 at (0.5, 0.25) and
  // writes the mesh normal.
  g_ray.y = -200.5f;
  EXPECT_FLOAT_EQ(Azuchi2FloorNormal(Iface(), 0.5f, 0.25f, reinterpret_cast<uintptr_t>(normal), 0), 0.5f);
  EXPECT_NEAR(normal[1], std::sqrt(0.5f), 1e-6f);
  EXPECT_EQ(FloorQueryCount(FloorCounter::Fallback), 1);
  EXPECT_EQ(Lines("AZUCHI2: roof UNDD fallback floor query 1 at (0.500,0.250) -> 0.500000."), 1);
}

TEST_F(Azuchi2AnswersTest, CourtyardLevelSearchesTheCourtyardMesh) {
  std::memcpy(TableBytes(StageTable::Az2CourtyardTriangles).data(), kHigh.v, sizeof kHigh);
  // At the courtyard level the courtyard table is searched: (1.5, 1.5) lies on kHigh, which
  // answers 3.
  WriteHostU32(kHostAt + kRoofLevel, kLevelCourtyard);
  EXPECT_FLOAT_EQ(Azuchi2Answers::Azuchi2Floor(Iface(), 1.5f, 1.5f, 0), 3.0f);
  EXPECT_EQ(Lines("AZUCHI2: courtyard UNDD fallback floor query 1 "), 1);
}

TEST_F(Azuchi2AnswersTest, MissWithoutFallbackIsNoCollision) {
  std::memcpy(TableBytes(StageTable::Az2RoofTriangles).data(), kSlope.v, sizeof kSlope);
  // With the fallback off, a miss is answered with 0 and counted as no collision after one ray
  // cast.
  Settings("AZUCHI2_MeshFallback=0\r\n");
  InitLog();
  EXPECT_FLOAT_EQ(Azuchi2Answers::Azuchi2Floor(Iface(), 0.5f, 0.25f, 0), 0.0f);
  EXPECT_EQ(g_ray.calls, 1);
  EXPECT_EQ(Lines("AZUCHI2: no collision floor query 1 at (0.500,0.250) -> 0.000000."), 1);
}

TEST_F(Azuchi2AnswersTest, NonFiniteXAnswersZeroWithAnUpNormal) {
  // The normal starts at 9s so that each component written is visible.
  float normal[4] = {9, 9, 9, 9};
  EXPECT_FLOAT_EQ(Azuchi2FloorNormal(Iface(), NAN, 0.0f, reinterpret_cast<uintptr_t>(normal), 0), 0.0f);
  EXPECT_EQ((std::vector<float>(normal, normal + 4)), (std::vector<float>{0, 1, 0, 0}));
  // A non-finite x is answered before any ray is cast.
  EXPECT_EQ(g_ray.calls, 0);
}

TEST_F(Azuchi2AnswersTest, TenThousandthQueryIsLoggedNotTheNext) {
  Settings("AZUCHI2_MeshFallback=0\r\n");
  InitLog();
  // Interface 0 is used throughout; the 9999 queries log only the first.
  for (int i = 0; i < 9999; ++i) Azuchi2Answers::Azuchi2Floor(0, 1.0f, 1.0f, 0);
  EXPECT_EQ(Lines("AZUCHI2: no collision floor query 1 at"), 1);
  // The 10000th query is logged and the 10001st not, while the counter keeps counting all of them.
  Azuchi2Answers::Azuchi2Floor(0, 1.0f, 1.0f, 0);
  EXPECT_EQ(Lines("AZUCHI2: no collision floor query 10000 at (1.000,1.000) -> 0.000000."), 1);
  Azuchi2Answers::Azuchi2Floor(0, 1.0f, 1.0f, 0);
  EXPECT_EQ(Lines("AZUCHI2: no collision floor query"), 0);
  EXPECT_EQ(FloorQueryCount(FloorCounter::NoCollision), 10001);
}

// ---- plain slots and the no-host rule

TEST_F(Azuchi2AnswersTest, LevelsCentreAndNoHost) {
  float centre[4] = {};
  // The roof level answers 1 with the centre (0, 0.5, 2, 0); the courtyard answers 2 with (0, -10,
  // 15, 0).
  EXPECT_EQ(Azuchi2Level(Iface()), 1u);
  EXPECT_EQ(Azuchi2Centre(Iface(), reinterpret_cast<uintptr_t>(centre)), 1u);
  EXPECT_EQ((std::vector<float>(centre, centre + 4)), (std::vector<float>{0, 0.5f, 2.0f, 0}));
  WriteHostU32(kHostAt + kRoofLevel, kLevelCourtyard);
  EXPECT_EQ(Azuchi2Level(Iface()), 2u);
  EXPECT_EQ(Azuchi2Centre(Iface(), reinterpret_cast<uintptr_t>(centre)), 1u);
  EXPECT_EQ((std::vector<float>(centre, centre + 4)), (std::vector<float>{0, -10.0f, 15.0f, 0}));
  WriteHostU32(kHostAt + 0x14C, 0);  // untagged: the centre names the roof, the rest is neutral
  EXPECT_EQ(Azuchi2Centre(Iface(), reinterpret_cast<uintptr_t>(centre)), 1u);
  EXPECT_EQ((std::vector<float>(centre, centre + 4)), (std::vector<float>{0, 0.5f, 2.0f, 0}));
  EXPECT_EQ(Azuchi2Level(Iface()), 0u);
  // The untagged host answers 0 from the level table and leaves its out word unchanged; the
  // surface answers 0 too.
  uint32_t out = 0xABCD;
  EXPECT_EQ(Azuchi2LevelTable(Iface(), 0, 0, reinterpret_cast<uintptr_t>(&out)), 0u);
  EXPECT_EQ(out, 0xABCDu);
  EXPECT_EQ(Azuchi2Surface(Iface(), 0.0f, 0.0f), 0u);
}

TEST_F(Azuchi2AnswersTest, LevelTableAndSurfaces) {
  uint32_t out = 0;
  // The out word points at an {entries, count} pair: two entries of four floats each.
  ASSERT_EQ(Azuchi2LevelTable(Iface(), 0, 0, reinterpret_cast<uintptr_t>(&out)), 1u);
  const auto* table = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(out));
  EXPECT_EQ(table[1], 2u);
  const auto* entries = reinterpret_cast<const float*>(static_cast<uintptr_t>(table[0]));
  EXPECT_EQ((std::vector<float>(entries, entries + 8)), (std::vector<float>{-14.1f, 21.0f, 0, 0, -14.1f, 11.58f, 0, 0}));
  EXPECT_EQ(Azuchi2Surface(Iface(), 0.0f, 0.0f), 0u);  // no hit
  g_ray.hit = true;
  const struct {
    uint32_t flags, level, surface;
  } cases[] = {{0x10, kLevelRoof, 17}, {0x10, kLevelCourtyard, 0}, {0, kLevelRoof, 11}, {0x80, kLevelRoof, 6}};
  // With a hit, flag 0x10 answers 17 on the roof and 0 in the courtyard, no flag answers 11, and
  // flag 0x80 answers 6.
  for (const auto& c : cases) {
    g_hitRecord[4] = c.flags;
    WriteHostU32(kHostAt + kRoofLevel, c.level);
    EXPECT_EQ(Azuchi2Surface(Iface(), 0.0f, 0.0f), c.surface) << c.flags << " " << c.level;
  }
}

// ---- tiles

TEST_F(Azuchi2AnswersTest, ExactlyHalfATileAwayTouchesNothing) {
  Settings("AZUCHI2_Tiles=1\r\n");
  Azuchi2TileRecords().push_back({static_cast<uint32_t>(Address(kHostAt)), {}, {}});
  Body(0, 0.0f, 0.0f);
  // The roof's first tile position, the corner tile used throughout.
  const float column0 = -9.2906f, row0 = -1.3665f;
  const float onEdge[4] = {column0 - 0.5f, 0.0f, row0, 0.0f};  // exact in float
  // A contact exactly half a tile left of it marks nothing, so the cell's bound excludes its edge.
  Azuchi2TileContact(HostObject(), 0, onEdge, false, true);
  EXPECT_EQ(FindTileRecord(HostObject())->touched[0], 0);
  // 0.4999 in on both axes is inside the cell, and slot 30's contact for player 1 marks it and
  // records player 1 as the last player.
  const float inside[4] = {column0 - 0.4999f, 0.0f, row0 + 0.4999f, 0.0f};
  EXPECT_EQ(Azuchi2TileSlot(Iface(), 1, reinterpret_cast<uintptr_t>(inside)), 0u);
  EXPECT_EQ(FindTileRecord(HostObject())->touched[0], 1);
  EXPECT_EQ(ReadHostU32(kHostAt + kRoofLastPlayer), 1u);
  // Both contacts wrote a diagnostic line, the one that marked nothing included.
  EXPECT_EQ(Lines("AZUCHI2 diag tile contact: player"), 2);
}

// ---- the positional sounds

// A tile contact with the step flag, a tile contact through slot 30 and a touch of node
// 427 each play their one positional sound on their node, and only under the AZUCHI2
// audio owner: at the body position with the ray's height (the roof's corner tile, node
// 6), or at node 427's fixed place; with the flag bytes the FIREWORKS positioned cues pass.
TEST_F(Azuchi2AnswersTest, PositionalSoundsPlayOnceUnderTheAudioOwner) {
  Settings("AZUCHI2_Tiles=1\r\n");
  Azuchi2TileRecords().push_back({static_cast<uint32_t>(Address(kHostAt)), {}, {}});
  // The body lies inside the corner cell; the ray's height 2.5 becomes the sound's y.
  Body(0, -9.0f, -1.25f);
  g_ray.hit = true;
  g_ray.y = 2.5f;
  // Node 427's sound has a fixed place rather than the body position.
  const uint32_t node427 = LayHighNode(427);
  static const float kCorner[4] = {-9.2906f, 0.0f, -1.3665f, 0.0f};
  struct Case {
    const char* name;
    void (*touch)();
    uint32_t event;
    uint32_t node;
    float position[4];
  };
  const Case cases[] = {
      {"tile step", [] { Azuchi2TileContact(HostObject(), 0, kCorner, true, false); }, 0x40200002, Node(6),
       {-9.0f, 2.5f, -1.25f, 0.0f}},
      {"slot 30", [] { Azuchi2TileSlot(Iface(), 0, reinterpret_cast<uintptr_t>(kCorner)); }, 0x40200008, Node(6),
       {-9.0f, 2.5f, -1.25f, 0.0f}},
      {"node 427", [] { Azuchi2Contact(Iface(), 0, kFirstId | 427, 0, 0, 0, 0); }, 0x40200007, Address(node427),
       {-16.2175f, -8.5715f, 15.1992f, 0.0f}},
  };
  for (const Case& c : cases) {
    // Each case runs twice: first without the audio owner, when nothing plays, then with it, when
    // exactly one positional sound plays.
    Azuchi2Sounds().installed = false;
    g_placed.clear();
    c.touch();
    EXPECT_TRUE(g_placed.empty()) << c.name << ": no audio owner, no sound";
    OwnAudio();
    c.touch();
    ASSERT_EQ(g_placed.size(), 1u) << c.name;
    const PlacedSound& sound = g_placed.front();
    EXPECT_EQ(sound.event, c.event) << c.name;
    EXPECT_EQ(sound.node, c.node) << c.name;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(sound.position[i], c.position[i]) << c.name << " " << i;
    EXPECT_EQ(sound.flagA, 1u) << c.name;
    EXPECT_EQ(sound.flagB, 0u) << c.name;
    // A positional sound does not also go through the plain node sound.
    EXPECT_TRUE(g_sounds.empty()) << c.name;
  }
}

// ---- the roof and wall dust, on a fake effect bank

// One typed view the dust asked for: the host table, the element of the definition, and
// the {row, constructor} pairs then built on it.
struct DustPass {
  uint32_t table;
  uint32_t element;
  std::vector<std::array<uint32_t, 2>> built;
  bool operator==(const DustPass&) const = default;
};
// One pass per typed-view query, and the spawn parameters of each constructor call.
std::vector<DustPass> g_passes;
std::vector<SpawnParameters> g_spawned;

// The dust model is the fake bank's model; the two table addresses and three constructor addresses
// are where the dust looks.
constexpr uint32_t kDustModel = break_test::kModel;
constexpr uint32_t kModuleTable = 0xC21A00, kMeshTable = 0xC216AC;
constexpr uint32_t kModuleMaker = 0x42380, kMeshMaker = 0x42650, kTrailMaker = 0x803B0;

uint32_t DustTypeQuery(uintptr_t, uintptr_t, uintptr_t lookup) {
  // The lookup's first word is the table's address, stored host-relative so it compares with
  // kModuleTable or kMeshTable.
  uint32_t table = 0;
  std::memcpy(&table, reinterpret_cast<const void*>(lookup), sizeof table);
  g_passes.push_back({static_cast<uint32_t>(table - vesk::HostBase()), 0, {}});
  return 1;
}
void DustTypedView(uintptr_t record, uintptr_t output, uintptr_t local) {
  break_test::TypedView(record, output, local);
  // The element the fake bank's view was made for is noted on the newest pass.
  g_passes.back().element = break_test::g_bank.views.back().element;
}
// The fake bank's constructor (one module into the target), noting the row of the typed
// view it was handed and the spawn parameters.
template <uint32_t Offset>
void DustMaker(uintptr_t context, uintptr_t pair, uintptr_t work) {
  uint32_t element = 0;
  std::memcpy(&element, reinterpret_cast<const void*>(pair), sizeof element);
  // The row is the element's distance from the typed view's element data in units of 4 * kStride;
  // an element at that data plus 8 * kStride is row 2.
  const uint32_t row = (element - console::FakeConsoleHost::Address(break_test::kTyped) - break_test::kElementData) / (4 * break_test::kStride);
  g_passes.back().built.push_back({row, Offset});
  SpawnParameters parameters;
  std::memcpy(&parameters, reinterpret_cast<const void*>(context), sizeof parameters);
  g_spawned.push_back(parameters);
  break_test::Construct<Offset>(context, pair, work);
}

std::vector<std::array<uint32_t, 2>> Rows(std::initializer_list<uint32_t> rows, uint32_t constructor) {
  // Turns a row list into {row, constructor} pairs to compare with a pass.
  std::vector<std::array<uint32_t, 2>> built;
  for (uint32_t row : rows) built.push_back({row, constructor});
  return built;
}

class Azuchi2DustTest : public Azuchi2AnswersTest {
 protected:
  void SetUp() override {
    Azuchi2AnswersTest::SetUp();
    using namespace break_test;
    PlantHostFunction(kBankFind, reinterpret_cast<const void*>(&Find));
    PlantHostFunction(kBankDefinition, reinterpret_cast<const void*>(&Definition));
    PlantHostFunction(kBankC, reinterpret_cast<const void*>(&DustTypeQuery));
    PlantHostFunction(kBankA, reinterpret_cast<const void*>(&TypeLocal));
    PlantHostFunction(kBankB, reinterpret_cast<const void*>(&DustTypedView));
    PlantHostFunction(kEmitterSetUp, reinterpret_cast<const void*>(&EmitterSetUp));
    PlantHostFunction(kModuleMaker, reinterpret_cast<const void*>(&DustMaker<kModuleMaker>));
    PlantHostFunction(kMeshMaker, reinterpret_cast<const void*>(&DustMaker<kMeshMaker>));
    PlantHostFunction(kTrailMaker, reinterpret_cast<const void*>(&DustMaker<kTrailMaker>));
    // Only the corner tile's node has the dust model in the stage resource.
    host.answers.models = {{Node(kCornerTile), kDustModel}};
    host.answers.handle = 0x4A4A;
    // Two elements in the definition, the count the roof dust needs.
    Elements(2);
    // The typed view's count, stride and element data words at +0x18, +0x1C and +0x24, laid out as
    // Elements writes them for the definition.
    WriteHostU32(kTyped + 0x18, 128);
    WriteHostU32(kTyped + 0x1C, kStride);
    WriteHostU32(kTyped + 0x24, kElementData);
    WriteHostU32(kEntrySlot, kViewKind);
    // The actor list starts at the fake old head, so NewestActor can tell a newly linked actor.
    WriteHostU32(console::GameActorList, Address(kOldHead));
    Azuchi2TileRecords().push_back({static_cast<uint32_t>(Address(kHostAt)), {}, {}});
    Body(0, 0.0f, 0.0f);
    // Drops whatever SetUp caused in the bank, the passes and the host's calls.
    Forget();
  }
  static void Elements(uint32_t count) {
    // The definition's element count; the roof dust builds only with 2 and the wall dust only with
    // 3.
    WriteHostU32(break_test::kDefinition + 0x18, count);
    WriteHostU32(break_test::kDefinition + 0x1C, break_test::kStride);
    WriteHostU32(break_test::kDefinition + 0x24, break_test::kElementData);
  }
  void Forget() {
    // Clears the fake bank, the passes, the spawns and the host's recorded calls.
    break_test::g_bank = {};
    g_passes.clear(), g_spawned.clear();
    host.TakeCalls();
  }
  // The actor linked at the head of the actor list since the test began, or 0.
  static uintptr_t NewestActor() {
    const uint32_t link = ReadHostU32(console::GameActorList);
    // The head is still the old one when no actor was linked; otherwise the actor's address is
    // read from +8 of the head link.
    if (link == Address(break_test::kOldHead)) return 0;
    return vesk::HostPointer(ReadHostU32(link - vesk::HostBase() + 8));
  }
  std::vector<uintptr_t> Allocations() {
    std::vector<uintptr_t> sizes;
    // Each GameAlloc call's first argument, the size asked.
    for (const HostCall& call : host.CallsOf(console::GameAlloc)) sizes.push_back(call.args[0]);
    return sizes;
  }
  // A contact in the roof's first cell (column 0, row 0): tile node 6 alone.
  void TouchCornerTile() {
    const float corner[4] = {-9.2906f, 0.0f, -1.3665f, 0.0f};
    // Player 0 touching here marks tile node 6 alone, without the step flag.
    Azuchi2TileContact(HostObject(), 0, corner, false, false);
  }
  static constexpr uint32_t kCornerTile = 6;
};

TEST_F(Azuchi2DustTest, RoofDustPassesFollowTheRowMask) {
  struct Case {
    const char* gimmicks;
    std::vector<DustPass> passes;
    bool alive;
  };
  // Bits 0..3: rows of the first pass; bits 4..7: rows of the second; bit 8: the trail
  // pass on element 1. Higher bits choose nothing.
  const Case cases[] = {
      {"", {{kModuleTable, 0, Rows({0, 1, 2, 3}, kModuleMaker)}, {kMeshTable, 0, {}}}, true},  // default 15
      {"AZUCHI2_RoofDustRows=421\r\n",  // 0x1A5
       {{kModuleTable, 0, Rows({0, 2}, kModuleMaker)},
        {kMeshTable, 0, Rows({1, 3}, kMeshMaker)},
        {kMeshTable, 1, Rows({0}, kTrailMaker)}},
       true},
      {"AZUCHI2_RoofDustRows=240\r\n",  // 0x0F0: bit 3 and bit 8 clear
       {{kModuleTable, 0, {}}, {kMeshTable, 0, Rows({0, 1, 2, 3}, kMeshMaker)}},
       true},
      {"AZUCHI2_RoofDustRows=264\r\n",  // 0x108: bit 3 and bit 8 set, bits 4..7 clear
       {{kModuleTable, 0, Rows({3}, kModuleMaker)}, {kMeshTable, 0, {}}, {kMeshTable, 1, Rows({0}, kTrailMaker)}},
       true},
      {"AZUCHI2_RoofDustRows=512\r\n",  // 0x200: bit 9 only, bit 8 clear
       {{kModuleTable, 0, {}}, {kMeshTable, 0, {}}},
       false},
  };
  // 0x1A5 (421) sets bits 0, 2, 5, 7 and 8: the first pass builds rows 0 and 2, the second pass
  // rows 1 and 3 from bits 5 and 7, and the trail pass row 0 of element 1. The first two passes
  // are asked for even when they build nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gimmicks);
    Settings(std::string("AZUCHI2_Tiles=1\r\n") + c.gimmicks);
    Forget();
    TouchCornerTile();
    EXPECT_EQ(g_passes, c.passes);
    // Every touch allocates one 56-byte actor, whatever the mask.
    EXPECT_EQ(Allocations(), std::vector<uintptr_t>{56});
    // Linked whatever the passes gave; alive only with modules in an emitter.
    const uintptr_t actor = NewestActor();
    ASSERT_NE(actor, 0u);
    // With mask 0x200 nothing is built, and the linked actor's +0x04 word stays 0.
    EXPECT_EQ(ReadHostU32(actor - vesk::HostBase() + 0x04), c.alive ? 1u : 0u);
    // The actor keeps the host at +0x28, and every constructor builds into the actor's +0x18.
    EXPECT_EQ(ReadHostU32(actor - vesk::HostBase() + 0x28), Address(kHostAt));
    for (const SpawnParameters& p : g_spawned) EXPECT_EQ(p.target, actor + 0x18);
  }
}

TEST_F(Azuchi2DustTest, RoofDustStartsAtTheSoundPosition) {
  Settings("AZUCHI2_Tiles=1\r\n");
  // The body's x and z with the ray's height 4 give the dust's start (1.5, 4, 2.5).
  Body(0, 1.5f, 2.5f);
  g_ray.hit = true;
  g_ray.y = 4.0f;
  TouchCornerTile();
  ASSERT_FALSE(g_spawned.empty());
  const SpawnParameters& p = g_spawned.front();
  EXPECT_EQ(std::vector<float>(p.position, p.position + 4), (std::vector<float>{1.5f, 4.0f, 2.5f, 0}));
  // The transform is the identity with that point as its last row.
  EXPECT_EQ(std::vector<float>(p.transform, p.transform + 16),
            (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5f, 4.0f, 2.5f, 1}));
  EXPECT_EQ(p.model, kDustModel);
}

TEST_F(Azuchi2DustTest, RoofDustNeedsExactlyTwoElementsAndAModel) {
  Settings("AZUCHI2_Tiles=1\r\n");
  // Three elements, then one, then two with no model: none of these touches allocates, asks for a
  // pass or links an actor.
  Elements(3);
  TouchCornerTile();
  Elements(1);
  TouchCornerTile();
  Elements(2);
  host.answers.models.clear();  // nor a model in the stage resource
  TouchCornerTile();
  EXPECT_TRUE(Allocations().empty());
  EXPECT_TRUE(g_passes.empty());
  EXPECT_EQ(NewestActor(), 0u);
  // The tile is still marked, so the mark does not depend on the dust.
  EXPECT_EQ(FindTileRecord(HostObject())->touched[0], 1);
}

TEST_F(Azuchi2DustTest, WallDustBuildsItsThreeGroups) {
  Elements(3);
  Azuchi2WallDust(kDustModel, Node(kCornerTile), HostObject());
  // Element 0 builds six module rows, element 1 ten mesh rows and element 2 three module rows.
  EXPECT_EQ(g_passes, (std::vector<DustPass>{{kModuleTable, 0, Rows({0, 1, 2, 3, 4, 5}, kModuleMaker)},
                                             {kMeshTable, 1, Rows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, kMeshMaker)},
                                             {kModuleTable, 2, Rows({0, 1, 2}, kModuleMaker)}}));
  // One 92-byte actor, alive, holding the host at +0x48 and 2 at +0x4C.
  EXPECT_EQ(Allocations(), std::vector<uintptr_t>{92});
  const uintptr_t actor = NewestActor();
  ASSERT_NE(actor, 0u);
  EXPECT_EQ(ReadHostU32(actor - vesk::HostBase() + 0x04), 1u);
  EXPECT_EQ(ReadHostU32(actor - vesk::HostBase() + 0x48), Address(kHostAt));
  EXPECT_EQ(ReadHostU32(actor - vesk::HostBase() + 0x4C), 2u);
  std::vector<uintptr_t> targets;
  for (const SpawnParameters& p : g_spawned) targets.push_back(p.target - actor);
  std::vector<uintptr_t> expected(6, 0x18);
  expected.insert(expected.end(), 10, 0x28);
  expected.insert(expected.end(), 3, 0x38);
  // The three groups build into the actor's +0x18, +0x28 and +0x38 in turn.
  EXPECT_EQ(targets, expected);
  const SpawnParameters& p = g_spawned.front();
  // The wall dust starts at a fixed place with a fixed rotation about the vertical axis.
  EXPECT_EQ(std::vector<float>(p.position, p.position + 4), (std::vector<float>{-29.452f, 18.324f, -9.717f, 0}));
  EXPECT_EQ(std::vector<float>(p.transform, p.transform + 16),
            (std::vector<float>{0.25885f, 0, -0.965918f, 0, 0, 1, 0, 0, 0.965918f, 0, 0.25885f, 0, 0, 0, 0, 1}));
}

TEST_F(Azuchi2DustTest, WallDustNeedsAModelAndThreeElements) {
  Elements(3);
  // A model of 0 with three elements, and the model with two elements, build nothing.
  Azuchi2WallDust(0, Node(kCornerTile), HostObject());
  Elements(2);
  Azuchi2WallDust(kDustModel, Node(kCornerTile), HostObject());
  EXPECT_TRUE(Allocations().empty());
  EXPECT_EQ(NewestActor(), 0u);
}

// ---- the fall toggle

TEST_F(Azuchi2AnswersTest, SecondFallStartClearsTheFaller) {
  Settings("AZUCHI2_Fall=1\r\n");
  Azuchi2FallStart(Iface(), 1, 0, 0, 0);
  // With the default facts, the fall does not start.
  EXPECT_EQ(ReadHostU32(kHostAt + kRoofFalling), kNoFallingPlayer);  // no console scenes yet
  // With the facts set, the first start marks player 1 falling and last; the second start with the
  // same arguments clears the faller again.
  g_facts = {true, true, 0, 0, 0};
  Azuchi2FallStart(Iface(), 1, 0, 0, 0);
  EXPECT_EQ(ReadHostU32(kHostAt + kRoofFalling), 1u);
  EXPECT_EQ(ReadHostU32(kHostAt + kRoofLastPlayer), 1u);
  Azuchi2FallStart(Iface(), 1, 0, 0, 0);
  EXPECT_EQ(ReadHostU32(kHostAt + kRoofFalling), kNoFallingPlayer);
}

// ---- contacts

TEST_F(Azuchi2AnswersTest, SixtyFifthFenceContactAnimatesUnlogged) {
  // Node 393 is the fence; node 394 is bound as well.
  const uint32_t fence = LayHighNode(393);
  LayHighNode(394);
  OwnAudio();
  // Each contact answers with the native slot-18 answer and also animates the fence and plays
  // sound 0x4020000B on it.
  for (int i = 0; i < 65; ++i) {
    EXPECT_EQ(Azuchi2Contact(Iface(), 0, kFirstId | 393, 1, 0, 0, 0), kContactAnswer);
  }
  EXPECT_EQ(g_motions.size(), 65u);
  EXPECT_EQ(g_motions.back(), (std::vector<uint32_t>{Address(fence), 1}));
  EXPECT_EQ(g_sounds.size(), 65u);
  EXPECT_EQ(g_sounds.back()[0], 0x4020000Bu);
  // Only the first 64 contacts are logged.
  EXPECT_EQ(Lines("AZUCHI2 fence contact: node 393 ("), 64);
  // After contacts passing 1 as the fourth argument, the roof's last player reads 1.
  EXPECT_EQ(ReadHostU32(kHostAt + kRoofLastPlayer), 1u);
}

TEST_F(Azuchi2AnswersTest, BirdsAlreadyFlyingKeepTheirMotionAndStillSing) {
  // A contact on node 420 drives the flock on node 419.
  const uint32_t flock = LayHighNode(419);
  LayHighNode(420);
  OwnAudio();
  // A non-zero word at +0xC0 of node 419's animation object keeps the contact from starting a
  // motion, though the sound still plays on node 419.
  WriteHostU32(kHighAnimAt + kNodeBytes * (419 - kNodeSlots) + 0xC0, 15);
  EXPECT_EQ(Azuchi2Contact(Iface(), 0, kFirstId | 420, 0, 0, 0, 0), kContactAnswer);
  EXPECT_TRUE(g_motions.empty());
  EXPECT_EQ(g_sounds, (std::vector<std::vector<uint32_t>>{{0x4020000A, Address(flock)}}));
  // Once that word is 0, the contact starts motion 15 on node 419.
  WriteHostU32(kHighAnimAt + kNodeBytes * (419 - kNodeSlots) + 0xC0, 0);
  Azuchi2Contact(Iface(), 0, kFirstId | 420, 0, 0, 0, 0);
  EXPECT_EQ(g_motions, (std::vector<std::vector<uint32_t>>{{Address(flock), 15}}));
}

TEST_F(Azuchi2AnswersTest, TorchContactsAndIdsOutsideTheRange) {
  Settings("AZUCHI2_Torches=1\r\n");
  // A torch record for the host, with no torch hit yet.
  Azuchi2TorchRecords().push_back({static_cast<uint32_t>(Address(kHostAt)), 0, 0, 0, 0, 0});
  Azuchi2Contact(Iface(), 0, kFirstId | 346, 0, 0, 0, 0);
  Azuchi2Contact(Iface(), 0, 0x0E8375BF, 0, 0, 0, 0);  // one past the range: n would be 0x1BF
  Azuchi2Contact(Iface(), 0, kFirstId | 337, 0, 0, 0, 0);
  // Of the three contacts only node 346's sets a bit, bit 2; the id past the range and node 337
  // set none.
  EXPECT_EQ(FindTorchRecord(HostObject())->hitMask, 1u << 2);
}

// ---- landings

TEST_F(Azuchi2AnswersTest, LandingCases) {
  constexpr uint32_t kSceneA = 0x501, kSceneB = 0x502;
  constexpr float kHalfPi = 1.5707964f;
  // Block 0 holds (3, 4) and block 1 (6, 8) at +0x0C and +0x14.
  PutFloat(kBlocks + 0x0C, 3.0f), PutFloat(kBlocks + 0x14, 4.0f);
  PutFloat(kBlocks + 0x6C8 + 0x0C, 6.0f), PutFloat(kBlocks + 0x6C8 + 0x14, 8.0f);
  struct Case {
    const char* name;
    bool fallSceneInstalled;
    uint32_t scene, level;
    std::vector<float> position;
    float angle;
  };
  const Case cases[] = {
      {"opcode-5", true, kSceneA, kLevelRoof, {-69.331f, 12.2f, 62.252f, 0}, 1.3089969f},
      {"opcode-6 on the roof", true, kSceneB, kLevelRoof, {0, 1.0f, 1.0f, 0}, -kHalfPi},
      {"opcode-6 in the courtyard", true, kSceneB, kLevelCourtyard, {3.0f, -10.3f, 15.0f, 0}, kHalfPi},
      {"0x4EE installed", true, 0x4EE, kLevelCourtyard, {3.0f, -10.3f, 17.0f, 0}, std::atan2(3.0f, 4.0f)},
      {"opcode-6, 0x4EE not installed", false, kSceneB, kLevelCourtyard, {3.0f, -10.3f, 15.0f, 0}, kHalfPi},
  };
  // Scene A on the roof lands at a fixed place and angle; scene B on the roof at (0, 1, 1) facing
  // -pi/2; scene B in the courtyard takes block 0's 3 as x at (3, -10.3, 15) facing pi/2; an
  // installed 0x4EE lands at z 17 facing from block 0 to block 1, a step of (3, 4), so atan2(3,
  // 4).
  for (const Case& c : cases) {
    g_facts = {true, c.fallSceneInstalled, kSceneA, kSceneB, 0};
    g_scene = c.scene;
    WriteHostU32(kHostAt + kRoofLevel, c.level);
    float position[4] = {};
    float angle = 0;
    EXPECT_EQ(Azuchi2Landing(Iface(), reinterpret_cast<uintptr_t>(position), reinterpret_cast<uintptr_t>(&angle)), 1u)
        << c.name;
    EXPECT_EQ(std::vector<float>(position, position + 4), c.position) << c.name;
    EXPECT_FLOAT_EQ(angle, c.angle) << c.name;
  }
  // 0x4EE while it is not installed, and a non-finite other player.
  g_facts = {true, false, kSceneA, kSceneB, Address(kNativeLanding)};
  g_scene = 0x4EE;
  float position[4] = {};
  float angle = 0;
  EXPECT_EQ(Azuchi2Landing(Iface(), reinterpret_cast<uintptr_t>(position), reinterpret_cast<uintptr_t>(&angle)),
            kLandingAnswer);
  g_facts = {true, true, kSceneA, kSceneB, 0};
  // With block 1's x non-finite, the 0x4EE landing faces pi/2 instead.
  PutFloat(kBlocks + 0x6C8 + 0x0C, NAN);
  EXPECT_EQ(Azuchi2Landing(Iface(), reinterpret_cast<uintptr_t>(position), reinterpret_cast<uintptr_t>(&angle)), 1u);
  EXPECT_FLOAT_EQ(angle, kHalfPi);
}

TEST_F(Azuchi2AnswersTest, LandingReadsTheConsoleScenesOwnState) {
  // Without test facts, the landing reads the chained console scenes set here: installed, scenes
  // 0x501 and 0x502, and the native landing.
  SetAzuchi2SceneFactsForTest(nullptr);
  SetChainedScenesForTest(1, 0x501, 0x502, Address(kNativeLanding));
  g_scene = 0x502;
  float position[4] = {};
  float angle = 0;
  EXPECT_EQ(Azuchi2Landing(Iface(), reinterpret_cast<uintptr_t>(position), reinterpret_cast<uintptr_t>(&angle)), 1u);
  EXPECT_EQ(std::vector<float>(position, position + 4), (std::vector<float>{0, 1.0f, 1.0f, 0}));
  g_scene = 0x503;  // another scene: the kept native answers
  EXPECT_EQ(Azuchi2Landing(Iface(), reinterpret_cast<uintptr_t>(position), reinterpret_cast<uintptr_t>(&angle)),
            kLandingAnswer);
  // Resetting the console scenes keeps this state out of later tests.
  ResetConsoleScenes();
}

// ---- the stage variant and the wall's cue, at the test's places for the host functions
// whose places are not known; the node sounds go into the same list, so that the order
// shows.

constexpr uint32_t kVariantBindAt = 0x1CF3000, kVariantSelectAt = 0x1CF4000, kSoundCueAt = 0x1CF5000;
// The stage resource object and its environment at +0x20, which the roof and courtyard landings
// bind.
constexpr uint32_t kResourceAt = 0x1E90400, kEnvironmentAt = 0x1E90500;
enum PlaceCall : uint32_t { kBind = 1, kSelect, kCue, kSound };
std::vector<std::vector<uint32_t>> g_placeCalls;
void VariantBind(uintptr_t environment) { g_placeCalls.push_back({kBind, static_cast<uint32_t>(environment)}); }
void VariantSelect(uintptr_t variant, uintptr_t b) {
  g_placeCalls.push_back({kSelect, static_cast<uint32_t>(variant), static_cast<uint32_t>(b)});
}
void SoundCue(uintptr_t cue, uintptr_t b) {
  g_placeCalls.push_back({kCue, static_cast<uint32_t>(cue), static_cast<uint32_t>(b)});
}
// The node sound is recorded both in g_sounds and in the ordered list, so its place among the
// variant and cue calls shows.
void OrderedNodeSound(uintptr_t event, uintptr_t node, uintptr_t one, uintptr_t zero) {
  NodeSound(event, node, one, zero);
  g_placeCalls.push_back({kSound, static_cast<uint32_t>(event), static_cast<uint32_t>(node)});
}

class Azuchi2PlacesTest : public Azuchi2AnswersTest {
 protected:
  void SetUp() override {
    Azuchi2AnswersTest::SetUp();
    g_placeCalls.clear();
    PlantHostFunction(kVariantBindAt, reinterpret_cast<const void*>(&VariantBind));
    PlantHostFunction(kVariantSelectAt, reinterpret_cast<const void*>(&VariantSelect));
    PlantHostFunction(kSoundCueAt, reinterpret_cast<const void*>(&SoundCue));
    // Planting the ordered recorder at kNodeSound replaces the plain one from the parent SetUp.
    PlantHostFunction(kNodeSound, reinterpret_cast<const void*>(&OrderedNodeSound));
    Places(true);
    // The stage resource object and its environment object (+0x20).
    WriteHostU32(kHostAt + 0x0C, Address(kResourceAt));
    WriteHostU32(kResourceAt + 0x20, Address(kEnvironmentAt));
    PutFloat(kBlocks + 0x0C, 3.0f), PutFloat(kBlocks + 0x14, 4.0f);
    PutFloat(kBlocks + 0x6C8 + 0x0C, 6.0f), PutFloat(kBlocks + 0x6C8 + 0x14, 8.0f);
  }
  void TearDown() override {
    // Clearing the places keeps the test addresses out of later tests.
    SetAzuchi2HostFunctionsForTest({});
    Azuchi2AnswersTest::TearDown();
  }
  // The three places at the test's addresses, or all at 0 as while they are not known.
  static void Places(bool given) {
    // A default Azuchi2HostFunctions has every place at 0.
    Azuchi2HostFunctions functions;
    if (given) {
      functions.stageVariantBind = kVariantBindAt;
      functions.stageVariantSelect = kVariantSelectAt;
      functions.soundCue = kSoundCueAt;
    }
    SetAzuchi2HostFunctionsForTest(functions);
  }
  struct Landed {
    uint32_t answer;
    std::vector<float> position;
    float angle;
  };
  static Landed Land() {
    float position[4] = {};
    float angle = 0;
    // Calls the landing with fresh out buffers and returns answer, position and angle together.
    const uint32_t answer =
        Azuchi2Landing(Iface(), reinterpret_cast<uintptr_t>(position), reinterpret_cast<uintptr_t>(&angle));
    return {answer, std::vector<float>(position, position + 4), angle};
  }
};

constexpr uint32_t kLandingSceneA = 0x501, kLandingSceneB = 0x502;

TEST_F(Azuchi2PlacesTest, TheRoofAndCourtyardLandingsBindTheEnvironmentAndSelectTheirVariant) {
  const std::vector<uint32_t> bind = {kBind, Address(kEnvironmentAt)};
  struct Case {
    const char* name;
    bool fallSceneInstalled;
    uint32_t scene, level;
    std::vector<std::vector<uint32_t>> calls;
  };
  const Case cases[] = {
      {"opcode-5", true, kLandingSceneA, kLevelRoof, {bind, {kSelect, 0, 0}}},
      {"0x4EE in the courtyard", true, 0x4EE, kLevelCourtyard, {bind, {kSelect, 1, 0}}},
      {"opcode-6 on the roof", true, kLandingSceneB, kLevelRoof, {}},
      {"opcode-6 in the courtyard", true, kLandingSceneB, kLevelCourtyard, {}},
      {"opcode-6, 0x4EE not installed", false, kLandingSceneB, kLevelCourtyard, {}},
      {"0x4EE not installed: the native", false, 0x4EE, kLevelCourtyard, {}},
      {"0x4EE on the roof: the native", true, 0x4EE, kLevelRoof, {}},
      {"another scene: the native", true, 0x503, kLevelRoof, {}},
  };
  // Only scene A on the roof and an installed 0x4EE in the courtyard bind the environment and then
  // select variant 0 and 1; scene B and the native cases call neither.
  for (const Case& c : cases) {
    g_facts = {true, c.fallSceneInstalled, kLandingSceneA, kLandingSceneB, Address(kNativeLanding)};
    g_scene = c.scene;
    WriteHostU32(kHostAt + kRoofLevel, c.level);
    g_placeCalls.clear();
    Land();
    EXPECT_EQ(g_placeCalls, c.calls) << c.name;
  }
}

TEST_F(Azuchi2PlacesTest, WithoutAnEnvironmentObjectTheLandingsSelectNothing) {
  // First a resource without an environment, then no resource at all.
  for (const uint32_t resource : {Address(kResourceAt), 0u}) {
    WriteHostU32(kHostAt + 0x0C, resource);
    WriteHostU32(kResourceAt + 0x20, 0);
    g_facts = {true, true, kLandingSceneA, kLandingSceneB, 0};
    g_scene = kLandingSceneA;
    WriteHostU32(kHostAt + kRoofLevel, kLevelRoof);
    EXPECT_EQ(Land().answer, 1u);
    g_scene = 0x4EE;
    WriteHostU32(kHostAt + kRoofLevel, kLevelCourtyard);
    EXPECT_EQ(Land().answer, 1u);
    // Both landings still answer 1 but bind and select nothing.
    EXPECT_TRUE(g_placeCalls.empty()) << resource;
  }
}

TEST_F(Azuchi2PlacesTest, AWallBrokenUnderTheAudioOwnerPlaysItsSoundThenTheCue) {
  BreakableWall();
  const uint32_t broken = LayHighNode(392);
  OwnAudio();
  // Header 0x200ED with id 0x0E830001 is the wall command; it answers with the empty-command
  // native.
  EXPECT_EQ(Azuchi2WallCommand(Command(0x200ED, 0x0E830001), 0), kCommandAnswer);
  // The node sound on node 392 comes first, then cue 0x60000057.
  EXPECT_EQ(g_placeCalls, (std::vector<std::vector<uint32_t>>{{kSound, 0x40200005, Address(broken)},
                                                             {kCue, 0x60000057, 0}}));
  EXPECT_EQ(Lines("AZUCHI2 diag wall ?: broken, sound played (obj 1 stage 32)."), 1);
}

TEST_F(Azuchi2PlacesTest, AWallBrokenWithoutTheBankLeavesItsSoundAndCueToTheFrame) {
  BreakableWall();
  LayHighNode(392);
  // Without the audio owner nothing plays now, and the record keeps the sound pending.
  EXPECT_EQ(Azuchi2WallCommand(Command(0x200ED, 0x0E830001), 0), kCommandAnswer);
  EXPECT_TRUE(g_placeCalls.empty());
  EXPECT_EQ(FindFallRecord(HostObject())->wallSoundPending, 1);
}

// With the places at 0, as while they are not known, nothing is called and the answers
// are what they were.
TEST_F(Azuchi2PlacesTest, WithThePlacesAtZeroNothingIsCalledAndTheAnswersStand) {
  const struct {
    uint32_t scene, level;
  } landings[] = {{kLandingSceneA, kLevelRoof}, {0x4EE, kLevelCourtyard}};
  for (const auto& landing : landings) {
    g_facts = {true, true, kLandingSceneA, kLandingSceneB, 0};
    g_scene = landing.scene;
    WriteHostU32(kHostAt + kRoofLevel, landing.level);
    // Each landing runs with the places given and then at 0, and the two results must match.
    Places(true);
    const Landed given = Land();
    Places(false);
    g_placeCalls.clear();
    const Landed unknown = Land();
    EXPECT_TRUE(g_placeCalls.empty()) << landing.scene;
    EXPECT_EQ(unknown.answer, given.answer) << landing.scene;
    EXPECT_EQ(unknown.position, given.position) << landing.scene;
    EXPECT_EQ(unknown.angle, given.angle) << landing.scene;
  }
  BreakableWall();
  const uint32_t broken = LayHighNode(392);
  OwnAudio();
  EXPECT_EQ(Azuchi2WallCommand(Command(0x200ED, 0x0E830001), 0), kCommandAnswer);
  // With the places at 0, the wall still plays its node sound but sends no cue.
  EXPECT_EQ(g_placeCalls, (std::vector<std::vector<uint32_t>>{{kSound, 0x40200005, Address(broken)}}));
  EXPECT_EQ(Lines("AZUCHI2 diag wall ?: broken, sound played (obj 1 stage 32)."), 1);
}

// ---- script commands

// The scene impacts read their value through the host's strike reader (this-call on the
// command's words with the argument 1); a recorder stands there.
float g_impactValue = 0.0f;
std::vector<std::array<uint32_t, 2>> g_strikeReads;  // {the words, the argument}
// Planted at 0x322780; each read is recorded and answers g_impactValue.
float StrikeReader(uintptr_t words, uint32_t argument) {
  g_strikeReads.push_back({static_cast<uint32_t>(words), argument});
  return g_impactValue;
}
constexpr uint32_t kSequenceAt = 0x1E90300;
uint32_t g_sequence = 0;  // the record the sequence query answers
std::vector<uintptr_t> g_sequenceAsked;  // the hit object each query was made on
// The query is made on the hit object, which the test checks is the command's context.
uint32_t SequenceQuery(uintptr_t hitObject) {
  g_sequenceAsked.push_back(hitObject);
  return g_sequence;
}

class Azuchi2ImpactTest : public Azuchi2AnswersTest {
 protected:
  void SetUp() override {
    Azuchi2AnswersTest::SetUp();
    g_strikeReads.clear();
    g_sequenceAsked.clear();
    g_impactValue = 0.0f;
    PlantHostFunction(0x322780, reinterpret_cast<const void*>(&StrikeReader));
    PlantHostFunction(0x3244D0, reinterpret_cast<const void*>(&SequenceQuery));
    g_sequence = Address(kSequenceAt);
    // The slot holds the native before Gate runs, so the gate keeps NativeCommand as the native.
    WriteHostU32(kScalarSlot, Address(kScalarNative));
    // The step sound still plays with Console_Audio off, because it follows the AZUCHI2 audio
    // owner.
    Settings("AZUCHI2_Tiles=1\r\nConsole_Audio=0\r\n");
    Gate();
    Azuchi2TileRecords().push_back({static_cast<uint32_t>(Address(kHostAt)), {}, {}});
    StageObjectIsHost();
    // The sequence's two player words: +4 is read for a non-zero value, +8 for zero.
    WriteHostU32(kSequenceAt + 4, 1);
    WriteHostU32(kSequenceAt + 8, 1);
    // Player 1 stands over the roof's corner tile (row 0, column 0: node 6).
    PutFloat(kBodies + 0x300 + 0x40, -9.0f);
    PutFloat(kBodies + 0x300 + 0x44, 3.0f);
    PutFloat(kBodies + 0x300 + 0x48, -1.25f);
    g_ray.hit = true;
    g_ray.y = 2.5f;
  }
  static void Gate() {
    PatchQueue queue;
    GateTileImpacts(vesk::HostBase(), queue, reinterpret_cast<const void*>(&Azuchi2SceneImpact));
  }
  // Header 0x400FA with id 0x0E830002 is what the impact acts on; a different id, a header below
  // 0x40000 or opcode 0xFB goes to the native only.
  static uint32_t Impact(uint32_t header = 0x400FA, uint32_t id = 0x0E830002) {
    return Azuchi2SceneImpact(Command(header, id), 0);
  }
  // touched[0] is the mark of the corner tile, node 6.
  static uint8_t Touched() { return FindTileRecord(HostObject())->touched[0]; }
};

TEST_F(Azuchi2AnswersTest, SceneImpactWithoutItsNativeAnswersOne) {
  // Before any gate has kept the native, the impact answers 1.
  EXPECT_EQ(Azuchi2SceneImpact(At(kContextAt), 0), 1u);  // nothing kept yet
  Settings("AZUCHI2_Tiles=1\r\n");
  WriteHostU32(kScalarSlot, Address(kScalarNative));
  PatchQueue queue;
  GateTileImpacts(vesk::HostBase(), queue, reinterpret_cast<const void*>(&Azuchi2SceneImpact));
  ASSERT_EQ(NativeScalarCommand(), Address(kScalarNative));
  // After gating, a null context also answers 1 and the native is not called.
  EXPECT_EQ(Azuchi2SceneImpact(0, 0), 1u);
  EXPECT_EQ(g_commands, 0);
}

// Value 0: the fighter of the sequence's +8 word, the tile under the ray's hit marked,
// and the step sound at the fighter's place on the tile node, under the audio owner.
TEST_F(Azuchi2ImpactTest, ZeroMarksTheTileUnderTheFighterWithTheStepSound) {
  OwnAudio();
  // With value 0, the +8 word (1) names the fighter; +4 is cleared to show it is not the one read.
  WriteHostU32(kSequenceAt + 4, 0);
  g_ray.calls = 0;
  EXPECT_EQ(Impact(), kCommandAnswer);
  // The native ran once and its answer is returned.
  EXPECT_EQ(g_commands, 1);
  EXPECT_EQ(g_strikeReads, (std::vector<std::array<uint32_t, 2>>{{Address(kWordsAt), 1}}));
  // The sequence query is a this-call on the hit object: the command's context.
  EXPECT_EQ(g_sequenceAsked, (std::vector<uintptr_t>{At(kContextAt)}));
  // The ray runs from 2 above the fighter's y of 3 to 2 below it.
  EXPECT_EQ(g_ray.from, 5.0f) << "y + 2";
  EXPECT_EQ(g_ray.to, 1.0f) << "y - 2";
  EXPECT_EQ(Touched(), 1);
  ASSERT_EQ(g_placed.size(), 1u);
  EXPECT_EQ(g_placed[0].event, 0x40200002u);
  EXPECT_EQ(g_placed[0].node, Node(6));
  EXPECT_EQ(std::vector<float>(g_placed[0].position, g_placed[0].position + 4),
            (std::vector<float>{-9.0f, 2.5f, -1.25f, 0.0f}));
  const std::vector<std::string> lines = InitLog();
  EXPECT_TRUE(Has(lines, "AZUCHI2 diag scene command ? value 0.00."));
  EXPECT_TRUE(
      HasPrefix(lines, "AZUCHI2 diag tile contact: player 1 at (-9.000,-1.250) mode 1 flag 0, 1 cells, sounds 1"));
}

// Any other value: the fighter of the +4 word, the tile marked without the step flag, so
// no sound even under the audio owner.
TEST_F(Azuchi2ImpactTest, OneMarksTheTileWithoutTheStepFlag) {
  OwnAudio();
  // With value 1, the +4 word names the fighter; +8 is cleared to show it is not the one read.
  WriteHostU32(kSequenceAt + 8, 0);
  g_impactValue = 1.0f;
  EXPECT_EQ(Impact(), kCommandAnswer);
  EXPECT_EQ(Touched(), 1);
  // The mark carries no step flag, so no sound plays even with the audio owner.
  EXPECT_TRUE(g_placed.empty());
  EXPECT_EQ(Lines("AZUCHI2 diag tile contact: player 1 at (-9.000,-1.250) mode 0 flag 0, 1 cells, sounds 0"), 1);
}

// The native handler consumes the command: one that rewrites the command's words (its
// id and the value the strike reader reads) changes neither the fighter nor the step
// flag, which follow the value read before it ran.
float ValueInWords(uintptr_t words, uint32_t) {
  // The value is read from the third command word, the one RewritingNative overwrites.
  float value;
  std::memcpy(&value, reinterpret_cast<const void*>(words + 8), sizeof value);
  return value;
}
float g_rewrittenValue = 0.0f;
uint32_t RewritingNative(uintptr_t, uintptr_t) {
  ++g_commands;
  // The native clears the command id and rewrites the value after the impact has read them.
  WriteHostU32(kWordsAt + 4, 0);
  PutFloat(kWordsAt + 8, g_rewrittenValue);
  return kCommandAnswer;
}

TEST_F(Azuchi2ImpactTest, ANativeHandlerThatRewritesTheCommandChangesNeitherFighterNorStep) {
  PlantHostFunction(0x322780, reinterpret_cast<const void*>(&ValueInWords));
  PlantHostFunction(kScalarNative, reinterpret_cast<const void*>(&RewritingNative));
  OwnAudio();
  struct Case {
    float before, after;
    uint32_t firstWord, secondWord;  // the sequence's +4 (read for a value) and +8 (for 0)
    const char* line;
    size_t stepSounds;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 0, 1, "AZUCHI2 diag tile contact: player 1 at (-9.000,-1.250) mode 1 flag 0", 1},
      {1.0f, 0.0f, 1, 0, "AZUCHI2 diag tile contact: player 1 at (-9.000,-1.250) mode 0 flag 0", 0},
  };
  // The first case reads 0 and gets mode 1 and a step sound although the native writes 1; the
  // second reads 1 and gets mode 0 and no sound although the native writes 0.
  for (const Case& c : cases) {
    WriteHostU32(kSequenceAt + 4, c.firstWord);
    WriteHostU32(kSequenceAt + 8, c.secondWord);
    g_rewrittenValue = c.after;
    g_placed.clear();
    Command(0x400FA, 0x0E830002);
    // Command writes header and id, then the value read before the native is set at +8.
    PutFloat(kWordsAt + 8, c.before);
    EXPECT_EQ(Azuchi2SceneImpact(At(kContextAt), 0), kCommandAnswer) << c.before;
    EXPECT_EQ(Lines(c.line), 1) << c.before;
    EXPECT_EQ(g_placed.size(), c.stepSounds) << c.before;
  }
  // The native ran once per case.
  EXPECT_EQ(g_commands, 2);
}

TEST_F(Azuchi2ImpactTest, ARayThatMissesLogsItsLineAndMarksNothing) {
  // A miss logs the fighter's whole position and marks nothing.
  g_ray.hit = false;
  g_impactValue = 1.0f;
  EXPECT_EQ(Impact(), kCommandAnswer);
  EXPECT_EQ(Touched(), 0);
  EXPECT_EQ(Lines("AZUCHI2 diag scene impact 1.00 player 1: ray missed at (-9.000,3.000,-1.250)."), 1);
}

TEST_F(Azuchi2ImpactTest, AnotherCommandOrTilesOffGoToTheNativeOnly) {
  EXPECT_EQ(Impact(0x400FA, 0x0E830003), kCommandAnswer);  // another id
  EXPECT_EQ(Impact(0x3FFFA), kCommandAnswer);              // a header below 0x40000
  EXPECT_EQ(Impact(0x400FB), kCommandAnswer);              // another opcode
  // With tiles off, even the impact's own command goes to the native alone.
  Settings("AZUCHI2_Tiles=0\r\nConsole_Audio=0\r\n");
  EXPECT_EQ(Impact(), kCommandAnswer);
  // All four commands reached the native, and none read the strike value or logged a diagnostic
  // line.
  EXPECT_EQ(g_commands, 4);
  EXPECT_TRUE(g_strikeReads.empty());
  EXPECT_EQ(Touched(), 0);
  EXPECT_EQ(Lines("AZUCHI2 diag"), 0);
}

TEST_F(Azuchi2ImpactTest, AStageObjectOtherThanTheRoofIsIgnoredWithItsLine) {
  // Stage id 23 at the stage object's +0x08 makes it another stage's object.
  WriteHostU32(kHostAt + 0x08, 23);
  g_impactValue = 1.0f;
  EXPECT_EQ(Impact(), kCommandAnswer);
  EXPECT_EQ(Lines("AZUCHI2 diag scene impact 1.00 ignored: obj 1 stage 23."), 1);
  EXPECT_EQ(Touched(), 0);
}

TEST_F(Azuchi2AnswersTest, WallBreaksOnceAndWaitsForTheBank) {
  Settings("AZUCHI2_Fall=1\r\n");
  WriteHostU32(kEmptySlot, Address(kEmptyNative));
  PatchQueue queue;
  GateWallCommand(vesk::HostBase(), queue, reinterpret_cast<const void*>(&Azuchi2WallCommand));
  ASSERT_EQ(NativeEmptyCommand(), Address(kEmptyNative));
  // A null context answers 1.
  EXPECT_EQ(Azuchi2WallCommand(0, 0), 1u);
  // A header below 0x20000 goes to the native without a line.
  EXPECT_EQ(Azuchi2WallCommand(Command(0x1FFED, 0x0E830001), 0), kCommandAnswer);
  EXPECT_EQ(Lines("AZUCHI2 diag wall"), 0);
  StageObjectIsHost();
  // Each refusal logs its reason: first no fall record for the stage object, then nodes 391 and
  // 392 not both bound.
  EXPECT_EQ(Azuchi2WallCommand(Command(0x200ED, 0x0E830001), 0), kCommandAnswer);
  EXPECT_EQ(Lines("AZUCHI2 diag wall ?: no wall state (obj 1 stage 32)."), 1);
  Azuchi2FallRecords().push_back({static_cast<uint32_t>(Address(kHostAt)), 0, 0, 0, 0});
  EXPECT_EQ(Azuchi2WallCommand(Command(0x200ED, 0x0E830001), 0), kCommandAnswer);
  EXPECT_EQ(Lines("AZUCHI2 diag wall ?: nodes 391/392 missing (obj 1 stage 32)."), 1);
  LayHighNode(391);
  const uint32_t broken = LayHighNode(392);
  // Drains the host calls made so far.
  Calls();
  EXPECT_EQ(Azuchi2WallCommand(Command(0x200ED, 0x0E830001), 0), kCommandAnswer);
  // Without the audio owner the wall breaks, keeps node 392 as the broken node and marks its sound
  // pending; no sound plays.
  EXPECT_EQ(Lines("AZUCHI2 diag wall ?: broken, sound waiting for the Azuchi2 bank (obj 1 stage 32)."), 1);
  const Azuchi2FallRecord& record = *FindFallRecord(HostObject());
  EXPECT_EQ(record.wallBroken, 1);
  EXPECT_EQ(record.wallSoundPending, 1);
  EXPECT_EQ(record.brokenWallNode, Address(broken));
  EXPECT_TRUE(g_sounds.empty());
  // A second command finds the wall already broken.
  EXPECT_EQ(Azuchi2WallCommand(Command(0x200ED, 0x0E830001), 0), kCommandAnswer);
  EXPECT_EQ(Lines("AZUCHI2 diag wall ?: already broken (obj 1 stage 32)."), 1);
  // The native ran for every call with a context, five in all.
  EXPECT_EQ(g_commands, 5);
}

TEST_F(Azuchi2AnswersTest, WallUnderTheAudioOwnerPlaysItsSound) {
  BreakableWall();
  const uint32_t broken = LayHighNode(392);
  OwnAudio();
  // With the audio owner the sound plays at once on node 392, and nothing stays pending.
  Azuchi2WallCommand(Command(0x200ED, 0x0E830001), 0);
  EXPECT_EQ(Lines("AZUCHI2 diag wall ?: broken, sound played (obj 1 stage 32)."), 1);
  EXPECT_EQ(g_sounds, (std::vector<std::vector<uint32_t>>{{0x40200005, Address(broken)}}));
  EXPECT_EQ(FindFallRecord(HostObject())->wallSoundPending, 0);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
