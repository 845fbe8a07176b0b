/*
 * Runs the AZUCHI2 torches on the courtyard level. Each update, Azuchi2TorchStep has
 * TorchFlameRefresh retry the standing flame effects on the flame spots. It then starts the fall
 * of every torch whose hit bit is set and whose fallen bit is not, and advances every fallen
 * torch. The torch record's hit, fallen and spot masks carry this work from frame to frame. The
 * fallen word in each flame object tells the flames of standing and fallen torches apart.
 */
#include "maps/extra_stages/azuchi2/roof_torches.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/roof_answers.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {
namespace {

using RngFn = float(VESK_THISCALL*)(uintptr_t generator);
using NodeShowFn = void(VESK_CDECL*)(uintptr_t renderObject, uintptr_t visible, uintptr_t display);
using SolidNodeFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t on);
using NodeFn = void(VESK_THISCALL*)(uintptr_t node);
using NodeMotionFn = void(VESK_CDECL*)(uintptr_t node, uintptr_t a, uintptr_t b, uintptr_t c, float time);
using BoundSoundFn = void(VESK_CDECL*)(uintptr_t node, uintptr_t a, uintptr_t b);
using NodeSoundFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t one, uintptr_t zero);
using NodeSoundStopFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t zero);
using PoseFn = void(VESK_THISCALL*)(uintptr_t object, uintptr_t out);
using SetMatrixFn = void(VESK_CDECL*)(uintptr_t node, uintptr_t matrix);

// ---- torch nodes (torch t adds 10 t; its pieces 4 t)

constexpr uint32_t kHiddenOnFall = 331;
// Torch t's piece is node 334 plus kTorchNodeStep times t. From fall frame kFlameFrom on, its
// matrix is copied onto the flame node every frame.
constexpr uint32_t kFlamePiece = 334;  // gives way to the flame node
constexpr uint32_t kFlameNodes[kTorches] = {372, 376, 380, 383};
struct FadingPart {
  uint32_t node;
  float start;
};
// Part 329 starts at frame 22. At frame 27 its alpha is 1 - 5/10 = 0.5, and from frame 32 on it is
// 0. The other parts start later, so they stay opaque longer.
constexpr FadingPart kFadingParts[] = {{327, 40.0f}, {328, 37.0f}, {329, 22.0f}, {330, 40.0f}};
constexpr float kFlameFrom = 20.0f;
constexpr float kFadeFrames = 10.0f;

constexpr uint32_t kTorchHitSound = 0x40200000, kTorchFireSound = 0x40200001;

// Node and animation fields.
constexpr uint32_t kNodeState = 0x58;  // state object: byte +0x0B awake
constexpr uint32_t kStateAwake = 0x0B;
constexpr uint32_t kNodeMatrix = 0x6C;
constexpr uint32_t kNodeAlpha = 0xB8;
constexpr uint32_t kAnimMotionObject = 0x9C;  // its +4 is non-zero while the motion runs
constexpr uint32_t kMotionRunning = 0x04;
constexpr uint32_t kAnimTime = 0x114;

// ---- torch-flame actors

EffectClassTable g_flameClass = {};
const ActorKind kFlameKind = {&g_flameClass, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
constexpr uint32_t kAllElements = 0xFFFFFFFF;
constexpr uint32_t kMaxConstructors = 10;
constexpr uint32_t kRowsLogEvery = 8;  // the 1st, 9th, 17th ... standing build
constexpr float kDrawScale = 10.0f;

struct FlamePass {
  uint32_t element;
  uint32_t emitter;  // the first emitter of the pass's group
  uint32_t table;
  uint32_t constructor;
  uint32_t count;
};
// Standing flames bind 8 elements of element 0, filtered by the flameRows setting. The geometry
// pass adds element 2 only when the geometry setting is non-zero. Fallen flames bind elements 1
// and 3 unfiltered.
constexpr FlamePass kStandingPass = {0, 0x18, GameTextureModules, GameModule42380, 8};
constexpr FlamePass kGeometryPass = {2, 0x28, GameAdditionalModules, GameModule42650, 1};
constexpr FlamePass kFallenPasses[] = {{1, 0x18, GameTextureModules, GameModule42380, 10},
                                       {3, 0x38, GameTextureModules, GameModule42380, 2}};

uint32_t g_standingBuilds = 0;

struct FlamePlace {
  float position[4];
  float transform[16];
};

uint32_t Word(uintptr_t address) { return EffectWord(address); }
uintptr_t Pointer(uintptr_t address) { return vesk::HostPointer(Word(address)); }
uintptr_t RenderOf(uintptr_t node) { return Pointer(node + kNodeRenderObject); }
uintptr_t AnimOf(uintptr_t node) { return Pointer(node + kNodeAnimation); }
uintptr_t Solids(uintptr_t host) { return host + offsetof(Ps4Host, solidList); }
uint32_t TorchNode(uint32_t t) { return kTorchNode + kTorchNodeStep * t; }

void Show(uintptr_t host, uintptr_t node, uint32_t visible) {
  if (const uintptr_t render = node != 0 ? RenderOf(node) : 0; render != 0) {
    HostAt<NodeShowFn>(GameNodeShow)(render, visible, host + kHostDisplay);
  }
}
void Collide(uintptr_t host, uintptr_t node, uint32_t on) {
  HostAt<SolidNodeFn>(GameNodeCollision)(Solids(host), node, on);
}
void SetAwake(uintptr_t node, uint8_t awake) {
  if (const uintptr_t state = Pointer(node + kNodeState); state != 0) {
    *reinterpret_cast<uint8_t*>(state + kStateAwake) = awake;
  }
}
void SetMatrix(uintptr_t node, uintptr_t matrix) {
  if (const uint32_t setMatrix = Azuchi2Functions().nodeSetMatrix; setMatrix != 0) {
    HostAt<SetMatrixFn>(setMatrix)(node, matrix);
  }
}
bool MotionRunning(uintptr_t animation) {
  const uintptr_t motion = Pointer(animation + kAnimMotionObject);
  return motion == 0 || Word(motion + kMotionRunning) != 0;
}

// Builds spawn parameters at the place, with the emitter at object + pass.emitter, and takes the
// pass's element as the reference. It then binds pass.count elements through one constructor
// repeated in every slot, keeping only elements whose bit is set in mask.
void RunPass(uintptr_t object, const EffectResource& resource, const FlamePlace& place, const FlamePass& pass,
             uint32_t mask) {
  const SpawnParameters parameters = MakeSpawnParameters(place.position, place.transform, resource,
                                                         static_cast<uint32_t>(object + pass.emitter));
  const EffectRecord reference = EffectReference(resource, pass.element);
  std::array<uint32_t, kMaxConstructors> constructors;
  constructors.fill(vesk::PreferredFromOffset(pass.constructor));
  BindBankElements(reinterpret_cast<uintptr_t>(&parameters), &reference, vesk::PreferredFromOffset(pass.table),
                   constructors.data(), pass.count, mask);
}

void StandingPasses(uintptr_t object, const EffectResource& resource, const FlamePlace& place) {
  const Azuchi2TorchSettings& settings = TorchSettings();
  // The counter is tested before it grows, so counts 0, 8, 16 pass the modulo test.
  if (g_standingBuilds++ % kRowsLogEvery == 0) {
    EsLogf("AZUCHI2 torch flame: rows mask 0x%02lX, geometry %d.", static_cast<unsigned long>(settings.flameRows),
           static_cast<int>(settings.geometry));
  }
  RunPass(object, resource, place, kStandingPass, settings.flameRows);
  if (settings.geometry != 0) RunPass(object, resource, place, kGeometryPass, kAllElements);
}

// n rounds of every emitter, in address order, with a frame step of 1.0; alive after each.
bool WarmUp(uintptr_t object, uint32_t rounds) {
  // The step's first word holds the bit pattern of 1.0f, copied in with memcpy because the array
  // is of integers. Liveness is read before the loop, so zero rounds return the actor's current
  // state.
  const float one = 1.0f;
  uint32_t step[3] = {0, 0, 1};
  std::memcpy(&step[0], &one, sizeof one);
  bool alive = AnyEmitterLive(object, kBreakEmitters);
  for (uint32_t round = 0; round < rounds; ++round) {
    for (uint32_t offset : kBreakEmitters) HostEmitterUpdate(object + offset, reinterpret_cast<uintptr_t>(step));
    alive = AnyEmitterLive(object, kBreakEmitters);
    PutEffectWord(object + kObjectAlive, alive ? 1 : 0);
  }
  return alive;
}

// The standing flames built on the torch release their second emitters, as stopping does.
void StopStandingFlames(uintptr_t host, uintptr_t torch) {
  // Walks the host's actor list and stops only flame objects that belong to this class, are owned
  // by host, are not marked fallen and sit on torch. Fallen flames on the same torch are left
  // alone.
  if (g_flameClass.slots[kSlotDestroy] == 0) return;
  const uint32_t table = EffectHostWord(&g_flameClass);
  for (uint32_t link = Word(EffectHostAt(GameActorList)); link != 0; link = Word(vesk::HostPointer(link) + kLinkNext)) {
    const uintptr_t object = Pointer(vesk::HostPointer(link) + kLinkObject);
    if (object == 0 || Word(object + kObjectClass) != table || Word(object + kBreakOwner) != static_cast<uint32_t>(host) ||
        Word(object + kTorchFlameFallen) != 0 || Word(object + kObjectNode) != static_cast<uint32_t>(torch)) {
      continue;
    }
    for (uint32_t offset : kBreakSecondEmitters) HostEmitterStop(object + offset);
  }
}

// The torch's transform rebuilt from its render object (only where the matrix can be set).
void RebuildTransform(uintptr_t torch, uintptr_t render) {
  if (Azuchi2Functions().nodeSetMatrix == 0) return;
  uint32_t pose[2] = {};
  float matrix[16] = {};
  HostAt<PoseFn>(GameRenderPose)(render, reinterpret_cast<uintptr_t>(pose));
  HostAt<PoseFn>(GamePoseMatrix)(reinterpret_cast<uintptr_t>(pose), reinterpret_cast<uintptr_t>(matrix));
  SetMatrix(torch, reinterpret_cast<uintptr_t>(matrix));
}

// Without a render object or an animation this returns before the fallen bit is set, so the hit
// bit survives and the fall is tried again next step. Otherwise the torch is hidden and taken out
// of collision, put to sleep, shown again, marked looping and started at motion time 0. The
// looping mark is what AdvanceFall waits for.
void StartFall(uintptr_t host, Azuchi2TorchRecord& record, uint32_t t) {
  const uintptr_t torch = NodeAt(host, TorchNode(t));
  const uintptr_t render = torch != 0 ? RenderOf(torch) : 0;
  const uintptr_t animation = torch != 0 ? AnimOf(torch) : 0;
  if (render == 0 || animation == 0) return;
  const bool sounded = Azuchi2Answers::Azuchi2AudioOwner(host);
  if (sounded) HostAt<BoundSoundFn>(GameNodeBoundSound)(torch, 0, 1);
  Show(host, torch, 0);
  Collide(host, torch, 0);
  HostAt<NodeFn>(GameNodeSleep)(torch);
  Show(host, torch, 1);
  MarkAnimationLooping(animation);
  HostAt<NodeMotionFn>(GameNodeMotion)(torch, 1, 0, 1, 0.0f);
  RebuildTransform(torch, render);
  if (sounded) {
    HostAt<NodeSoundFn>(GameNodeSound)(kTorchHitSound, torch, 1, 0);
    HostAt<NodeSoundStopFn>(GameNodeSoundStop)(kTorchFireSound, torch, 0);
  }
  StopStandingFlames(host, torch);
  SpawnTorchFlames(host, torch, true);
  Show(host, NodeAt(host, kHiddenOnFall + kTorchNodeStep * t), 0);
  // The bit stops StartFall from running again for t. It also lets TorchFlameRefresh count this
  // torch's spot as done.
  record.fallenMask |= 1u << t;
}

// Runs once per frame of the fall, at frame f, and keeps the torch asleep. From frame 20 the flame
// node takes the piece's current matrix and is woken and shown, while the piece is hidden. Each
// fading part past its start gets its alpha from TorchPartAlpha.
void WhileFalling(uintptr_t host, uintptr_t torch, uint32_t t, float f) {
  SetAwake(torch, 0);
  const uintptr_t piece = NodeAt(host, kFlamePiece + kTorchNodeStep * t);
  const uintptr_t flame = NodeAt(host, kFlameNodes[t]);
  if (f >= kFlameFrom && piece != 0 && flame != 0) {
    SetMatrix(flame, piece + kNodeMatrix);
    HostAt<NodeFn>(GameNodeWake)(flame);
    Show(host, piece, 0);
    Show(host, flame, 1);
  }
  for (const FadingPart& part : kFadingParts) {
    const uintptr_t node = NodeAt(host, part.node + kTorchNodeStep * t);
    if (node != 0 && f > part.start) PutEffectFloat(node + kNodeAlpha, TorchPartAlpha(f, part.start));
  }
}

// Clearing the looping flag makes AdvanceFall return at once on later steps, so this runs once per
// torch. Each piece, numbered kTorchPieceNode + kTorchPieces * t + i, is shown, woken and started
// on its motion. Collision is switched on only around the wake call.
void Fallen(uintptr_t host, uintptr_t torch, uintptr_t animation, uint32_t t) {
  Show(host, torch, 0);
  PutEffectWord(animation + kAnimationFlags, Word(animation + kAnimationFlags) & ~kAnimationLooping);
  SetAwake(torch, 1);
  for (uint32_t i = 0; i < kTorchPieces; ++i) {
    const uintptr_t node = NodeAt(host, kTorchPieceNode + kTorchPieces * t + i);
    if (node == 0) continue;
    Show(host, node, 1);
    SetAwake(node, 1);
    if (const uintptr_t pieceAnimation = AnimOf(node); pieceAnimation != 0) MarkAnimationLooping(pieceAnimation);
    HostAt<NodeMotionFn>(GameNodeMotion)(node, 0, 1, 1, 0.0f);
    Collide(host, node, 1);
    HostAt<NodeFn>(GameNodeWake)(node);
    Collide(host, node, 0);
  }
}

void AdvanceFall(uintptr_t host, uint32_t t) {
  const uintptr_t torch = NodeAt(host, TorchNode(t));
  const uintptr_t animation = torch != 0 ? AnimOf(torch) : 0;
  if (animation == 0 || (Word(animation + kAnimationFlags) & kAnimationLooping) == 0) return;
  if (MotionRunning(animation)) {
    WhileFalling(host, torch, t, EffectFloat(animation + kAnimTime));
  } else {
    Fallen(host, torch, animation, t);
  }
}

}  // namespace

// Calls the host routine at address call, with the generator at HostBase() + GameRngB as its
// object, and returns its float.
float Azuchi2Draw(uint32_t call) { return HostAt<RngFn>(call)(HostBase() + GameRngB); }

EffectClassTable& TorchFlameClass() { return g_flameClass; }
const ActorKind& TorchFlameKind() { return kFlameKind; }

// Draws in [0, 1) give 2 * floor(10r) + kStandingFlameRounds. For example, r = 0.37 gives 3, so 8
// rounds. Negative draws, NaN, and draws of 1 or more fall back to kStandingFlameRounds.
uint32_t StandingFlameRounds(float r) {
  if (!(r >= 0.0f && r < 1.0f)) return kStandingFlameRounds;
  return 2 * static_cast<uint32_t>(kDrawScale * r) + kStandingFlameRounds;
}

// Only standing flames take a draw. That draw is made before the resource is resolved, so a failed
// resolve still uses it up. Fallen flames get no warm-up; their liveness is read straight after
// the binds.
uintptr_t SpawnTorchFlames(uintptr_t host, uintptr_t node, bool fallen) {
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Torches) || node == 0) return 0;
  const uint32_t model = EffectModel(node, host);
  if (model == 0) return 0;
  FlamePlace place = {};
  // The position read gets room for a whole matrix: only its first four floats are used.
  float read[16] = {};
  HostNodeTransform(reinterpret_cast<uintptr_t>(read), node);
  std::memcpy(place.position, read, sizeof place.position);
  HostNodeTransformB(reinterpret_cast<uintptr_t>(place.transform), node);
  const uint32_t rounds = fallen ? kStandingFlameRounds : StandingFlameRounds(Azuchi2Draw(GameRngCallA));
  EffectResource resource;
  if (!ResolveEffect(model, EffectKey::TorchFlame, kTorchFlameMinElements, false, &resource)) return 0;
  const uintptr_t object =
      BeginActor(kFlameKind, kBreakSlots, kTorchFlameBytes, node, kTorchFlameClassCode, host);
  if (object == 0) return 0;
  PutEffectWord(object + kTorchFlameFallen, fallen ? 1 : 0);
  bool alive = false;
  if (fallen) {
    for (const FlamePass& pass : kFallenPasses) RunPass(object, resource, place, pass, kAllElements);
    alive = AnyEmitterLive(object, kBreakEmitters);
  } else {
    StandingPasses(object, resource, place);
    alive = WarmUp(object, rounds);
  }
  return FinishActor(kFlameKind, object, true, alive) ? object : 0;
}

// Nothing happens once allSpots is set. Otherwise a non-zero countdown only drops by one, and at
// zero every spot without its bit is tried. For example, if only spot 7 fails, the mask ends at
// 0x7F and the countdown is set to 30, so the next try comes on the 31st call.
void TorchFlameRefresh(uintptr_t host) {
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Torches)) return;
  Azuchi2TorchRecord* record = FindTorchRecord(host);
  if (record == nullptr || record->allSpots != 0) return;
  if (record->countdown != 0) {
    --record->countdown;
    return;
  }
  for (uint32_t spot = 0; spot < kFlameSpots; ++spot) {
    const uint32_t bit = 1u << spot;
    if ((record->spotMask & bit) != 0) continue;
    // A fallen torch has its flames from the fall.
    const bool fallenTorch = spot < kTorches && (record->fallenMask & bit) != 0;
    const uintptr_t node = fallenTorch ? 0 : NodeAt(host, kFlameSpotNodes[spot]);
    const uintptr_t flame = node != 0 ? SpawnTorchFlames(host, node, false) : 0;
    // A spot counts as done only when its flame is still alive after the warm-up. A failed or dead
    // flame is tried again at the next retry.
    if (fallenTorch || (flame != 0 && Word(flame + kObjectAlive) != 0)) record->spotMask |= bit;
  }
  record->allSpots = record->spotMask == kAllFlameSpots ? 1 : 0;
  if (record->allSpots == 0) record->countdown = kFlameRetryFrames;
}

void RemoveTorchFlames(uintptr_t host) { EndActors(kFlameKind, host, ActorEnding::DestroyInPlace); }

float TorchPartAlpha(float f, float start) { return 1.0f - std::fmin((f - start) / kFadeFrames, 1.0f); }

void Azuchi2TorchStep(uintptr_t host) {
  if (!HostTagged(host) || !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Torches) ||
      EffectWord(host + kRoofLevel) != kLevelCourtyard) {
    return;
  }
  Azuchi2TorchRecord* record = FindTorchRecord(host);
  if (record == nullptr) return;
  TorchFlameRefresh(host);
  // Hit bits of torches that have already fallen are ignored, so a torch falls only once however
  // often it is hit.
  const uint32_t newlyHit = record->hitMask & ~record->fallenMask;
  for (uint32_t t = 0; t < kTorches; ++t) {
    if ((newlyHit & (1u << t)) != 0) StartFall(host, *record, t);
  }
  // Only the bits of fallen torches are cleared. A hit whose StartFall returned early stays set
  // and is retried next step.
  record->hitMask &= ~record->fallenMask;
  for (uint32_t t = 0; t < kTorches; ++t) {
    if ((record->fallenMask & (1u << t)) != 0) AdvanceFall(host, t);
  }
}

}  // namespace TarnMaps::ExtraStages
