#include "tests/maps_azuchi1/azuchi1_fixture.h"

#include <algorithm>
#include <cstring>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/audio/donor_host.h"

namespace TarnMaps::ExtraStages::runtime_test {

Azuchi1Answers Azuchi1Test::az;

namespace {

std::vector<HostCall>* g_calls = nullptr;

void Note(uint32_t function, uintptr_t self, std::vector<uintptr_t> args) {
  g_calls->push_back({function, self, std::move(args)});
}

struct Stand {
  static int32_t RayHitAny(uint32_t solids, float x0, float y0, float z0, float w0, float x1, float y1, float z1,
                           float w1, uint32_t mask, uint32_t zero) {
    // Floats are recorded as their bit patterns so that expected calls compare exactly, including
    // the zero w words.
    Note(az_fn::RayHitAny, 0,
         {solids, FloatBits(x0), FloatBits(y0), FloatBits(z0), FloatBits(w0), FloatBits(x1), FloatBits(y1),
          FloatBits(z1), FloatBits(w1), mask, zero});
    // Answers are taken from the front in turn and then 0. For example, rays {0, 1} gives 0 on the
    // first call, 1 on the second and 0 from then on.
    std::vector<int32_t>& rays = Azuchi1Test::az.rays;
    if (rays.empty()) return 0;
    const int32_t answer = rays.front();
    rays.erase(rays.begin());
    return answer;
  }
  // QueryD only answers; it is not recorded.
  static uint8_t QueryD() { return Azuchi1Test::az.queryD; }
  static void NodeSound(uint32_t event, uint32_t node, uint32_t a, uint32_t b) {
    Note(az_fn::NodeSound, 0, {event, node, a, b});
  }
  static void BoundSound(uint32_t node, uint32_t a, uint32_t b) { Note(az_fn::BoundSound, 0, {node, a, b}); }
  // Answers az.stage, which defaults to kAzuchi1Stage and not to the 23 given by StageId below.
  static uint32_t CurrentStage() { return Azuchi1Test::az.stage; }
  static uint8_t ScenePost(uint32_t scene, uint32_t context, uint32_t a, uint32_t b) {
    // Only the low byte of a and b is recorded, so expected calls must list those bytes.
    Note(az_fn::ScenePost, 0, {scene, context, a & 0xFF, b & 0xFF});
    return Azuchi1Test::az.sceneAccepted;
  }
  // Records the lookup and always answers 0.
  static uint32_t NodeLookup(uint32_t node) {
    Note(az_fn::NodeLookup, 0, {node});
    return 0;
  }
};

}  // namespace

void Azuchi1Test::SetUp() {
  SlotsTest::SetUp();
  g_calls = &host.calls;
  // Fresh answers: no rays, queryD 0, stage 40 and an accepting ScenePost.
  az = {};
  using vesk::test::stages::PlantHostFunction;
  PlantHostFunction(az_fn::RayHitAny, reinterpret_cast<const void*>(&Stand::RayHitAny));
  PlantHostFunction(az_fn::QueryD, reinterpret_cast<const void*>(&Stand::QueryD));
  PlantHostFunction(az_fn::NodeSound, reinterpret_cast<const void*>(&Stand::NodeSound));
  PlantHostFunction(az_fn::BoundSound, reinterpret_cast<const void*>(&Stand::BoundSound));
  PlantHostFunction(az_fn::CurrentStage, reinterpret_cast<const void*>(&Stand::CurrentStage));
  PlantHostFunction(az_fn::ScenePost, reinterpret_cast<const void*>(&Stand::ScenePost));
  PlantHostFunction(az_fn::NodeLookup, reinterpret_cast<const void*>(&Stand::NodeLookup));
  // Stage 23 is the AZUCHI1 host layout this fixture describes.
  StageId(23);
  Azuchi1BodyBlocks().clear();
  Azuchi1BreakRecords().clear();
  Azuchi1FallRecords().clear();
  KeptAzuchi1LandingNative() = 0;
  // Both calls drain, so each test starts with no calls and no log lines left over from SetUp.
  Calls();
  NewLog();
}

void Azuchi1Test::TearDown() {
  Azuchi1BodyBlocks().clear();
  Azuchi1BreakRecords().clear();
  Azuchi1FallRecords().clear();
  KeptAzuchi1LandingNative() = 0;
  ResetConsoleAudioForTest();
  g_calls = nullptr;
  SlotsTest::TearDown();
}

void Azuchi1Test::GiveRecords() {
  // Zeroes the sixteen bodies of 24 bytes, 384 bytes in all, so every enabled byte starts at 0.
  std::memset(vesk::test::Host(kBlockAt), 0, 24 * 16);
  Azuchi1BodyBlocks().push_back({Host(), Address(kBlockAt)});
  Azuchi1BreakRecords()[Host()] = {};
  // Records are keyed by the host address; in the landing tests the second word of this record is
  // the landing word.
  Azuchi1FallRecords()[Host()] = {0, 2, 0, 0};
}

// The enabled byte sits at +0x0C in each 24-byte body; for example, body 3 is at kBlockAt + 72 +
// 12 = kBlockAt + 0x54.
uint8_t Azuchi1Test::Enabled(uint32_t body) { return vesk::test::Host(kBlockAt + 24 * body + 0x0C)[0]; }
void Azuchi1Test::SetEnabled(uint32_t body, uint8_t value) { vesk::test::Host(kBlockAt + 24 * body + 0x0C)[0] = value; }

// The sounding floor ids only play once this donor holds the host with the AZUCHI1 profile.
void Azuchi1Test::AzuchiChain() {
  GenericDonorState& donor = GenericDonorForUpdate();
  donor.installed = true;
  donor.host = Host();
  donor.profile = AudioProfile::Azuchi1;
}

// Calls() drains, so a second CallsOf only sees calls made after the first one.
std::vector<HostCall> Azuchi1Test::CallsOf(std::vector<uint32_t> functions) {
  std::vector<HostCall> kept;
  for (HostCall& call : Calls()) {
    if (std::find(functions.begin(), functions.end(), call.function) != functions.end()) kept.push_back(call);
  }
  return kept;
}

}  // namespace TarnMaps::ExtraStages::runtime_test
