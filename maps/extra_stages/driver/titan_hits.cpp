// The TITAN reactions to hits on its breakables, barrels, wagon and event nodes, and the
// wagon's one break per host.
#include <cstddef>
#include <cstring>
#include <optional>

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/titan_init.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {
namespace {

using NodeSoundFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t a, uintptr_t b);
using NodeSoundStopFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t a);
using NodeShowFn = void(VESK_CDECL*)(uintptr_t renderObject, uintptr_t visible, uintptr_t display);
using SolidNodeFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t on);
using NodeFn = void(VESK_THISCALL*)(uintptr_t node);
using NodeEnableFn = void(VESK_THISCALL*)(uintptr_t node, uintptr_t on);
using AnimPlayFn = void(VESK_THISCALL*)(uintptr_t animation, uintptr_t a, uintptr_t b, uintptr_t c, float frame);
using CameraFn = uint32_t(VESK_CDECL*)();
using ShakeFn = void(VESK_CDECL*)(uintptr_t camera, uintptr_t kind);
using RumbleFn = void(VESK_CDECL*)(uintptr_t side, uintptr_t pattern, uintptr_t a, uintptr_t b, uintptr_t c);
using ImpulseFn = void(VESK_CDECL*)(uintptr_t world, uintptr_t zero, uintptr_t impulse);

// A Barrel row spawns its break effects only while TitanEffectsOn() and then gets a radial
// impulse. A Breakable row always asks SpawnHitEffect, which does its own switch checks.
enum class HitKind : uint8_t { Breakable, Barrel };

// One row per breakable hit node: the intact node to hide, the state bit that blocks a second
// break, the broken node to show, an inclusive debris range to show and wake, the sound played at
// the intact node, and the kind handed to the effect spawn.
struct HitRow {
  uint32_t node;
  HitKind kind;
  uint32_t bit;  // of the host's +0x168
  uint32_t broken;
  uint32_t firstDebris;
  uint32_t lastDebris;
  uint32_t sound;
  uint32_t effectKind;
};
// The bits run 0 to 4 in row order. For example, a hit on node 17 sets bit 1, hides 17, shows 20
// and shows and wakes debris 27 to 34, which is eight nodes.
constexpr HitRow kHitRows[] = {
    {16, HitKind::Breakable, 0, 19, 22, 26, 0x4031000B, 1}, {17, HitKind::Breakable, 1, 20, 27, 34, 0x4031000B, 1},
    {18, HitKind::Breakable, 2, 21, 35, 39, 0x4031000B, 1}, {42, HitKind::Barrel, 3, 45, 47, 53, 0x40310000, 1},
    {44, HitKind::Barrel, 4, 46, 54, 57, 0x40310001, 0},
};

constexpr uint32_t kNoNode = 0;
// node is matched against the hit index. animated, unless kNoNode, is enabled and played.
// soundNode is where the sound restarts and, for heavy events, where the hit effect spawns.
struct EventRow {
  uint32_t node;
  uint32_t animated;  // kNoNode: none
  uint32_t soundNode;
  uint32_t sound;
};
// The cooldown slot of an event is its row index.
constexpr EventRow kEventRows[kEventSlots] = {
    {9, 9, 11, 0x40310002},   {10, 10, 12, 0x40310002}, {69, 69, 71, 0x4031000A}, {70, 70, 72, 0x4031000A},
    {73, kNoNode, 73, 0x40310008}, {74, kNoNode, 74, 0x40310008}, {75, kNoNode, 75, 0x40310008},
    {76, kNoNode, 76, 0x40310008}, {3, kNoNode, 3, 0x40310007},   {6, kNoNode, 6, 0x40310008},
};
// Events 9 and 10 also spawn a hit effect, shake the camera and rumble.
constexpr uint32_t kHeavyEvents = 2;

// Reacts only once the wagon scene is armed. BreakTitanWagon shows it.
constexpr uint32_t kWagonContactNode = 41;
constexpr uint32_t kWagonHitSound = 0x40000003;
constexpr uint32_t kWagonContactSound = 0x40000004;
constexpr uint32_t kWagonBreakSound = 0x40000000;
constexpr uint32_t kWagonBreakEffect = 2;
constexpr uint8_t kTitanEffects = 1;
constexpr uint32_t kEventHitEffect = 2;
constexpr uint32_t kEventShake = 1;
constexpr uint32_t kEventRumble = 0x2B6;
constexpr uint8_t kEventAnimation = 1;
// Added to the y coordinate (index 1) of the broken node's position.
constexpr float kImpulseLift = 0.3f;
// The point is overwritten for each barrel. The other fields are passed to the host as they stand.
constexpr RadialImpulse kBarrelImpulse = {{0.0f, 0.0f, 0.0f}, 20.0f, 1.75f, 0.3f, 0.0f};

// Shows or hides a node with its collision; a missing node is left alone.
void ShowNode(uintptr_t host, uint32_t index, bool visible) {
  const uintptr_t node = NodeAt(host, index);
  if (node == 0) return;
  // The render object may be absent. Then only collision changes.
  const uintptr_t render = vesk::HostPointer(EffectWord(node + kNodeRenderObject));
  if (render != 0) HostAt<NodeShowFn>(GameNodeShow)(render, visible ? 1 : 0, host + kHostDisplay);
  // Collision is toggled even without a render object, so a hidden node with no render object
  // still stops colliding.
  HostAt<SolidNodeFn>(GameNodeCollision)(host + kHostSolidList, node, visible ? 1 : 0);
}

// A reference into the host's stateBits word. It holds the five break bits plus kWagonArmedBit and
// kWagonBrokenBit, so every flag lives per host.
uint32_t& StateBits(uintptr_t host) { return *reinterpret_cast<uint32_t*>(host + offsetof(Ps4Host, stateBits)); }

// Does nothing unless the switch is on and both the broken node and the physics world exist. n is
// used only in the log line.
void BarrelImpulse(uintptr_t host, uint32_t n, uint32_t brokenIndex) {
  const uintptr_t broken = NodeAt(host, brokenIndex);
  const uint32_t world = EffectWord(host + kHostPhysicsWorld);
  if (!GimmickSwitch(EsKey::Gimmicks_TITAN_BarrelImpulse) || broken == 0 || world == 0) return;
  RadialImpulse impulse = kBarrelImpulse;
  std::memcpy(impulse.point, reinterpret_cast<const void*>(broken + kNodePosition), sizeof impulse.point);
  impulse.point[1] += kImpulseLift;
  HostAt<ImpulseFn>(GameRadialImpulse)(world, 0, reinterpret_cast<uintptr_t>(&impulse));
  EsLogf("TITAN: barrel %u radial impulse at (%.2f,%.2f,%.2f).", n, impulse.point[0], impulse.point[1],
         impulse.point[2]);
}

// The bit is tested and set before any effect, so later hits on the same row return "already
// broken" and nothing fires twice. The intact node is looked up before it is hidden, and the
// effect spawns at that looked-up node.
const char* BreakObject(uintptr_t host, const HitRow& row) {
  uint32_t& bits = StateBits(host);
  if ((bits & (1u << row.bit)) != 0) return "already broken";
  bits |= 1u << row.bit;
  const uintptr_t intact = NodeAt(host, row.node);
  ShowNode(host, row.node, false);
  if (row.kind == HitKind::Barrel) {
    if (TitanEffectsOn()) SpawnBreakEffects(host, intact, row.effectKind, kTitanEffects);
  } else {
    SpawnHitEffect(host, intact, row.effectKind);
  }
  if (intact != 0) PlayTitanSound(host, row.sound, row.node);
  ShowNode(host, row.broken, true);
  // The range is inclusive. For firstDebris 22 and lastDebris 26, five nodes are shown. Each one
  // present is also woken.
  for (uint32_t n = row.firstDebris; n <= row.lastDebris; ++n) {
    ShowNode(host, n, true);
    if (const uintptr_t node = NodeAt(host, n)) HostAt<NodeFn>(GameNodeWake)(node);
  }
  if (row.kind == HitKind::Barrel) BarrelImpulse(host, row.node, row.broken);
  return "broken";
}

// The scene is armed once per host by kWagonArmedBit, and only by the hit that swaps
// TitanWagonSide from kNoWagonSide. If the side is already taken, the hit is ignored and the armed
// bit stays clear. Any non-zero side is stored as 1.
const char* ArmWagonScene(uintptr_t host, int32_t side) {
  uint32_t& bits = StateBits(host);
  if ((bits & kWagonArmedBit) != 0) return "ignored";
  int32_t none = kNoWagonSide;
  if (!TitanWagonSide().compare_exchange_strong(none, side != 0 ? 1 : 0)) return "ignored";
  bits |= kWagonArmedBit;
  PlayTitanSound(host, kWagonHitSound, kWagonNode);
  return "wagon scene";
}

// The node is enabled first. The animation is then marked looping and played in mode
// kEventAnimation from frame 0.
void PlayEventAnimation(uintptr_t host, uint32_t index) {
  const uintptr_t node = NodeAt(host, index);
  if (node == 0) return;
  HostAt<NodeEnableFn>(GameNodeEnable)(node, 1);
  const uintptr_t animation = vesk::HostPointer(EffectWord(node + kNodeAnimation));
  if (animation == 0) return;
  MarkAnimationLooping(animation);
  HostAt<AnimPlayFn>(GameNodeAnimPlay)(animation, kEventAnimation, 0, 0, 0.0f);
}

// Live hits pass a per-slot cooldown. A slot counts as cooling only once its eventsSeen bit is
// set, so the first hit on a slot always plays. now - eventTicks is unsigned, so a wrapped tick
// counter still yields the elapsed time. Replays skip the check and leave the stored tick
// untouched.
const char* PlayEvent(uintptr_t host, uint32_t slot, int32_t side, uint8_t replay) {
  if (replay == 0) {
    DriverState& driver = Driver();
    const uint32_t now = DriverTicks();
    // The 16-bit mask holds a slot's bit only while slot is below 16.
    const uint16_t seen = static_cast<uint16_t>(1u << slot);
    if ((driver.eventsSeen & seen) != 0 && now - driver.eventTicks[slot] < kEventCooldownMs) return "event (cooldown)";
    driver.eventTicks[slot] = now;
    driver.eventsSeen |= seen;
  }
  const EventRow& row = kEventRows[slot];
  // The heavy slots are 0 and 1, which are nodes 9 and 10.
  const bool heavy = slot < kHeavyEvents;
  if (row.animated != kNoNode) PlayEventAnimation(host, row.animated);
  if (heavy) SpawnHitEffect(host, NodeAt(host, row.soundNode), kEventHitEffect);
  ReplayTitanSound(host, row.sound, row.soundNode);
  if (heavy) {
    ShakeCamera(kEventShake);
    // Side 0 rumbles pad 0; any other side rumbles pad 1.
    RumblePad(side == 0 ? 0 : 1, kEventRumble);
  }
  return "event";
}

const HitRow* HitRowOf(uint32_t n) {
  for (const HitRow& row : kHitRows) {
    if (row.node == n) return &row;
  }
  return nullptr;
}

std::optional<uint32_t> EventSlotOf(uint32_t n) {
  for (uint32_t slot = 0; slot < kEventSlots; ++slot) {
    if (kEventRows[slot].node == n) return slot;
  }
  return std::nullopt;
}

// Hit rows are checked first, then the wagon node, the contact node and the event rows, each
// behind its own gimmick switch. The returned label is only logged. The contact node also needs
// the armed bit and a present node.
const char* React(uintptr_t host, uint32_t n, int32_t side, uint8_t replay) {
  if (const HitRow* row = HitRowOf(n)) {
    return GimmickSwitch(EsKey::Gimmicks_TITAN_Break) ? BreakObject(host, *row) : "ignored";
  }
  if (n == kWagonNode) return GimmickSwitch(EsKey::Gimmicks_TITAN_Wagon) ? ArmWagonScene(host, side) : "ignored";
  if (n == kWagonContactNode) {
    if (!GimmickSwitch(EsKey::Gimmicks_TITAN_Events) || (StateBits(host) & kWagonArmedBit) == 0 ||
        NodeAt(host, kWagonContactNode) == 0) {
      return "ignored";
    }
    ReplayTitanSound(host, kWagonContactSound, kWagonContactNode);
    return "wagon contact";
  }
  if (const std::optional<uint32_t> slot = EventSlotOf(n)) {
    return GimmickSwitch(EsKey::Gimmicks_TITAN_Events) ? PlayEvent(host, *slot, side, replay) : "ignored";
  }
  return "ignored";
}

}  // namespace

// Every entry point checks this: the host must be non-null and its tag word must equal
// kPs4HostTag.
bool HostTagged(uintptr_t host) { return host != 0 && EffectWord(host + offsetof(Ps4Host, tag)) == kPs4HostTag; }

bool TitanEffectsOn() {
  return GimmickSwitch(EsKey::Gimmicks_TITAN_TextureEffects) || GimmickSwitch(EsKey::Gimmicks_TITAN_AdditionalEffects);
}

// Silent when the node is missing or TitanSoundsServe refuses the host.
void PlayTitanSound(uintptr_t host, uint32_t id, uint32_t index) {
  const uintptr_t node = NodeAt(host, index);
  if (node == 0 || !TitanSoundsServe(host)) return;
  HostAt<NodeSoundFn>(GameNodeSound)(TitanSoundEvent(id), node, 1, 0);
}

// The same event is stopped on the node before it starts, so a sound still playing starts over.
void ReplayTitanSound(uintptr_t host, uint32_t id, uint32_t index) {
  const uintptr_t node = NodeAt(host, index);
  if (node == 0 || !TitanSoundsServe(host)) return;
  HostAt<NodeSoundStopFn>(GameNodeSoundStop)(TitanSoundEvent(id), node, 0);
  HostAt<NodeSoundFn>(GameNodeSound)(TitanSoundEvent(id), node, 1, 0);
}

// The camera is fetched again on every call.
void ShakeCamera(uint32_t kind) { HostAt<ShakeFn>(GameCameraShake)(HostAt<CameraFn>(GameCameraGet)(), kind); }

void RumblePad(uint32_t side, uint32_t pattern) { HostAt<RumbleFn>(GamePadRumble)(side, pattern, 0, 0, 0); }

// n is the hit id minus kTitanFirstNodeId. An id below that wraps to a large n, which matches no
// row and gives "ignored". The reaction always runs. Only live hits are logged, and word16C counts
// the logged lines per host up to kTitanHitLines.
void TitanHitReaction(uintptr_t host, int32_t a1, uint32_t hitNodeId, int32_t side, uint8_t replay) {
  if (!HostTagged(host)) return;
  const uint32_t n = hitNodeId - kTitanFirstNodeId;
  const char* result = React(host, n, side, replay);
  if (replay != 0) return;
  uint32_t& lines = *reinterpret_cast<uint32_t*>(host + offsetof(Ps4Host, word16C));
  if (lines >= kTitanHitLines) return;
  ++lines;
  EsLogf("TITAN hit: a1=%d id=%08X (node %lu) index=%d -> %s.", a1, hitNodeId, static_cast<unsigned long>(n), side,
         result);
}

// Works on the global TitanHost. kWagonBrokenBit is set before any effect, so the break happens
// once per host. The wagon is hidden only after its effects and sound. The contact node is shown
// and the reason logged even when the wagon node is missing.
void BreakTitanWagon(const char* reason) {
  const uintptr_t host = vesk::HostPointer(TitanHost());
  if (!HostTagged(host)) return;
  uint32_t& bits = StateBits(host);
  if ((bits & kWagonBrokenBit) != 0) return;
  bits |= kWagonBrokenBit;
  if (const uintptr_t wagon = NodeAt(host, kWagonNode)) {
    if (TitanEffectsOn()) SpawnBreakEffects(host, wagon, kWagonBreakEffect, kTitanEffects);
    PlayTitanSound(host, kWagonBreakSound, kWagonNode);
    ShowNode(host, kWagonNode, false);
  }
  ShowNode(host, kWagonContactNode, true);
  EsLog(reason);
}

}  // namespace TarnMaps::ExtraStages
