// The Power Blow slots: whether the stage is ready, where the blow aims, the angular
// query over the body list and where the fighters go (FIREWORKS launch or nearest
// point, TITAN wagon or nearest point with the titan figure's restart).
#include <cstddef>
#include <cstring>
#include <iterator>

#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/slots/interface_slots.h"
#include "maps/extra_stages/slots/slot_host.h"
#include "maps/extra_stages/slots/slot_rules.h"

namespace TarnMaps::ExtraStages {
namespace {

using slots::kNodePositionZ;
using slots::PutFloats;
using slots::Word;

// ---- bodies (kBodyBytes each): +0 state word, +0x14 the attached node
constexpr uint32_t kBodyAttachedNode = 0x14;
// PowerBlowReadySlot refuses while any body after the first is in this state. PowerBlowTargetSlot
// returns 1 only when the first body is in it.
constexpr uint32_t kBodyAimed = 2;

// ---- players
constexpr uint32_t kPlayerFacing = 0x1C;     // u16
// Only the low 16 bits hold the angle; PlaceAtPoint still copies the whole word.
constexpr uint32_t kPlayerBodyAngle = 0x20;  // u32, the low 16 bits the angle
constexpr uint32_t kAngleMask = 0xFFFF;
// Players 0 and 1; any other index is refused.
constexpr uint32_t kPlayers = 2;

// ---- the FIREWORKS launch
constexpr uint32_t kFacingOffset = 0x4000;
constexpr uint32_t kFacingMask = 0xFFFC;
constexpr uint32_t kFacingWindowStart = 0x71C8;
// FacesLaunch adds 0x4000 to the facing, drops the low two bits and anything above 16 bits, then
// tests for the range 0x71C8 to below 0xC71C using unsigned subtraction. Example: facing 0x4000
// gives 0x8000 and 0x8000 - 0x71C8 = 0xE38, which is in range. Facing 0 gives 0x4000, whose
// difference wraps to a huge value and fails.
constexpr uint32_t kFacingWindow = 0x5554;
// The distance uses the fighter's absolute y, not a y difference.
constexpr float kLaunchReach = 22.0f;
// Passed to GamePlaceFighter as x, y, z, w and then degrees.
constexpr float kLaunchPlacement[5] = {-13.955f, 0.797f, -21.532f, 0.0f, 55.0f};  // x, y, z, w, degrees

// Fighters not at the launch go to the nearest of these points.
constexpr PlanarPoint kFireworksPoints[] = {
    {-14.714f, -18.018f}, {-3.924f, -16.119f}, {-2.754f, -23.525f}, {4.716f, -14.699f}, {5.214f, -21.799f},
    {0.701f, -22.542f},   {-4.402f, -28.692f}, {4.527f, -27.313f},  {14.437f, 1.181f},  {9.143f, -2.488f},
    {0.22f, -4.66f},      {-7.498f, -10.076f}, {-3.7f, -7.6f},      {7.288f, -8.907f},  {12.04f, -6.65f},
    {-10.737f, -27.296f}, {-2.875f, -31.327f},
};

// ---- TITAN
constexpr PlanarPoint kTitanPoints[] = {{0.0f, 0.0f}, {7.5f, 3.0f}, {-7.5f, 3.0f}, {12.0f, -2.0f}, {-9.5f, -1.0f}};
// TitanPlacementLive refuses (0) below 67 nodes, at or above kNodeCountLimit, or when either wagon
// node is missing.
constexpr uint32_t kTitanPlacementMinNodes = 67;
constexpr float kTitanPlacementAngle = -180.0f;
constexpr uint32_t kTimelineIdle = 1;

// Points 1 and 3, (7.5, 3) and (12, -2), also arm the wagon node's collision rule.
bool WagonSidePoint(uint32_t k) { return k == 1 || k == 3; }

// ---- RestartTitanIdle
constexpr uint32_t kTitanFigureNode = 58;

using PlaceFighterFn = void(VESK_CDECL*)(uint32_t player, float x, float y, float z, float w, float degrees,
                                         uint32_t outPosition, uint32_t outAngle);
using SolidNodeFn = void(VESK_CDECL*)(uint32_t solids, uint32_t node, uint8_t on);
using FightObjectFn = uint32_t(VESK_CDECL*)();

// The four words copied from the caller's vector and passed by value, with no float conversion.
struct Vec4Bits {
  uint32_t words[4];
};
using BodyQueryFn = int32_t(VESK_CDECL*)(uint32_t list, uint32_t a, Vec4Bits b, float c, float d);

struct Player {
  float x, y, z;
  uint32_t facing;
  uint32_t bodyWord;
  uint32_t body;  // its low 16 bits
};

// Only the position is validated; a non-finite coordinate refuses placement. Facing and body are
// taken as they are.
bool ReadPlayer(uint32_t p, Player& player) {
  const auto block = static_cast<uint32_t>(HostBase() + GamePlayerBlocks + kPlayerBlockBytes * p);
  player.x = EffectFloat(block + kPlayerX);
  player.y = EffectFloat(block + kPlayerY);
  player.z = EffectFloat(block + kPlayerZ);
  player.facing = *reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(block) + kPlayerFacing);
  player.bodyWord = Word(block + kPlayerBodyAngle);
  player.body = player.bodyWord & kAngleMask;
  return FiniteFloat(player.x) && FiniteFloat(player.y) && FiniteFloat(player.z);
}

HostRow* RowOf(uint32_t self) {
  const uint32_t host = slots::TaggedStageOf(self);
  return host == 0 ? nullptr : FindHostRow(host);
}

// No bound check; callers test bodyCount and block first.
uint32_t BodyAt(const HostRow& row, uint32_t index) { return row.block + kBodyBytes * index; }

// The first body's attached node, or 0 when there are no bodies or no block.
uint32_t BodyNode(const HostRow& row) {
  if (row.bodyCount == 0 || row.block == 0) return 0;
  return Word(BodyAt(row, 0) + kBodyAttachedNode);
}

// Places the fighter at the origin facing -180 degrees.
void PlaceAtCentre(uint32_t p, uint32_t outPosition, uint32_t outAngle) {
  HostAt<PlaceFighterFn>(GamePlaceFighter)(p, 0.0f, 0.0f, 0.0f, 0.0f, kTitanPlacementAngle, outPosition, outAngle);
}

// A missing node is skipped silently.
void NodeCollision(uint32_t host, uint32_t node, bool on) {
  const uintptr_t object = NodeAt(host, node);
  if (object == 0) return;
  HostAt<SolidNodeFn>(GameNodeCollision)(host + offsetof(Ps4Host, solidList), static_cast<uint32_t>(object),
                                         on ? 1 : 0);
}

// Position (point x, this interface's own slot 9 at the point, point z, 0) and the
// player's body angle word.
void PlaceAtPoint(uint32_t self, const PlanarPoint& point, const Player& player, uint32_t outPosition,
                  uint32_t outAngle) {
  // The height comes from this interface's slot 9, so the fighter stands on whatever height that
  // slot answers.
  const float position[4] = {point.x, slots::OwnFloorHeight(self, point.x, point.z), point.z, 0.0f};
  PutFloats(outPosition, position);
  PutEffectWord(outAngle, player.bodyWord);
}

bool FacesLaunch(uint32_t facing) {
  return ((facing + kFacingOffset) & kFacingMask) - kFacingWindowStart < kFacingWindow;
}

// Requires a fight object with a zero body gate, a facing inside the launch window and a
// first-body node. Example: a fighter 3 from the node in x, 0 in z and at y 4 has length 5, which
// is within reach 22.
bool FireworksLaunchInReach(const HostRow& row, const Player& player) {
  const uint32_t fight = HostAt<FightObjectFn>(GameFightObject)();
  if (fight == 0 || Word(fight + kFightObjectBodyGate) != 0 || !FacesLaunch(player.facing)) return false;
  const uint32_t node = BodyNode(row);
  if (node == 0) return false;
  const float dx = player.x - EffectFloat(node + kNodePosition);
  const float dz = player.z - EffectFloat(node + kNodePositionZ);
  return Length3(dx, player.y, dz) < kLaunchReach;
}

// Both branches record the player in ball.aux and return 1. Only the launch branch toggles the
// trigger, and not in received-state mode.
uint32_t FireworksPlacement(uint32_t self, HostRow& row, uint32_t p, const Player& player, uint32_t outPosition,
                            uint32_t outAngle) {
  if (FireworksLaunchInReach(row, player)) {
    row.ball.aux = p;
    if (!ReceivedStateMode()) row.ball.trigger ^= 1;
    const float* at = kLaunchPlacement;
    HostAt<PlaceFighterFn>(GamePlaceFighter)(p, at[0], at[1], at[2], at[3], at[4], outPosition, outAngle);
    return 1;
  }
  const uint32_t k = NearestPoint(kFireworksPoints, std::size(kFireworksPoints), player.x, player.z);
  PlaceAtPoint(self, kFireworksPoints[k], player, outPosition, outAngle);
  row.ball.aux = p;
  return 1;
}

// Fills the shared TitanSync record: word48 gets the other player (p ^ 1, so 0 gives 1). If the
// fighter faces the heading, no point placement is made and both rules are set. Otherwise the
// fighter goes to the nearest point and the rules follow body closeness and the point. The wagon
// node stays solid only while the wagon is not placed. When facing or body is close, the fighter
// moves to the centre. Unless in received-state mode or already idle, the timeline resets to idle
// with a pending restart.
uint32_t TitanPlacementLive(uint32_t self, uint32_t host, uint32_t p, const Player& player, uint32_t outPosition,
                            uint32_t outAngle) {
  const uint32_t count = Word(host + kHostNodeCount);
  if (count < kTitanPlacementMinNodes || count >= kNodeCountLimit || NodeAt(host, kWagonNode) == 0 ||
      NodeAt(host, kWagonSceneNode) == 0) {
    return 0;
  }
  TitanSyncState& record = TitanSync();
  const uint16_t h = Heading(player.x, player.z);
  record.word48 = p ^ 1;
  const bool facing = AnglesClose(player.facing, h);
  const bool bodyClose = AnglesClose(player.body, h);
  if (facing) {
    record.node66Collision = 1;
    record.node40Rule = 1;
  } else {
    const uint32_t k = NearestPoint(kTitanPoints, std::size(kTitanPoints), player.x, player.z);
    PlaceAtPoint(self, kTitanPoints[k], player, outPosition, outAngle);
    record.node66Collision = bodyClose ? 1 : 0;
    record.node40Rule = bodyClose || WagonSidePoint(k) ? 1 : 0;
  }
  NodeCollision(host, kWagonSceneNode, record.node66Collision != 0);
  NodeCollision(host, kWagonNode, record.node40Rule != 0 && (record.wagonPlaced ^ 1) != 0);
  if (!facing && !bodyClose) return 1;
  PlaceAtCentre(p, outPosition, outAngle);
  if (!ReceivedStateMode() && record.phase != kTimelineIdle) {
    record.previousFrame = 0.0f;
    record.currentFrame = 0.0f;
    record.phase = kTimelineIdle;
    record.restartPending = 1;
  }
  return 1;
}

// Same decisions without the sync record: the wagon-armed state bit replaces wagonPlaced, and the
// idle animation restarts directly.
uint32_t TitanPlacementAlone(uint32_t self, uint32_t host, uint32_t p, const Player& player, uint32_t outPosition,
                             uint32_t outAngle) {
  const uint16_t h = Heading(player.x, player.z);
  const bool wagonArmed = (Word(host + offsetof(Ps4Host, stateBits)) & kWagonArmedBit) != 0;
  bool place = AnglesClose(player.facing, h);
  if (place) {
    NodeCollision(host, kWagonSceneNode, true);
    NodeCollision(host, kWagonNode, !wagonArmed);
  } else {
    const uint32_t k = NearestPoint(kTitanPoints, std::size(kTitanPoints), player.x, player.z);
    PlaceAtPoint(self, kTitanPoints[k], player, outPosition, outAngle);
    place = AnglesClose(player.body, h);
    NodeCollision(host, kWagonSceneNode, place);
    NodeCollision(host, kWagonNode, (place || WagonSidePoint(k)) && !wagonArmed);
  }
  if (place) {
    PlaceAtCentre(p, outPosition, outAngle);
    RestartTitanIdle(host);
  }
  return 1;
}

}  // namespace

// A missing row answers 0 and any non-FIREWORKS variant answers 1. FIREWORKS is not ready while
// another body is aimed; otherwise a set trigger answers 1, and without one the launched value is
// returned.
uint32_t VESK_THISCALL PowerBlowReadySlot(uint32_t self) {
  const HostRow* row = RowOf(self);
  if (row == nullptr) return 0;
  if (row->variant != kVariantFireworks) return 1;
  for (uint32_t i = 1; i < row->bodyCount && row->block != 0; ++i) {
    if (Word(BodyAt(*row, i)) == kBodyAimed) return 0;
  }
  return row->ball.trigger != 0 ? 1 : row->ball.launched;
}

// The first body's four-float node position is written even when the answer is 0.
uint32_t VESK_THISCALL PowerBlowTargetSlot(uint32_t self, uint32_t out) {
  const HostRow* row = RowOf(self);
  if (row == nullptr || out == 0) return 0;
  const uint32_t node = BodyNode(*row);
  if (node == 0) return 0;
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(out)),
              reinterpret_cast<const void*>(static_cast<uintptr_t>(node) + kNodePosition), 4 * sizeof(float));
  return Word(BodyAt(*row, 0)) == kBodyAimed ? 1 : 0;
}

// Refuses null inputs and non-finite c or d. The fifth argument is ignored, and the rest go to the
// host's body query on the host's body list.
int32_t VESK_THISCALL PowerBlowAngularSlot(uint32_t self, uint32_t a, uint32_t b, float c, float d, uint32_t) {
  const HostRow* row = RowOf(self);
  if (row == nullptr || a == 0 || b == 0 || !FiniteFloat(c) || !FiniteFloat(d)) return 0;
  Vec4Bits vector;
  std::memcpy(&vector, reinterpret_cast<const void*>(static_cast<uintptr_t>(b)), sizeof vector);
  return HostAt<BodyQueryFn>(GameBodyQuery)(row->host + kHostBodyList, a, vector, c, d);
}

// FIREWORKS and TITAN place fighters; other variants, invalid players or null outputs answer 0.
uint32_t VESK_THISCALL PowerBlowPlacementSlot(uint32_t self, uint32_t player, uint32_t outPosition,
                                              uint32_t outAngle) {
  HostRow* row = RowOf(self);
  Player fighter;
  if (row == nullptr || outPosition == 0 || outAngle == 0 || player >= kPlayers || !ReadPlayer(player, fighter)) {
    return 0;
  }
  if (row->variant == kVariantFireworks) return FireworksPlacement(self, *row, player, fighter, outPosition, outAngle);
  if (row->variant != kVariantTitan) return 0;
  if (TitanComponentLive(row->host)) return TitanPlacementLive(self, row->host, player, fighter, outPosition, outAngle);
  return TitanPlacementAlone(self, row->host, player, fighter, outPosition, outAngle);
}

// Plays only on node 58's animation when it is non-null, has the loop flag and has a non-zero
// state; anything else returns without effect.
void RestartTitanIdle(uintptr_t host) {
  using AnimPlayFn = void(VESK_THISCALL*)(uint32_t animation, uint8_t a, uint8_t b, uint32_t c, float e);
  if (!GimmickSwitch(EsKey::Gimmicks_TITAN_Titan) || ReceivedStateMode()) return;
  const uintptr_t node = NodeAt(host, kTitanFigureNode);
  if (node == 0) return;
  const uint32_t animation = Word(static_cast<uint32_t>(node) + kNodeAnimation);
  if (animation == 0 || (Word(animation + kAnimationFlags) & kAnimationHasLoop) == 0 ||
      Word(animation + kAnimationState) == 0) {
    return;
  }
  HostAt<AnimPlayFn>(GameNodeAnimPlay)(animation, 0, 1, 0, 0.0f);
}

}  // namespace TarnMaps::ExtraStages
