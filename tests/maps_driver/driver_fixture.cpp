#include "tests/maps_driver/driver_fixture.h"

#include <algorithm>
#include <cstring>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/runtime/scene_release.h"
#include "testsupport/fake_stages.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

std::vector<HostCall>* g_journal = nullptr;
// Reset to the struct's defaults in every SetUp, so one test's answers never carry into the next.
DriverAnswers g_answers;

void Note(uint32_t function, uintptr_t self, std::vector<uintptr_t> args) {
  g_journal->push_back({function, self, std::move(args)});
}

// Keeps the low 32 bits so a recorded argument compares equal to the 32-bit values tests expect,
// whatever the upper bits of the uintptr_t hold: 0x100000011 records as 0x11.
uintptr_t Low(uintptr_t value) { return value & 0xFFFFFFFF; }
// Keeps the low byte, so 0x1FF records as 0xFF; ScenePost uses it for its two trailing flags.
uintptr_t Byte(uintptr_t value) { return value & 0xFF; }

// The functions are static so their addresses can be planted as plain function pointers; each one
// either records its call or returns a canned answer.
struct Stand {
  // The float step is recorded as its bit pattern through FloatBits, which keeps every argument
  // list integral and comparable with EXPECT_EQ.
  static void DojoUpdate(uintptr_t host, float step) { Note(driver_fn::DojoUpdate, host, {FloatBits(step)}); }
  static void AllocSiteA(uintptr_t component) { Note(driver_fn::AllocSiteA, component, {}); }
  static void AllocSiteB(uintptr_t component) { Note(driver_fn::AllocSiteB, component, {}); }
  // The body word as the host reads it when it finishes the bodies.
  static void BodyFinish(uintptr_t bodies, uintptr_t solids, uintptr_t word) {
    // word is dereferenced during the call, so the driver must pass an address that can be read.
    Note(driver_fn::BodyFinish, 0, {bodies, solids, word, *reinterpret_cast<const uint32_t*>(word)});
  }
  static void NodeSound(uintptr_t event, uintptr_t node, uintptr_t a, uintptr_t b) {
    // node is kept whole because tests compare it against full Node(n) addresses, while event, a
    // and b are masked to 32 bits.
    Note(driver_fn::NodeSound, 0, {Low(event), node, Low(a), Low(b)});
  }
  static void NodeSoundStop(uintptr_t event, uintptr_t node, uintptr_t a) {
    Note(driver_fn::NodeSoundStop, 0, {Low(event), node, Low(a)});
  }
  static uint32_t CurrentStage() { return g_answers.stage; }
  static uint8_t ScenePost(uintptr_t scene, uintptr_t context, uintptr_t a, uintptr_t b) {
    // Records the post, then returns g_answers.sceneAccepted, which is 1 by default, so every post
    // counts as accepted unless a test sets it to 0.
    Note(driver_fn::ScenePost, 0, {Low(scene), context, Byte(a), Byte(b)});
    return g_answers.sceneAccepted;
  }
  static void RadialImpulse(uintptr_t world, uintptr_t zero, uintptr_t impulse) {
    std::vector<uintptr_t> args = {Low(world), Low(zero)};
    // Copies seven 32-bit words out of the impulse block, so tests compare its contents rather
    // than its address.
    for (uint32_t i = 0; i < 7; ++i) args.push_back(reinterpret_cast<const uint32_t*>(impulse)[i]);
    Note(driver_fn::RadialImpulse, 0, std::move(args));
  }
  // Always answers kCamera, which CameraShake then records as its first argument.
  static uint32_t CameraGet() { return kCamera; }
  static void CameraShake(uintptr_t camera, uintptr_t kind) { Note(driver_fn::CameraShake, 0, {Low(camera), Low(kind)}); }
  static void PadRumble(uintptr_t side, uintptr_t pattern, uintptr_t a, uintptr_t b, uintptr_t c) {
    Note(driver_fn::PadRumble, 0, {Low(side), Low(pattern), Low(a), Low(b), Low(c)});
  }
  // Each node has a key of its own: 0x5100 plus its number.
  static uint32_t NodeEventKey(uintptr_t node) {
    // Worked example: the node at kNodesAt + 3 * kNodeBytes gets key 0x5103; the figure test
    // expects 0x5100 + 66 for node 66.
    return 0x5100 + static_cast<uint32_t>((node - FakeConsoleHost::Address(kNodesAt)) / kNodeBytes);
  }
  static void NodeEvent(uintptr_t object, NodeEventRecord record) {
    // Reads the first 32 bytes of the record as eight words, and these are what tests compare.
    uint32_t words[8];
    std::memcpy(words, &record, sizeof words);
    Note(driver_fn::NodeEvent, object, std::vector<uintptr_t>(words, words + 8));
  }
  // Answers 0 unless a test raises g_answers.defer, as the figure tests' Following does.
  static uint8_t DeferQuery(uintptr_t) { return g_answers.defer; }
  // Node i of the synthetic host stands at (i, i + 0.25, -i) in the world: the host
  // writes the four floats of that position, nothing more.
  static void NodeTransform(uintptr_t out, uintptr_t node) {
    // Worked example: node 2 gets (2, 2.25, -2, 1); the fourth float is always 1.
    const float i = static_cast<float>((node - FakeConsoleHost::Address(kNodesAt)) / kNodeBytes);
    const float position[4] = {i, i + 0.25f, -i, 1};
    std::memcpy(reinterpret_cast<void*>(out), position, sizeof position);
  }
  // Time as the driver clock sees it, taken from g_answers.ticks.
  static uint32_t Ticks() { return g_answers.ticks; }
  // While keyDown is set, the key reads as held, with the high bit 0x8000 set; otherwise it reads
  // 0.
  static int16_t KeyState(int32_t) { return g_answers.keyDown ? static_cast<int16_t>(0x8000) : 0; }
};

// Handed to the driver in SetUp and withdrawn in TearDown; it is a constexpr object, so its
// address stays valid for the whole run.
constexpr DriverClock kTestClock = {&Stand::Ticks, &Stand::KeyState};

// Called in both SetUp and TearDown, so a failing test cannot leave a phase, wagon side, timer or
// registered scene behind for the next one.
void ResetDriverState() {
  TitanSync() = {};
  TitanHost() = 0;
  // Stores kNoWagonSide through exchange, because the side is held in an atomic.
  TitanWagonSide().exchange(kNoWagonSide);
  TitanWagonTimer() = kWagonTimerOff;
  Driver() = {};
  RegisteredScenes().clear();
  SceneTriggers() = {};
  SetSceneTestKey(0);
  ResetConsoleAudioForTest();
}

}  // namespace

DriverAnswers& Answers() { return g_answers; }

void DriverTest::SetUp() {
  // The base SetUp runs first, because it provides host and the synthetic memory that everything
  // below writes into.
  FireworksTest::SetUp();
  g_journal = &host.calls;
  g_answers = {};
  using vesk::test::stages::PlantHostFunction;
  // From here on, a call the driver makes to each of these host addresses reaches the matching
  // Stand function.
  PlantHostFunction(driver_fn::DojoUpdate, reinterpret_cast<const void*>(&Stand::DojoUpdate));
  PlantHostFunction(driver_fn::AllocSiteA, reinterpret_cast<const void*>(&Stand::AllocSiteA));
  PlantHostFunction(driver_fn::AllocSiteB, reinterpret_cast<const void*>(&Stand::AllocSiteB));
  PlantHostFunction(driver_fn::BodyFinish, reinterpret_cast<const void*>(&Stand::BodyFinish));
  PlantHostFunction(driver_fn::NodeSound, reinterpret_cast<const void*>(&Stand::NodeSound));
  PlantHostFunction(driver_fn::NodeSoundStop, reinterpret_cast<const void*>(&Stand::NodeSoundStop));
  PlantHostFunction(driver_fn::CurrentStage, reinterpret_cast<const void*>(&Stand::CurrentStage));
  PlantHostFunction(driver_fn::ScenePost, reinterpret_cast<const void*>(&Stand::ScenePost));
  PlantHostFunction(driver_fn::RadialImpulse, reinterpret_cast<const void*>(&Stand::RadialImpulse));
  PlantHostFunction(driver_fn::CameraGet, reinterpret_cast<const void*>(&Stand::CameraGet));
  PlantHostFunction(driver_fn::CameraShake, reinterpret_cast<const void*>(&Stand::CameraShake));
  PlantHostFunction(driver_fn::PadRumble, reinterpret_cast<const void*>(&Stand::PadRumble));
  PlantHostFunction(driver_fn::NodeEventKey, reinterpret_cast<const void*>(&Stand::NodeEventKey));
  PlantHostFunction(driver_fn::NodeEvent, reinterpret_cast<const void*>(&Stand::NodeEvent));
  PlantHostFunction(driver_fn::DeferQuery, reinterpret_cast<const void*>(&Stand::DeferQuery));
  PlantHostFunction(driver_fn::NodeTransform, reinterpret_cast<const void*>(&Stand::NodeTransform));
  // Until TearDown, the driver reads ticks and key state through kTestClock.
  SetDriverClockForTest(&kTestClock);
  *vesk::test::Host(kSyncModeByte) = 0;
  // The reset comes before the TITAN host is laid, so it does not wipe TitanHost, the triggers and
  // the donor set below.
  ResetDriverState();
  SetStageId(ConsoleStage::Titan, kTitanStage);
  SetStageId(ConsoleStage::Azuchi1, kAzuchi1Stage);
  SetTitanSoundBank(kBank);
  // The TITAN host: the synthetic host of the node runtime, stage 28, its body word 9.
  HostRows().clear();
  // The host is laid by the FIREWORKS fixture's LayHost; its stage id and body word are then
  // overwritten for TITAN.
  LayHost(110);
  vesk::test::WriteHostU32(kHostAt + kHostStageId, kTitanStage);
  vesk::test::WriteHostU32(kHostAt + kHostBodyWord, 9);
  // TitanHost, the figure trigger host and the donor host all name the same address, so the driver
  // treats this host as the owner of the TITAN sync and sound chain.
  TitanHost() = Titan();
  SceneTriggers().figureHost = Titan();
  SetDonorOwner(DonorOwner::Titan);
  TitanDonor().installed = true;
  TitanDonor().host = Titan();
  // Clears both players' blocks, kPlayerStride bytes each, so fighter positions and states start
  // at zero.
  std::memset(vesk::test::Host(kPlayerBlocks), 0, 2 * kPlayerStride);
  // Calls() takes the calls made during setup and NewLog takes the setup log lines, so a test's
  // first look sees only its own work.
  Calls();
  NewLog();
}

void DriverTest::TearDown() {
  ResetDriverState();
  ResetInstalledStages();
  SetDriverClockForTest(nullptr);
  g_journal = nullptr;
  FireworksTest::TearDown();
}

uint32_t DriverTest::LayBareHost(uint32_t i, uint32_t stage, bool tagged) {
  // Worked example: i = 2 gives offset kOtherHostsAt + 0x400; each host gets 0x200 bytes, of which
  // 0x180 are cleared.
  const uint32_t offset = kOtherHostsAt + 0x200 * i;
  std::memset(vesk::test::Host(offset), 0, 0x180);
  vesk::test::WriteHostU32(offset + kHostStageId, stage);
  vesk::test::WriteHostU32(offset + kHostBodyWord, 4);
  // The tag word sits at 0x14C, the same offset the figure tests clear to untag the TITAN host.
  if (tagged) vesk::test::WriteHostU32(offset + 0x14C, 0x54495441);
  return Address(offset);
}

void DriverTest::MakeTitanComponentLive() {
  TitanSyncState& record = TitanSync();
  record.owner = Titan();
  // The record's slot is the first word at kSlotsAt, and it is given the record's own component
  // word, as a live install needs.
  record.slot = Address(kSlotsAt);
  vesk::test::WriteHostU32(kSlotsAt, EffectHostWord(&record.component));
}

void DriverTest::GiveFireworksComponent(uint32_t owner) {
  FireworksSyncState& record = FireworksSync();
  record.owner = record.registeredHost = owner;
  // FIREWORKS takes the second slot, kSlotsAt + 4, so it never overlaps the TITAN slot; its owner
  // and registered host are both set to owner.
  record.slot = Address(kSlotsAt + 4);
  vesk::test::WriteHostU32(kSlotsAt + 4, EffectHostWord(&record.component));
}

// Reads through Calls(), so each look returns only the calls made since the previous one.
std::vector<HostCall> DriverTest::Journal() { return Calls(); }

// Keeps the calls whose function is in functions, in their original order; an empty list returns
// nothing. The calls it drops are still consumed by Calls() and will not show up in the next look.
std::vector<HostCall> DriverTest::JournalOf(std::vector<uint32_t> functions) {
  std::vector<HostCall> kept;
  for (const HostCall& call : Calls()) {
    if (std::find(functions.begin(), functions.end(), call.function) != functions.end()) kept.push_back(call);
  }
  return kept;
}

}  // namespace TarnMaps::ExtraStages::runtime_test
