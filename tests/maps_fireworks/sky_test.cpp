// The FIREWORKS sky show on the fake host: draws from a fake GameRngB laid out as the
// host's generator, the launchers' values and windows, the launch-time and delayed boom
// cues, the burst's update slot (pause, null step), the show's first frame with six
// bursts built from a synthetic effect file, a refused file, and records that do not
// fit. Expected values are worked out from the rules by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/data/file_digest.h"
#include "maps/extra_stages/audio/donor_host.h"
#include "maps/extra_stages/driver/fireworks_steps.h"
#include "maps/extra_stages/effects/sky_burst.h"
#include "maps/extra_stages/effects/sky_show.h"
#include "maps/extra_stages/init/fireworks_bank.h"
#include "tests/maps_slots/slots_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Host offsets as the test reads the host.
constexpr uint32_t kRngState = 0x20906E0;
// Host word pointing at the next state word to temper; Refill points it back at the first word.
constexpr uint32_t kRngNext = 0x20910A0;
// Host count of words left before the next refill.
constexpr uint32_t kRngLeft = 0x20910A4;
constexpr uint32_t kRefill = 0x1D8B0;
// Fake object list call; it returns kManager with the state word g_mode at +0x3C.
constexpr uint32_t kObjectList = 0xD9070;
constexpr uint32_t kSound = 0x63C860;
// Positional sound call; the fake logs the position's three floats as bits.
constexpr uint32_t kSoundAt = 0x63C7C0;
constexpr uint32_t kViewCamera = 0x2CE1C0;
constexpr uint32_t kWorkSetUp = 0x7BDA60;
constexpr uint32_t kConstructorA = 0x42380;
constexpr uint32_t kConstructorB = 0x803B0;
// Size of the synthetic effect file that ShowTest builds.
constexpr uint32_t kBankBytes = 506496;

// The test's own places.
constexpr uint32_t kCameraRecord = 0x1E30000;
// Fake manager; the burst update tests pass kManager + 0x100 as the step.
constexpr uint32_t kManager = 0x1E31000;
// Returned by the host's entry lookup; only its words at +0x18 and +0x1C are set.
constexpr uint32_t kEntryAt = 0x1E32000;
// Link area: constructor links take 16 bytes each from its start, and BurstUpdateTest builds its
// own links at +0xF000 and above.
constexpr uint32_t kLinksAt = 0x1E40000;
// Burst object for the update tests: offset at +0x1A8, countdown at +0x1B8, flag byte at +0x1BC
// and host at +0x1C0.
constexpr uint32_t kObjectAt = 0x1E60000;
// Model answered both for node 2 and for the bank.
constexpr uint32_t kModel = 0x4D4D0009;

// The burst's eight emitters, in the order a null step stops them; each pair 8 apart forms a
// group, and the first of each pair is a constructor target.
constexpr uint32_t kEmitters[8] = {0x18, 0x20, 0x7C, 0x84, 0xE0, 0xE8, 0x144, 0x14C};

// SetUp points this at host.calls so that the sound fakes log into the fixture's call list.
std::vector<HostCall>* g_seen = nullptr;
uint32_t g_refills = 0;
// Index of the next 16-byte link slot that the constructor fake takes.
uint32_t g_nextLink = 0;
// The value ObjectList writes into the manager's state word on each call.
uint32_t g_mode = 0;

// One constructor call: which constructor ran, the target from the spawn parameters, and the two
// words at the reference.
struct Built {
  uint32_t constructor;
  uint32_t target;
  uint32_t element;
  uint32_t record;
};
std::vector<Built> g_built;

// The MT19937 twist over the fake generator's 624 words, then next at the first word.
void Refill(uintptr_t generator) {
  ++g_refills;
  auto* mt = reinterpret_cast<uint32_t*>(generator);
  for (int i = 0; i < 624; ++i) {
    // Combines the top bit of word i with the low 31 bits of the next word; every index wraps at
    // 624.
    const uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7FFFFFFFu);
    mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908B0DFu : 0u);
  }
  // After the twist, all 624 words are left, starting at the first.
  WriteHostU32(kRngNext, static_cast<uint32_t>(generator));
  WriteHostU32(kRngLeft, 624);
}

uint32_t ObjectList() {
  // The word is written on each call, so a change to g_mode between updates is seen at the next
  // call.
  WriteHostU32(kManager + 0x3C, g_mode);
  return FakeConsoleHost::Address(kManager);
}
uint32_t ViewCamera(int32_t) { return FakeConsoleHost::Address(kCameraRecord); }
void WorkSetUp(uintptr_t, uintptr_t) {}
void Sound(uint32_t cue, uint32_t node, uint32_t a, uint32_t b) { g_seen->push_back({kSound, 0, {cue, node, a, b}}); }
// position is a host address of three floats; their bits go into the log so that cues can be
// checked by place.
void SoundAt(uint32_t cue, uint32_t node, uint32_t position, uint32_t a, uint32_t b) {
  const auto* p = reinterpret_cast<const float*>(vesk::HostPointer(position));
  g_seen->push_back({kSoundAt, 0, {cue, node, FloatBits(p[0]), FloatBits(p[1]), FloatBits(p[2]), a, b}});
}

// Each constructor adds a module to the second emitter of the target's group.
template <uint32_t Id>
void Constructor(uintptr_t parameters, uintptr_t reference, uintptr_t) {
  // The spawn parameters are copied out of host memory, and only their target is used.
  SpawnParameters p;
  std::memcpy(&p, reinterpret_cast<const void*>(parameters), sizeof p);
  uint32_t ref[2];
  std::memcpy(ref, reinterpret_cast<const void*>(reference), sizeof ref);
  g_built.push_back({Id, p.target, ref[0], ref[1]});
  // The group's second emitter sits at target + 8, and its list head is that emitter's word at +4.
  const uintptr_t list = vesk::HostPointer(p.target) + 8 + 4;
  const uint32_t link = FakeConsoleHost::Address(kLinksAt + 16 * g_nextLink++);
  // New link: the old head as next, then 0, then a module pointer to link + 12, which is the
  // link's own fourth word, left zero by SetUp's memset.
  const uint32_t words[3] = {ReadHostU32(static_cast<uint32_t>(list - vesk::HostBase())), 0, link + 12};
  std::memcpy(reinterpret_cast<void*>(vesk::HostPointer(link)), words, sizeof words);
  // Storing the link as the head pushes it to the front, so a group's most recently built module
  // is walked first.
  std::memcpy(reinterpret_cast<void*>(list), &link, 4);
}

class SkyTest : public SlotsTest {
 protected:
  void SetUp() override {
    SlotsTest::SetUp();
    Settings("FIREWORKS_AmbientResearch=1\r\nConsole_Audio=1\r\n");
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(kRefill, reinterpret_cast<const void*>(&Refill));
    PlantHostFunction(kObjectList, reinterpret_cast<const void*>(&ObjectList));
    PlantHostFunction(kViewCamera, reinterpret_cast<const void*>(&ViewCamera));
    PlantHostFunction(kWorkSetUp, reinterpret_cast<const void*>(&WorkSetUp));
    PlantHostFunction(kSound, reinterpret_cast<const void*>(&Sound));
    PlantHostFunction(kSoundAt, reinterpret_cast<const void*>(&SoundAt));
    PlantHostFunction(kConstructorA, reinterpret_cast<const void*>(&Constructor<kConstructorA>));
    PlantHostFunction(kConstructorB, reinterpret_cast<const void*>(&Constructor<kConstructorB>));
    g_seen = &host.calls;
    g_refills = 0;
    g_nextLink = 0;
    g_mode = 0;
    g_built.clear();
    std::memset(vesk::test::Host(kLinksAt), 0, 0x10000);
    SetBurstRoutinesForTest(1, 1);  // no host code to copy in the 64-bit tests
    // Marks the audio donor as installed on kHostAt with the fireworks profile.
    GenericDonorState& donor = GenericDonorForUpdate();
    donor.installed = true;
    donor.host = Address(kHostAt);
    donor.profile = AudioProfile::Fireworks;
    Calls();
  }
  void TearDown() override {
    // Drops the banks and resets the digest, burst routines and console audio, so no state carries
    // over to the next test.
    DropAmbientBanks(HostObject());
    SetEffectFileDigestForTest(nullptr);
    ResetBurstRoutinesForTest();
    ResetConsoleAudioForTest();
    g_seen = nullptr;
    SlotsTest::TearDown();
  }
  std::vector<uintptr_t> Actors() {
    // Walks GameActorList: each link's first word is the next link, and its word at +8 is the
    // actor.
    std::vector<uintptr_t> objects;
    for (uint32_t link = ReadHostU32(console::GameActorList); link != 0;
         link = HostWords(vesk::HostPointer(link), 1)[0]) {
      objects.push_back(vesk::HostPointer(HostWords(vesk::HostPointer(link) + 8, 1)[0]));
    }
    return objects;
  }
  uint32_t Word(uintptr_t at) { return HostWords(at, 1)[0]; }
  // Filters host.calls by function and leaves the list as it is.
  std::vector<HostCall> CallsOf(uint32_t function) {
    std::vector<HostCall> out;
    for (const HostCall& c : host.calls) {
      if (c.function == function) out.push_back(c);
    }
    return out;
  }
};

// ---- random values and launchers

TEST_F(SkyTest, DrawsTemperAsMt19937AndRefillAtCountZero) {
  // Reference generator; its state is copied into the fake host generator word by word.
  std::mt19937 reference(20240601u);
  std::stringstream words;
  words << reference;  // the 624 state words, then the position
  for (uint32_t i = 0; i < 624; ++i) {
    uint32_t w = 0;
    words >> w;
    WriteHostU32(kRngState + 4 * i, w);
  }
  // With one word left, the first draw refills, just as the reference twists on its first call;
  // refills then follow every 624 draws, at draws 625 and 1249.
  WriteHostU32(kRngLeft, 1);
  for (int i = 0; i < 1250; ++i) {
    // Each draw is the 32-bit output divided by 2^32, so it lies in [0, 1).
    const float expected = static_cast<float>(static_cast<double>(reference()) / 4294967296.0);
    ASSERT_EQ(DrawHostRandom(), expected) << i;
  }
  EXPECT_EQ(g_refills, 3u) << "draws 1, 625 and 1249";
}

// Values handed out by Scripted in order; any entry left unset is 0.
float g_script[8];
// How many values DrawLaunch has taken since Launch reset the count.
uint32_t g_drawn = 0;
float Scripted() { return g_script[g_drawn++]; }

// dx and dz are the view direction; the default looks along +x.
LaunchDraws Launch(uint32_t launcher, std::vector<float> values, float dx = 1.0f, float dz = 0.0f) {
  std::memset(g_script, 0, sizeof g_script);
  std::memcpy(g_script, values.data(), values.size() * sizeof(float));
  g_drawn = 0;
  return DrawLaunch(launcher, &Scripted, dx, dz);
}

TEST(SkyLaunch, LaunchersZeroAndThreeTakeSixValuesTheOthersFive) {
  for (uint32_t launcher = 0; launcher < 6; ++launcher) {
    Launch(launcher, {});
    EXPECT_EQ(g_drawn, launcher == 0 || launcher == 3 ? 6u : 5u) << launcher;
  }
}

TEST(SkyLaunch, TimersDistancesHeightsKindsAndCues) {
  struct Case {
    std::vector<float> u;  // launcher 1: timer, distance, angle, height, kind
    int32_t timer;
    float r, y;
    uint32_t kind, cue;
  };
  // The expected values fit timer 50 + 250u, distance 400 + 400u, height 80 + 70u and kind
  // floor(19u); in the third case that gives 50 + 125 = 175, 400 + 100 = 500, 80 + 35 = 115 and
  // floor(9.5) = 9.
  const Case cases[] = {
      {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 50, 400.0f, 80.0f, 0, 0x4012000A},
      {{1.0f, 1.0f, 0.0f, 1.0f, 1.0f}, 300, 800.0f, 150.0f, 19, 0x40120008},
      {{0.5f, 0.25f, 0.0f, 0.5f, 0.5f}, 175, 500.0f, 115.0f, 9, 0x40120009},
      {{0.5f, 0.75f, 0.0f, 0.5f, 0.25f}, 175, 700.0f, 115.0f, 4, 0x40120008},
  };
  for (const Case& c : cases) {
    const LaunchDraws d = Launch(1, c.u);
    EXPECT_EQ(d.timer, c.timer);
    EXPECT_EQ(d.distance, c.r);
    EXPECT_EQ(d.offset[1], c.y);
    EXPECT_EQ(d.offset[3], 0.0f);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.cue, c.cue);
  }
}

TEST(SkyLaunch, LaunchTimeCuesLeaveTheGapsSilent) {
  struct Case {
    float r;
    uint32_t cue;
  };
  // Distances from 400 to 499, 500 to 699 and 700 to 800 each give a cue, while 399.9, 499.5,
  // 699.5 and 800.5 give 0.
  const Case cases[] = {{399.9f, 0},          {400.0f, 0x4012000A}, {499.0f, 0x4012000A}, {499.5f, 0},
                        {500.0f, 0x40120009}, {699.0f, 0x40120009}, {699.5f, 0},          {700.0f, 0x40120008},
                        {800.0f, 0x40120008}, {800.5f, 0}};
  for (const Case& c : cases) EXPECT_EQ(LaunchBoomCue(c.r), c.cue) << c.r;
}

TEST(SkyLaunch, DirectionWindows) {
  const float r = 400.0f, c30 = std::sqrt(3.0f) / 2.0f;
  struct Case {
    uint32_t launcher;
    std::vector<float> u;
    float x, z;
  };
  // For view (1, 0) the expected offset is (r cos t, -r sin t): at t = 330 this is (r c30, r/2),
  // and at t = 270 it is (0, r).
  const Case cases[] = {
      // the view direction (1, 0) turned by 330 and by 390 degrees
      {0, {0, 0, 0.7f, 0.0f, 0, 0}, r * c30, r * 0.5f},
      {3, {0, 0, 0.7f, 1.0f, 0, 0}, r * c30, -r * 0.5f},
      // the others: 270 and 440 degrees
      {1, {0, 0, 0.0f, 0, 0}, 0.0f, r},
      {5, {0, 0, 1.0f, 0, 0}, r * std::cos(80.0f * 3.14159265f / 180.0f), -r * std::sin(80.0f * 3.14159265f / 180.0f)},
  };
  for (const Case& c : cases) {
    const LaunchDraws d = Launch(c.launcher, c.u);
    EXPECT_NEAR(d.offset[0], c.x, 0.05f) << c.launcher;
    EXPECT_NEAR(d.offset[2], c.z, 0.05f) << c.launcher;
  }
  // A view along z: launcher 0 at 330 degrees gives (r sin 330, r cos 330) turned.
  const LaunchDraws d = Launch(0, {0, 0, 0, 0, 0, 0}, 0.0f, 1.0f);
  EXPECT_NEAR(d.offset[0], -r * 0.5f, 0.05f);
  EXPECT_NEAR(d.offset[2], r * c30, 0.05f);
}

// ---- the burst's update slot

class BurstUpdateTest : public SkyTest {
 protected:
  // Each emitter's first word is the effect class table; group 1's second emitter, at 0x20, gets
  // one link whose module is at kLinksAt + 0xF100.
  void SetUp() override {
    SkyTest::SetUp();
    std::memset(vesk::test::Host(kObjectAt), 0, 0x200);
    for (uint32_t e : kEmitters) WriteHostU32(kObjectAt + e, Address(console::GameEffectClassTable));
    // One live module in group 1's second emitter keeps the burst alive.
    WriteHostU32(kLinksAt + 0xF000 + 8, Address(kLinksAt + 0xF100));
    WriteHostU32(kObjectAt + 0x20 + 4, Address(kLinksAt + 0xF000));
    // Node 2, the host at +0x1C0, the flag byte set to 1 and a countdown of 90 match what ShowTest
    // checks on each launched burst.
    WriteHostU32(kObjectAt + 0x0C, Node(2));
    WriteHostU32(kObjectAt + 0x1C0, Address(kHostAt));
    vesk::test::Host(kObjectAt)[0x1BC] = 1;
    WriteHostU32(kObjectAt + 0x1B8, 90);
  }
  void Place(float x, float y, float z) {
    const float offset[4] = {x, y, z, 0.0f};
    std::memcpy(vesk::test::Host(kObjectAt + 0x1A8), offset, sizeof offset);
  }
  // The boom cues heard over n updates.
  std::vector<uint32_t> Booms(int n) {
    std::vector<uint32_t> cues;
    for (int i = 0; i < n; ++i) {
      SkyBurstUpdate(At(kObjectAt), Address(kManager + 0x100));
      for (const HostCall& c : Calls()) {
        if (c.function == kSoundAt) cues.push_back(static_cast<uint32_t>(c.args[0]));
      }
    }
    return cues;
  }
};

TEST_F(BurstUpdateTest, TheBoomComesAfterNinetyUpdatesByDistance) {
  struct Case {
    float x, y, z;
    std::vector<uint32_t> cue;
  };
  // The distance is the offset's length, so (300, 0, 400) gives 500; unlike the launch-time cues,
  // 499.5 and 699.5 land in the next window here, while 800.5 still gives no cue.
  const Case cases[] = {{400.0f, 0, 0, {0x4012000A}},
                        {0, 499.5f, 0, {0x40120009}},
                        {0, 0, 699.5f, {0x40120008}},
                        {300.0f, 0, 400.0f, {0x40120009}},
                        {800.5f, 0, 0, {}}};
  for (const Case& c : cases) {
    // Resets the countdown for each case.
    WriteHostU32(kObjectAt + 0x1B8, 90);
    Place(c.x, c.y, c.z);
    EXPECT_TRUE(Booms(89).empty());
    EXPECT_EQ(Booms(1), c.cue) << c.x << " " << c.y << " " << c.z;
    EXPECT_TRUE(Booms(5).empty()) << "one boom only";
  }
}

// Forty updates bring 90 down to 50; with state word 5, a hundred updates leave it at 50, and once
// the word is back to 0 the boom comes on the 50th update.
TEST_F(BurstUpdateTest, StateWordFivePausesTheCountdown) {
  Place(400.0f, 0, 0);
  Booms(40);
  g_mode = 5;
  EXPECT_TRUE(Booms(100).empty());
  EXPECT_EQ(ReadHostU32(kObjectAt + 0x1B8), 50u);
  g_mode = 0;
  EXPECT_TRUE(Booms(49).empty());
  EXPECT_EQ(Booms(1).size(), 1u);
}

// A null step stops the emitters in kEmitters order and clears both the flag byte at +0x1BC and
// the word at +4.
TEST_F(BurstUpdateTest, ANullStepStopsAllEightEmitters) {
  SkyBurstUpdate(At(kObjectAt), 0);
  std::vector<uintptr_t> stopped;
  for (const HostCall& c : Calls()) {
    if (c.function == console::GameEmitterStop) stopped.push_back(c.self);
  }
  std::vector<uintptr_t> expected;
  for (uint32_t e : kEmitters) expected.push_back(Address(kObjectAt + e));
  EXPECT_EQ(stopped, expected);
  EXPECT_EQ(vesk::test::Host(kObjectAt)[0x1BC], 0);
  EXPECT_EQ(ReadHostU32(kObjectAt + 4), 0u);
}

TEST_F(BurstUpdateTest, AModuleOfAnotherClassInTheFirstListStopsTheBurst) {
  WriteHostU32(kLinksAt + 0xF200 + 8, Address(kLinksAt + 0xF300));
  WriteHostU32(kLinksAt + 0xF300, Address(0x96CE78));
  // Puts a module with class word 0x96CE78 in the list of the first emitter (0x18 + 4); the burst
  // stays live, and a different class word in the same place stops it.
  WriteHostU32(kObjectAt + 0x18 + 4, Address(kLinksAt + 0xF200));
  SkyBurstUpdate(At(kObjectAt), Address(kManager + 0x100));
  EXPECT_EQ(vesk::test::Host(kObjectAt)[0x1BC], 1) << "the host's class is expected there";
  EXPECT_EQ(ReadHostU32(kObjectAt + 4), 1u);
  WriteHostU32(kLinksAt + 0xF300, Address(0x96CE70));
  SkyBurstUpdate(At(kObjectAt), Address(kManager + 0x100));
  EXPECT_EQ(vesk::test::Host(kObjectAt)[0x1BC], 0);
  EXPECT_EQ(ReadHostU32(kObjectAt + 4), 0u);
}

// ---- the show

class ShowTest : public SkyTest {
 protected:
  // The file is all zeros except each burst row and pair record, which gets 12 elements, stride 1
  // and data at +0x28 inside the record.
  void SetUp() override {
    SkyTest::SetUp();
    file_.assign(kBankBytes, 0);
    for (const BurstRow& row : SkyBurstRows) Record(row.record, 12, 1, 0x28);
    for (const BurstPairRow& pair : SkyBurstPairRows) {
      Record(pair.a, 12, 1, 0x28);
      Record(pair.b, 12, 1, 0x28);
    }
    WriteHostU32(kNodesAt + kNodeBytes * 2 + 8, 1);
    host.answers.models[Node(2)] = kModel;
    host.answers.bankModel = kModel;
    host.answers.entry = Address(kEntryAt);
    WriteHostU32(kEntryAt + 0x18, 0xAAAA0018);
    WriteHostU32(kEntryAt + 0x1C, 0xAAAA001C);
    // The camera looks along +x.
    const float from[3] = {1.0f, 5.0f, 2.0f}, to[3] = {4.0f, 5.0f, 2.0f};
    std::memcpy(vesk::test::Host(kCameraRecord + 0x84), from, sizeof from);
    std::memcpy(vesk::test::Host(kCameraRecord + 0x94), to, sizeof to);
    // Every draw gives 0: a zero state word tempers to 0.
    std::memset(vesk::test::Host(kRngState), 0, 624 * 4);
    WriteHostU32(kRngNext, Address(kRngState));
    // The state is all zero, so every draw is 0 whether or not a refill happens, since a twist of
    // zeros gives zeros.
    WriteHostU32(kRngLeft, 600);
  }
  // Record header: count at +0x18, stride at +0x1C and data offset at +0x24.
  void Record(uint32_t offset, uint32_t count, uint32_t stride, uint32_t data) {
    std::memcpy(&file_[offset + 0x18], &count, 4);
    std::memcpy(&file_[offset + 0x1C], &stride, 4);
    std::memcpy(&file_[offset + 0x24], &data, 4);
  }
  // The file's own SHA-256 becomes the expected digest, so the bank is accepted; the bank starts
  // with state 0.
  void Load() {
    char hex[65];
    ASSERT_TRUE(vesk::Sha256Bytes(file_, hex));
    digest_ = hex;
    SetEffectFileDigestForTest(digest_.c_str());
    FireworksAmbientBanks().push_back({Address(kHostAt), 0, file_});
  }
  std::vector<uint8_t> file_;
  std::string digest_;
};

TEST_F(ShowTest, TheFirstFrameLaunchesSixBursts) {
  Load();
  FireworksLateSteps(HostObject());
  const std::vector<uintptr_t> actors = Actors();
  ASSERT_EQ(actors.size(), 6u);
  ASSERT_NE(FireworksAmbientBanks()[0].state, 0u);
  EXPECT_TRUE(FireworksAmbientBanks()[0].bytes.empty()) << "the record's own buffer is freed";
  for (uintptr_t object : actors) {
    EXPECT_EQ(Word(object + 0x1B8), 90u);
    EXPECT_EQ(vesk::test::Host(static_cast<uint32_t>(object - vesk::HostBase()))[0x1BC], 1);
    EXPECT_EQ(Word(object + 0x1C0), Address(kHostAt));
    EXPECT_EQ(Word(object + 4), 1u);
  }
  // Kind 0 (every draw 0): two elements into groups 1 and 2, four into 3, one into 4.
  ASSERT_EQ(g_built.size(), 42u);
  const uintptr_t first = actors.back();  // launcher 0 built first, linked first
  const uint32_t targets[7] = {0x18, 0x7C, 0xE0, 0xE0, 0xE0, 0xE0, 0x144};
  const uint32_t ids[7] = {kConstructorA, kConstructorA, kConstructorA, kConstructorA,
                           kConstructorA, kConstructorA, kConstructorB};
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(g_built[i].target, first + targets[i]) << i;
    EXPECT_EQ(g_built[i].constructor, ids[i]) << i;
  }
  // The records are read from a copy of the file: the first record sits at the copy's base plus
  // its file offset 0x5A0F0, and the second element lies 4 bytes past the first at data 0x28,
  // since stride 1 is 4 bytes.
  const uint32_t copy = g_built[0].record - 0x5A0F0;
  EXPECT_EQ(g_built[1].element, copy + 0x5A0F0 + 0x28 + 4);
  EXPECT_EQ(g_built[2].record, copy + 0x59B00);
  // Launcher 0 along the view turned by 330 degrees: (400 cos 330, 80, -400 sin 330).
  float offset[4];
  std::memcpy(offset, reinterpret_cast<const void*>(first + 0x1A8), sizeof offset);
  // 400 cos 330 = 346.41 and -400 sin 330 = 200, with a height of 80 + 70 x 0.
  EXPECT_NEAR(offset[0], 346.41f, 0.05f);
  EXPECT_EQ(offset[1], 80.0f);
  EXPECT_NEAR(offset[2], 200.0f, 0.05f);
  EXPECT_EQ(CallsOf(kSound).size(), 6u);
  const std::vector<HostCall> booms = CallsOf(kSoundAt);
  ASSERT_EQ(booms.size(), 6u);
  // The first launch, at distance 400, takes the cue for 400 to 499, on node 2.
  EXPECT_EQ(booms[0].args[0], 0x4012000Au);
  EXPECT_EQ(booms[0].args[1], Node(2));

  Calls();
  FireworksLateSteps(HostObject());
  EXPECT_EQ(Actors().size(), 6u) << "the timers run: 50 frames to the next launch";
  DropAmbientBanks(HostObject());
  EXPECT_TRUE(Actors().empty()) << "dropping the record ends the show's bursts";
}

TEST_F(ShowTest, ARefusedFileFreesTheStateAndIsTriedAgain) {
  Load();
  // A digest the file does not match makes the load fail.
  SetEffectFileDigestForTest("0000000000000000000000000000000000000000000000000000000000000000");
  FireworksLateSteps(HostObject());
  // The state goes back to 0 while the bytes are kept, so the next frame looks the bank up again.
  EXPECT_EQ(FireworksAmbientBanks()[0].state, 0u);
  EXPECT_EQ(FireworksAmbientBanks()[0].bytes.size(), kBankBytes);
  EXPECT_EQ(CallsOf(console::GameEffectBankFind).size(), 1u);
  FireworksLateSteps(HostObject());
  EXPECT_EQ(CallsOf(console::GameEffectBankFind).size(), 2u) << "tried again next frame";
  EXPECT_TRUE(Actors().empty());
  SetEffectFileDigestForTest(digest_.c_str());
  FireworksLateSteps(HostObject());
  EXPECT_EQ(Actors().size(), 6u);
}

TEST_F(ShowTest, AWrappingDataOffsetFailsThePassAndFreesTheBurst) {
  Record(SkyBurstRows[0].record, 12, 1, 0xFFFFFFF0u);  // 0x5A0F0 + it wraps to 0x5A0E0 in 32 bits
  Load();
  FireworksLateSteps(HostObject());
  EXPECT_TRUE(Actors().empty());
  EXPECT_TRUE(g_built.empty()) << "nothing read from outside the copy";
  // Each of the six bursts is freed once its pass fails.
  EXPECT_EQ(CallsOf(console::GameFree).size(), 6u);
  EXPECT_EQ(CallsOf(kSound).size(), 6u) << "the launch sounds still play";
}

TEST(BurstRecordFit, TheRecordMustFitWithoutWrapping) {
  constexpr uint32_t kSize = 0x5000;
  struct Case {
    const char* what;
    uint32_t offset, count, stride, data, passCount;
    bool fits;
  };
  const Case cases[] = {
      {"exactly to the end", 0x100, 4, 2, 0x4EE0, 4, true},  // 0x100 + 0x4EE0 + 32 = 0x5000
      {"one byte over", 0x100, 4, 2, 0x4EE1, 4, false},
      {"forty bytes left", kSize - 40, 1, 1, 0, 1, true},
      {"thirty-nine bytes left", kSize - 39, 1, 1, 0, 1, false},
      {"offset beyond", kSize + 4, 1, 1, 0, 1, false},
      {"too few elements", 0x100, 3, 1, 0x28, 4, false},
      {"stride 0", 0x100, 4, 0, 0x28, 4, false},
      {"stride 4096", 0x0, 1, 4096, 0x28, 1, true},
      {"stride 4097", 0x100, 4, 4097, 0x28, 1, false},
      {"data beyond", 0x100, 4, 1, 0x4F01, 1, false},
      {"data wraps", 0x100, 4, 1, 0xFFFFFF00u, 1, false},
      {"elements wrap", 0x100, 0xFFFFFFFFu, 4096, 0x28, 0x40000, false},
  };
  // The cases fit the rule offset + data + passCount x 4 x stride <= size, with the 0x28-byte
  // header inside as well: 0x100 + 0x4EE0 + 4 x 2 x 4 = 0x5000 fits and one byte more does not;
  // count must reach passCount, stride must lie from 1 to 4096, and 0x40000 x 4096 x 4 = 2^32
  // wraps in 32 bits.
  std::vector<uint8_t> copy(kSize, 0);
  for (const Case& c : cases) {
    std::fill(copy.begin(), copy.end(), 0);
    // Headers that would pass the end are left unwritten, so for those cases only the offset check
    // is exercised.
    if (c.offset + 0x28 <= kSize) {
      std::memcpy(&copy[c.offset + 0x18], &c.count, 4);
      std::memcpy(&copy[c.offset + 0x1C], &c.stride, 4);
      std::memcpy(&copy[c.offset + 0x24], &c.data, 4);
    }
    RecordFit fit{};
    EXPECT_EQ(FitBurstRecord(copy.data(), kSize, c.offset, c.passCount, &fit), c.fits) << c.what;
    if (c.fits) {
      // fit gives data as an offset from the copy's start and stride in bytes, at 4 bytes per
      // unit.
      EXPECT_EQ(fit.data, c.offset + c.data) << c.what;
      EXPECT_EQ(fit.stride, 4 * c.stride) << c.what;
    }
  }
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
