/*
 * Answers a host stage interface's queries for the AZUCHI2 roof and courtyard: floor height and
 * normal, surface kind, level number, centre, landings, anchors, torch volumes, ground checks and
 * contacts. Almost every entry point first resolves the host through HostOf, which accepts only a
 * tagged Ps4Host and otherwise yields 0, so untagged interfaces get a neutral answer. Floor
 * queries cast a native ray straight down and, when that misses, fall back to the stage's stored
 * triangle mesh. Contacts call the native hit handler first, then dispatch by node number to
 * torch, bird, blossom, fence and tile reactions that spawn dust actors and play node sounds. The
 * two script-command hooks wrap the kept native handlers, and scene-dependent answers refresh the
 * shared g_scenes facts before reading them.
 */
#include "maps/extra_stages/azuchi2/roof_answers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/petals.h"
#include "maps/extra_stages/azuchi2/roof_host.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/ball/ball_contact.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/transaction/code_block.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/scenes/console_scenes.h"

namespace TarnMaps::ExtraStages::Azuchi2Answers {
namespace {

using RayQueryFn = uint32_t(VESK_CDECL*)(uintptr_t solids, float x0, float y0, float z0, float w0, float x1, float y1,
                                         float z1, float w1, uintptr_t hit, uintptr_t normal, uintptr_t zero,
                                         uintptr_t flag);
using RayHitAnyFn = uint32_t(VESK_CDECL*)(uintptr_t solids, float x0, float y0, float z0, float w0, float x1,
                                          float y1, float z1, float w1, uintptr_t mask, uintptr_t zero);
using BodyQueryFn = uint32_t(VESK_CDECL*)(uintptr_t bodies, uintptr_t p, float q0, float q1, float q2, float q3,
                                          float r, float s);
using SceneFn = uint32_t(VESK_CDECL*)();
using StageQueryFn = uint8_t(VESK_CDECL*)(int32_t which);  // a bool: only AL is set
using ContactFn = uint32_t(VESK_THISCALL*)(uintptr_t iface, uintptr_t a, uintptr_t id, uintptr_t player,
                                           uintptr_t d, uintptr_t e, uintptr_t f);
using NodeSoundFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t one, uintptr_t zero);
using NodeMotionFn = void(VESK_CDECL*)(uintptr_t node, uintptr_t a, uintptr_t b, uintptr_t c, float time);
using NodeShowFn = void(VESK_CDECL*)(uintptr_t renderObject, uintptr_t visible, uintptr_t display);
using CommandFn = uint32_t(VESK_FASTCALL*)(uintptr_t context, uintptr_t edx);

constexpr uint32_t kStageSceneObject = 0x0C;  // GameStageScenePtr's current stage object
constexpr uint32_t kRayMask = 0x10000000;
constexpr uint32_t kHitFlags = 0x10;
constexpr uint32_t kRoofFlag = 1u << 4;
constexpr uint32_t kSoftFlag = 1u << 7;
// Codes returned by Azuchi2Surface; the roof code is given only while the host is on the roof
// level.
constexpr uint32_t kSurfaceNone = 0, kSurfaceRoof = 17, kSurfaceHard = 11, kSurfaceSoft = 6;
// Three vertices of x, y, z each, read as t[0..8] by Azuchi2MeshHeight.
constexpr uint32_t kTriangleFloats = 9;
// Triangles whose XZ projection has a smaller absolute determinant than this are skipped, so the
// division by d never meets a near-zero divisor.
constexpr float kDegenerate = 1e-8f;
// Slack on the barycentric bounds, so a point lying on an edge shared by two triangles is inside
// at least one of them despite rounding.
constexpr float kEdge = 1e-5f;
// LogFloorQuery writes a line only when a counter reaches exactly one of these values: the 1st and
// the 10000th query of each kind.
constexpr long kLoggedCounts[] = {1, 10000};
constexpr uint32_t kMaxPlayers = 2;
// Cap on the diag lines of tile contacts and scene impacts; both share the one counter from
// Azuchi2TileImpactCount.
constexpr uint32_t kDiagLimit = 40;
// Per-host cap, counted in the host's word16C, on fence contact log lines.
constexpr uint32_t kFenceLogLimit = 64;
constexpr uint32_t kTileCommandId = 0x0E830002, kWallCommandId = 0x0E830001;
// HeaderIs needs the low 16 bits to equal the opcode and the whole header to be at least this
// minimum.
constexpr uint32_t kTileHeaderMin = 0x40000, kWallHeaderMin = 0x20000;
constexpr uint32_t kCommandMask = 0xFFFF;
// Keeps the low nine bits of a contact id, giving node numbers 0..511.
constexpr uint32_t kNodeNumberMask = 0x1FF;
constexpr uint32_t kMotion = 0xC0;
// Animation flags word: FenceContact adds bit 4 when bit 2 is already set.
constexpr uint32_t kAnimFlags = 0x118;

// ---- events and nodes
constexpr uint32_t kStepSound = 0x40200002, kBlossomSound = 0x40200006;
constexpr uint32_t kNodeSound427 = 0x40200007, kSlotSound = 0x40200008, kBirdSound = 0x4020000A;
constexpr uint32_t kFenceSound = 0x4020000B;
constexpr uint32_t kSoundNode427 = 427, kBirdContactNode = 420, kBirdFlockNode = 419, kBirdMotion = 15;
constexpr uint32_t kBlossomNodes[] = {386, 387};
// Only the odd node numbers in this range react; the even node above each one carries the fence
// sound.
constexpr uint32_t kFirstFence = 393, kLastFence = 415;
constexpr uint32_t kWallNode = 391, kBrokenWallNode = 392;
constexpr float kNode427Position[4] = {-16.2175f, -8.5715f, 15.1992f, 0.0f};

// A 20 by 8 grid of roof tiles whose node is kFirstNode + 20 * row + column, so nodes 6..165. A
// contact reaches a cell when it lies strictly within kReach of both the column's X and the row's
// Z. Example: contact (0.1, 3.0) is 0.4958 from column 10 (0.5958) and 0.4142 from row 4 (2.5858),
// while its neighbours are 0.5042 and 0.5858 away, so only cell 90, node 96, is touched.
struct TileGrid {
  static constexpr uint32_t kColumns = 20, kRows = 8, kFirstNode = 6;
  static constexpr float kColumnX[kColumns] = {-9.2906f, -8.2906f, -7.29f,   -6.29f,   -5.3466f, -4.3466f, -3.3466f,
                                               -2.3466f, -1.4042f, -0.4042f, 0.5958f,  1.5958f,  2.5359f,  3.5359f,
                                               4.5659f,  5.5659f,  6.4695f,  7.4695f,  8.4695f,  9.4695f};
  static constexpr float kRowZ[kRows] = {-1.3665f, -0.3665f, 0.6049f, 1.6049f, 2.5858f, 3.5858f, 4.5856f, 5.5856f};
  static constexpr float kReach = 0.5f;
};

// Four floats per entry; Azuchi2LevelTable hands out the host address of these two entries.
struct LevelEntry {
  float v[4];
};
constexpr LevelEntry kLevelEntries[] = {{{-14.1f, 21.0f, 0.0f, 0.0f}}, {{-14.1f, 11.58f, 0.0f, 0.0f}}};
// The record whose host address Azuchi2LevelTable writes out: the entries' address and their
// count.
struct LevelTable {
  uint32_t entries;
  uint32_t count;
};

// Copied whole, 16 bytes, by Azuchi2Centre; the courtyard centre is used only when the host is on
// the courtyard level.
constexpr float kRoofCentre[4] = {0.0f, 0.5f, 2.0f, 0.0f};
constexpr float kCourtyardCentre[4] = {0.0f, -10.0f, 15.0f, 0.0f};

// One atomic count per FloorCounter, indexed by the enum's value; read by FloorQueryCount and
// zeroed by ResetFloorQueryCounts.
std::atomic<long> g_counts[3];
// Set only through SetAzuchi2SceneFactsForTest; while non-null, ReadSceneFacts copies it instead
// of asking the game.
const Azuchi2SceneFacts* g_testFacts = nullptr;
// Overwritten by every ReadSceneFacts call and then read by FallHost, CourtyardLanding,
// Azuchi2Landing and Azuchi2FallLanding, so each of those reads it only after a refresh in the
// same call.
Azuchi2SceneFacts g_scenes;

// Finds the first console scene row whose new id matches and returns the registry flag at the same
// index, so the two lists are read in step; an id with no row is not installed.
bool SceneInstalled(uint32_t id) {
  const auto rows = ConsoleSceneRows();
  for (size_t row = 0; row < rows.size(); ++row) {
    if (rows[row].newId == id) return SceneRegistry()[row].registered;
  }
  return false;
}

uint32_t Word(uintptr_t address) { return EffectWord(address); }
bool Finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }
// A host counts only when non-null and carrying the Ps4Host tag word; every answer that needs the
// host goes through this check.
bool Tagged(uintptr_t host) { return host != 0 && Word(host + offsetof(Ps4Host, tag)) == kPs4HostTag; }
// Address of the host's solid list, the first argument of both native ray queries.
uintptr_t Solids(uintptr_t host) { return host + offsetof(Ps4Host, solidList); }

// Reads the host word stored in the interface, converts it to a host pointer and keeps it only
// when tagged; 0 for a null interface or an untagged host.
uintptr_t HostOf(uintptr_t iface) {
  if (iface == 0) return 0;
  const uintptr_t host = vesk::HostPointer(Word(iface + kInterfaceHost));
  return Tagged(host) ? host : 0;
}
uint32_t LevelOf(uintptr_t host) { return Word(host + kRoofLevel); }

// Sounds are requested only for the host that currently owns the Azuchi2 audio, so another host's
// bank is never addressed.
bool AudioOwner(uintptr_t host) { return Azuchi2AudioOwner(host); }
void NodeSound(uintptr_t host, uint32_t event, uintptr_t node) {
  if (node != 0 && AudioOwner(host)) HostAt<NodeSoundFn>(GameNodeSound)(event, node, 1, 0);
}
// The roof's two flag bytes are not known: they are the ones the FIREWORKS positioned
// cues pass.
constexpr uint8_t kSoundAtFlagA = 1, kSoundAtFlagB = 0;
// Returns whether the sound was requested, which TileCell uses to count the sounds of one contact.
bool NodeSoundAt(uintptr_t host, uint32_t event, uintptr_t node, const float* position) {
  if (node == 0 || !AudioOwner(host)) return false;
  PlayNodeSoundAt(event, node, EffectHostWord(position), kSoundAtFlagA, kSoundAtFlagB);
  return true;
}

// A ray straight down through x, z: the hit record (0 on a miss) and the point hit.
uint32_t CastDown(uintptr_t host, float x, float top, float bottom, float z, float* hit, float* normal, uint32_t c) {
  // The ray runs from (x, top, z) to (x, bottom, z) with w 0; c is passed through unchanged as the
  // native query's last argument.
  return HostAt<RayQueryFn>(GameRayQuery)(Solids(host), x, top, z, 0.0f, x, bottom, z, 0.0f,
                                          reinterpret_cast<uintptr_t>(hit), reinterpret_cast<uintptr_t>(normal), 0,
                                          c);
}

// The count rises on every call even with logging off, so FloorQueryCount stays exact; only the
// formatting is skipped.
void LogFloorQuery(FloorCounter counter, const char* label, float x, float z, float answer) {
  const long count = ++g_counts[static_cast<size_t>(counter)];
  // Formatting a float costs the C runtime's locale: only for a log that is on.
  if (!LogSwitch()) return;
  for (long logged : kLoggedCounts) {
    if (count == logged) {
      EsLogf("AZUCHI2: %s floor query %ld at (%.3f,%.3f) -> %.6f.", label, count, x, z, answer);
    }
  }
}

// Reinterprets the table's bytes as floats; trailing bytes that do not fill a whole float are
// dropped, and the caller divides by nine for the triangle count.
std::span<const float> Triangles(StageTable table) {
  const std::span<const uint8_t> bytes = TableBytes(table);
  return {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)};
}

// kFallScene is checked for installation in ReadSceneFacts and matched in CourtyardLanding;
// kCourtyardScenes are the running scenes Azuchi2FallLanding reacts to.
constexpr uint32_t kFallScene = 0x4EE;
constexpr uint32_t kCourtyardScenes[] = {799, 800, 0x4A4};

// The conditions shared by slots 65 and 74: the host when they hold, else 0.
void ReadSceneFacts() {
  // Refreshes the shared facts: the test facts when set, otherwise the registered scene count,
  // whether kFallScene is installed, the two chained scenes and the kept landing slot.
  g_scenes = g_testFacts != nullptr
                 ? *g_testFacts
                 : Azuchi2SceneFacts{RegisteredSceneCount() != 0, SceneInstalled(kFallScene), ChainedScene(0),
                                     ChainedScene(1), KeptLandingSlot()};
}

// Refreshes the scene facts, then yields the host only when the Fall gimmick is on, console scenes
// exist, the fall scene is installed, the host is tagged and on the roof level, and the player is
// 0 or 1; otherwise 0.
uintptr_t FallHost(uintptr_t iface, uint32_t player) {
  ReadSceneFacts();
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Fall) || !g_scenes.consoleScenes || !g_scenes.fallSceneInstalled) {
    return 0;
  }
  const uintptr_t host = HostOf(iface);
  return host != 0 && LevelOf(host) == kLevelRoof && player < kMaxPlayers ? host : 0;
}

uint32_t RunningScene() { return HostAt<SceneFn>(GameCurrentScene)(); }
// Each player's block sits at a fixed stride from the game's block array; Body below uses the same
// layout for bodies.
uintptr_t Block(uint32_t player) { return HostBase() + GamePlayerBlocks + kPlayerBlockBytes * player; }
// Writes raw floats to a host address with no null check; every caller checks its output pointer
// first.
void PutFloats(uintptr_t out, const float* values, size_t count) {
  std::memcpy(reinterpret_cast<void*>(out), values, sizeof(float) * count);
}
void PutPosition(uintptr_t out, float x, float y, float z) {
  const float position[4] = {x, y, z, 0.0f};
  PutFloats(out, position, 4);
}

struct Anchor {
  float x;
  float z;
};
// The level's anchor nearest to (x, z) in XZ; a later one wins only when strictly nearer.
Anchor NearestAnchor(uint32_t level, float x, float z) {
  constexpr float kFarAway = 9999.0f;
  const std::span<const uint8_t> bytes =
      TableBytes(level == kLevelCourtyard ? StageTable::Az2CourtAnchors : StageTable::Az2RoofAnchors);
  Anchor best = {0.0f, 0.0f};
  float nearest = kFarAway;
  for (size_t at = 0; at + sizeof(Anchor) <= bytes.size(); at += sizeof(Anchor)) {
    Anchor anchor;
    std::memcpy(&anchor, bytes.data() + at, sizeof anchor);
    const float dx = anchor.x - x, dz = anchor.z - z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    if (distance < nearest) nearest = distance, best = anchor;
  }
  return best;
}

// The courtyard landing of the fall scenes: false when the running scene is not one.
bool CourtyardLanding(uintptr_t host, uint32_t scene, uintptr_t out, uintptr_t angleOut) {
  // Only on the courtyard level, and only for the installed fall scene or the chained opcode 6
  // scene. The landing keeps the last player's own X, or 0 when it is not finite, at a fixed
  // height. For the fall scene Z is 17 and the angle faces the other player by atan2(dx, dz):
  // another player 2 units further along Z at the same X gives 0. Otherwise Z is 15 and the angle
  // pi/2.
  constexpr float kCourtyardY = -10.3f, kNearZ = 15.0f, kFarZ = 17.0f, kHalfPi = 1.5707964f;
  const bool fallScene = g_scenes.fallSceneInstalled && scene == kFallScene;
  const bool sceneB = g_scenes.opcode6Scene != 0 && scene == g_scenes.opcode6Scene;
  if (LevelOf(host) != kLevelCourtyard || !(fallScene || sceneB)) return false;
  // Only bit 0 of the stored last player is used, so p is 0 or 1 and p ^ 1 is the other player.
  const uint32_t p = Word(host + kRoofLastPlayer) & 1u;
  const float x = EffectFloat(Block(p) + kBlockX);
  const float ownX = std::isfinite(x) ? x : 0.0f;
  float angle = kHalfPi;
  float z = kNearZ;
  if (fallScene) {
    z = kFarZ;
    const float thisZ = EffectFloat(Block(p) + kBlockZ);
    const float otherX = EffectFloat(Block(p ^ 1u) + kBlockX), otherZ = EffectFloat(Block(p ^ 1u) + kBlockZ);
    if (Finite(x, thisZ) && Finite(otherX, otherZ)) angle = std::atan2(otherX - x, otherZ - thisZ);
  }
  PutPosition(out, ownX, kCourtyardY, z);
  PutFloats(angleOut, &angle, 1);
  // Only the fall scene switches the stage to its courtyard variant; the opcode 6 landing leaves
  // the variant as it is.
  if (fallScene) SelectStageVariant(host, kCourtyardVariant);
  return true;
}

uintptr_t Body(uint32_t player) { return HostBase() + GamePlayerBodies + kPlayerBodyBytes * player; }

// A ray over the full height from kRayTop to -kRayTop with kRayMask; a non-finite coordinate
// counts as nothing below.
bool HitAnyBelow(uintptr_t host, float x, float z) {
  if (!Finite(x, z)) return false;
  return HostAt<RayHitAnyFn>(GameRayHitAny)(Solids(host), x, kRayTop, z, 0.0f, x, -kRayTop, z, 0.0f, kRayMask, 0) != 0;
}

// ---- contacts

void TorchContact(uintptr_t host, uint32_t n) {
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Torches) || n < kTorchNode || (n - kTorchNode) % kTorchNodeStep != 0 ||
      (n - kTorchNode) / kTorchNodeStep >= kTorches) {
    return;
  }
  if (Azuchi2TorchRecord* record = FindTorchRecord(host); record != nullptr) {
    record->hitMask |= 1u << ((n - kTorchNode) / kTorchNodeStep);
  }
}

// Starts motion 15 on the flock node only when its animation is not already in that motion, so
// repeated contacts do not call the motion again; the bird sound plays on every contact.
void BirdContact(uintptr_t host) {
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Birds)) return;
  const uintptr_t flock = NodeAt(host, kBirdFlockNode);
  if (flock == 0) return;
  const uintptr_t animation = vesk::HostPointer(Word(flock + kNodeAnimation));
  if (animation != 0 && Word(animation + kMotion) != kBirdMotion) {
    HostAt<NodeMotionFn>(GameNodeMotion)(flock, kBirdMotion, 0, 0, 0.0f);
  }
  NodeSound(host, kBirdSound, flock);
}

// Even or out-of-range node numbers are ignored, as is a node without an animation. When bit 2 of
// the animation flags is set, bit 4 is added before motion 1 starts; the sound plays on the node
// above.
void FenceContact(uintptr_t host, uint32_t n) {
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Fences) || n < kFirstFence || n > kLastFence || n % 2 == 0) return;
  const uintptr_t node = NodeAt(host, n);
  const uintptr_t animation = node != 0 ? vesk::HostPointer(Word(node + kNodeAnimation)) : 0;
  if (animation == 0) return;
  const uint32_t flags = Word(animation + kAnimFlags);
  if ((flags & 2u) != 0) PutEffectWord(animation + kAnimFlags, flags | 4u);
  HostAt<NodeMotionFn>(GameNodeMotion)(node, 1, 0, 1, 0.0f);
  NodeSound(host, kFenceSound, NodeAt(host, n + 1));
  // The log counter lives in the host itself, so the 64-line cap applies per host.
  const uint32_t logged = Word(host + offsetof(Ps4Host, word16C));
  if (logged >= kFenceLogLimit) return;
  PutEffectWord(host + offsetof(Ps4Host, word16C), logged + 1);
  EsLogf("AZUCHI2 fence contact: node %u (%s), animation 1.", n, Azuchi2NodeName(n));
}

// ---- the dust actors

constexpr uint32_t kAllElements = 0xFFFFFFFF;
// Offset of the actor's alive word, written by Launch before the actor is linked.
constexpr uint32_t kActorAlive = 0x04;

EffectClassTable g_roofDustClass = {};
EffectClassTable g_wallDustClass = {};
constexpr uint32_t kRoofDustEmitters[2] = {0x18, 0x20};
constexpr uint32_t kRoofDustSecond[1] = {0x20};
constexpr uint32_t kRoofDustOwner = 0x28;
// Roof dust uses its own class table and emitters; wall dust shares the break actor's owner and
// emitters but keeps a separate class table.
const ActorKind kRoofDustKind = {&g_roofDustClass, kRoofDustOwner, kRoofDustEmitters, kRoofDustSecond, {}};
const ActorKind kWallDustKind = {&g_wallDustClass, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
// Ending a roof dust is its slot 0 alone: no emitter stopped before it.
const ActorKind kRoofDustEnding = {&g_roofDustClass, kRoofDustOwner, {}, {}, {}, 0, 0, {}, {}, true};
// Only the third slot is filled, with ForwardEffectSlot; the others stay null.
constexpr ClassSlots kRoofDustSlots = {nullptr, nullptr, ForwardEffectSlot, nullptr};
// Allocation sizes and class codes given to BeginActor for each dust kind.
constexpr uint32_t kRoofDustBytes = 56, kWallDustBytes = 92;
constexpr int32_t kRoofDustClassCode = -3, kWallDustClassCode = -4;
// Wall dust marks its actor by writing 2 to this word right after allocation.
constexpr uint32_t kWallDustKindWord = 0x4C, kWallDustKindValue = 2;
constexpr uint32_t kRoofDustLogLimit = 4;
// Decoding of the RoofDustRows setting: bits 0-3 are the texture module mask, bits 4-7 the mesh
// mask, bit 8 turns the trail on. Example: 0x123 gives texture mask 0x3, mesh mask 0x2 and a
// trail.
constexpr uint32_t kRowMask = 0xF, kTrailRow = 1u << 8, kMeshRowShift = 4;
// Counts roof dust log lines across all hosts; capped at kRoofDustLogLimit.
uint32_t g_roofDustLogged = 0;

// N copies of one constructor address converted from its offset, the form BindBankElements
// expects.
template <size_t N>
std::array<uint32_t, N> Constructors(uint32_t offset) {
  std::array<uint32_t, N> constructors;
  constructors.fill(vesk::PreferredFromOffset(offset));
  return constructors;
}

// Alive while an emitter holds modules; linked whatever the passes gave (the host
// removes an actor that is not alive).
void Launch(uintptr_t object, std::span<const uint32_t> emitters) {
  PutEffectWord(object + kActorAlive, AnyEmitterLive(object, emitters) ? 1 : 0);
  LinkActor(object);
}

// Needs the node's effect model to resolve to a roof dust resource of exactly two records, else
// nothing is spawned. Record 0 is bound twice, to texture modules and to mesh modules, each with
// its own row mask; record 1 only for the trail. The actor is launched whatever the binds
// produced.
void RoofDust(uintptr_t host, uintptr_t node, const float (&position)[4]) {
  EffectResource resource;
  const uint32_t model = EffectModel(node, host);
  if (!ResolveEffect(model, EffectKey::RoofDust, 2, true, &resource) || resource.count != 2) return;
  const uintptr_t object = BeginActor(kRoofDustKind, kRoofDustSlots, kRoofDustBytes, node, kRoofDustClassCode, host);
  if (object == 0) return;
  // Identity rotation with the dust position as translation in elements 12-14.
  float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, position[0], position[1], position[2], 1};
  const SpawnParameters parameters =
      MakeSpawnParameters(position, transform, resource, static_cast<uint32_t>(object + kRoofDustEmitters[0]));
  const auto context = reinterpret_cast<uintptr_t>(&parameters);
  const auto rows = static_cast<uint32_t>(EsIniInt(EsKey::Gimmicks_AZUCHI2_RoofDustRows));
  const EffectRecord first = EffectReference(resource, 0), second = EffectReference(resource, 1);
  const auto modules = Constructors<4>(GameModule42380);
  const auto meshes = Constructors<4>(GameModule42650);
  const auto trail = Constructors<1>(GameModule803B0);
  BindBankElements(context, &first, vesk::PreferredFromOffset(GameTextureModules), modules.data(), 4, rows & kRowMask);
  BindBankElements(context, &first, vesk::PreferredFromOffset(GameAdditionalModules), meshes.data(), 4,
                   (rows >> kMeshRowShift) & kRowMask);
  if ((rows & kTrailRow) != 0) {
    BindBankElements(context, &second, vesk::PreferredFromOffset(GameAdditionalModules), trail.data(), 1, kAllElements);
  }
  if (g_roofDustLogged < kRoofDustLogLimit) {
    ++g_roofDustLogged;
    EsLogf("AZUCHI2 roof dust rows mask 0x%03lX.", static_cast<unsigned long>(rows));
  }
  Launch(object, kRoofDustEmitters);
}

// ---- tiles

void TileCell(uintptr_t host, Azuchi2TileRecord& record, uint32_t cell, const float* body, bool step, bool slot,
              uint32_t& sounds) {
  const uintptr_t node = NodeAt(host, TileGrid::kFirstNode + cell);
  if (node == 0) return;
  record.touched[cell] = 1;
  float hit[4] = {};
  float normal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  const uint32_t found = CastDown(host, body[0], kRayTop, kRayBottom, body[1], hit, normal, 0);
  const float position[4] = {body[0], found != 0 ? hit[1] : 0.0f, body[1], 0.0f};
  RoofDust(host, node, position);
  if (step && NodeSoundAt(host, kStepSound, node, position)) ++sounds;
  if (slot && NodeSoundAt(host, kSlotSound, node, position)) ++sounds;
}

// ---- script commands

struct Command {
  uintptr_t words = 0;
  uint32_t header = 0;
  uint32_t id = 0;
};
// An empty command, header 0, when the context holds no record; such a command then fails HeaderIs
// for both script opcodes used here.
Command CommandOf(uintptr_t context) {
  const uintptr_t words = vesk::HostPointer(Word(context + kCommandRecord));
  if (words == 0) return {};
  return {words, Word(words), Word(words + 4)};
}
bool HeaderIs(const Command& command, uint32_t opcode, uint32_t minimum) {
  return (command.header & kCommandMask) == opcode && command.header >= minimum;
}
// Two hops: the game's stage scene pointer, then that scene's current stage object; 0 when either
// is missing.
uintptr_t CurrentStageObject() {
  const uintptr_t scene = vesk::HostPointer(Word(HostBase() + GameStageScenePtr));
  return scene != 0 ? vesk::HostPointer(Word(scene + kStageSceneObject)) : 0;
}
// True only for a tagged host whose stage id is the Azuchi2 stage.
bool RoofStageObject(uintptr_t object) {
  return Tagged(object) && Word(object + offsetof(Ps4Host, hostStageId)) == kAzuchi2StageId;
}

// One binding pass of wall dust: which resource element to bind, the emitter offset in the actor,
// the module table, the constructor and how many constructors to pass.
struct WallPass {
  uint32_t element;
  uint32_t emitter;
  uint32_t table;
  uint32_t constructor;
  uint32_t count;
};
constexpr WallPass kWallPasses[] = {
    {0, 0x18, GameTextureModules, GameModule42380, 6},
    {1, 0x28, GameAdditionalModules, GameModule42650, 10},
    {2, 0x38, GameTextureModules, GameModule42380, 3},
};
// Wall dust always spawns at this fixed point, whatever node it belongs to.
constexpr float kWallDustAt[4] = {-29.452f, 18.324f, -9.717f, 0.0f};
// 75 degrees about the vertical axis, no translation.
constexpr float kWallDustTurn[16] = {0.25885f, 0, -0.965918f, 0, 0, 1, 0, 0, 0.965918f, 0, 0.25885f, 0, 0, 0, 0, 1};

}  // namespace

// Needs a non-zero model that resolves to a wall dust resource, else nothing is spawned. Each of
// the three passes builds its own spawn parameters at the fixed point and rotation, aimed at that
// pass's emitter, and binds all elements of its record.
void Azuchi2WallDust(uint32_t model, uintptr_t node, uintptr_t host) {
  EffectResource resource;
  if (model == 0 || !ResolveEffect(model, EffectKey::WallDust, 3, false, &resource)) return;
  const uintptr_t object = BeginActor(kWallDustKind, kBreakSlots, kWallDustBytes, node, kWallDustClassCode, host);
  if (object == 0) return;
  PutEffectWord(object + kWallDustKindWord, kWallDustKindValue);
  for (const WallPass& pass : kWallPasses) {
    const SpawnParameters parameters =
        MakeSpawnParameters(kWallDustAt, kWallDustTurn, resource, static_cast<uint32_t>(object + pass.emitter));
    const EffectRecord reference = EffectReference(resource, pass.element);
    // Ten entries cover the largest pass count; each pass uses only its first pass.count entries.
    std::array<uint32_t, 10> constructors;
    constructors.fill(vesk::PreferredFromOffset(pass.constructor));
    BindBankElements(reinterpret_cast<uintptr_t>(&parameters), &reference, vesk::PreferredFromOffset(pass.table),
                     constructors.data(), pass.count, kAllElements);
  }
  Launch(object, kBreakEmitters);
}

namespace {

// Returns a short outcome for the wall command's log line. Every refusal returns before anything
// changes, so a refused break can be tried again on a later command.
const char* BreakWall(uintptr_t object) {
  if (!RoofStageObject(object)) return "not the Azuchi2 host";
  Azuchi2FallRecord* record = FindFallRecord(object);
  if (record == nullptr) return "no wall state";
  if (record->wallBroken != 0) return "already broken";
  const uintptr_t wall = NodeAt(object, kWallNode);
  const uintptr_t broken = NodeAt(object, kBrokenWallNode);
  if (wall == 0 || broken == 0) return "nodes 391/392 missing";
  // Hides the intact wall node and shows the broken one, each only when it has a render object.
  const uintptr_t display = object + offsetof(Ps4Host, nodeDisplay);
  if (const uintptr_t render = vesk::HostPointer(Word(wall + kNodeRenderObject)); render != 0) {
    HostAt<NodeShowFn>(GameNodeShow)(render, 0, display);
  }
  if (const uintptr_t render = vesk::HostPointer(Word(broken + kNodeRenderObject)); render != 0) {
    HostAt<NodeShowFn>(GameNodeShow)(render, 1, display);
  }
  Azuchi2WallDust(EffectModel(broken, object), broken, object);
  // Without the audio now, the sound is kept in the fall record as pending, with the broken node
  // and a frame count restarted at 0, for a later caller to play.
  const char* outcome = "broken, sound waiting for the Azuchi2 bank";
  if (AudioOwner(object)) {
    NodeSound(object, kWallSound, broken);
    PlaySoundCue(kWallCue);
    outcome = "broken, sound played";
  } else {
    record->wallSoundPending = 1;
    // The node address is stored as a 32-bit word.
    record->brokenWallNode = static_cast<uint32_t>(broken);
    record->framesWaited = 0;
  }
  // Set last, so a second wall command reports "already broken" and spawns no second dust.
  record->wallBroken = 1;
  return outcome;
}

}  // namespace

// For each triangle, solves the XZ barycentric weights (u, v) of the point, skips degenerate
// triangles and points outside them, and keeps the highest height found with that triangle's
// upward unit normal. Example: vertices (0,0,0), (1,2,0), (0,4,1) give d = 1; at (0.5, 0.25) u =
// 0.25 and v = 0.5, so the height is 0.5 * 2 + 0.25 * 4 = 2.
MeshAnswer Azuchi2MeshHeight(const float* triangles, uint32_t count, float x, float z) {
  MeshAnswer answer;
  for (uint32_t i = 0; i < count; ++i) {
    const float* t = triangles + kTriangleFloats * i;
    const float x0 = t[0], y0 = t[1], z0 = t[2], x1 = t[3], y1 = t[4], z1 = t[5], x2 = t[6], y2 = t[7], z2 = t[8];
    const float d = (x1 - x0) * (z2 - z0) - (z1 - z0) * (x2 - x0);
    if (std::fabs(d) < kDegenerate) continue;
    const float u = ((x1 - x0) * (z - z0) - (x - x0) * (z1 - z0)) / d;
    const float v = ((z2 - z0) * (x - x0) - (z - z0) * (x2 - x0)) / d;
    if (u < -kEdge || v < -kEdge || u + v > 1.0f + kEdge) continue;
    // v weights the second vertex and u the third, matching how they were solved above.
    const float height = y0 + v * (y1 - y0) + u * (y2 - y0);
    // A later triangle replaces the answer only when strictly higher, so the first wins on equal
    // heights and a NaN height never replaces it.
    if (answer.found && !(height > answer.height)) continue;
    answer.found = true;
    answer.height = height;
    const float ax = x1 - x0, ay = y1 - y0, az = z1 - z0, bx = x2 - x0, by = y2 - y0, bz = z2 - z0;
    float n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    // Turns the cross product so its Y is not negative, whatever the triangle's winding.
    if (n[1] < 0.0f) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    answer.normal[0] = n[0] / length;
    answer.normal[1] = n[1] / length;
    answer.normal[2] = n[2] / length;
    answer.normal[3] = 0.0f;
  }
  return answer;
}

// The normal is set to straight up first, so every path leaves a defined normal. Non-finite input
// returns 0 uncounted. A native hit counts only with a finite height inside [kRayBottom, kRayTop],
// and its normal is copied only when finite. With no host the fallback uses the roof mesh. When
// nothing is found the answer is 0, counted as no collision.
float Azuchi2FloorQuery(uintptr_t iface, float x, float z, float* normal, uint32_t c) {
  static constexpr float kUp[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  if (normal != nullptr) std::memcpy(normal, kUp, sizeof kUp);
  if (!Finite(x, z)) return 0.0f;
  const uintptr_t host = HostOf(iface);
  if (host != 0) {
    float hit[4] = {};
    float hitNormal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    if (CastDown(host, x, kRayTop, kRayBottom, z, hit, hitNormal, c) != 0 && std::isfinite(hit[1]) &&
        hit[1] >= kRayBottom && hit[1] <= kRayTop) {
      if (normal != nullptr && std::isfinite(hitNormal[0]) && std::isfinite(hitNormal[1]) &&
          std::isfinite(hitNormal[2])) {
        std::memcpy(normal, hitNormal, sizeof hitNormal);
      }
      LogFloorQuery(FloorCounter::NativeRay, "native ray", x, z, hit[1]);
      return hit[1];
    }
  }
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI2_MeshFallback)) {
    const bool courtyard = host != 0 && LevelOf(host) == kLevelCourtyard;
    const std::span<const float> mesh =
        Triangles(courtyard ? StageTable::Az2CourtyardTriangles : StageTable::Az2RoofTriangles);
    const MeshAnswer answer =
        Azuchi2MeshHeight(mesh.data(), static_cast<uint32_t>(mesh.size() / kTriangleFloats), x, z);
    if (answer.found) {
      if (normal != nullptr) std::memcpy(normal, answer.normal, sizeof answer.normal);
      LogFloorQuery(FloorCounter::Fallback, courtyard ? "courtyard UNDD fallback" : "roof UNDD fallback", x, z,
                    answer.height);
      return answer.height;
    }
  }
  LogFloorQuery(FloorCounter::NoCollision, "no collision", x, z, 0.0f);
  return 0.0f;
}

long FloorQueryCount(FloorCounter counter) { return g_counts[static_cast<size_t>(counter)].load(); }
// Zeroes each of the three counters on its own, not as one step.
void ResetFloorQueryCounts() {
  for (std::atomic<long>& count : g_counts) count = 0;
}

// Keeps the pointer, not a copy; the facts are copied at each ReadSceneFacts, so they must stay
// alive until reset to null, which returns to live facts.
void SetAzuchi2SceneFactsForTest(const Azuchi2SceneFacts* facts) { g_testFacts = facts; }

Azuchi2SceneFacts Azuchi2SceneFactsNow() {
  ReadSceneFacts();
  return g_scenes;
}

// With Console_Audio on, ownership is the console chain's Azuchi2 profile for this host; otherwise
// the installed sound set must belong to this host. The host is compared as a 32-bit word, and 0
// never owns in the second case.
bool Azuchi2AudioOwner(uintptr_t host) {
  const auto owner = static_cast<uint32_t>(host);
  const Azuchi2SoundSet& soundSet = Azuchi2Sounds();
  return GimmickSwitch(EsKey::Gimmicks_Console_Audio) ? ConsoleChainActive(owner, AudioProfile::Azuchi2)
                                                      : soundSet.installed && owner != 0 && soundSet.host == owner;
}

// Roof dust ends through kRoofDustEnding, which names no emitters, so only slot 0 runs; wall dust
// ends through its full kind.
void DestroyRoofDust(uintptr_t host) { EndActors(kRoofDustEnding, host, ActorEnding::DestroyInPlace); }
void DestroyWallDust(uintptr_t host) { EndActors(kWallDustKind, host, ActorEnding::DestroyInPlace); }

// 1 for the roof, 2 for the courtyard, 0 for any other level or no host.
uint32_t VESK_THISCALL Azuchi2Level(uintptr_t iface) {
  const uintptr_t host = HostOf(iface);
  if (host == 0) return 0;
  const uint32_t level = LevelOf(host);
  return level == kLevelRoof ? 1 : level == kLevelCourtyard ? 2 : 0;
}

// The table is built once on first call; the host address of this static record is written to out,
// and 1 is returned only for a tagged host and a non-null out.
uint32_t VESK_THISCALL Azuchi2LevelTable(uintptr_t iface, uintptr_t, uintptr_t, uintptr_t out) {
  static const LevelTable table = {HostWordOf(kLevelEntries), 2};
  if (HostOf(iface) == 0 || out == 0) return 0;
  PutEffectWord(out, HostWordOf(&table));
  return 1;
}

float VESK_THISCALL Azuchi2Floor(uintptr_t iface, float x, float z, uint32_t c) {
  return Azuchi2FloorQuery(iface, x, z, nullptr, c);
}

float VESK_THISCALL Azuchi2FloorNormal(uintptr_t iface, float x, float z, uintptr_t normal, uint32_t c) {
  return Azuchi2FloorQuery(iface, x, z, reinterpret_cast<float*>(normal), c);
}

// The native handler always runs first and its answer is always returned. For a tagged host the
// last player is stored as 0 or 1 before the id range is checked. Within range, the masked node
// number goes through each reaction in turn; torch and fence checks filter their own nodes. Each
// blossom node gets a burst and the blossom sound.
uint32_t VESK_THISCALL Azuchi2Contact(uintptr_t iface, uintptr_t a, uintptr_t nodeId, uintptr_t player, uintptr_t d,
                                      uintptr_t e, uintptr_t f) {
  const uint32_t answer = HostAt<ContactFn>(kHitNative)(iface, a, nodeId, player, d, e, f);
  const uintptr_t host = HostOf(iface);
  if (host == 0) return answer;
  PutEffectWord(host + kRoofLastPlayer, player != 0 ? 1 : 0);
  const auto id = static_cast<uint32_t>(nodeId);
  if (id < kAzuchi2FirstNodeId || id > kAzuchi2EndNodeId) return answer;
  const uint32_t n = id & kNodeNumberMask;
  TorchContact(host, n);
  if (n == kSoundNode427) NodeSoundAt(host, kNodeSound427, NodeAt(host, n), kNode427Position);
  if (n == kBirdContactNode) BirdContact(host);
  for (uint32_t blossom : kBlossomNodes) {
    if (n != blossom) continue;
    BlossomContactBurst(host, NodeAt(host, n));
    NodeSound(host, kBlossomSound, NodeAt(host, n));
  }
  FenceContact(host, n);
  return answer;
}

uint32_t VESK_THISCALL Azuchi2Centre(uintptr_t iface, uintptr_t out) {
  // Answers 0 when the game's stage query for -1 reports true; an unresolved host still gets the
  // roof centre.
  if (out == 0 || HostAt<StageQueryFn>(GameStageQueryC)(-1) != 0) return 0;
  const uintptr_t host = HostOf(iface);
  const float* centre = host != 0 && LevelOf(host) == kLevelCourtyard ? kCourtyardCentre : kRoofCentre;
  std::memcpy(reinterpret_cast<void*>(out), centre, sizeof kRoofCentre);
  return 1;
}

// A slot contact with no step sound; the last player is stored after it, and the answer is always
// 0.
uint32_t VESK_THISCALL Azuchi2TileSlot(uintptr_t iface, uintptr_t player, uintptr_t position) {
  const uintptr_t host = HostOf(iface);
  if (host == 0) return 0;
  Azuchi2TileContact(host, static_cast<uint32_t>(player), reinterpret_cast<const float*>(position), false, true);
  PutEffectWord(host + kRoofLastPlayer, player != 0 ? 1 : 0);
  return 0;
}

uint32_t VESK_THISCALL Azuchi2TorchCount(uintptr_t) { return kTorches; }

// Writes the torch node's position to offsets 0, 4 and 8 and fixed values to the other listed
// offsets; offsets 0x0C, 0x1C, 0x2C, 0x30 and 0x3C are left as they were. Returns 0 for an
// out-of-range torch, a missing node or a non-finite position.
uint32_t VESK_THISCALL Azuchi2TorchVolume(uintptr_t iface, uintptr_t torch, uintptr_t out) {
  const uintptr_t host = HostOf(iface);
  if (host == 0 || out == 0 || torch >= kTorches) return 0;
  const uintptr_t node = NodeAt(host, kTorchNode + kTorchNodeStep * static_cast<uint32_t>(torch));
  if (node == 0) return 0;
  constexpr uint32_t kNodePosition = 0x9C;
  const float position[3] = {EffectFloat(node + kNodePosition), EffectFloat(node + kNodePosition + 4),
                             EffectFloat(node + kNodePosition + 8)};
  if (!Finite(position[0], position[1]) || !std::isfinite(position[2])) return 0;
  auto put = [out](uint32_t offset, float value) { std::memcpy(reinterpret_cast<void*>(out + offset), &value, 4); };
  for (uint32_t i = 0; i < 3; ++i) put(4 * i, position[i]);
  put(0x10, 0.1f), put(0x14, 2.0f), put(0x18, 0.1f);
  put(0x20, 0.0f), put(0x24, 2.0f), put(0x28, 0.0f);
  put(0x34, 0.0f), put(0x38, 0.0f);
  return 1;
}

// 1 when a ray finds a solid below the player's body position or below its sample point, under the
// same conditions FallHost checks.
uint32_t VESK_THISCALL Azuchi2GroundBelow(uintptr_t iface, uintptr_t player) {
  const uintptr_t host = FallHost(iface, static_cast<uint32_t>(player));
  if (host == 0) return 0;
  const uintptr_t body = Body(static_cast<uint32_t>(player));
  return HitAnyBelow(host, EffectFloat(body + kBodyX), EffectFloat(body + kBodyZ)) ||
                 HitAnyBelow(host, EffectFloat(body + kSampleX), EffectFloat(body + kSampleZ))
             ? 1
             : 0;
}

// Stores the raw player as the last player, then toggles the falling word in one atomic step: no
// one falling becomes this player, anyone falling becomes no one. Example: two calls for player 0
// go none, 0, none. The weak exchange retries with the freshly read value until it succeeds.
void VESK_THISCALL Azuchi2FallStart(uintptr_t iface, uintptr_t player, uintptr_t, uintptr_t, uintptr_t) {
  const uintptr_t host = FallHost(iface, static_cast<uint32_t>(player));
  if (host == 0) return;
  PutEffectWord(host + kRoofLastPlayer, static_cast<uint32_t>(player));
  auto* falling = reinterpret_cast<std::atomic<uint32_t>*>(host + kRoofFalling);
  uint32_t seen = falling->load();
  while (!falling->compare_exchange_weak(
      seen, seen == kNoFallingPlayer ? static_cast<uint32_t>(player) : kNoFallingPlayer)) {
  }
}

// Writes the nearest anchor's X and Z with the floor height there, found through Azuchi2Floor, and
// copies the player's block word raw into value; the word must still read as a finite float.
uint32_t VESK_THISCALL Azuchi2NearestAnchor(uintptr_t iface, uintptr_t player, uintptr_t position, uintptr_t value) {
  const uintptr_t host = HostOf(iface);
  if (host == 0 || player >= kMaxPlayers || position == 0 || value == 0) return 0;
  const uintptr_t block = Block(static_cast<uint32_t>(player));
  const float x = EffectFloat(block + kBlockX), z = EffectFloat(block + kBlockZ);
  if (!Finite(x, z) || !std::isfinite(EffectFloat(block + kBlockValue))) return 0;
  const Anchor anchor = NearestAnchor(LevelOf(host), x, z);
  PutPosition(position, anchor.x, Azuchi2Floor(iface, anchor.x, anchor.z, 0), anchor.z);
  PutEffectWord(value, Word(block + kBlockValue));
  return 1;
}

// Order decides which answer wins: the opcode 5 scene first, then the courtyard landing, then the
// opcode 6 scene, so on the courtyard level the opcode 6 scene lands through CourtyardLanding.
// Either chained scene is reapplied before landing. Other scenes go to the kept native landing, or
// get 0 when none was kept.
uint32_t VESK_THISCALL Azuchi2Landing(uintptr_t iface, uintptr_t position, uintptr_t angle) {
  using NativeLandingFn = bool(VESK_THISCALL*)(uintptr_t iface, uintptr_t position, uintptr_t angle);
  constexpr float kSceneAAngle = 1.3089969f, kSceneBAngle = -1.5707964f;
  const uintptr_t host = HostOf(iface);
  if (host == 0 || position == 0 || angle == 0) return 0;
  ReadSceneFacts();
  const uint32_t scene = g_scenes.consoleScenes ? RunningScene() : 0;
  const bool sceneA = g_scenes.opcode5Scene != 0 && scene == g_scenes.opcode5Scene;
  const bool sceneB = g_scenes.opcode6Scene != 0 && scene == g_scenes.opcode6Scene;
  if (sceneA || sceneB) Azuchi2ReapplyScene(host, sceneB);
  if (sceneA) {
    PutPosition(position, -69.331f, 12.2f, 62.252f);
    PutFloats(angle, &kSceneAAngle, 1);
    SelectStageVariant(host, kRoofVariant);
    return 1;
  }
  if (g_scenes.consoleScenes && CourtyardLanding(host, scene, position, angle)) return 1;
  if (sceneB) {
    PutPosition(position, 0.0f, 1.0f, 1.0f);
    PutFloats(angle, &kSceneBAngle, 1);
    return 1;
  }
  if (g_scenes.nativeLanding == 0) return 0;
  return vesk::HostFunction<NativeLandingFn>(g_scenes.nativeLanding)(iface, position, angle);
}

// Only on the roof level, with console scenes and the Fall gimmick, and while one of
// kCourtyardScenes runs: the landing is a fixed courtyard point, value is zeroed and the stage
// switches to the courtyard when that entry exists.
void VESK_THISCALL Azuchi2FallLanding(uintptr_t iface, uintptr_t position, uintptr_t value) {
  const uintptr_t host = HostOf(iface);
  ReadSceneFacts();
  if (host == 0 || !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Fall) || !g_scenes.consoleScenes ||
      LevelOf(host) != kLevelRoof) {
    return;
  }
  const uint32_t scene = RunningScene();
  if (std::find(std::begin(kCourtyardScenes), std::end(kCourtyardScenes), scene) == std::end(kCourtyardScenes)) return;
  if (position != 0) PutPosition(position, 0.0f, -10.3f, 10.0f);
  if (value != 0) PutEffectWord(value, 0);
  if (const auto switchToCourtyard = BuiltAzuchi2NodeEntries().switchToCourtyard; switchToCourtyard != nullptr) {
    switchToCourtyard(host);
  }
}

// The native query's return is read as the hit record's address. The roof flag takes precedence
// over the soft flag: on the roof level it gives 17, elsewhere no surface. Otherwise soft gives 6
// and anything else 11. Example: flags 0x90 on the roof level give 17.
uint32_t VESK_THISCALL Azuchi2Surface(uintptr_t iface, float x, float z) {
  constexpr float kTop = 5.0f, kBottom = -30.0f;
  const uintptr_t host = HostOf(iface);
  if (host == 0 || !Finite(x, z)) return kSurfaceNone;
  float hit[4] = {};
  float normal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  const uintptr_t record = vesk::HostPointer(CastDown(host, x, kTop, kBottom, z, hit, normal, 0));
  if (record == 0) return kSurfaceNone;
  const uint32_t flags = Word(record + kHitFlags);
  if ((flags & kRoofFlag) != 0) return LevelOf(host) == kLevelRoof ? kSurfaceRoof : kSurfaceNone;
  return (flags & kSoftFlag) == 0 ? kSurfaceHard : kSurfaceSoft;
}

// The four floats at q are copied and checked first, then passed by value with r and s to the
// native body query on the host's bodies.
uint32_t VESK_THISCALL Azuchi2AngularQuery(uintptr_t iface, uintptr_t p, uintptr_t q, float r, float s, uintptr_t) {
  const uintptr_t host = HostOf(iface);
  if (host == 0 || p == 0 || q == 0 || !Finite(r, s)) return 0;
  float v[4];
  std::memcpy(v, reinterpret_cast<const void*>(q), sizeof v);
  if (!Finite(v[0], v[1]) || !Finite(v[2], v[3])) return 0;
  return HostAt<BodyQueryFn>(GameBodyQuery)(host + offsetof(Ps4Host, bodiesBegin), p, v[0], v[1], v[2], v[3], r, s);
}

// The contact position chooses the cells, while TileCell rays and spawns at the player's body
// position. The cell count includes only cells with nodes, and the diag line shares its cap with
// the scene impacts; its saved field is always printed as 0.
void Azuchi2TileContact(uintptr_t host, uint32_t player, const float* position, bool step, bool slot) {
  if (player >= kMaxPlayers || !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Tiles) || !Tagged(host) ||
      position == nullptr || !Finite(position[0], position[2])) {
    return;
  }
  Azuchi2TileRecord* record = FindTileRecord(host);
  if (record == nullptr) return;
  const float body[2] = {EffectFloat(Body(player) + kBodyX), EffectFloat(Body(player) + kBodyZ)};
  if (!Finite(body[0], body[1])) return;
  uint32_t cells = 0, sounds = 0;
  for (uint32_t r = 0; r < TileGrid::kRows; ++r) {
    if (!(std::fabs(TileGrid::kRowZ[r] - position[2]) < TileGrid::kReach)) continue;
    for (uint32_t c = 0; c < TileGrid::kColumns; ++c) {
      if (!(std::fabs(TileGrid::kColumnX[c] - position[0]) < TileGrid::kReach)) continue;
      const uint32_t cell = TileGrid::kColumns * r + c;
      if (NodeAt(host, TileGrid::kFirstNode + cell) != 0) ++cells;
      TileCell(host, *record, cell, body, step, slot, sounds);
    }
  }
  uint32_t& diag = Azuchi2TileImpactCount();
  if (diag >= kDiagLimit) return;
  ++diag;
  const bool owner = AudioOwner(host);
  EsLogf("AZUCHI2 diag tile contact: player %lu at (%.3f,%.3f) mode %d flag %d, %u cells, sounds %d (audio %d saved "
         "%d owner %d).",
         static_cast<unsigned long>(player), position[0], position[2], step ? 1 : 0, slot ? 1 : 0, cells,
         static_cast<int>(sounds), GimmickSwitch(EsKey::Gimmicks_Console_Audio) ? 1 : 0, 0, owner ? 1 : 0);
}

// Without a kept native handler or a context, 1 is returned and nothing runs. The player is taken
// from the first sequence player word when the value is non-zero, else from the second; a non-zero
// word means player 1. A ray 2 units above and below the body gives the contact point, which is a
// step when the value is 0 and never a slot.
uint32_t VESK_FASTCALL Azuchi2SceneImpact(uintptr_t context, uintptr_t edx) {
  const uint32_t native = NativeScalarCommand();
  if (native == 0 || context == 0) return 1;
  const auto kept = vesk::HostFunction<CommandFn>(native);
  const Command command = CommandOf(context);
  if (!HeaderIs(command, kScalarScriptCommand, kTileHeaderMin) || command.id != kTileCommandId ||
      !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Tiles)) {
    return kept(context, edx);
  }
  // The impact's value, read before the native handler consumes the command.
  const float value = StrikeValue(command.words);
  const uint32_t answer = kept(context, edx);
  uint32_t& diag = Azuchi2TileImpactCount();
  if (diag < kDiagLimit) EsLogf("AZUCHI2 diag scene command 0E830002 value %.2f.", value);
  const uintptr_t object = CurrentStageObject();
  if (!RoofStageObject(object) || FindTileRecord(object) == nullptr) {
    if (diag < kDiagLimit) {
      EsLogf("AZUCHI2 diag scene impact %.2f ignored: obj %d stage %ld.", value, object != 0 ? 1 : 0,
             object != 0 ? static_cast<long>(Word(object + offsetof(Ps4Host, hostStageId))) : -1L);
    }
    return answer;
  }
  const uintptr_t sequence = vesk::HostPointer(SequenceRecord(context));
  if (sequence == 0) return answer;
  const uint32_t player = Word(sequence + (value != 0.0f ? kSequenceFirstPlayer : kSequenceSecondPlayer)) != 0 ? 1 : 0;
  const uintptr_t body = Body(player);
  const float x = EffectFloat(body + kBodyX), y = EffectFloat(body + kBodyX + 4), z = EffectFloat(body + kBodyZ);
  if (!Finite(x, y) || !std::isfinite(z)) return answer;
  constexpr float kReachDown = 2.0f;
  float hit[4] = {};
  float normal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  if (CastDown(object, x, y + kReachDown, y - kReachDown, z, hit, normal, 0) != 0) {
    Azuchi2TileContact(object, player, hit, value == 0.0f, false);
  } else if (diag < kDiagLimit) {
    EsLogf("AZUCHI2 diag scene impact %.2f player %lu: ray missed at (%.3f,%.3f,%.3f).", value,
           static_cast<unsigned long>(player), x, y, z);
  }
  return answer;
}

// The native handler runs before the wall breaks, and its answer is kept; commands with the right
// header but another id are only passed through.
uint32_t VESK_FASTCALL Azuchi2WallCommand(uintptr_t context, uintptr_t edx) {
  const uint32_t native = NativeEmptyCommand();
  if (native == 0 || context == 0) return 1;
  const auto kept = vesk::HostFunction<CommandFn>(native);
  const Command command = CommandOf(context);
  if (!HeaderIs(command, kEmptyScriptCommand, kWallHeaderMin) || !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Fall)) {
    return kept(context, edx);
  }
  const uint32_t answer = kept(context, edx);
  if (command.id != kWallCommandId) return answer;
  const uintptr_t object = CurrentStageObject();
  const char* outcome = BreakWall(object);
  EsLogf("AZUCHI2 diag wall 0E830001: %s (obj %d stage %ld).", outcome, object != 0 ? 1 : 0,
         object != 0 ? static_cast<long>(Word(object + offsetof(Ps4Host, hostStageId))) : -1L);
  return answer;
}

}  // namespace TarnMaps::ExtraStages::Azuchi2Answers
