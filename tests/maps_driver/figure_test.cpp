// The titan figure: thresholds crossed when previous <= T < current, the phase machine
// over the figure's animation object (track playing or ended, timed state, frame), the
// spawn byte of the loop phase, the scene-effect kinds armed by the wagon phase, and the
// head turning towards the fighters. Frames, calls and angles are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/driver/titan_figure.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/runtime/scene_release.h"
#include "tests/maps_driver/driver_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using namespace driver_fn;
using vesk::test::WriteHostU32;

// Host function addresses the figure reaches in addition to the driver fixture's own set;
// FigureTest::SetUp plants this file's Stand at them.
constexpr uint32_t kPlayerStateA = 0x2B3730;
constexpr uint32_t kPlayerStateB = 0x2B3870;
constexpr uint32_t kActorModel = 0x582670;
constexpr uint32_t kNodeSetLocal = 0x59B310;
// The view word: the cases below expect view 3 to enable the figure on a loop restart and to leave
// the head untouched.
constexpr uint32_t kViewWord = 0x10879B8;
// ActorModel answers this for every actor, and the kind-three case expects it as the bone in its
// spawn3 line.
constexpr uint32_t kBoneModel = 0xB0DE;
// The model the fake host answers for node 58 in the kind-three case.
constexpr uint32_t kModel = 0x3D3D;
// Free host memory of these cases: the figure's track, then the scene actors.
constexpr uint32_t kTrackAt = 0x1DE0000;
// PushActor gives each actor 0x400 bytes from this address.
constexpr uint32_t kActorsAt = 0x1DE1000;
// Offset from each actor object to the word holding its owner host: 0x270 for kind 3 and 0x7C for
// kind 4.
constexpr uint32_t kKind3Owner = 0x270;
constexpr uint32_t kKind4Owner = 0x7C;
// One degree and fifteen degrees in radians: the head's largest turn per frame and its largest
// yaw.
constexpr float kStep = 0.017453292f;
constexpr float kLimit = 0.2617994f;
constexpr float kPi = 3.14159265f;

// Text lines from the scene-effect recorder, so a test can compare the whole sequence of spawns
// and stops at once.
std::vector<std::string> g_scene;
bool g_acting[2][2] = {};  // [side][state A, state B]
// Each 16-float matrix the head step hands to the node set-local function, in call order.
std::vector<std::vector<float>> g_locals;

// Upper-case hex with no prefix, the form every expected scene line is built in: 0x3D3D gives
// "3D3D".
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

struct Recorder {
  // Dereferences the pair's node and host at call time, so the line shows the values the pair held
  // then.
  static void Spawn1(const ScenePair* pair, uint8_t forced) {
    g_scene.push_back("spawn1 node " + Hex(*pair->node) + " host " + Hex(*pair->host) + " forced " +
                      std::to_string(forced));
  }
  static void Spawn(const char* what, uint32_t model, uintptr_t node, uintptr_t host) {
    g_scene.push_back(std::string(what) + " model " + Hex(model) + " node " + Hex(node) + " host " + Hex(host));
  }
  static void Spawn2(uint32_t m, uintptr_t n, uintptr_t h) { Spawn("spawn2", m, n, h); }
  static void Spawn3(uint32_t m, uintptr_t n, uintptr_t h, uint32_t bone) {
    Spawn("spawn3", m, n, h);
    // Appends the bone to the line Spawn has just pushed.
    g_scene.back() += " bone " + Hex(bone);
  }
  static void Spawn4(uint32_t m, uintptr_t n, uintptr_t h) { Spawn("spawn4", m, n, h); }
  static void Spawn5(uint32_t m, uintptr_t n, uintptr_t h) { Spawn("spawn5", m, n, h); }
  static void Stop3(uintptr_t h) { g_scene.push_back("stop3 host " + Hex(h)); }
  static void Stop4(uintptr_t h) { g_scene.push_back("stop4 host " + Hex(h)); }
  // std::to_string prints the flag as a number, so the line reads "idle 1".
  static void PlayIdle(uint8_t enabled) { g_scene.push_back("idle " + std::to_string(enabled)); }
};
// Aggregate initialization follows the field order of SceneEffectEntries, so these entries must
// stay in that order.
constexpr SceneEffectEntries kRecorder = {&Recorder::Spawn1, &Recorder::Spawn2, &Recorder::Spawn3,
                                          &Recorder::Spawn4, &Recorder::Spawn5, &Recorder::Stop3,
                                          &Recorder::Stop4,  &Recorder::PlayIdle};

struct Stand {
  // The side is masked to one bit, so any side index reads row 0 or row 1.
  static uint8_t StateA(uintptr_t side) { return g_acting[side & 1][0] ? 1 : 0; }
  static uint8_t StateB(uintptr_t side) { return g_acting[side & 1][1] ? 1 : 0; }
  static uint32_t ActorModel(uintptr_t) { return kBoneModel; }
  // Copies all 16 floats at call time, since the matrix memory belongs to the caller.
  static void SetLocal(uintptr_t, uintptr_t matrix) {
    const float* m = reinterpret_cast<const float*>(matrix);
    g_locals.emplace_back(m, m + 16);
  }
};

class FigureTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(kPlayerStateA, reinterpret_cast<const void*>(&Stand::StateA));
    PlantHostFunction(kPlayerStateB, reinterpret_cast<const void*>(&Stand::StateB));
    PlantHostFunction(kActorModel, reinterpret_cast<const void*>(&Stand::ActorModel));
    PlantHostFunction(kNodeSetLocal, reinterpret_cast<const void*>(&Stand::SetLocal));
    SetSceneEffectEntriesForTest(&kRecorder);
    g_scene.clear();
    g_locals.clear();
    std::memset(g_acting, 0, sizeof g_acting);
    WriteHostU32(kViewWord, 0);
    WriteHostU32(console::GameActorList, 0);
    MakeTitanComponentLive();
    // Track is node 58's animation track: it is cleared, then linked from the animation object's
    // word at 0x9C.
    std::memset(vesk::test::Host(kTrackAt), 0, 0x10);
    WriteHostU32(kAnimAt + kNodeBytes * 58 + 0x9C, Address(kTrackAt));
    // Each case starts with the track playing and node 58 timed at frame 0, so no phase falls into
    // the loop unless the case stops the track.
    Track(true);
    Timed(0.0f);
    // Takes the calls made during setup, so each case sees only its own.
    Calls();
  }
  void TearDown() override {
    SetSceneEffectEntriesForTest(nullptr);
    // Kinds 1 to kSceneKinds are reset because cases write the classes' slots and PushActor links
    // actors to them.
    for (uint32_t k = 1; k <= kSceneKinds; ++k) SceneEffectClass(k) = {};
    WriteHostU32(console::GameActorList, 0);
    DriverTest::TearDown();
  }
  // The playing word sits 4 bytes into the track: 1 while playing, 0 once ended.
  static void Track(bool playing) { WriteHostU32(kTrackAt + 4, playing ? 1 : 0); }
  // Node 58's animation object in its timed state at the given frame.
  static void Timed(float frame, uint32_t state = 2) {
    // The state defaults to 2, the timed state; the frame is written as float bits at 0x114.
    WriteHostU32(kAnimAt + kNodeBytes * 58 + 0xC0, state);
    WriteHostU32(kAnimAt + kNodeBytes * 58 + 0x114, FloatBits(frame));
  }
  static void Clock(uint32_t phase, float previous, float current) {
    TitanSyncState& s = TitanSync();
    s.phase = phase;
    s.previousFrame = previous;
    s.currentFrame = current;
    // restartPending is cleared so that every row starts with no restart pending.
    s.restartPending = 0;
  }
  static void Following() {
    *vesk::test::Host(kSyncModeByte) = 1;
    Answers().defer = 1;
  }
  static std::string Spawn1(uint8_t forced) {
    // The line the recorder writes when the kind-one effect spawns on node 58 of the TITAN host.
    return "spawn1 node " + Hex(Node(58)) + " host " + Hex(Titan()) + " forced " + std::to_string(forced);
  }
  std::vector<HostCall> AnimPlays() { return JournalOf({host_fn::AnimPlay}); }
  // Actor n of a scene kind owned by the TITAN host, linked at the head of the list.
  static uint32_t PushActor(uint32_t n, uint32_t kind, uint32_t ownerAt) {
    // Worked example: n = 1 uses kActorsAt + 0x400. Word 0 links to the old list head, word 8
    // holds the object address, the object starts 12 bytes in with its class pointer, and its
    // owner word sits at ownerAt; the list head then points at this link.
    const uint32_t link = kActorsAt + 0x400 * n;
    std::memset(vesk::test::Host(link), 0, 0x400);
    const uint32_t object = Address(link + 12);
    WriteHostU32(link, vesk::test::ReadHostU32(console::GameActorList));
    WriteHostU32(link + 8, object);
    WriteHostU32(link + 12, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&SceneEffectClass(kind))));
    WriteHostU32(link + 12 + ownerAt, Titan());
    WriteHostU32(console::GameActorList, Address(link));
    return object;
  }
};

// ---- thresholds

TEST(FigureRules, AThresholdIsCrossedFromPreviousUpToBelowCurrent) {
  struct Row {
    float previous, current, threshold;
    bool crossed;
  };
  // 55 to 56 crosses 55, because 55 <= 55 < 56. 54 to 55 does not, because 55 is not below 55. A
  // step backwards crosses nothing.
  const Row rows[] = {{54, 56, 55, true}, {55, 56, 55, true}, {54, 55, 55, false}, {56, 50, 55, false}};
  for (const Row& row : rows) {
    EXPECT_EQ(ThresholdCrossed(row.previous, row.current, row.threshold), row.crossed)
        << row.previous << " -> " << row.current << " over " << row.threshold;
  }
  // Multiples count differently from a single threshold: 500 to 999 crosses nothing even though it
  // starts on 500, while 500 to 1001 crosses 1000.
  EXPECT_TRUE(MultipleCrossed(499, 501, 500));
  EXPECT_TRUE(MultipleCrossed(500, 1001, 500));
  EXPECT_FALSE(MultipleCrossed(500, 999, 500));
  EXPECT_FALSE(MultipleCrossed(501, 499, 500));
}

TEST_F(FigureTest, TheIdleShakeFiresOnItsThresholdAndAStepBackClearsThePendingSounds) {
  struct Row {
    float previous, current;
    uint32_t pendingBefore;
    bool shakes;
    uint32_t pendingAfter;
  };
  // Crossing 55 raises the pending sounds from 0 to 6, a frame that misses 55 keeps 8, and the
  // step back from 56 to 50 clears 0xE to 0.
  const Row rows[] = {{54, 56, 0, true, 6}, {55, 56, 0, true, 6}, {54, 55, 8, false, 8}, {56, 50, 0xE, false, 0}};
  for (const Row& row : rows) {
    Clock(0, row.previous, row.current);
    SceneTriggers().idle = {Titan(), row.pendingBefore};
    TitanFigureStep(Titan(), 1.0f);
    std::vector<HostCall> expected;
    if (row.shakes) {
      // One shake on kCamera, followed by the same rumble on pad side 0 and then side 1.
      expected = {Call(CameraShake, 0, {kCamera, 0x11}), Call(PadRumble, 0, {0, 0x2BA, 0, 0, 0}),
                  Call(PadRumble, 0, {1, 0x2BA, 0, 0, 0})};
    }
    EXPECT_EQ(JournalOf({CameraShake, PadRumble}), expected) << row.previous << " -> " << row.current;
    EXPECT_EQ(SceneTriggers().idle.host, Titan());
    EXPECT_EQ(SceneTriggers().idle.pending, row.pendingAfter) << row.previous << " -> " << row.current;
    // Every step moves previousFrame to the old current frame and advances currentFrame by the
    // step of 1.0.
    EXPECT_EQ(TitanSync().previousFrame, row.current);
    EXPECT_EQ(TitanSync().currentFrame, row.current + 1.0f);
  }
}

// ---- the phase machine

TEST_F(FigureTest, EntryAndWagonPhasesFallIntoTheLoopWhenTheirAnimationEndsUnlessFollowing) {
  struct Row {
    uint32_t phase;
    bool follow;
    uint32_t phaseAfter;
  };
  // When the track ends, phases 0 and 2 drop into loop phase 1, but while following, phase 0
  // stays.
  for (const Row row : {Row{0, false, 1}, Row{2, false, 1}, Row{0, true, 0}}) {
    Clock(row.phase, 30, 40);
    // receivedPhaseSeen is set to the phase itself, so received-state mode sees no phase change in
    // these rows.
    TitanSync().receivedPhaseSeen = row.phase;
    if (row.follow) Following();
    Track(false);
    Frame(Titan());
    EXPECT_EQ(TitanSync().phase, row.phaseAfter);
    EXPECT_EQ(TitanSync().restartPending, row.phaseAfter != row.phase ? 1 : 0);
    // The restart is only marked on this frame; the loop motion plays on the next one.
    EXPECT_TRUE(AnimPlays().empty());
    if (row.phaseAfter == row.phase) continue;
    // The loop restarts from frame 0 on the next frame.
    EXPECT_EQ(TitanSync().currentFrame, 1.0f);
    Frame(Titan());
    // On the next frame, motion 0 plays on node 58's animation from frame 0.
    EXPECT_EQ(AnimPlays(), (std::vector<HostCall>{Call(host_fn::AnimPlay, Anim(58), {0, 1, 0, FloatBits(0.0f)})}));
    EXPECT_EQ(TitanSync().figureActive, 1);
    EXPECT_EQ(TitanSync().restartPending, 0);
  }
}

TEST_F(FigureTest, ALoopRestartEnablesTheFigureInTrainingOrViewThreeAndNothingWithoutTheTitan) {
  constexpr uint32_t kModeWord = 0x1088644;
  const uint32_t flags = kAnimAt + kNodeBytes * 58 + 0x118;
  const HostCall play = Call(host_fn::AnimPlay, Anim(58), {0, 1, 0, FloatBits(0.0f)});
  const HostCall enable = Call(host_fn::Enable, Node(58), {1});
  struct Row {
    uint32_t mode, view;
    std::vector<HostCall> calls;
  };
  // Modes 11 and 10, or view 3, enable the node before playing; mode 12 only plays.
  const Row rows[] = {{11, 0, {enable, play}}, {10, 0, {enable, play}}, {12, 0, {play}}, {0, 3, {enable, play}}};
  for (const Row& row : rows) {
    WriteHostU32(kModeWord, row.mode);
    WriteHostU32(kViewWord, row.view);
    WriteHostU32(flags, 1u << 1);  // the animation has a loop
    Clock(1, 0, 0);
    TitanSync().restartPending = 1;
    TitanFigureStep(Titan(), 1.0f);
    EXPECT_EQ(JournalOf({host_fn::AnimPlay, host_fn::Enable}), row.calls) << row.mode << " " << row.view;
    // Enabling adds bit 2 to the loop bit: 2 | 4 = 6. Without enabling, the flags stay at 2.
    EXPECT_EQ(vesk::test::ReadHostU32(flags), row.calls.size() == 2 ? 6u : 2u);
  }
  WriteHostU32(kModeWord, 0);
  // With the titan switched off in the settings, the pending restart is used up, but nothing is
  // played or enabled.
  Settings("TITAN_Titan=0\r\n");
  TitanSync().figureActive = 0;
  Clock(1, 0, 0);
  TitanSync().restartPending = 1;
  TitanFigureStep(Titan(), 1.0f);
  EXPECT_TRUE(JournalOf({host_fn::AnimPlay, host_fn::Enable}).empty());
  EXPECT_EQ(TitanSync().figureActive, 0);
  EXPECT_EQ(TitanSync().restartPending, 0);
}

TEST_F(FigureTest, AWagonRestartPlaysMotionTwoAtTheClockPlusItsOffsetAndArmsTheKinds) {
  Clock(2, 90, 100);
  TitanSync().restartPending = 1;
  TitanSync().restartOffset = 37.5f;
  SceneTriggers().idle = {Titan(), 3};
  Timed(12.0f);
  Frame(Titan());
  // Motion 2 plays from the clock plus the offset: 100 + 37.5 = 137.5.
  EXPECT_EQ(AnimPlays(), (std::vector<HostCall>{Call(host_fn::AnimPlay, Anim(58), {2, 1, 0, FloatBits(137.5f)})}));
  EXPECT_EQ(TitanSync().phase2Started, 1);
  EXPECT_EQ(TitanSync().restartPending, 0);
  EXPECT_EQ(SceneTriggers().phase2Host, Titan());
  EXPECT_EQ(SceneTriggers().idle.host, 0u);
  // Every kind is armed for the TITAN host, with its start frame taken from the animation's timed
  // frame of 12.
  for (const SceneKindTrigger& trigger : SceneTriggers().kinds) {
    EXPECT_EQ(trigger.host, Titan());
    EXPECT_EQ(trigger.startFrame, 12.0f);
  }

  // An animation frame that is not finite leaves every kind disarmed.
  TitanSync().restartPending = 1;
  // A NaN frame arms no kind, even though the restart itself runs again.
  Timed(std::nanf(""));
  Frame(Titan());
  for (const SceneKindTrigger& trigger : SceneTriggers().kinds) EXPECT_EQ(trigger.host, 0u);
}

TEST_F(FigureTest, InReceivedStateModeAPhaseChangeRestartsAndTheClockStands) {
  Following();
  Clock(1, 30, 40);
  TitanSync().receivedPhaseSeen = 0;
  // receivedPhaseSeen 0 against phase 1 counts as a change: motion 0 restarts, and both frames
  // hold at 40 instead of advancing.
  Frame(Titan());
  EXPECT_EQ(AnimPlays(), (std::vector<HostCall>{Call(host_fn::AnimPlay, Anim(58), {0, 1, 0, FloatBits(0.0f)})}));
  EXPECT_EQ(TitanSync().receivedPhaseSeen, 1u);
  EXPECT_EQ(TitanSync().previousFrame, 40.0f);
  EXPECT_EQ(TitanSync().currentFrame, 40.0f);

  // The phase has now been seen, so there is no second restart, and the clock still does not move.
  Frame(Titan());
  EXPECT_TRUE(AnimPlays().empty());
  EXPECT_EQ(TitanSync().currentFrame, 40.0f);
}

TEST_F(FigureTest, ARewindDisarmsAKindAndRemovesItsActorsWhileAnotherRunsOn) {
  for (uint32_t k = 1; k <= kSceneKinds; ++k) SceneEffectClass(k).slots[0] = 0x1234;
  // Each actor's owner word is written at its kind's own offset, so the figure can match actors to
  // the TITAN host.
  const uint32_t kind3 = PushActor(0, 3, kKind3Owner);
  PushActor(1, 4, kKind4Owner);
  Clock(1, 0, 0);
  SceneTriggers().kinds[1] = {Titan(), 10.0f, 20.0f};  // kind 3: elapsed 15 < 20
  SceneTriggers().kinds[2] = {Titan(), 0.0f, 20.0f};   // kind 4: elapsed 25
  // At frame 25, kind 3's elapsed time falls from 20 to 15, which counts as a rewind; kind 4 moves
  // on from 20 to 25.
  Timed(25.0f);
  Frame(Titan());
  // Exactly one actor is destructed, and it is the kind-3 actor, while the kind-4 actor is kept.
  EXPECT_EQ(host.CallsOf(console::GameEffectDestruct).size(), 1u);
  EXPECT_EQ(host.CallsOf(console::GameEffectDestruct).at(0).self, kind3);
  EXPECT_EQ(SceneTriggers().kinds[1].host, 0u);
  EXPECT_EQ(SceneTriggers().kinds[2].host, Titan());
  EXPECT_EQ(SceneTriggers().kinds[2].lastElapsed, 25.0f);
}

TEST_F(FigureTest, KindThreeSpawnsAt45AndStopsEmittingAt250) {
  Settings("TITAN_TextureEffects=1\r\n");
  host.answers.models[Node(58)] = kModel;
  Clock(1, 0, 0);
  SceneTriggers().kinds[1] = {Titan(), 0.0f, 0.0f};
  const std::string spawn = "spawn3 model " + Hex(kModel) + " node " + Hex(Node(58)) + " host " + Hex(Titan()) +
                            " bone " + Hex(kBoneModel);
  const std::string stop = "stop3 host " + Hex(Titan());
  struct Row {
    float frame;
    std::vector<std::string> scene;
  };
  // The rows run in order, so each frame's elapsed time follows the one before it: 45 to 46
  // crosses 45 and spawns, and 250 to 251 crosses 250 and stops. Frames 45 and 250 themselves do
  // nothing.
  const Row rows[] = {{44, {}}, {45, {}}, {46, {spawn}}, {249, {}}, {250, {}}, {251, {stop}}, {300, {}}};
  for (const Row& row : rows) {
    g_scene.clear();
    Timed(row.frame);
    Frame(Titan());
    EXPECT_EQ(g_scene, row.scene) << "frame " << row.frame;
  }
}

TEST_F(FigureTest, TheWagonTimelinePlaysItsSoundsAndShakesAt644WhateverTheSounds) {
  const HostCall shake = Call(CameraShake, 0, {kCamera, 0x11});
  const HostCall rumble0 = Call(PadRumble, 0, {0, 0x2BA, 0, 0, 0});
  const HostCall rumble1 = Call(PadRumble, 0, {1, 0x2BA, 0, 0, 0});
  // Worked example: Event(0x40000012) is (28 << 16) | 0x40000012 = 0x401C0012.
  const auto sound = [](uint32_t id, uint32_t node) { return Call(NodeSound, 0, {Event(id), Node(node), 1, 0}); };
  const auto stop = [](uint32_t id, uint32_t node) { return Call(NodeSoundStop, 0, {Event(id), Node(node), 0}); };
  struct Row {
    float previous, current;
    bool sounds;
    std::vector<HostCall> calls;
  };
  // Each row's frames cross one timeline point: 14, 400, 460, 539 or 644. At 400 and 539 the
  // looping sound is stopped before it plays again.
  const Row rows[] = {
      {12, 13, true, {}},
      {13, 14, true, {sound(0x40000012, 58)}},
      {399, 401, true, {stop(0x4000000E, 58), sound(0x4000000E, 58)}},
      {459, 461, true, {sound(0x40000016, 58)}},
      {538, 540, true, {stop(0x4000000E, 58), sound(0x4000000E, 58)}},
      {643, 645, true, {shake, rumble0, rumble1, sound(0x4000000F, 62), sound(0x40000013, 62)}},
      {643, 645, false, {shake, rumble0, rumble1}},
  };
  for (const Row& row : rows) {
    // The donor's installed flag switches the sounds; the 644 shake and rumbles come whether or
    // not it is set.
    TitanDonor().installed = row.sounds;
    Clock(2, row.previous, row.current);
    // The timeline is armed again in every row, because it only runs while phase2Host names the
    // TITAN host.
    SceneTriggers().phase2Host = Titan();
    TitanFigureStep(Titan(), 1.0f);
    EXPECT_EQ(JournalOf({NodeSound, NodeSoundStop, CameraShake, PadRumble}), row.calls)
        << row.previous << " -> " << row.current;
  }
  // Out of the wagon phase the timeline is dropped.
  Clock(1, 643, 645);
  // Phase 1 drops the timeline and clears phase2Host before anything at 644 can fire.
  TitanFigureStep(Titan(), 1.0f);
  EXPECT_EQ(SceneTriggers().phase2Host, 0u);
  EXPECT_TRUE(JournalOf({NodeSound, CameraShake}).empty());
}

TEST_F(FigureTest, TheEntryPhaseForcesTheKindOneEffectOnItsFirstFrameAndPostsTheWagonEventAt600) {
  // The idle sound step runs every entry frame while the sounds are on.
  Clock(0, 0, 1);
  TitanFigureStep(Titan(), 1.0f);
  EXPECT_EQ(g_scene, (std::vector<std::string>{"idle 1"}));
  g_scene.clear();
  Clock(0, 1, 2);
  TitanFigureStep(Titan(), 1.0f);
  // Going from frame 1 to 2, the forced kind-one spawn follows the idle step; going from 0 to 1,
  // only the idle step ran.
  EXPECT_EQ(g_scene, (std::vector<std::string>{"idle 1", Spawn1(1)}));
  g_scene.clear();
  Calls();
  // The wagon node is node 66, not the wagon itself (node 40): their first two words and
  // keys tell them apart.
  WriteHostU32(kNodesAt + kNodeBytes * 40, 0x4040A), WriteHostU32(kNodesAt + kNodeBytes * 40 + 4, 0x4040B);
  WriteHostU32(kNodesAt + kNodeBytes * 66, 0x6666A), WriteHostU32(kNodesAt + kNodeBytes * 66 + 4, 0x6666B);
  // Crossing 600 posts one node event carrying node 66's first two words and its key 0x5100 + 66,
  // as NodeEventKey makes it.
  Clock(0, 599, 601);
  TitanFigureStep(Titan(), 1.0f);
  EXPECT_EQ(JournalOf({NodeEvent}),
            (std::vector<HostCall>{
                Call(NodeEvent, Address(0xF90000), {0, 0, 0x6666A, 0x6666B, 0x5100 + 66, 0, FloatBits(-8.0f), 0})}));
}

// ---- the spawn byte of the loop phase

TEST_F(FigureTest, TheLoopSpawnByteFollowsTheFightersAndTheBodyWord) {
  struct Row {
    bool acting;
    uint8_t latch;
    uint32_t bodyWord;
    std::vector<std::string> scene;
    bool event;
    uint8_t latchAfter;
  };
  const Row rows[] = {
      {false, 0, 9, {Spawn1(0)}, false, 0},  // a crossed multiple of 500, unforced
      {false, 1, 0, {}, false, 1},           // no body yet: the latch holds
      {false, 1, 9, {Spawn1(0)}, true, 0},   // the bodies are there: the wagon event
      {true, 0, 9, {Spawn1(1)}, false, 1},   // someone acts: forced, once
      {true, 1, 9, {}, false, 1},
  };
  for (const Row& row : rows) {
    g_scene.clear();
    // Side 1's state B stands for a fighter acting.
    g_acting[1][1] = row.acting;
    // Going from 499 to 501 crosses the multiple 500 in every row.
    Clock(1, 499, 501);
    SceneTriggers().figureSpawn = row.latch;
    // Body word 0 means no bodies yet; 9 matches what SetUp lays.
    WriteHostU32(kHostAt + kHostBodyWord, row.bodyWord);
    TitanFigureStep(Titan(), 1.0f);
    EXPECT_EQ(g_scene, row.scene);
    EXPECT_EQ(JournalOf({NodeEvent}).size(), row.event ? 1u : 0u);
    EXPECT_EQ(SceneTriggers().figureSpawn, row.latchAfter);
  }
}

TEST_F(FigureTest, AnUntaggedFigureHostIsForgottenAndTheRecordResetWithoutRestart) {
  // The record's value is set to what the slot holds, so the reset below can clear that slot.
  TitanSync().value = vesk::test::ReadHostU32(kSlotsAt);
  TitanSync().restartPending = 1;
  TitanSync().phase = 2;
  // Clearing the tag word at 0x14C untags the TITAN host.
  WriteHostU32(kHostAt + 0x14C, 0);
  TitanFigureStep(Titan(), 1.0f);
  EXPECT_EQ(SceneTriggers().figureHost, 0u);
  EXPECT_EQ(vesk::test::ReadHostU32(kSlotsAt), 0u);
  EXPECT_EQ(TitanSync().owner, 0u);
  EXPECT_EQ(TitanSync().restartPending, 0);
  EXPECT_EQ(TitanSync().phase, 0u);
  // The reset writes exactly one log line.
  EXPECT_EQ(NewLog().size(), 1u);
}

// ---- the head

TEST(FigureRules, TheHeadTargetFacesTheFightersDirection) {
  struct Row {
    float dx, dz, target;
  };
  // Fighters straight ahead on -z give pi/2, and straight behind give -pi/2; a zero offset and a
  // vanishing one of -1e-20 both give 0.
  const Row rows[] = {{0, -1, kPi / 2}, {0, 1, -kPi / 2}, {1, -1, -kPi / 4}, {-1, -1, kPi / 4},
                      {0, -10, kPi / 2}, {0, 0, 0},        {0, -1e-20f, 0}};
  for (const Row& row : rows) EXPECT_NEAR(HeadTarget(row.dx, row.dz), row.target, 1e-6) << row.dx << ", " << row.dz;
}

class HeadTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    // The head only turns while the figure is active.
    TitanSync().figureActive = 1;
    for (const uint32_t n : {59u, 60u}) {
      const uint32_t node = kNodesAt + kNodeBytes * n;
      // Nodes 59 and 60 start from the identity with an x offset of -1 and +1, stored at 0x6C in
      // the node.
      const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, n == 59 ? -1.0f : 1.0f, 0, 0, 1};
      std::memcpy(vesk::test::Host(node + 0x6C), local, sizeof local);
      // Bit 3 of each animation's flags is the one the last case clears to make the animation
      // unposed.
      WriteHostU32(kAnimAt + kNodeBytes * n + 0x118, 1u << 3);
    }
  }
  // Both fighters stand at (x, z).
  static void Fighters(float x, float z) {
    for (uint32_t side = 0; side < 2; ++side) {
      // Each fighter's x is written at 0x0C of its block, and z at 0x14.
      WriteHostU32(kPlayerBlocks + kPlayerStride * side + 0x0C, FloatBits(x));
      WriteHostU32(kPlayerBlocks + kPlayerStride * side + 0x14, FloatBits(z));
    }
  }
};

TEST_F(HeadTest, TheHeadTurnsOneDegreeAFrameAndNeverPastFifteen) {
  float yaw = 0.0f;
  // The yaw climbs one step a frame and stops at kLimit after 15 frames. From frame 20 it falls
  // one step a frame, so frame 22 reads kLimit - 3 * kStep, and it reaches -kLimit by frame 49.
  for (uint32_t frame = 0; frame < 60; ++frame) {
    // The fighters jump from behind the head to in front of it every 20 frames.
    Fighters(0.0f, frame < 20 ? -10.0f : 10.0f);
    TitanHeadStep(Titan());
    const float next = TitanSync().headYaw;
    EXPECT_LE(std::fabs(next - yaw), kStep + 1e-6f) << "frame " << frame;
    EXPECT_LE(std::fabs(next), kLimit + 1e-6f) << "frame " << frame;
    yaw = next;
    if (frame == 0) {
      EXPECT_NEAR(yaw, kStep, 1e-7);
    } else if (frame == 19) {
      EXPECT_NEAR(yaw, kLimit, 1e-6);
    } else if (frame == 22) {
      EXPECT_NEAR(yaw, kLimit - 3 * kStep, 1e-6);
    }
  }
  EXPECT_NEAR(yaw, -kLimit, 1e-6);
  // 120 matrices, one for each of the two nodes on each of the 60 frames.
  ASSERT_EQ(g_locals.size(), 120u);
  // Frame 0 turned node 59 by one degree: x' = x cos + z sin, z' = z cos - x sin.
  const float c = std::cos(kStep), s = std::sin(kStep);
  // Node 59's offset (-1, 0, 0) turns into (-c, 0, s), which is the last row.
  const std::vector<float> node59 = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, -c, 0, s, 1};
  for (uint32_t i = 0; i < 16; ++i) EXPECT_NEAR(g_locals[0][i], node59[i], 1e-6) << i;
}

TEST_F(HeadTest, AnInactiveTitanSnapsTheHeadBackAndViewThreeChangesNothing) {
  Fighters(0.0f, -10.0f);
  // Once the figure is inactive, the yaw snaps back to 0, and no node matrix is written.
  TitanSync().headYaw = 0.2f;
  TitanSync().figureActive = 0;
  TitanHeadStep(Titan());
  EXPECT_EQ(TitanSync().headYaw, 0.0f);
  EXPECT_TRUE(g_locals.empty());

  TitanSync().figureActive = 1;
  TitanSync().headYaw = 0.1f;
  // In view 3 the yaw stays at 0.1, and nothing is written.
  WriteHostU32(kViewWord, 3);
  TitanHeadStep(Titan());
  EXPECT_EQ(TitanSync().headYaw, 0.1f);
  EXPECT_TRUE(g_locals.empty());
}

TEST_F(HeadTest, AHeldNodeOrAnUnposedAnimationKeepsTheHeadStill) {
  Fighters(0.0f, -10.0f);
  // Bit 1 of node 60's word at 0x68 holds the node, so the head stays still; the second step
  // clears it but leaves node 59's animation unposed.
  WriteHostU32(kNodesAt + kNodeBytes * 60 + 0x68, 1u << 1);
  TitanHeadStep(Titan());
  WriteHostU32(kNodesAt + kNodeBytes * 60 + 0x68, 0);
  WriteHostU32(kAnimAt + kNodeBytes * 59 + 0x118, 0);
  TitanHeadStep(Titan());
  EXPECT_EQ(TitanSync().headYaw, 0.0f);
  EXPECT_TRUE(g_locals.empty());
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
