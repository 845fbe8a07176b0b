// The AZUCHI1 copy's replacements: floor-piece hits, level and fall-scene state, the
// landing of the fall scene, volumes, anchors, the ceiling, its edges and zone, and the
// angular targets over the sixteen bodies.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/init/azuchi1_init.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/scenes/console_scenes.h"
#include "maps/extra_stages/slots/azuchi1_interface.h"
#include "maps/extra_stages/slots/interface_slots.h"
#include "maps/extra_stages/slots/slot_host.h"
#include "maps/extra_stages/slots/slot_rules.h"

namespace TarnMaps::ExtraStages {
namespace {

using slots::PutFloats;
using slots::Word;

using HitSlotFn = uint32_t(VESK_THISCALL*)(uint32_t self, uint32_t a, uint32_t nodeId, uint32_t side, uint32_t d,
                                           uint32_t e, uint32_t f);
using NodeSoundFn = void(VESK_CDECL*)(uint32_t event, uint32_t node, uint32_t a, uint32_t b);
using QueryFn = uint8_t(VESK_CDECL*)();
using SceneFn = uint32_t(VESK_CDECL*)();
using RayHitFn = int32_t(VESK_CDECL*)(uint32_t solids, float x0, float y0, float z0, float w0, float x1, float y1,
                                      float z1, float w1, uint32_t mask, uint32_t zero);
using LandingFn = bool(VESK_THISCALL*)(uint32_t self, uint32_t position, uint32_t angle);
// Raw four-word vector passed by value, so the host body query receives the 16 bytes copied from
// the caller's address exactly as they were stored.
struct Vec4Bits {
  uint32_t words[4];
};
using BodyQueryFn = int32_t(VESK_CDECL*)(uint32_t list, uint32_t a, Vec4Bits b, float c, float d);

// Only player indices 0 and 1 are accepted by the anchor and ceiling slots; any index from 2 up
// makes them return 0.
constexpr uint32_t kPlayers = 2;
// Fall-record state set when the fall scene's landing runs; Azuchi1SceneSlot and a pending request
// B move it on to kLevelLanded.
constexpr uint32_t kLevelFalling = 1;
constexpr uint32_t kLevelLanded = 2;
// FallSceneRunning compares the current scene against each of these ids; a match lets
// Azuchi1SceneSlot finish a fall.
constexpr uint32_t kFallScenes[] = {0x31F, 0x320, 0x4A4};

// ---- volumes
constexpr uint32_t kVolumes = 8;
// Height handed to PutVolume with every volume point.
constexpr float kAzuchi1VolumeHeight = 1.5f;
// Four points serve eight volumes because Azuchi1Volume uses index / 2, so volumes 0 and 1 share
// the first point; for example, index 5 gives 5 / 2 = 2 and uses {1.969, 1.0, 4.749}.
constexpr float kVolumePoints[kVolumes / 2][3] = {
    {-4.749f, 1.0f, 1.972f}, {-1.969f, 1.0f, 4.749f}, {1.969f, 1.0f, 4.749f}, {4.749f, 1.0f, 1.972f}};

// ---- anchors
constexpr PlanarPoint kAnchors[] = {
    {0.0f, 0.0f},  {-2.0f, -2.0f}, {0.0f, -3.0f}, {2.0f, -2.0f}, {3.0f, 0.0f},  {2.0f, 2.0f},   {0.0f, 3.0f},
    {-2.0f, 2.0f}, {-3.0f, 0.0f},  {5.6f, 0.0f},  {3.8f, 3.8f},  {0.0f, 5.4f}, {-3.8f, 3.8f}, {-5.6f, 0.0f},
};
// Offset of the word in a player block that is checked as a float and then written unchanged as
// the anchor angle.
constexpr uint32_t kPlayerBodyWord = 0x20;

// ---- the ceiling
constexpr float kCeilingTop = 100.0f;
// Solid mask for CeilingAt's ray, which runs from +kCeilingTop down to -kCeilingTop.
constexpr uint32_t kCeilingMask = 0x10000000;
// The zone ray only spans y 4.5 down to 3.5, so only solids inside that band count as cover.
constexpr float kZoneTop = 4.5f;
constexpr float kZoneBottom = 3.5f;
constexpr uint32_t kZoneMask = 8;
// Answers of Azuchi1CeilingZoneSlot: kZoneOpen when the ray misses, kZoneCovered when it hits.
constexpr uint32_t kZoneOpen = 14;
constexpr uint32_t kZoneCovered = 10;

// ---- the edge segments: five pairs of points, each point {x, z, 0, 0}
constexpr uint32_t kSegments = 5;
// Every segment entry reports this point count.
constexpr uint32_t kSegmentPoints = 2;
constexpr float kSegmentPairs[kSegments][kSegmentPoints][4] = {
    {{-3.749f, 1.972f, 0.0f, 0.0f}, {-3.749f, -1.972f, 0.0f, 0.0f}},
    {{-1.969f, 3.749f, 0.0f, 0.0f}, {-3.749f, 1.972f, 0.0f, 0.0f}},
    {{1.969f, 3.749f, 0.0f, 0.0f}, {-1.969f, 3.749f, 0.0f, 0.0f}},
    {{3.749f, 1.972f, 0.0f, 0.0f}, {1.969f, 3.749f, 0.0f, 0.0f}},
    {{3.749f, -1.972f, 0.0f, 0.0f}, {3.749f, 1.972f, 0.0f, 0.0f}},
};
// Entry layout handed to the host: the host address of one point pair and its point count.
struct SegmentEntry {
  uint32_t pair;  // host address of the pair
  uint32_t points;
};
// Static storage, so the host addresses Azuchi1EdgeSlot hands out stay valid after it returns.
float g_segmentPairs[kSegments][kSegmentPoints][4] = {};
SegmentEntry g_segments[kSegments] = {};

// These counters only decide when a log line is written.
std::atomic<long> g_edgeAsked{0};
std::atomic<long> g_ceilingAsked{0};
std::atomic<long> g_ceilingHits{0};
// Index 0 counts open answers and index 1 counts covered answers.
std::atomic<long> g_zoneAnswers[2] = {};  // 14, 10

uint32_t CurrentScene() { return HostAt<SceneFn>(GameCurrentScene)(); }

// Returns nullptr when the stage has no fall record, and every caller then returns without
// changing anything.
Azuchi1FallRecord* FallRecordOf(uint32_t host) {
  auto found = Azuchi1FallRecords().find(host);
  return found == Azuchi1FallRecords().end() ? nullptr : &found->second;
}

bool FallSceneRunning() {
  const uint32_t scene = CurrentScene();
  for (uint32_t fall : kFallScenes) {
    if (scene == fall) return true;
  }
  return false;
}

// Plays no sound when the node id is outside the sounding range, the console-audio gimmick is off,
// or the AZUCHI1 chain is inactive. The node index is the id minus kAzuchi1FirstNodeId.
void SoundHitNode(uint32_t host, uint32_t nodeId) {
  if (nodeId < kAzuchi1SoundingFirst || nodeId > kAzuchi1SoundingLast ||
      !GimmickSwitch(EsKey::Gimmicks_Console_Audio) || !ConsoleChainActive(host, AudioProfile::Azuchi1)) {
    return;
  }
  const uintptr_t node = NodeAt(host, nodeId - kAzuchi1FirstNodeId);
  if (node != 0) HostAt<NodeSoundFn>(GameNodeSound)(kAzuchi1HitSound, static_cast<uint32_t>(node), 1, 0);
}

// Casts one vertical segment at fixed x and z from yFrom to yTo, with both w components 0; a
// nonzero result means a solid in mask was hit.
int32_t RayHit(uint32_t host, float x, float yFrom, float z, float yTo, uint32_t mask) {
  return HostAt<RayHitFn>(GameRayHitAny)(host + offsetof(Ps4Host, solidList), x, yFrom, z, 0.0f, x, yTo, z, 0.0f,
                                        mask, 0);
}

// Reads x and z from record at the given offsets and tests the full vertical span for the ceiling
// mask.
bool CeilingAt(uint32_t host, uint32_t record, uint32_t xAt, uint32_t zAt) {
  return RayHit(host, EffectFloat(record + xAt), kCeilingTop, EffectFloat(record + zAt), -kCeilingTop,
                kCeilingMask) != 0;
}

// The fall scene 0x4ED: the fall record moves on and the bodies give way; the landing
// place is answered only while the landing word is 0.
uint32_t FallSceneLanding(uint32_t self, uint32_t outPosition, uint32_t outAngle) {
  Azuchi1FallRecord* record = FallRecordOf(slots::StageOf(self));
  if (record == nullptr) return 0;
  // Request A is consumed and the record falls; a pending request B is consumed at the same time
  // and moves the state straight to landed.
  record->requestA = 0;
  record->state = kLevelFalling;
  if (record->requestB == 1) {
    record->requestB = 0;
    record->state = kLevelLanded;
  }
  // The bodies are disabled whether or not a landing place is answered.
  ClearAzuchi1Bodies(slots::StageOf(self));
  // The state changes above still stand when this returns 0.
  if (record->word != 0 || outPosition == 0 || outAngle == 0) return 0;
  PutFloats(outPosition, kAzuchi1LandingPosition);
  PutEffectFloat(outAngle, kAzuchi1LandingAngle);
  return 1;
}

}  // namespace

// The bit is the piece's position in kAzuchi1PieceIds, and the first match wins; nullopt means the
// node is not a piece.
std::optional<uint32_t> Azuchi1PieceBit(uint32_t nodeId) {
  for (uint32_t bit = 0; bit < kAzuchi1Pieces; ++bit) {
    if (kAzuchi1PieceIds[bit] == nodeId) return bit;
  }
  return std::nullopt;
}

// 0 means the host has no body block; ClearAzuchi1Bodies and Azuchi1AngularSlot both treat it as
// none.
uint32_t Azuchi1BodyBlockOf(uint32_t host) {
  for (const Azuchi1BodyBlock& entry : Azuchi1BodyBlocks()) {
    if (entry.host == host) return entry.block;
  }
  return 0;
}

// Each body is a kBodyBytes record, and its enabled byte is zeroed in place.
void ClearAzuchi1Bodies(uint32_t host) {
  const uint32_t block = Azuchi1BodyBlockOf(host);
  if (block == 0) return;
  for (uint32_t body = 0; body < kAzuchi1Bodies; ++body) {
    *reinterpret_cast<uint8_t*>(vesk::HostPointer(block) + kBodyBytes * body + kBodyEnabled) = 0;
  }
}

// The native hit runs first, and its result is returned unchanged on every path. Only hosts with a
// break record are tracked: side is stored as 0 or 1, and a piece at index 3 adds bit 1 << 3 = 8
// to requested and flips toggle.
uint32_t VESK_THISCALL Azuchi1FloorSlot(uint32_t self, uint32_t a, uint32_t nodeId, uint32_t side, uint32_t d,
                                        uint32_t e, uint32_t f) {
  const uint32_t result = HostAt<HitSlotFn>(kHitNative)(self, a, nodeId, side, d, e, f);
  const uint32_t host = slots::StageOf(self);
  if (slots::TaggedHost(host)) SoundHitNode(host, nodeId);
  auto found = Azuchi1BreakRecords().find(host);
  if (host == 0 || found == Azuchi1BreakRecords().end()) return result;
  Azuchi1BreakRecord& record = found->second;
  record.side = side != 0 ? 1 : 0;
  if (const std::optional<uint32_t> bit = Azuchi1PieceBit(nodeId)) {
    record.requested = static_cast<uint16_t>(record.requested | (1u << *bit));
    record.toggle ^= 1;
  }
  return result;
}

// While falling, a nonzero stage query reports landed without storing it; otherwise the stored
// state is returned.
uint32_t VESK_THISCALL Azuchi1LevelSlot(uint32_t self) {
  const Azuchi1FallRecord* record = FallRecordOf(slots::StageOf(self));
  if (record == nullptr) return 0;
  if (record->state == kLevelFalling && HostAt<QueryFn>(GameStageQueryD)() != 0) return kLevelLanded;
  return record->state;
}

// Moves a falling record to landed only while a fall scene runs, so the bodies are cleared once
// per fall.
void VESK_THISCALL Azuchi1SceneSlot(uint32_t self, uint32_t, uint32_t) {
  const uint32_t host = slots::StageOf(self);
  Azuchi1FallRecord* record = FallRecordOf(host);
  if (record == nullptr || record->state != kLevelFalling || !FallSceneRunning()) return;
  record->state = kLevelLanded;
  ClearAzuchi1Bodies(host);
}

// Tried in order: AZUCHI1's own fall scene (gimmick on and scenes installed), then the chained
// pair's landing scene, then the kept native; 0 when no native was kept.
uint32_t VESK_THISCALL Azuchi1LandingSlot(uint32_t self, uint32_t outPosition, uint32_t outAngle) {
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI1_Fall) && ConsoleScenesInstalled() &&
      CurrentScene() == kAzuchi1FallScene) {
    return FallSceneLanding(self, outPosition, outAngle);
  }
  // The landing scene of the chained pair answers as AZUCHI2's slot does.
  if (ChainedScene(1) != 0 && CurrentScene() == ChainedScene(1)) {
    return Azuchi2LandingSlot(self, outPosition, outAngle);
  }
  if (KeptAzuchi1LandingNative() == 0) return 0;
  return vesk::HostFunction<LandingFn>(vesk::HostPointer(KeptAzuchi1LandingNative()))(self, outPosition, outAngle);
}

// Untagged stages report no volumes.
uint32_t VESK_THISCALL Azuchi1VolumeCount(uint32_t self) { return slots::TaggedStageOf(self) != 0 ? kVolumes : 0; }

// A null record or an index of 8 or more returns 0 without writing.
uint32_t VESK_THISCALL Azuchi1Volume(uint32_t self, uint32_t index, uint32_t record) {
  if (slots::TaggedStageOf(self) == 0 || record == 0 || index >= kVolumes) return 0;
  slots::PutVolume(record, kVolumePoints[index / 2], kAzuchi1VolumeHeight);
  return 1;
}

// Places the player on the anchor that NearestPoint picks among the fourteen, at this stage's
// floor height there. The angle word is copied over unchanged; non-finite x, z or angle returns 0.
uint32_t VESK_THISCALL Azuchi1AnchorSlot(uint32_t self, uint32_t player, uint32_t outPosition, uint32_t outAngle) {
  if (player >= kPlayers || outPosition == 0 || outAngle == 0 || slots::TaggedStageOf(self) == 0) return 0;
  const auto block = static_cast<uint32_t>(HostBase() + GamePlayerBlocks + kPlayerBlockBytes * player);
  const float x = EffectFloat(block + kPlayerX);
  const float z = EffectFloat(block + kPlayerZ);
  const uint32_t bodyWord = Word(block + kPlayerBodyWord);
  float bodyValue;
  // Copies the bits rather than converting them, so the finiteness test sees exactly the word
  // written to outAngle.
  std::memcpy(&bodyValue, &bodyWord, sizeof bodyValue);
  if (!FiniteFloat(x) || !FiniteFloat(z) || !FiniteFloat(bodyValue)) return 0;
  const PlanarPoint& anchor = kAnchors[NearestPoint(kAnchors, std::size(kAnchors), x, z)];
  const float position[4] = {anchor.x, slots::OwnFloorHeight(self, anchor.x, anchor.z), anchor.z, 0.0f};
  PutFloats(outPosition, position);
  PutEffectWord(outAngle, bodyWord);
  return 1;
}

// Either of two body samples hitting the ceiling counts as a hit; the counters only throttle
// logging.
uint32_t VESK_THISCALL Azuchi1CeilingSlot(uint32_t self, uint32_t player) {
  const uint32_t host = slots::TaggedStageOf(self);
  if (player >= kPlayers || host == 0) return 0;
  const auto body = static_cast<uint32_t>(HostBase() + GamePlayerBodies + kPlayerBodiesStride * player);
  const bool hit = CeilingAt(host, body, kPlayerBodyX, kPlayerBodyZ) ||
                   CeilingAt(host, body, kPlayerBodySampleX, kPlayerBodySampleZ);
  const long asked = CountUse(g_ceilingAsked);
  // The hit counter only advances on a hit; on a miss it is read for the log line.
  const long hits = hit ? CountUse(g_ceilingHits) : g_ceilingHits.load();
  if (AtMilestone(asked, {1, 1000}) || (hit && AtMilestone(hits, {1, 100}))) {
    EsLogf("AZUCHI1 ceiling slot 65: asked %ld time(s), %ld hit(s), last %d.", asked, hits, hit ? 1 : 0);
  }
  return hit ? 1 : 0;
}

// Refills the static copy and the entries on every call, then writes the table's host address to
// out; it still returns kSegments when out is 0.
uint32_t VESK_THISCALL Azuchi1EdgeSlot(uint32_t, uint32_t, uint32_t, uint32_t out) {
  std::memcpy(g_segmentPairs, kSegmentPairs, sizeof g_segmentPairs);
  for (uint32_t i = 0; i < kSegments; ++i) g_segments[i] = {HostWordOf(g_segmentPairs[i]), kSegmentPoints};
  const long asked = CountUse(g_edgeAsked);
  if (AtMilestone(asked, {1, 1000})) EsLogf("AZUCHI1 slot 7 (edge segments) asked %ld time(s).", asked);
  if (out != 0) PutEffectWord(out, HostWordOf(g_segments));
  return kSegments;
}

// An untagged stage or non-finite coordinates are answered as open, the same as a miss.
uint32_t VESK_THISCALL Azuchi1CeilingZoneSlot(uint32_t self, float x, float z) {
  const uint32_t host = slots::TaggedStageOf(self);
  const bool covered =
      host != 0 && FiniteFloat(x) && FiniteFloat(z) && RayHit(host, x, kZoneTop, z, kZoneBottom, kZoneMask) != 0;
  const uint32_t answer = covered ? kZoneCovered : kZoneOpen;
  const long count = CountUse(g_zoneAnswers[covered ? 1 : 0]);
  if (AtMilestone(count, {1, 100, 10000})) {
    EsLogf("AZUCHI1 ceiling zone slot 33 at (%.2f,%.2f) -> %lu (%ld time(s)).", static_cast<double>(x),
           static_cast<double>(z), static_cast<unsigned long>(answer), count);
  }
  return answer;
}

// Requires a tagged host with a body block, nonzero a and b, and finite c and d. The 16 bytes at
// address b are copied and forwarded with the host's body list.
int32_t VESK_THISCALL Azuchi1AngularSlot(uint32_t self, uint32_t a, uint32_t b, float c, float d, uint32_t) {
  const uint32_t host = slots::TaggedStageOf(self);
  if (host == 0 || Azuchi1BodyBlockOf(host) == 0 || a == 0 || b == 0 || !FiniteFloat(c) || !FiniteFloat(d)) return 0;
  Vec4Bits vector;
  std::memcpy(&vector, reinterpret_cast<const void*>(static_cast<uintptr_t>(b)), sizeof vector);
  return HostAt<BodyQueryFn>(GameBodyQuery)(host + kHostBodyList, a, vector, c, d);
}

}  // namespace TarnMaps::ExtraStages
