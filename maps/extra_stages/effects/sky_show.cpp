/*
 * Runs the FIREWORKS stage's sky show. On each step, SkyShowStep finds the ambient bank that
 * belongs to the host and, on first use, builds an AmbientState holding a low-memory copy of the
 * bank, the spawn template and the owner. It then counts down each launcher's timer and fires the
 * launchers that have run out. A launch takes its timer, distance, angle, height, kind and boom
 * cue from the host generator through DrawLaunch. It then builds a sky burst actor, whose four
 * module groups are filled by constructor passes named in SkyBurstRows and SkyBurstPairRows, and
 * plays the launch and boom cues. ResetAmbientState, and the releaser installed with the state,
 * end the owner's bursts and free the copy.
 */
#include "maps/extra_stages/effects/sky_show.h"

#include <windows.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/ball/ball_contact.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/effects/fireworks_flames.h"
#include "maps/extra_stages/effects/sky_burst.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/fireworks_bank.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/scene_effects/scene_routines.h"

namespace TarnMaps::ExtraStages {

// Per burst kind: the record offset, the number of elements and a mask that sends element e to
// group 1 when bit e is set, otherwise to group 0. For example, kind 1 (count 4, mask 0x00A) sends
// elements 1 and 3 to the group at 0x7C and elements 0 and 2 to the one at 0x18.
const BurstRow SkyBurstRows[kBurstKinds] = {
    {0x5A0F0, 2, 0x002},  {0x5AB50, 4, 0x00A},  {0x5B710, 4, 0x00A}, {0x5C2B0, 2, 0x002}, {0x5CD30, 2, 0x002},
    {0x5D7B0, 2, 0x002},  {0x5E230, 2, 0x002},  {0x5ECA0, 2, 0x002}, {0x5F760, 4, 0x00A}, {0x60300, 4, 0x00A},
    {0x60EA0, 4, 0x00A},  {0x61A40, 4, 0x00A},  {0x625E0, 4, 0x00A}, {0x63170, 6, 0x02A}, {0x63E30, 6, 0x02A},
    {0x64AF0, 6, 0x02A},  {0x657B0, 6, 0x02A},  {0x66470, 6, 0x02A}, {0x670F0, 10, 0x2AA}, {0x67E80, 12, 0xFFE}};
// Per kind: the record for the four-element pass into the third group, then the record for the
// one-element pass into the fourth group.
const BurstPairRow SkyBurstPairRows[kBurstKinds] = {
    {0x59B00, 0x59E80}, {0x5A540, 0x5A8E0}, {0x5B0F0, 0x5B4A0}, {0x5BCB0, 0x5C040}, {0x5C730, 0x5CAC0},
    {0x5D1B0, 0x5D540}, {0x5DC30, 0x5DFC0}, {0x5E6B0, 0x5EA30}, {0x5F160, 0x5F4F0}, {0x5FD00, 0x60090},
    {0x608A0, 0x60C30}, {0x61440, 0x617D0}, {0x61FE0, 0x62370}, {0x62B80, 0x62F00}, {0x63830, 0x63BC0},
    {0x644F0, 0x64880}, {0x651B0, 0x65540}, {0x65E70, 0x66200}, {0x66B30, 0x66E80}, {0x678C0, 0x67C10}};

namespace {

using RefillFn = void(VESK_THISCALL*)(uintptr_t generator);
using CameraFn = uint32_t(VESK_CDECL*)(int32_t which);
using LookupFn = uint32_t(VESK_CDECL*)(uintptr_t node);
using BankGetFn = uint32_t(VESK_CDECL*)(uintptr_t entry);
using WorkSetUpFn = void(VESK_THISCALL*)(uintptr_t work, uintptr_t record);
using ConstructorFn = void(VESK_CDECL*)(uintptr_t parameters, uintptr_t reference, uintptr_t work);
using NodeSoundFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t one, uintptr_t zero);

// Turns a tempered word into a fraction; 0x80000000 gives 0.5. Words close to 2^32 can round up to
// 1.0f in the float cast.
constexpr double kWordScale = 1.0 / 4294967296.0;  // 2^-32
// Each drawn value is scale * u + base: the timer falls in 50 to 300 steps, the distance in 400 to
// 800, the view turn in 330 to 390 degrees, the free turn in 270 to 440 degrees and the height in
// 80 to 150.
constexpr float kTimerScale = 250.0f, kTimerBase = 50.0f;
constexpr float kDistanceScale = 400.0f, kDistanceBase = 400.0f;
constexpr float kViewTurnScale = 60.0f, kViewTurnBase = 330.0f;
constexpr float kFreeTurnScale = 170.0f, kFreeTurnBase = 270.0f;
constexpr float kHeightScale = 70.0f, kHeightBase = 80.0f;
// Kind is floor(19 * u); a u of 1.0 gives 19, which the clamp in DrawLaunch bounds.
constexpr float kKindScale = 19.0f;
constexpr float kFullTurn = 6.28319f, kDegrees = 360.0f;
// A squared horizontal length at or below this is left unnormalised.
constexpr float kDirectionFloor = 1.0e-36f;
// These launchers aim relative to the camera's horizontal view; the others use a fixed arc.
constexpr uint32_t kViewLaunchers[2] = {0, 3};
constexpr int32_t kCurrentView = -1;
constexpr uint32_t kLaunchCue = 0x4012000B;
// Both ends of each range are inclusive, so distances in the gaps get no boom: 499.5 falls between
// near and middle and gives kNoBoom.
constexpr float kNearFrom = 400.0f, kNearTo = 499.0f, kMiddleFrom = 500.0f, kMiddleTo = 699.0f;
constexpr float kFarFrom = 700.0f, kFarTo = 800.0f;

constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kNodeModelFlag = 0x08;
constexpr uint32_t kEntryWord0 = 0x18, kEntryWord1 = 0x1C;
constexpr uint32_t kPassPairCount = 4, kPassSingleCount = 1;
constexpr uint32_t kGroupSecond = 8;  // a group's second emitter, behind its first
constexpr uint32_t kGroupFirst[4] = {0x18, 0x7C, 0xE0, 0x144};
constexpr uint32_t kMatrixFloats = 16;
constexpr uint32_t kIdentityStep = 5;  // the diagonal of a 4x4 matrix

uint32_t Word(uintptr_t address) { return EffectWord(address); }

float Radians(float degrees) { return degrees * kFullTurn / kDegrees; }

AmbientState* StateOf(uint32_t word) { return reinterpret_cast<AmbientState*>(vesk::HostPointer(word)); }

// Zeroes the three copy words after freeing, so the state no longer records a copy.
void FreeCopy(AmbientState& state) {
  vesk::FreeLow(reinterpret_cast<void*>(vesk::HostPointer(state.copyBegin)));
  state.copyBegin = state.copyEnd = state.copyCapacity = 0;
}

// Resets first, while the owner is still set, so the owner's bursts end before the bank copy and
// then the state block are freed.
void ReleaseState(uint32_t word) {
  AmbientState* state = StateOf(word);
  if (state == nullptr) return;
  ResetAmbientState(state);
  FreeCopy(*state);
  vesk::FreeLow(state);
}

// The camera's horizontal view direction, normalised when it has a length.
void ViewDirection(float& dx, float& dz) {
  dx = dz = 0.0f;
  // With no camera the direction stays (0, 0). A view launcher then gets x and z offsets of 0 and
  // bursts straight above the node.
  const uint32_t camera = HostAt<CameraFn>(GameViewCamera)(kCurrentView);
  if (camera == 0) return;
  const uintptr_t record = vesk::HostPointer(camera);
  // Only x and the word 8 bytes on (z) of the to and from points are used, so the direction is
  // horizontal.
  dx = EffectFloat(record + kCameraTo) - EffectFloat(record + kCameraFrom);
  dz = EffectFloat(record + kCameraTo + 8) - EffectFloat(record + kCameraFrom + 8);
  const float squared = dx * dx + dz * dz;
  if (squared <= kDirectionFloor) return;
  const float length = std::sqrt(squared);
  dx /= length;
  dz /= length;
}

bool ViewLauncher(uint32_t launcher) { return launcher == kViewLaunchers[0] || launcher == kViewLaunchers[1]; }

// ---- building a burst

struct BurstBuild {
  const AmbientState* state;
  uintptr_t object;
  float offset[4];
};

// Returns 0, with nothing allocated, when the class table cannot be prepared, and also returns 0
// when the allocation fails.
uintptr_t BeginBurst(const AmbientState& state, uintptr_t node) {
  if (!PrepareClassTable(SkyBurstClass(), kSkyBurstSlots)) return 0;
  const uint32_t block = HostGameAlloc(kSkyBurstBlockBytes);
  if (block == 0) return 0;
  const uintptr_t link = vesk::HostPointer(block);
  std::memset(reinterpret_cast<void*>(link), 0, kSkyBurstBlockBytes);
  // The link's third word points at the object, 12 bytes into the block.
  const ActorLink fresh = {0, 0, block + kActorLinkBytes};
  std::memcpy(reinterpret_cast<void*>(link), &fresh, sizeof fresh);
  const uintptr_t object = link + kActorLinkBytes;
  HostEffectConstruct(object, node, kSkyClassCode);
  // Written after HostEffectConstruct, so the object ends up with SkyBurstClass in its class word.
  PutEffectWord(object + kObjectClass, EffectHostWord(&SkyBurstClass()));
  PutEffectWord(object + kSkyBurstOwner, state.owner);
  for (uint32_t group : kSkyBurstGroups) {
    ModuleGroup fresh{};
    // Each group starts with an identity frame and a translation whose w is 1.
    for (uint32_t i = 0; i < kMatrixFloats; i += kIdentityStep) fresh.frame[i] = 1.0f;
    fresh.translation[3] = 1.0f;
    std::memcpy(reinterpret_cast<void*>(object + group), &fresh, sizeof fresh);
  }
  // Each of the eight emitters gets the host's effect class table and an empty module list;
  // RunPass checks that the second emitter's list grows.
  for (uint32_t offset : kSkyBurstEmitters) {
    PutEffectWord(object + offset, static_cast<uint32_t>(EffectHostAt(GameEffectClassTable)));
    PutEffectWord(object + offset + kEmitterModules, 0);
  }
  return object;
}

// One pass: count elements of the record at offset, each through the constructor into
// the group that pick(e) names; every call must leave a new, non-empty module list in
// that group's second emitter.
template <typename Pick>
bool RunPass(const BurstBuild& build, uint32_t offset, uint32_t count, uint32_t constructor, Pick pick) {
  const AmbientState& state = *build.state;
  RecordFit fit{};
  const auto* copy = reinterpret_cast<const uint8_t*>(vesk::HostPointer(state.copyBegin));
  // The record must fit inside the copy with room for count elements; otherwise the pass fails
  // before any constructor runs.
  if (!FitBurstRecord(copy, state.copyEnd - state.copyBegin, offset, count, &fit)) return false;
  const uint32_t record = state.copyBegin + fit.record;
  // Set up once from the record and shared by every constructor call of this pass.
  alignas(16) uint8_t work[kEmitterWorkSize] = {};
  HostAt<WorkSetUpFn>(GameEffectEmitter)(reinterpret_cast<uintptr_t>(work), record);
  for (uint32_t e = 0; e < count; ++e) {
    const uintptr_t group = build.object + kGroupFirst[pick(e)];
    SpawnParameters parameters = state.spawnTemplate;
    std::memcpy(parameters.position, build.offset, sizeof parameters.position);
    // The found model takes precedence; the template's model, which points at the copy, is used
    // only when state.model is 0.
    parameters.model = state.model != 0 ? state.model : state.spawnTemplate.model;
    parameters.target = static_cast<uint32_t>(group);
    const EffectRecord reference = {state.copyBegin + BurstElementOffset(fit, e), record};
    const uintptr_t watched = group + kGroupSecond + kEmitterModules;
    const uint32_t before = Word(watched);
    HostAt<ConstructorFn>(constructor)(reinterpret_cast<uintptr_t>(&parameters),
                                       reinterpret_cast<uintptr_t>(&reference), reinterpret_cast<uintptr_t>(work));
    const uint32_t after = Word(watched);
    // A constructor that adds nothing, or leaves the list empty, fails the whole burst; modules
    // built by earlier calls stay on the object for FinishActor to deal with.
    if (after == 0 || after == before) return false;
  }
  return true;
}

// The order is: the mask pass into groups 0 and 1, a retag of group 1's modules, four elements
// into group 2, one element into group 3 through constructor B, then a retag of group 3's modules.
// The first failure stops it.
bool RunPasses(const BurstBuild& build, uint32_t kind) {
  const BurstRow& row = SkyBurstRows[kind];
  const uint32_t mask = row.mask;
  if (!RunPass(build, row.record, row.count, kBurstConstructorA,
               [mask](uint32_t e) { return ((mask >> e) & 1u) != 0 ? 1u : 0u; })) {
    return false;
  }
  if (!RetagBurstModulesA(build.object + kGroupFirst[1])) return false;
  const BurstPairRow& pair = SkyBurstPairRows[kind];
  if (!RunPass(build, pair.a, kPassPairCount, kBurstConstructorA, [](uint32_t) { return 2u; })) return false;
  if (!RunPass(build, pair.b, kPassSingleCount, kBurstConstructorB, [](uint32_t) { return 3u; })) return false;
  const uintptr_t group4 = build.object + kGroupFirst[3];
  // Walks the module list at the fourth group's first emitter and gives each linked object
  // BurstModuleClassB.
  for (uint32_t link = Word(group4 + kEmitterModules); link != 0; link = Word(vesk::HostPointer(link) + kLinkNext)) {
    if (!RetagBurstModuleB(vesk::HostPointer(Word(vesk::HostPointer(link) + kLinkObject)))) return false;
  }
  return true;
}

void BuildSkyBurst(const AmbientState& state, uintptr_t node, uint32_t kind, const float (&offset)[4]) {
  const uintptr_t object = BeginBurst(state, node);
  if (object == 0) return;
  BurstBuild build = {&state, object, {offset[0], offset[1], offset[2], offset[3]}};
  // On failure, the half-built object goes to FinishActor with both flags false instead of being
  // kept.
  if (!PrepareBurstRoutineB() || !RunPasses(build, kind)) {
    FinishActor(SkyBurstKind(), object, false, false);
    return;
  }
  // The stored offset has w cleared, while the constructors received the drawn offset including
  // its w.
  const float placed[4] = {offset[0], offset[1], offset[2], 0.0f};
  std::memcpy(reinterpret_cast<void*>(object + kSkyBurstOffset), placed, sizeof placed);
  PutEffectWord(object + kSkyBurstBoomCountdown, kBoomCountdown);
  *reinterpret_cast<uint8_t*>(object + kSkyBurstAliveByte) = 1;
  FinishActor(SkyBurstKind(), object, true, true);
}

void FireLauncher(AmbientState& state, uint32_t launcher, uintptr_t node) {
  float dx = 0.0f, dz = 0.0f;
  if (ViewLauncher(launcher)) ViewDirection(dx, dz);
  const LaunchDraws draws = DrawLaunch(launcher, &DrawHostRandom, dx, dz);
  // The timer is reset before the burst is built, so a failed build still waits the drawn delay
  // before that launcher tries again.
  state.launchTimers[launcher] = draws.timer;
  if (state.owner != 0 && state.spawnTemplate.model != 0) BuildSkyBurst(state, node, draws.kind, draws.offset);
  if (!FireworksAudioActive(state.owner)) return;
  // A non-finite x, y or z skips both the launch cue and the boom.
  for (uint32_t axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(draws.offset[axis])) return;
  }
  HostAt<NodeSoundFn>(GameNodeSound)(kLaunchCue, node, 1, 0);
  if (draws.cue != 0) {
    PlayNodeSoundAt(draws.cue, node, EffectHostWord(draws.offset), 1, 0);
  }
}

// ---- building the state

uint32_t SkyModel(uintptr_t host, uintptr_t node) {
  // The node's own model is looked up only when its flag word is set; otherwise, or when the
  // lookup gives 0, the stage resource's model is used, and 0 means none.
  if (Word(node + kNodeModelFlag) != 0) {
    const uint32_t model = HostAt<LookupFn>(GameNodeLookup)(node);
    if (model != 0) return model;
  }
  const uint32_t resource = Word(host + kHostStageResource);
  return resource == 0 ? 0 : Word(vesk::HostPointer(resource) + kStageResourceModel);
}

bool FillState(AmbientState& state, uintptr_t host, uint32_t model, FireworksAmbientBank& bank) {
  // The bank must be exactly kFireworksBankBytes long; its bytes are copied into low memory, and
  // the digest is checked on the copy.
  if (bank.bytes.size() != kFireworksBankBytes || NodeAt(host, kSkyNode) == 0) return false;
  auto* copy = static_cast<uint8_t*>(vesk::AllocateLow(kFireworksBankBytes, PAGE_READWRITE));
  if (copy == nullptr) return false;
  state.copyBegin = EffectHostWord(copy);
  // The copy is full from the start: its end and capacity both lie kFireworksBankBytes past its
  // start.
  state.copyEnd = state.copyCapacity = state.copyBegin + kFireworksBankBytes;
  std::memcpy(copy, bank.bytes.data(), kFireworksBankBytes);
  if (state.copyBegin == 0 || !CheckEffectFileDigest(copy, kFireworksBankBytes)) return false;
  const uint32_t entry = FindEffectEntry(model, EffectKey::Ambient);
  if (entry == 0) return false;
  state.owner = static_cast<uint32_t>(host);
  state.classCode = kSkyClassCode;
  state.model = model;
  SpawnParameters& t = state.spawnTemplate;
  t = {};
  // The template takes two words of the ambient entry, points its model at the copy and starts
  // with an identity transform.
  t.entryWords[0] = Word(vesk::HostPointer(entry) + kEntryWord0);
  t.entryWords[1] = Word(vesk::HostPointer(entry) + kEntryWord1);
  t.model = state.copyBegin;
  for (uint32_t i = 0; i < kMatrixFloats; i += kIdentityStep) t.transform[i] = 1.0f;
  const uint32_t handle = HostAt<BankGetFn>(GameEffectBankGet)(state.copyBegin + kAmbientBankOffset);
  HostAt<BankGetFn>(GameEffectBank)(handle);
  return true;
}

// Rejects hosts with another tag or stage, a missing sky node, no model or no ambient entry. A
// failure leaves bank.state at 0 and keeps the bytes, so the next step tries again.
bool BuildAmbientState(uintptr_t host, FireworksAmbientBank& bank) {
  if (Word(host + offsetof(Ps4Host, tag)) != kPs4HostTag) return false;
  if (Word(host + offsetof(Ps4Host, hostStageId)) != kFireworksStageId) return false;
  const uintptr_t node = NodeAt(host, kSkyNode);
  if (node == 0) return false;
  const uint32_t model = SkyModel(host, node);
  if (model == 0 || FindEffectEntry(model, EffectKey::Ambient) == 0) return false;
  auto* state = static_cast<AmbientState*>(vesk::AllocateLow(sizeof(AmbientState), PAGE_READWRITE));
  if (state == nullptr) return false;
  const uint32_t word = EffectHostWord(state);
  if (word == 0 || !FillState(*state, host, model, bank)) {
    FreeCopy(*state);
    ResetAmbientState(state);
    vesk::FreeLow(state);
    return false;
  }
  AmbientStateReleaser() = &ReleaseState;
  // A non-zero bank.state stops any rebuild. The swap frees the bank's bytes, which are no longer
  // needed once the copy exists.
  bank.state = word;
  std::vector<uint8_t>().swap(bank.bytes);
  return true;
}

}  // namespace

// Decrements the host generator's remaining count and runs the refill when it reaches zero, before
// this draw reads the word at the next pointer and advances that pointer by 4 bytes.
float DrawHostRandom() {
  const uintptr_t left = EffectHostAt(kHostRngLeft);
  const uint32_t count = Word(left) - 1;
  PutEffectWord(left, count);
  if (count == 0) HostAt<RefillFn>(GameRngRefill)(EffectHostAt(GameRngB));
  const uintptr_t next = EffectHostAt(kHostRngNext);
  const uint32_t at = Word(next);
  const uint32_t word = Word(vesk::HostPointer(at));
  PutEffectWord(next, at + kWordBytes);
  return static_cast<float>(static_cast<double>(TemperWord(word)) * kWordScale);
}

uint32_t LaunchBoomCue(float r) {
  if (r >= kNearFrom && r <= kNearTo) return kBoomNear;
  if (r >= kMiddleFrom && r <= kMiddleTo) return kBoomMiddle;
  if (r >= kFarFrom && r <= kFarTo) return kBoomFar;
  return kNoBoom;
}

// Draws come in a fixed order: timer, distance, a third value, the view angle (view launchers
// only), height, then kind. View launchers take six draws and the others five; the third draw is
// taken even when unused.
LaunchDraws DrawLaunch(uint32_t launcher, float (*next)(), float dx, float dz) {
  LaunchDraws d = {};
  const float u1 = next();
  d.timer = static_cast<int32_t>(kTimerScale * u1 + kTimerBase);
  const float r = kDistanceScale * next() + kDistanceBase;
  d.distance = r;
  const float u3 = next();
  if (ViewLauncher(launcher)) {
    // Rotates the view direction by 330 to 390 degrees, so the burst lies within 30 degrees of the
    // view. With (dx, dz) = (1, 0) and a = 360 degrees, the offset is (r, h, 0).
    const float a = Radians(kViewTurnScale * next() + kViewTurnBase);
    const float c = std::cos(a), s = std::sin(a);
    d.offset[0] = r * (dx * c + dz * s);
    d.offset[2] = r * (dz * c - dx * s);
  } else {
    // For example, u3 = 0 gives 270 degrees: the cosine is about 0 and the sine is -1, so the
    // offset is about (0, h, r).
    const float a = Radians(kFreeTurnScale * u3 + kFreeTurnBase);
    d.offset[0] = r * std::cos(a);
    d.offset[2] = -r * std::sin(a);
  }
  d.offset[1] = kHeightScale * next() + kHeightBase;
  d.kind = static_cast<uint32_t>(kKindScale * next());
  if (d.kind >= kBurstKinds) d.kind = kBurstKinds - 1;
  // The cue depends on the distance alone; r = 500, from u = 0.25, gives kBoomMiddle.
  d.cue = LaunchBoomCue(r);
  return d;
}

void ResetAmbientState(AmbientState* state) {
  if (state == nullptr) return;
  // Ends the owner's bursts in place before the owner is cleared, since the owner is what selects
  // them.
  if (state->owner != 0) EndActors(SkyBurstKind(), state->owner, ActorEnding::DestroyInPlace);
  state->owner = 0;
  state->model = 0;
  state->spawnTemplate = {};
  std::memset(state->launchTimers, 0, sizeof state->launchTimers);
  // Setting copyEnd equal to copyBegin marks the copy empty, which stops SkyShowStep from
  // launching while keeping the allocation.
  state->copyEnd = state->copyBegin;
}

void SkyShowStep(uintptr_t host) {
  // Nothing runs unless the gimmick switch is on and the host has a bank.
  if (host == 0 || !GimmickSwitch(EsKey::Gimmicks_FIREWORKS_AmbientResearch)) return;
  FireworksAmbientBank* bank = nullptr;
  for (FireworksAmbientBank& b : FireworksAmbientBanks()) {
    if (b.host == static_cast<uint32_t>(host)) {
      bank = &b;
      break;
    }
  }
  if (bank == nullptr) return;
  if (bank->state == 0 && !BuildAmbientState(host, *bank)) return;
  AmbientState& state = *StateOf(bank->state);
  // A reset state, with no owner or an empty copy, stays idle.
  if (state.owner == 0 || state.copyEnd == state.copyBegin) return;
  const uintptr_t node = NodeAt(vesk::HostPointer(state.owner), kSkyNode);
  if (node == 0) return;
  for (uint32_t i = 0; i < kLaunchers; ++i) {
    // A timer at or below zero fires this step, and FireLauncher sets a new timer.
    if (state.launchTimers[i] > 0) {
      --state.launchTimers[i];
    } else {
      FireLauncher(state, i, node);
    }
  }
}

}  // namespace TarnMaps::ExtraStages
