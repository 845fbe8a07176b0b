/*
 * Implements the stage-interface slots that the console kinds share, those for TITAN and
 * FIREWORKS, and the slots:: helpers the other slot files use. Each slot finds the stage object at
 * the interface's +0x9C; most then require the Ps4Host tag and answer 0 without it. Ground height
 * and surface kind cast a vertical ray through the host's solid list, from y 100 down to y -100.
 * The volume slots copy node positions into the host's volume record. TitanBreakSlot wraps the
 * native hit slot and turns hits into TITAN events. The wagon-scene slot answers a fixed
 * placement, or else defers to the native slot that the TITAN copy kept.
 */
#include "maps/extra_stages/slots/interface_slots.h"

#include <cstddef>

#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/scenes/console_scenes.h"
#include "maps/extra_stages/slots/slot_host.h"
#include "maps/extra_stages/slots/slot_rules.h"

namespace TarnMaps::ExtraStages {

using slots::PutFloats;
using slots::Word;

namespace slots {

// A null interface gives a stage of 0, so callers never read through a null self.
uint32_t StageOf(uint32_t self) { return self == 0 ? 0 : Word(self + kInterfaceStage); }

// Only a non-zero host whose tag word equals kPs4HostTag counts as tagged.
bool TaggedHost(uint32_t host) { return host != 0 && Word(host + offsetof(Ps4Host, tag)) == kPs4HostTag; }

uint32_t TaggedStageOf(uint32_t self) {
  const uint32_t host = StageOf(self);
  return TaggedHost(host) ? host : 0;
}

uint32_t HostStageId(uint32_t host) { return Word(host + offsetof(Ps4Host, hostStageId)); }

// Writes exactly 16 bytes at the given address; callers check the address for zero first.
void PutFloats(uint32_t address, const float (&values)[4]) {
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), values, sizeof values);
}

// The point is zeroed before the call so a miss leaves zeros. The normal is not reset, so the
// caller's initial value stands unless the host writes one. Returns the host's hit record, or 0
// when nothing is hit.
uint32_t VerticalRay(uint32_t host, float x, float z, float (&point)[4], float (&normal)[4], uint8_t flag) {
  using RayFn = uint32_t(VESK_CDECL*)(uint32_t solids, float x0, float y0, float z0, float w0, float x1, float y1,
                                      float z1, float w1, float* point, float* normal, uint32_t zero, uint8_t flag);
  constexpr float kRayTop = 100.0f;
  point[0] = point[1] = point[2] = point[3] = 0.0f;
  return HostAt<RayFn>(GameRayQuery)(host + offsetof(Ps4Host, solidList), x, kRayTop, z, 0.0f, x, -kRayTop, z, 0.0f,
                                     point, normal, 0, flag);
}

}  // namespace slots

namespace {

using slots::TaggedStageOf;

// The ray's hit record: bit 7 of its byte +0x10 marks one surface, bits 1 and 9 of its
// u16 at +0x14 the other.
constexpr uint32_t kHitKindByte = 0x10;
constexpr uint8_t kHitKindBit = 0x80;
constexpr uint32_t kHitFlagsWord = 0x14;
constexpr uint16_t kHitFlagBits = (1u << 1) | (1u << 9);
// Surface codes: 1 for any AZUCHI1 point, 13 when the kind bit is set, 7 when either flag bit is
// set.
constexpr uint32_t kSurfaceAzuchi1 = 1;
constexpr uint32_t kSurfaceMarked = 13;
constexpr uint32_t kSurfaceFlagged = 7;

constexpr float kFireworksCentre[4] = {2.0f, 0.5f, -12.0f, 0.0f};
constexpr float kZero4[4] = {};

// ---- interaction volumes

constexpr uint32_t kTitanVolumeNodes[kTitanVolumes] = {16, 17, 18, 42, 44};
// Volume index 0 reads node 29 and index 1 reads node 30.
constexpr uint32_t kFireworksVolumeNodes[kFireworksVolumes] = {29, 30};
constexpr uint32_t kVolumeAxes = 3;  // x, y and z lead the record

// A fixed 32-bit word written at byte offset `at` of the volume record.
struct VolumeField {
  uint32_t at;
  uint32_t bits;
};
// These are float bit patterns, written as raw words.
constexpr uint32_t kTenthBits = 0x3DCCCCCD;  // 0.1f
constexpr uint32_t kTwoBits = 0x40000000;    // 2.0f
constexpr uint32_t kVolumeHeightAt = 0x14;
// Offsets 0x10 and 0x18 get 0.1 and offset 0x24 gets 2.0; the others are zeroed. The height at
// 0x14 is written separately.
constexpr VolumeField kVolumeFields[] = {
    {0x10, kTenthBits}, {0x18, kTenthBits}, {0x20, 0}, {0x24, kTwoBits}, {0x28, 0}, {0x34, 0}, {0x38, 0},
};

// Returns 0 for an untagged host, a null record, an index at or past count, or a missing node.
// Every coordinate is checked before anything is written, so a non-finite one leaves the record
// untouched. Example: TitanVolume with index 3 reads node 42.
uint32_t FillVolume(uint32_t self, uint32_t index, uint32_t record, const uint32_t* nodes, uint32_t count) {
  const uint32_t host = TaggedStageOf(self);
  if (host == 0 || record == 0 || index >= count) return 0;
  const uintptr_t node = NodeAt(host, nodes[index]);
  if (node == 0) return 0;
  const auto at = static_cast<uint32_t>(node);
  float position[kVolumeAxes];
  for (uint32_t i = 0; i < kVolumeAxes; ++i) {
    position[i] = EffectFloat(at + kNodePosition + sizeof(float) * i);
    if (!FiniteFloat(position[i])) return 0;
  }
  slots::PutVolume(record, position, kVolumeHeight);
  return 1;
}

// ---- the TITAN hits

constexpr uint32_t kBreakablePlankA = 0x0BD4002A;  // hits the native slot never sees
constexpr uint32_t kBreakablePlankB = 0x0BD4002C;
// Sides 0 and 1 are checked; a side of 2 or more lets the plank hits through to the native slot.
constexpr uint32_t kSides = 2;

using HitSlotFn = uint32_t(VESK_THISCALL*)(uint32_t self, uint32_t a, uint32_t nodeId, uint32_t side, uint32_t d,
                                           uint32_t e, uint32_t f);

// True when either side's zone query reports non-zero. In that case TitanBreakSlot queues no
// event.
bool ZoneBusy() {
  using ZoneQueryFn = uint8_t(VESK_CDECL*)(uint32_t side);
  for (uint32_t side = 0; side < kSides; ++side) {
    if (HostAt<ZoneQueryFn>(GameZoneQuery)(side) != 0) return true;
  }
  return false;
}

bool FirstEventMap() {
  using QueryEFn = uint8_t(VESK_THISCALL*)(uint32_t object, uint32_t a, uint32_t b);
  return HostAt<QueryEFn>(GameStageQueryE)(0, 0, 0) != 0;
}

// Set through KeptWagonSceneNative; while it is 0, the wagon slot answers 0 outside its own scene.
uint32_t g_wagonNative = 0;

constexpr float kWagonPosition[4] = {0.0f, 0.0f, -20.0f, 0.0f};
// The angle is π/2 in float precision.
constexpr float kWagonAngle = 1.5707964f;

}  // namespace

namespace slots {

// Layout: x, y and z at 0, 4 and 8, the height at 0x14, then the fixed fields. None of the fixed
// fields overlaps the height.
void PutVolume(uint32_t record, const float (&position)[3], float height) {
  for (uint32_t i = 0; i < kVolumeAxes; ++i) PutEffectFloat(record + sizeof(float) * i, position[i]);
  PutEffectFloat(record + kVolumeHeightAt, height);
  for (const VolumeField& field : kVolumeFields) PutEffectWord(record + field.at, field.bits);
}

// Calls slot 9 through this interface's own class table, at word self + 0x24, with flag 0. The
// answer therefore comes from whatever is installed in that slot.
float OwnFloorHeight(uint32_t self, float x, float z) {
  using GroundFn = float(VESK_THISCALL*)(uint32_t self, float x, float z, uint8_t flag);
  const uint32_t slot = Word(Word(self) + 4 * kFloorHeightSlot);
  return vesk::HostFunction<GroundFn>(vesk::HostPointer(slot))(self, x, z, 0);
}

}  // namespace slots

bool ConsoleScenesInstalled() { return RegisteredSceneCount() != 0; }
uint32_t& KeptWagonSceneNative() { return g_wagonNative; }

// Non-finite coordinates, an untagged host, a miss or a non-finite hit height all answer 0.0, so
// callers never receive NaN.
float VESK_THISCALL GroundHeightSlot(uint32_t self, float x, float z, uint8_t flag) {
  if (!FiniteFloat(x) || !FiniteFloat(z)) return 0.0f;
  const uint32_t host = TaggedStageOf(self);
  if (host == 0) return 0.0f;
  float point[4];
  float normal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  if (slots::VerticalRay(host, x, z, point, normal, flag) == 0 || !FiniteFloat(point[1])) return 0.0f;
  return point[1];
}

// AZUCHI1 answers 1 without casting a ray; only FIREWORKS casts one. The kind bit takes precedence
// over the flag bits. Example: kind bit clear and flags 0x0200 give 7.
uint32_t VESK_THISCALL SurfaceKindSlot(uint32_t self, float x, float z) {
  const uint32_t host = TaggedStageOf(self);
  if (host == 0) return 0;
  const uint32_t stage = slots::HostStageId(host);
  if (stage == kAzuchi1HostStage) return kSurfaceAzuchi1;
  if (stage != kFireworksHostStage || !FiniteFloat(x) || !FiniteFloat(z)) return 0;
  float point[4];
  float normal[4] = {};
  const uint32_t hit = slots::VerticalRay(host, x, z, point, normal, 0);
  if (hit == 0) return 0;
  if ((*reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(hit) + kHitKindByte) & kHitKindBit) != 0) {
    return kSurfaceMarked;
  }
  const uint16_t flags = *reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(hit) + kHitFlagsWord);
  return (flags & kHitFlagBits) != 0 ? kSurfaceFlagged : 0;
}

// TITAN always writes the origin. FIREWORKS and AZUCHI1 write their centre only while
// GameStageQueryC(-1) returns 0. Every other stage refuses without writing.
uint32_t VESK_THISCALL StageCentreSlot(uint32_t self, uint32_t out) {
  using QueryCFn = uint8_t(VESK_CDECL*)(int32_t);
  const uint32_t host = TaggedStageOf(self);
  if (host == 0 || out == 0) return 0;
  const uint32_t stage = slots::HostStageId(host);
  if (stage == kTitanHostStage) {
    PutFloats(out, kZero4);
    return 1;
  }
  if (stage != kFireworksHostStage && stage != kAzuchi1HostStage) return 0;
  if (HostAt<QueryCFn>(GameStageQueryC)(-1) != 0) return 0;
  PutFloats(out, stage == kFireworksHostStage ? kFireworksCentre : kZero4);
  return 1;
}

uint32_t VESK_THISCALL TitanVolumeCount(uint32_t self) { return TaggedStageOf(self) != 0 ? kTitanVolumes : 0; }

uint32_t VESK_THISCALL TitanVolume(uint32_t self, uint32_t index, uint32_t record) {
  return FillVolume(self, index, record, kTitanVolumeNodes, kTitanVolumes);
}

uint32_t VESK_THISCALL FireworksVolumeCount(uint32_t self) {
  return TaggedStageOf(self) != 0 ? kFireworksVolumes : 0;
}

uint32_t VESK_THISCALL FireworksVolume(uint32_t self, uint32_t index, uint32_t record) {
  return FillVolume(self, index, record, kFireworksVolumeNodes, kFireworksVolumes);
}

// With a null stage the native slot answers alone. On a tagged host, the plank hits from side 0 or
// 1 are swallowed with 0. Every other hit gets the native result back. After the native call: an
// untagged host returns straight away; without the live TITAN component the reaction runs
// directly; otherwise a hit is queued unless a zone is busy or the view mode is hitless.
uint32_t VESK_THISCALL TitanBreakSlot(uint32_t self, uint32_t a, uint32_t nodeId, uint32_t side, uint32_t d,
                                      uint32_t e, uint32_t f) {
  const auto native = HostAt<HitSlotFn>(kHitNative);
  const uint32_t host = slots::StageOf(self);
  if (host == 0) return native(self, a, nodeId, side, d, e, f);
  if (side < kSides && slots::TaggedHost(host) && (nodeId == kBreakablePlankA || nodeId == kBreakablePlankB)) {
    return 0;
  }
  const uint32_t result = native(self, a, nodeId, side, d, e, f);
  if (!slots::TaggedHost(host)) return result;
  if (!TitanComponentLive(host)) {
    TitanHitReaction(host, static_cast<int32_t>(a), nodeId, static_cast<int32_t>(side), 0);
    return result;
  }
  if (ZoneBusy() || Word(static_cast<uint32_t>(HostBase() + GameViewMode)) == kHitlessViewMode) return result;
  QueueTitanHit(TitanSync(), nodeId, side, FirstEventMap());
  return result;
}

// All conditions must hold, and the wagon scene must be current, for the fixed placement to be
// written. Otherwise the kept native slot answers, or 0 when none was kept.
uint32_t VESK_THISCALL TitanWagonSceneSlot(uint32_t self, uint32_t outPosition, uint32_t outAngle) {
  using SceneFn = uint32_t(VESK_CDECL*)();
  using WagonNativeFn = bool(VESK_THISCALL*)(uint32_t self, uint32_t position, uint32_t angle);
  if (outPosition != 0 && outAngle != 0 && GimmickSwitch(EsKey::Gimmicks_TITAN_Wagon) && ConsoleScenesInstalled() &&
      HostAt<SceneFn>(GameCurrentScene)() == kWagonScene) {
    PutFloats(outPosition, kWagonPosition);
    PutEffectFloat(outAngle, kWagonAngle);
    return 1;
  }
  if (g_wagonNative == 0) return 0;
  return vesk::HostFunction<WagonNativeFn>(vesk::HostPointer(g_wagonNative))(self, outPosition, outAngle);
}

}  // namespace TarnMaps::ExtraStages
