// The AZUCHI2 roof host's per-frame update and teardown on a tagged roof host: torches
// that fall only in the courtyard, fade and end in their four pieces; the torch-flame
// effects and their retries; birds; the waiting wall sound; the fall into the courtyard
// and the roof put back when its scene is refused. Stand-ins at the host's stage, scene,
// random, motion and sound functions, and the break effects' fake effect bank.
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/roof_answers.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/azuchi2/roof_torches.h"
#include "maps/extra_stages/azuchi2/roof_update.h"
#include "maps/extra_stages/core/stage_data.h"
#include "tests/maps_break_effects/break_fixture.h"
#include "tests/maps_runtime/init_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;
using vesk::test::stages::PlantHostFunction;

namespace fn {
constexpr uint32_t CurrentStage = 0x5964E0, CurrentScene = 0x332F60;
constexpr uint32_t NodeMotion = 0x639470, NodeSound = 0x63C860, BoundSound = 0x63C900, SoundStop = 0x63C990;
constexpr uint32_t RngA = 0x1F090, RngB = 0x21080, RngObject = 0x20906E0;
constexpr uint32_t SceneReset = 0x580E20, ScenePost = 0x3664E0, SceneContext = 0x9779E4;
constexpr uint32_t SyncModeByte = 0xF8FF88, SyncDeferQuery = 0x525E60;
constexpr uint32_t CameraCurrent = 0x2C2830, CameraPose = 0x2C2B50, ViewMode = 0x10879B8;
}  // namespace fn

// Nodes 128 and up, their animation, render, state and motion objects (free host offsets).
constexpr uint32_t kHighNodesAt = 0x1A00000, kHighAnimAt = 0x1A80000;
// kHighMotionAt holds the motion objects MotionOf points animations at, one per 0x10 bytes.
constexpr uint32_t kHighRenderAt = 0x1AF0000, kHighStateAt = 0x1B00000, kHighMotionAt = 0x1B10000;
// SetUp sets this node count and zeroes every slot from kNodeSlots up to 445, so a high node
// exists only once High() binds it.
constexpr uint32_t kRoofNodeCount = 446;
// A NaN draw is one of the cases for the flame rounds, the bird draws and the bird sounds.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Motion {
  uint32_t node, motion;
  bool operator==(const Motion&) const = default;
};
// One sound call. SoundStop ORs 0x1000000 into the event, so a stop is recorded apart from a play.
struct Sound {
  uint32_t event, node;
  bool operator==(const Sound&) const = default;
};
std::vector<Motion> g_motions;
std::vector<Sound> g_sounds;
std::vector<uint32_t> g_boundSounds;
std::deque<float> g_draws;
std::vector<uintptr_t> g_rngObjects;
// Each scene post is recorded as scene, context, and the low bytes of its two other arguments.
std::vector<std::vector<uint32_t>> g_posts;
int g_resets = 0;
// ScenePost returns this value: 0 refuses the fall scene and 1 accepts it, as the fall test shows.
uint8_t g_postAnswer = 0;
std::vector<float> g_steps;
std::vector<uintptr_t> g_teardowns;
// The scene facts handed to the answers; tests change fallSceneInstalled.
Azuchi2Answers::Azuchi2SceneFacts g_facts;

// The current stage is always 32.
uint32_t CurrentStage() { return 32; }
uint32_t g_scene = 0;
uint32_t CurrentScene() { return g_scene; }
// The defer query answers 1 for any object.
uint32_t DeferQuery(uintptr_t) { return 1; }
constexpr uint32_t kCamera = 0x77;
float g_cameraY = 0.0f;
bool g_poseAnswer = true;
uint32_t CameraCurrent() { return kCamera; }
// Only for kCamera does this write g_cameraY at +4 of the pose out and return g_poseAnswer; the
// replay test varies both.
bool CameraPose(uintptr_t camera, uintptr_t a, uintptr_t) {
  if (camera != kCamera) return false;
  std::memcpy(reinterpret_cast<void*>(a + 4), &g_cameraY, sizeof g_cameraY);
  return g_poseAnswer;
}
void NodeMotion(uintptr_t node, uintptr_t motion, uintptr_t, uintptr_t, float) {
  g_motions.push_back({static_cast<uint32_t>(node), static_cast<uint32_t>(motion)});
}
void NodeSound(uintptr_t event, uintptr_t node, uintptr_t, uintptr_t) {
  g_sounds.push_back({static_cast<uint32_t>(event), static_cast<uint32_t>(node)});
}
void BoundSound(uintptr_t node, uintptr_t, uintptr_t) { g_boundSounds.push_back(static_cast<uint32_t>(node)); }
void SoundStop(uintptr_t event, uintptr_t node, uintptr_t) {
  g_sounds.push_back({static_cast<uint32_t>(event) | 0x1000000u, static_cast<uint32_t>(node)});
}
// Records which generator object was drawn from, then pops the next queued answer.
float Draw(uintptr_t generator) {
  g_rngObjects.push_back(generator);
  if (g_draws.empty()) return 0.5f;
  const float r = g_draws.front();
  g_draws.pop_front();
  return r;
}
void SceneReset() { ++g_resets; }
uint8_t ScenePost(uintptr_t scene, uintptr_t context, uintptr_t a, uintptr_t b) {
  g_posts.push_back({static_cast<uint32_t>(scene), static_cast<uint32_t>(context), static_cast<uint32_t>(a & 0xFF),
                     static_cast<uint32_t>(b & 0xFF)});
  return g_postAnswer;
}
// The test's places for the host functions whose places are not known, and the torch's
// pose pair: the pose {0x5151, 0x5252} of any render object, a matrix whose translation x
// is 7 for that pose.
constexpr uint32_t kSetMatrixAt = 0x1CF1000, kSoundCueAt = 0x1CF2000;
constexpr uint32_t kRenderPose = 0x599970, kPoseMatrix = 0x599F90;
std::vector<std::vector<uint32_t>> g_matrices, g_cues;
// Records the node and the matrix's translation x, cut to an integer. PoseMatrix's 7.0 reaches the
// record as 7.
void SetMatrix(uintptr_t node, uintptr_t matrix) {
  float m[16];
  std::memcpy(m, reinterpret_cast<const void*>(matrix), sizeof m);
  g_matrices.push_back({static_cast<uint32_t>(node), static_cast<uint32_t>(m[12])});
}
void SoundCue(uintptr_t cue, uintptr_t b) { g_cues.push_back({static_cast<uint32_t>(cue), static_cast<uint32_t>(b)}); }
void RenderPose(uintptr_t, uintptr_t out) {
  const uint32_t pose[2] = {0x5151, 0x5252};
  std::memcpy(reinterpret_cast<void*>(out), pose, sizeof pose);
}
// The translation x is 7 only for the pair RenderPose writes. A {node, 7} record therefore proves
// that the pose went from RenderPose through PoseMatrix into SetMatrix.
void PoseMatrix(uintptr_t pose, uintptr_t out) {
  uint32_t words[2];
  std::memcpy(words, reinterpret_cast<const void*>(pose), sizeof words);
  float m[16] = {};
  m[12] = words[0] == 0x5151 && words[1] == 0x5252 ? 7.0f : 0.0f;
  std::memcpy(reinterpret_cast<void*>(out), m, sizeof m);
}

void VESK_THISCALL UpdateSeen(uintptr_t, float step) { g_steps.push_back(step); }
void VESK_THISCALL TeardownSeen(uintptr_t host) { g_teardowns.push_back(host); }
const Azuchi2HostSlots kSeenSlots = {&UpdateSeen, &TeardownSeen};

// Takes an address as Address() gives it and reads or writes a float there with memcpy.
float FloatAt(uint32_t address) {
  float value;
  std::memcpy(&value, reinterpret_cast<const void*>(uintptr_t{address}), sizeof value);
  return value;
}
void PutFloat(uint32_t address, float value) {
  std::memcpy(reinterpret_cast<void*>(uintptr_t{address}), &value, sizeof value);
}

class Azuchi2UpdateTest : public HostInitTest {
 protected:
  void SetUp() override {
    SetUpHost(kNodeSlots);
    SetNodeCount(kRoofNodeCount);
    // The node slots past those SetUpHost laid are zeroed, so an unbound high node reads as
    // absent.
    for (uint32_t i = kNodeSlots; i < kRoofNodeCount; ++i) WriteHostU32(kNodeArrayAt + 4 * i, 0);
    WriteHostU32(kHostAt + 0x08, kAzuchi2StageId);
    // Tagged, on the roof, as the init leaves it.
    WriteHostU32(kHostAt + 0x14C, kTag);
    WriteHostU32(kHostAt + kRoofLevel, kLevelRoof);
    WriteHostU32(kHostAt + kRoofFalling, kNoFallingPlayer);
    WriteHostU32(kHostAt + kRoofLastPlayer, 0);
    WriteHostU32(kHostAt + kRoofState, 0);
    // All three op tables are zeroed, so no op runs unless a test copies one in.
    for (StageTable table : {StageTable::Az2Ops, StageTable::Az2CourtyardOps, StageTable::Az2RoofSceneOps}) {
      std::memset(TableBytes(table).data(), 0, TableBytes(table).size());
    }
    g_motions.clear(), g_sounds.clear(), g_boundSounds.clear(), g_draws.clear(), g_rngObjects.clear();
    g_posts.clear(), g_steps.clear(), g_teardowns.clear();
    g_resets = 0, g_postAnswer = 0;
    PlantHostFunction(fn::CurrentStage, reinterpret_cast<const void*>(&CurrentStage));
    PlantHostFunction(fn::CurrentScene, reinterpret_cast<const void*>(&CurrentScene));
    PlantHostFunction(fn::NodeMotion, reinterpret_cast<const void*>(&NodeMotion));
    PlantHostFunction(fn::NodeSound, reinterpret_cast<const void*>(&NodeSound));
    PlantHostFunction(fn::BoundSound, reinterpret_cast<const void*>(&BoundSound));
    PlantHostFunction(fn::SoundStop, reinterpret_cast<const void*>(&SoundStop));
    PlantHostFunction(fn::RngA, reinterpret_cast<const void*>(&Draw));
    PlantHostFunction(fn::RngB, reinterpret_cast<const void*>(&Draw));
    PlantHostFunction(fn::SceneReset, reinterpret_cast<const void*>(&SceneReset));
    PlantHostFunction(fn::ScenePost, reinterpret_cast<const void*>(&ScenePost));
    PlantHostFunction(fn::SyncDeferQuery, reinterpret_cast<const void*>(&DeferQuery));
    PlantHostFunction(fn::CameraCurrent, reinterpret_cast<const void*>(&CameraCurrent));
    PlantHostFunction(fn::CameraPose, reinterpret_cast<const void*>(&CameraPose));
    // Sync mode byte 0 and view mode 0; the spectator and replay tests change them per case.
    vesk::test::Host(fn::SyncModeByte)[0] = 0;
    WriteHostU32(fn::ViewMode, 0);
    g_scene = 0;
    PlantBank();
    Azuchi2TorchRecords().clear(), Azuchi2TileRecords().clear(), Azuchi2FallRecords().clear();
    Azuchi2ReapplyPending().clear();
    Azuchi2Sounds() = {};
    // The facts start as true, true and zeros.
    g_facts = {true, true, 0, 0, 0};
    Azuchi2Answers::SetAzuchi2SceneFactsForTest(&g_facts);
    SetAzuchi2HostSlotsForTest(&kSeenSlots);
    InitLog();
  }
  // The test hooks are cleared and the records emptied before the base teardown.
  void TearDown() override {
    SetAzuchi2HostSlotsForTest(nullptr);
    SetAzuchi2HostFunctionsForTest({});
    Azuchi2Answers::SetAzuchi2SceneFactsForTest(nullptr);
    Azuchi2TorchRecords().clear(), Azuchi2TileRecords().clear(), Azuchi2FallRecords().clear();
    Azuchi2Sounds() = {};
    HostInitTest::TearDown();
  }
  // The break effects' fake bank: a model for the nodes given one, a definition of four
  // elements, constructors that each put one module into their target emitter.
  void PlantBank() {
    using namespace break_test;
    PlantHostFunction(kBankFind, reinterpret_cast<const void*>(&Find));
    PlantHostFunction(kBankDefinition, reinterpret_cast<const void*>(&Definition));
    PlantHostFunction(kBankC, reinterpret_cast<const void*>(&TypeQuery));
    PlantHostFunction(kBankA, reinterpret_cast<const void*>(&TypeLocal));
    PlantHostFunction(kBankB, reinterpret_cast<const void*>(&TypedView));
    PlantHostFunction(kEmitterSetUp, reinterpret_cast<const void*>(&EmitterSetUp));
    PlantHostFunction(break_test::kNodePosition, reinterpret_cast<const void*>(&NodePosition));
    PlantHostFunction(kNodeTransform, reinterpret_cast<const void*>(&NodeTransform));
    PlantHostFunction(kA, reinterpret_cast<const void*>(&Construct<kA>));
    PlantHostFunction(kE, reinterpret_cast<const void*>(&Construct<kE>));
    host.answers.handle = 0x4A4A;
    // The fake definition holds 4 elements and the typed view 128, both with the same stride and
    // element data.
    WriteHostU32(kDefinition + 0x18, 4);
    WriteHostU32(kDefinition + 0x1C, kStride);
    WriteHostU32(kDefinition + 0x24, kElementData);
    WriteHostU32(kTyped + 0x18, 128);
    WriteHostU32(kTyped + 0x1C, kStride);
    WriteHostU32(kTyped + 0x24, kElementData);
    WriteHostU32(kEntrySlot, kViewKind);
    // The actor list starts at kOldHead, whose word is 0. Tests check that a destroyed or
    // torn-down flame leaves the list word back at kOldHead.
    WriteHostU32(kOldHead, 0);
    WriteHostU32(console::GameActorList, Address(kOldHead));
    // The fake bank's records are reset, so views and leaveEmpty start clean.
    g_bank = {};
  }

  // Node n (128 and up) bound with render, animation and state objects.
  static uint32_t High(uint32_t n) {
    // High nodes are laid by their index past kNodeSlots; node 336 is laid at kHighNodesAt +
    // kNodeBytes * (336 - kNodeSlots).
    const uint32_t at = n - kNodeSlots;
    const uint32_t node = kHighNodesAt + kNodeBytes * at, anim = kHighAnimAt + kNodeBytes * at;
    std::memset(vesk::test::Host(node), 0, kNodeBytes);
    std::memset(vesk::test::Host(anim), 0, kNodeBytes);
    // The state is filled with 0xEE, so when Awake later reads 0 or 1, the code under test wrote
    // it.
    std::memset(vesk::test::Host(kHighStateAt + 0x10 * at), 0xEE, 0x10);
    // The node points at its render object at +0x1C, its animation at +0x20 and its state at
    // +0x58, and is set into the node array.
    WriteHostU32(node + 0x1C, HighRender(n));
    WriteHostU32(node + 0x20, Address(anim));
    WriteHostU32(node + 0x58, Address(kHighStateAt + 0x10 * at));
    WriteHostU32(kNodeArrayAt + 4 * n, Address(node));
    return Address(node);
  }
  static uint32_t HighNode(uint32_t n) { return Address(kHighNodesAt + kNodeBytes * (n - kNodeSlots)); }
  static uint32_t HighAnimAt(uint32_t n) { return kHighAnimAt + kNodeBytes * (n - kNodeSlots); }
  static uint32_t HighAnim(uint32_t n) { return Address(HighAnimAt(n)); }
  static uint32_t HighRender(uint32_t n) { return Address(kHighRenderAt + 0x10 * (n - kNodeSlots)); }
  static uint8_t Awake(uint32_t n) { return vesk::test::Host(kHighStateAt + 0x10 * (n - kNodeSlots))[0x0B]; }
  // The motion object of node n's animation: ended (its +4 zero) or running.
  static void MotionOf(uint32_t n, bool running) {
    const uint32_t motion = kHighMotionAt + 0x10 * (n - kNodeSlots);
    WriteHostU32(HighAnimAt(n) + 0x9C, Address(motion));
    WriteHostU32(motion + 4, running ? 1 : 0);
  }
  void Frame() { UpdateAzuchi2(HostObject(), 0.5f); }
  // Marks the sound set as installed and owned by this host without running the install, so the
  // paths that play sounds run.
  static void OwnAudio() {
    Azuchi2Sounds().installed = true;
    Azuchi2Sounds().host = Address(kHostAt);
  }
  // Adds a torch record for the host with the given hit mask, fallen mask and allSpots, and a zero
  // spot mask and countdown.
  Azuchi2TorchRecord& Torches(uint32_t hit, uint32_t fallen, uint32_t allSpots) {
    Azuchi2TorchRecords().push_back({Address(kHostAt), hit, fallen, allSpots, 0, 0});
    return Azuchi2TorchRecords().back();
  }
  // Lists the render objects passed to Show with the given visible flag, in call order.
  std::vector<uint32_t> Shown(uint32_t visible) {
    std::vector<uint32_t> renders;
    for (const HostCall& call : host.calls) {
      if (call.function == host_fn::Show && call.args[1] == visible) renders.push_back(static_cast<uint32_t>(call.args[0]));
    }
    return renders;
  }
  // Each flame build allocates once: a build with nothing alive makes one 92-byte allocation.
  size_t Allocations() { return host.CallsOf(console::GameAlloc).size(); }
  static uintptr_t Head() {
    // The actor list word holds a full address. Subtracting the host base turns it into the offset
    // that ReadHostU32 takes, and the word at +8 there is the entry the tests compare with the
    // newest flame.
    return vesk::HostPointer(ReadHostU32(ReadHostU32(console::GameActorList) - static_cast<uint32_t>(vesk::HostBase()) + 8));
  }
};

// ---- torches

TEST_F(Azuchi2UpdateTest, ATorchHitOnTheRoofFallsOnlyAfterTheMoveToTheCourtyard) {
  Settings("AZUCHI2_Torches=1\r\n");
  // 341 is bound so that its hiding can be seen when the torch falls.
  const uint32_t torch = High(336);  // torch 1
  High(341);                         // hidden when it starts to fall
  // The animation word at +0x118 is set to 2 here; the fall sets it to 6 before the motion starts.
  WriteHostU32(HighAnimAt(336) + 0x118, 2);  // a loop
  // Bit 1 of the hit mask is torch 1.
  Azuchi2TorchRecord& record = Torches(1u << 1, 0, 1);
  // Two frames on the roof leave the hit pending: no fall, and the hit mask kept.
  Frame();
  Frame();
  EXPECT_EQ(record.fallenMask, 0u);
  EXPECT_EQ(record.hitMask, 2u);
  EXPECT_TRUE(g_motions.empty());
  EXPECT_EQ(g_steps, (std::vector<float>{0.5f, 0.5f}));  // each frame went on into the host's update

  SwitchToCourtyard(HostObject());
  // Calls up to here are dropped, so Shown and CallsOf see only the next frame.
  host.TakeCalls();
  Frame();
  EXPECT_EQ(record.fallenMask, 2u);
  EXPECT_EQ(record.hitMask, 0u);
  // The fall moves the hit bit into the fallen mask and gives the torch node motion 1.
  EXPECT_EQ(g_motions, (std::vector<Motion>{{torch, 1}}));
  EXPECT_EQ(ReadHostU32(HighAnimAt(336) + 0x118), 6u);  // set looping before it starts
  EXPECT_EQ(Shown(0), (std::vector<uint32_t>{HighRender(336), HighRender(341)}));
  EXPECT_EQ(host.CallsOf(host_fn::Sleep), (std::vector<HostCall>{{host_fn::Sleep, torch, {}}}));
  EXPECT_TRUE(g_boundSounds.empty());  // no sound set: silent
}

TEST_F(Azuchi2UpdateTest, AFallingTorchFadesShowsItsFlameThenItsFourPieces) {
  Settings("AZUCHI2_Torches=1\r\n");
  // The host is put in the courtyard with torch 1 already falling; its animation word is 4 and its
  // frame at +0x114 is 19.5.
  WriteHostU32(kHostAt + kRoofLevel, kLevelCourtyard);
  for (uint32_t n : {336u, 337u, 338u, 339u, 340u, 344u, 374u, 375u, 376u, 377u}) High(n);
  Torches(0, 1u << 1, 1);
  WriteHostU32(HighAnimAt(336) + 0x118, 4);  // falling
  PutFloat(HighAnim(336) + 0x114, 19.5f);
  // The four pieces start fully opaque at +0xB8.
  for (uint32_t n : {337u, 338u, 339u, 340u}) PutFloat(HighNode(n) + 0xB8, 1.0f);
  Frame();
  EXPECT_TRUE(host.CallsOf(host_fn::Wake).empty());  // the flame waits for frame 20
  EXPECT_EQ(Awake(336), 0);

  // At frame 45 the pieces have begun to fade and the flame node 376 has woken.
  PutFloat(HighAnim(336) + 0x114, 45.0f);
  host.TakeCalls();
  Frame();
  // At frame 45, the pieces that started at 1 read 0.5, 0.2, 0 and 0.5.
  EXPECT_FLOAT_EQ(FloatAt(HighNode(337) + 0xB8), 0.5f);  // fades from 40
  EXPECT_FLOAT_EQ(FloatAt(HighNode(338) + 0xB8), 0.2f);  // from 37
  EXPECT_FLOAT_EQ(FloatAt(HighNode(339) + 0xB8), 0.0f);  // from 22
  EXPECT_FLOAT_EQ(FloatAt(HighNode(340) + 0xB8), 0.5f);
  EXPECT_EQ(host.CallsOf(host_fn::Wake), (std::vector<HostCall>{{host_fn::Wake, HighNode(376), {}}}));
  EXPECT_EQ(Shown(0), std::vector<uint32_t>{HighRender(344)});
  EXPECT_EQ(Shown(1), std::vector<uint32_t>{HighRender(376)});

  // Once the torch's motion ends, it is hidden and its four pieces are shown, woken and given
  // motion 0.
  MotionOf(336, false);
  host.TakeCalls();
  g_motions.clear();
  Frame();
  EXPECT_EQ(Shown(0), std::vector<uint32_t>{HighRender(336)});
  EXPECT_EQ(Shown(1), (std::vector<uint32_t>{HighRender(374), HighRender(375), HighRender(376), HighRender(377)}));
  EXPECT_EQ(g_motions, (std::vector<Motion>{{HighNode(374), 0}, {HighNode(375), 0}, {HighNode(376), 0}, {HighNode(377), 0}}));
  // The animation word at +0x118 is cleared to 0 at the end.
  EXPECT_EQ(ReadHostU32(HighAnimAt(336) + 0x118), 0u);
  EXPECT_EQ(Awake(336), 1);
  EXPECT_EQ(Awake(377), 1);
  EXPECT_EQ(host.CallsOf(host_fn::Collision).size(), 8u);  // on, then off, for each piece
  host.TakeCalls();
  // A torch whose fall has finished makes no more calls.
  Frame();  // fallen: nothing more
  EXPECT_TRUE(Shown(1).empty());
}

TEST_F(Azuchi2UpdateTest, AnOwnedTorchFallSoundsStopsItsStandingFlameAndTakesItsPose) {
  Settings("AZUCHI2_Torches=1\r\n");
  Azuchi2HostFunctions functions;
  functions.nodeSetMatrix = kSetMatrixAt;
  // Giving the host functions a node-set-matrix place lets the fall pose the torch; see the
  // {torch, 7} record.
  SetAzuchi2HostFunctionsForTest(functions);
  PlantHostFunction(kSetMatrixAt, reinterpret_cast<const void*>(&SetMatrix));
  PlantHostFunction(kRenderPose, reinterpret_cast<const void*>(&RenderPose));
  PlantHostFunction(kPoseMatrix, reinterpret_cast<const void*>(&PoseMatrix));
  g_matrices.clear();
  WriteHostU32(kHostAt + kRoofLevel, kLevelCourtyard);
  const uint32_t torch = High(326);  // torch 0
  host.answers.models = {{torch, break_test::kModel}};
  // A standing flame is spawned first, so that the fall has one to stop.
  const uintptr_t standing = SpawnTorchFlames(HostObject(), torch, false);
  ASSERT_NE(standing, 0u);
  // Bit 0 of the hit mask is torch 0, node 326.
  Torches(1, 0, 1);
  // Owning the audio is what lets the fall play its sounds.
  OwnAudio();
  host.TakeCalls();
  g_sounds.clear();
  Frame();
  EXPECT_EQ(g_boundSounds, std::vector<uint32_t>{torch});
  // Two sounds are checked for the torch: the hit, and the fire stopped, which carries the
  // 0x1000000 stop bit.
  EXPECT_EQ(g_sounds, (std::vector<Sound>{{0x40200000, torch}, {0x41200001, torch}}));  // the hit, the fire stopped
  EXPECT_EQ(g_matrices, (std::vector<std::vector<uint32_t>>{{torch, 7}}));
  std::vector<uintptr_t> stopped;
  for (const HostCall& call : host.CallsOf(console::GameEmitterStop)) stopped.push_back(call.self);
  // The standing flame's three emitters at +0x20, +0x30 and +0x40 are stopped.
  EXPECT_EQ(stopped, (std::vector<uintptr_t>{standing + 0x20, standing + 0x30, standing + 0x40}));
  // A new flame heads the actor list, with the fallen flag at +0x4C set to 1.
  const uintptr_t fallen = Head();
  EXPECT_NE(fallen, standing);
  EXPECT_EQ(ReadHostU32(static_cast<uint32_t>(fallen - vesk::HostBase()) + 0x4C), 1u);
}

// ---- torch flames

TEST_F(Azuchi2UpdateTest, StandingFlameRoundsFollowTheDraw) {
  const struct {
    float r;
    uint32_t rounds;
  } cases[] = {{-0.1f, 2}, {0.0f, 2}, {0.0999f, 2}, {0.1f, 4}, {0.95f, 20}, {0.9999f, 20}, {1.0f, 2}, {kNaN, 2}};
  for (const auto& c : cases) EXPECT_EQ(StandingFlameRounds(c.r), c.rounds) << c.r;
}

TEST_F(Azuchi2UpdateTest, AStandingFlameDrawnAt095RunsTwentyRoundsAndIsLinked) {
  Settings("AZUCHI2_Torches=1\r\n");
  const uint32_t node = High(366);
  host.answers.models = {{node, break_test::kModel}};
  // One queued draw of 0.95, which gives 20 rounds.
  g_draws = {0.95f};
  host.TakeCalls();
  const uintptr_t object = SpawnTorchFlames(HostObject(), node, false);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(Head(), object);
  // The draw is made once, on the object at RngObject.
  EXPECT_EQ(g_rngObjects, std::vector<uintptr_t>{Address(fn::RngObject)});
  // The flame records its host at +0x48 and its fallen flag, 0 here, at +0x4C.
  EXPECT_EQ(ReadHostU32(object - vesk::HostBase() + 0x48), Address(kHostAt));
  EXPECT_EQ(ReadHostU32(object - vesk::HostBase() + 0x4C), 0u);
  EXPECT_EQ(ReadHostU32(object - vesk::HostBase() + 0x04), 1u);
  const std::vector<HostCall> updates = host.CallsOf(console::GameEmitterUpdate);
  // The 120 updates are 20 rounds times six emitters; the first round's six sit 8 bytes apart from
  // +0x18.
  ASSERT_EQ(updates.size(), 120u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(updates[i].self, object + 0x18 + 8 * i) << i;
  // Element 0 into the first group through eight rows, element 2 into the second.
  EXPECT_EQ(break_test::g_bank.views, (std::vector<break_test::View>{
                                          {0, std::vector<uint32_t>(8, break_test::kA)}, {2, {break_test::kE}}}));
}

// Whatever builds came before, sixteen standing builds in a row log their rows twice,
// eight builds apart.
TEST_F(Azuchi2UpdateTest, EveryEighthStandingBuildLogsItsRows) {
  // 421 is 0x1A5, so its low 8 bits give the 0xA5 rows mask that the log line shows.
  Settings("AZUCHI2_Torches=1\r\nAZUCHI2_TorchFlameRows=421\r\nAZUCHI2_TorchGeom=0\r\n");
  AddTorchRecord(HostObject());  // the torch settings read again: 421 keeps its low 8 bits
  const uint32_t node = High(366);
  host.answers.models = {{node, break_test::kModel}};
  std::vector<int> logged;
  // Calling InitLog drains the log, so after each build it returns only that build's lines.
  InitLog();
  for (int build = 0; build < 16; ++build) {
    ASSERT_NE(SpawnTorchFlames(HostObject(), node, false), 0u);
    const std::vector<std::string> lines = InitLog();
    if (lines.empty()) continue;
    EXPECT_EQ(lines, std::vector<std::string>{"AZUCHI2 torch flame: rows mask 0xA5, geometry 0."});
    logged.push_back(build);
  }
  // Whatever the counter's start, sixteen builds in a row log exactly twice, eight builds apart.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1] - logged[0], 8);
}

TEST_F(Azuchi2UpdateTest, AFallenTorchsFlamesTakeElementsOneAndThreeWithoutRounds) {
  Settings("AZUCHI2_Torches=1\r\n");
  const uint32_t node = High(336);
  host.answers.models = {{node, break_test::kModel}};
  host.TakeCalls();
  // A fallen flame draws nothing and runs no rounds. It takes element 1 with ten rows and element
  // 3 with two, and sets +0x4C to 1.
  const uintptr_t object = SpawnTorchFlames(HostObject(), node, true);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(ReadHostU32(object - vesk::HostBase() + 0x4C), 1u);
  EXPECT_TRUE(g_rngObjects.empty());
  EXPECT_TRUE(host.CallsOf(console::GameEmitterUpdate).empty());
  EXPECT_EQ(break_test::g_bank.views, (std::vector<break_test::View>{
                                          {1, std::vector<uint32_t>(10, break_test::kA)},
                                          {3, std::vector<uint32_t>(2, break_test::kA)}}));
}

TEST_F(Azuchi2UpdateTest, AFlameWithNothingAliveIsDestroyedNeverLinked) {
  Settings("AZUCHI2_Torches=1\r\n");
  const uint32_t node = High(366);
  host.answers.models = {{node, break_test::kModel}};
  // With the bank left empty, no module is alive after the build.
  break_test::g_bank.leaveEmpty = true;
  host.TakeCalls();
  EXPECT_EQ(SpawnTorchFlames(HostObject(), node, false), 0u);
  // Nothing is linked: the list still starts at kOldHead.
  EXPECT_EQ(ReadHostU32(console::GameActorList), Address(break_test::kOldHead));
  const std::vector<HostCall> allocations = host.CallsOf(console::GameAlloc);
  ASSERT_EQ(allocations.size(), 1u);
  // The one 92-byte allocation is freed and its effect destroyed.
  EXPECT_EQ(allocations[0].args[0], 92u);
  EXPECT_EQ(host.CallsOf(console::GameFree).size(), 1u);
  EXPECT_EQ(host.CallsOf(console::GameEffectDestruct).size(), 1u);
}

TEST_F(Azuchi2UpdateTest, TheFlameRefreshRetriesEveryThirtyFramesUntilAllEightSpotsAreDone) {
  Settings("AZUCHI2_Torches=1\r\n");
  // The fallen mask 0x0F marks spots 0 to 3 as done; only nodes 366 and 367 have models so far.
  Azuchi2TorchRecord& record = Torches(0, 0x0F, 0);  // the four torches fell: their spots are done
  for (uint32_t n : {366u, 367u}) host.answers.models[High(n)] = break_test::kModel;
  TorchFlameRefresh(HostObject());
  // Spots 4 and 5 are built, giving 0x0F | 0x30 = 0x3F. Two spots are still open, so the countdown
  // starts at 30.
  EXPECT_EQ(record.spotMask, 0x3Fu);
  EXPECT_EQ(record.countdown, 30u);
  EXPECT_EQ(record.allSpots, 0u);
  const size_t tried = Allocations();
  EXPECT_EQ(tried, 2u);
  for (uint32_t n : {368u, 369u}) host.answers.models[High(n)] = break_test::kModel;
  // The models for 368 and 369 come in now, but the thirty frames only count down.
  for (int frame = 0; frame < 30; ++frame) TorchFlameRefresh(HostObject());
  EXPECT_EQ(record.countdown, 0u);
  EXPECT_EQ(Allocations(), tried);  // counting down only
  // The 31st frame retries and builds both: the mask is 0xFF, allSpots is 1, and no countdown is
  // left.
  TorchFlameRefresh(HostObject());
  EXPECT_EQ(record.spotMask, 0xFFu);
  EXPECT_EQ(record.allSpots, 1u);
  EXPECT_EQ(record.countdown, 0u);
  EXPECT_EQ(Allocations(), tried + 2);
  // With every spot done, further refreshes build nothing.
  TorchFlameRefresh(HostObject());
  EXPECT_EQ(Allocations(), tried + 2);
}

// ---- birds

TEST_F(Azuchi2UpdateTest, BirdDrawsGiveTheirMotionsAndRareSounds) {
  const uint32_t bird = High(421);
  // With the bird's motion ended, each frame draws twice: first for the motion, then for the
  // sound.
  MotionOf(421, false);
  OwnAudio();
  const struct {
    float motionDraw, soundDraw;
    uint32_t motion;
    bool sound;
  } cases[] = {{-0.1f, 0.5f, 0, false}, {0.1f, 0.04f, 5, true}, {0.3f, 0.05f, 10, false},
               {kNaN, -0.01f, 0, false}, {1.0f, kNaN, 0, false}, {0.2f, 0.0f, 10, true}};
  for (const auto& c : cases) {
    g_motions.clear(), g_sounds.clear();
    g_draws = {c.motionDraw, c.soundDraw};
    Frame();
    EXPECT_EQ(g_motions, (std::vector<Motion>{{bird, c.motion}})) << c.motionDraw;
    const std::vector<Sound> sounds = c.sound ? std::vector<Sound>{{0x40200009, bird}} : std::vector<Sound>{};
    EXPECT_EQ(g_sounds, sounds) << c.soundDraw;
  }
  // While the motion runs, no draw is made and no motion is given.
  MotionOf(421, true);  // still flying: no draw
  g_motions.clear(), g_rngObjects.clear();
  Frame();
  EXPECT_TRUE(g_motions.empty());
  EXPECT_TRUE(g_rngObjects.empty());
}

// ---- the wall sound

TEST_F(Azuchi2UpdateTest, AWallSoundWithoutItsBankIsDroppedOnThe91stWaitingFrame) {
  // A fall record with the wall sound pending, for Node(5). No sound set is installed, so the bank
  // is never held.
  Azuchi2FallRecords().push_back({Address(kHostAt), 1, 1, Node(5), 0});
  for (int frame = 0; frame < 90; ++frame) Frame();
  EXPECT_EQ(Azuchi2FallRecords()[0].wallSoundPending, 1);
  EXPECT_TRUE(InitLog().empty());
  // After 90 waiting frames the 91st drops the sound, logs once and clears the pending flag. Later
  // frames stay silent.
  Frame();
  EXPECT_EQ(Azuchi2FallRecords()[0].wallSoundPending, 0);
  EXPECT_EQ(InitLog(), std::vector<std::string>{"AZUCHI2 wall sound dropped: bank not ready after 90 frames."});
  Frame();
  EXPECT_TRUE(InitLog().empty());
  EXPECT_TRUE(g_sounds.empty());
}

TEST_F(Azuchi2UpdateTest, AWallSoundPlaysOnceItsBankIsHeld) {
  Azuchi2HostFunctions functions;
  functions.soundCue = kSoundCueAt;
  SetAzuchi2HostFunctionsForTest(functions);
  // With a sound-cue place given and planted, playing the wall sound also posts the cue.
  PlantHostFunction(kSoundCueAt, reinterpret_cast<const void*>(&SoundCue));
  g_cues.clear();
  Azuchi2FallRecords().push_back({Address(kHostAt), 1, 1, Node(5), 0});
  for (int frame = 0; frame < 3; ++frame) Frame();
  // The bank becomes held only after three frames of waiting; the frame after plays the sound once
  // and logs the wait of 3.
  OwnAudio();
  Frame();
  EXPECT_EQ(g_sounds, (std::vector<Sound>{{0x40200005, Node(5)}}));
  EXPECT_EQ(g_cues, (std::vector<std::vector<uint32_t>>{{0x60000057, 0}}));
  EXPECT_EQ(InitLog(), std::vector<std::string>{"AZUCHI2 wall sound played after 3 frame(s)."});
  EXPECT_EQ(Azuchi2FallRecords()[0].wallSoundPending, 0);
}

// ---- tiles

TEST_F(Azuchi2UpdateTest, TouchedTilesBreakOnceWithBothNodesBound) {
  Settings("AZUCHI2_Tiles=1\r\n");
  // Node 166 + cell is that cell's broken tile. Cell 3's node 169 is left unbound, so only cell 2
  // breaks.
  High(166 + 2);  // cell 2's broken tile; cell 3's is missing
  Azuchi2TileRecords().push_back({Address(kHostAt), {}, {}});
  Azuchi2TileRecords()[0].touched[2] = Azuchi2TileRecords()[0].touched[3] = 1;
  OwnAudio();
  host.TakeCalls();
  Frame();
  // Cell 2 breaking sounds on Node(8), hides Node(8)'s render and shows the broken tile 168.
  EXPECT_EQ(g_boundSounds, std::vector<uint32_t>{Node(8)});
  EXPECT_EQ(Shown(0), std::vector<uint32_t>{Render(8)});
  EXPECT_EQ(Shown(1), std::vector<uint32_t>{HighRender(168)});
  EXPECT_EQ(Azuchi2TileRecords()[0].broken[2], 1);
  EXPECT_EQ(Azuchi2TileRecords()[0].broken[3], 0);
  // A broken cell is not broken again.
  Frame();
  EXPECT_EQ(g_boundSounds.size(), 1u);
}

// ---- the fall

TEST_F(Azuchi2UpdateTest, ARefusedFallScenePutsTheRoofBackAndAnAcceptedOneStaysInTheCourtyard) {
  Settings("AZUCHI2_Fall=1\r\nAZUCHI2_Torches=1\r\nAZUCHI2_Tiles=1\r\n");
  // Set a hit torch, a touched tile and a wall record so that the refusal can be seen to clear
  // them.
  Torches(1, 2, 1);
  Azuchi2TileRecords().push_back({Address(kHostAt), {}, {}});
  Azuchi2TileRecords()[0].touched[7] = 1;
  Azuchi2FallRecords().push_back({Address(kHostAt), 1, 0, 0, 0});
  // This one op in the roof table gives the single Wake of Node(5) checked after the refusal.
  const Azuchi2Op wake5 = {5, 4, 0, 0, 0};
  std::memcpy(TableBytes(StageTable::Az2Ops).data(), &wake5, sizeof wake5);
  // Player 0 is falling and the last player word is 1. The post's last two arguments follow those
  // two words: 0 then 1 here, and 1 then 0 below.
  WriteHostU32(kHostAt + kRoofFalling, 0);
  WriteHostU32(kHostAt + kRoofLastPlayer, 1);
  host.TakeCalls();
  Frame();
  // A refused scene resets the scene, puts the level back to the roof, takes the falling word and
  // clears the torch, tile and wall records.
  EXPECT_EQ(g_resets, 1);
  EXPECT_EQ(g_posts, (std::vector<std::vector<uint32_t>>{{0x4EE, Address(fn::SceneContext), 0, 1}}));
  EXPECT_EQ(HostWord(kRoofLevel), kLevelRoof);
  EXPECT_EQ(HostWord(kRoofFalling), kNoFallingPlayer);
  ASSERT_EQ(Azuchi2TorchRecords().size(), 1u);
  EXPECT_EQ(Azuchi2TorchRecords()[0].hitMask | Azuchi2TorchRecords()[0].fallenMask | Azuchi2TorchRecords()[0].allSpots, 0u);
  ASSERT_EQ(Azuchi2TileRecords().size(), 1u);
  EXPECT_EQ(Azuchi2TileRecords()[0].touched[7], 0);
  ASSERT_EQ(Azuchi2FallRecords().size(), 1u);
  EXPECT_EQ(Azuchi2FallRecords()[0].wallBroken, 0);
  EXPECT_EQ(host.CallsOf(host_fn::Wake), (std::vector<HostCall>{{host_fn::Wake, Node(5), {}}}));
  const std::vector<std::string> refused = InitLog();
  EXPECT_TRUE(Has(refused, "AZUCHI2 fall: scene 0x4EE, player 0, refused; roof restored."));
  EXPECT_TRUE(Has(refused, "AZUCHI2 courtyard: 0 PS4 visual/physics ops, roof disabled, courtyard enabled."));

  // Accepted this time: the level stays in the courtyard.
  g_postAnswer = 1;
  WriteHostU32(kHostAt + kRoofFalling, 1);
  WriteHostU32(kHostAt + kRoofLastPlayer, 0);
  Frame();
  EXPECT_EQ(g_posts.back(), (std::vector<uint32_t>{0x4EE, Address(fn::SceneContext), 1, 0}));
  EXPECT_EQ(HostWord(kRoofLevel), kLevelCourtyard);
  EXPECT_EQ(HostWord(kRoofFalling), kNoFallingPlayer);
  EXPECT_TRUE(Has(InitLog(), "AZUCHI2 fall: scene 0x4EE, player 1, accepted."));
}

TEST_F(Azuchi2UpdateTest, NoFallWithoutTheFallSceneOffTheRoofOrForAnotherWord) {
  Settings("AZUCHI2_Fall=1\r\n");
  const struct {
    uint32_t falling, level;
    bool fallScene;
  } cases[] = {{2, kLevelRoof, true}, {0, kLevelCourtyard, true}, {1, kLevelRoof, false}};
  for (const auto& c : cases) {
    g_facts.fallSceneInstalled = c.fallScene;
    WriteHostU32(kHostAt + kRoofLevel, c.level);
    WriteHostU32(kHostAt + kRoofFalling, c.falling);
    Frame();
    EXPECT_TRUE(g_posts.empty()) << c.falling;
    EXPECT_EQ(HostWord(kRoofFalling), kNoFallingPlayer) << c.falling;  // taken all the same
  }
}

// ---- a spectator's courtyard and the re-applies

TEST_F(Azuchi2UpdateTest, ASpectatorFollowsTheFallScenesIntoTheCourtyard) {
  Settings("AZUCHI2_Fall=1\r\n");
  const struct {
    uint32_t scene;
    uint8_t received;
    bool fallScene;
    const char* line;  // null: stays on the roof
  } cases[] = {{0x4EE, 1, true, "AZUCHI2 spectator: courtyard on scene 0x4EE."},
               {1188, 1, true, "AZUCHI2 spectator: courtyard on scene 0x4A4."},
               {799, 1, false, "AZUCHI2 spectator: courtyard on scene 0x31F."},
               {0x4EE, 1, false, nullptr},
               {801, 1, true, nullptr},
               {800, 0, true, nullptr}};
  for (const auto& c : cases) {
    WriteHostU32(kHostAt + kRoofLevel, kLevelRoof);
    vesk::test::Host(fn::SyncModeByte)[0] = c.received;
    g_facts.fallSceneInstalled = c.fallScene;
    g_scene = c.scene;
    InitLog();
    Frame();
    const std::vector<std::string> lines = InitLog();
    EXPECT_EQ(HostWord(kRoofLevel), c.line != nullptr ? kLevelCourtyard : kLevelRoof) << c.scene;
    if (c.line != nullptr) EXPECT_TRUE(Has(lines, c.line)) << c.scene;
    EXPECT_EQ(HasPrefix(lines, "AZUCHI2 spectator:"), c.line != nullptr) << c.scene;
  }
}

TEST_F(Azuchi2UpdateTest, AReplayCameraBelowTheCourtyardPutsTheCourtyardBack) {
  const Azuchi2Op wake6 = {6, 4, 0, 0, 0};
  std::memcpy(TableBytes(StageTable::Az2CourtyardOps).data(), &wake6, sizeof wake6);
  const struct {
    uint32_t view, level;
    float y;
    bool pose, applied;
  } cases[] = {{1, kLevelCourtyard, -10.5f, true, true},  {3, kLevelCourtyard, -10.5f, true, true},
               {2, kLevelCourtyard, -10.0f, true, false}, {2, kLevelCourtyard, -10.5f, false, false},
               {4, kLevelCourtyard, -10.5f, true, false}, {0, kLevelCourtyard, -10.5f, true, false},
               {2, kLevelRoof, -10.5f, true, false}};
  for (const auto& c : cases) {
    WriteHostU32(fn::ViewMode, c.view);
    WriteHostU32(kHostAt + kRoofLevel, c.level);
    g_cameraY = c.y, g_poseAnswer = c.pose;
    host.TakeCalls();
    Frame();
    EXPECT_EQ(host.CallsOf(host_fn::Wake).size(), c.applied ? 1u : 0u) << c.view << " " << c.y;
  }
}

TEST_F(Azuchi2UpdateTest, APendingHostIsReappliedOnceAndLeavesTheList) {
  const Azuchi2Op wake5 = {5, 4, 0, 0, 0};
  std::memcpy(TableBytes(StageTable::Az2RoofSceneOps).data(), &wake5, sizeof wake5);
  // The host is listed twice. One frame re-applies its roof op once and removes both entries,
  // leaving 0x1234 alone.
  Azuchi2ReapplyPending() = {Address(kHostAt), 0x1234, Address(kHostAt)};
  host.TakeCalls();
  Frame();
  EXPECT_EQ(Azuchi2ReapplyPending(), std::vector<uint32_t>{0x1234});
  EXPECT_EQ(host.CallsOf(host_fn::Wake), (std::vector<HostCall>{{host_fn::Wake, Node(5), {}}}));
  host.TakeCalls();
  Frame();
  EXPECT_TRUE(host.CallsOf(host_fn::Wake).empty());
}

// ---- teardown

TEST_F(Azuchi2UpdateTest, TheTeardownDropsTheHostsRecordsThenTearsTheHostDown) {
  Settings("AZUCHI2_Torches=1\r\n");
  const uint32_t self = Address(kHostAt);
  Torches(0, 0, 0);
  // This record belongs to another host, 0x1234, so the teardown keeps it.
  Azuchi2TorchRecords().push_back({0x1234, 0, 0, 0, 0, 0});
  Azuchi2TileRecords().push_back({self, {}, {}});
  Azuchi2FallRecords().push_back({self, 0, 0, 0, 0});
  Azuchi2ReapplyPending() = {self, 0x1234, self};
  const uint32_t node = High(366);
  host.answers.models = {{node, break_test::kModel}};
  const uintptr_t flame = SpawnTorchFlames(HostObject(), node, false);
  ASSERT_NE(flame, 0u);
  host.TakeCalls();
  // The teardown drops this host's records and its pending entries, unlinks and frees its flame,
  // then calls the host's own teardown slot with the host.
  TeardownAzuchi2(HostObject());
  EXPECT_EQ(Azuchi2TorchRecords().size(), 1u);
  EXPECT_TRUE(Azuchi2TileRecords().empty());
  EXPECT_TRUE(Azuchi2FallRecords().empty());
  EXPECT_EQ(Azuchi2ReapplyPending(), std::vector<uint32_t>{0x1234});
  EXPECT_EQ(ReadHostU32(console::GameActorList), Address(break_test::kOldHead));  // the flame unlinked
  EXPECT_EQ(host.CallsOf(console::GameFree).size(), 1u);
  EXPECT_EQ(g_teardowns, std::vector<uintptr_t>{HostObject()});
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
