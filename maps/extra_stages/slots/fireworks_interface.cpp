/*
 * Replaces the FIREWORKS stage's hit, contact and ground hooks. A hit runs the native handler
 * first, then the positioned cues, brazier breaks, prop motions, palm drops and row-flame picks. A
 * palm hit arms a coconut drop aimed at a player through the shared Coconuts() state; while the
 * coconut falls, CoconutStun can answer character contacts, and LandCoconut swaps it for the next
 * resting node and may settle that node's physics. Contacts that are not coconut stuns go to the
 * ball test. Ground height and material come from one vertical ray, and log output is capped by
 * the counters.
 */
#include "maps/extra_stages/slots/fireworks_interface.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/memory/guarded.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/ball/ball_contact.h"
#include "maps/extra_stages/ball/ball_finish.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/fireworks_effects.h"
#include "maps/extra_stages/effects/fireworks_flames.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/slots/interface_slots.h"
#include "maps/extra_stages/slots/slot_host.h"
#include "maps/extra_stages/slots/slot_rules.h"

namespace TarnMaps::ExtraStages {

using slots::Word;

namespace {

// Hit ids are this base plus a node index; for example, kPropFirst 0x43820056 is node 0x56 = 86.
constexpr uint32_t kCoconutNodeBase = 0x43820000;
// The resting node index is this first index plus the landed total; for example, the second set
// with 2 landed gives node 13.
constexpr uint32_t kRestingFirst = 5;
constexpr uint32_t kRestingFirstSecondSet = 11;
// Once six coconuts have landed, RestingNode returns 0 and palm hits drop nothing.
constexpr uint32_t kMaxLanded = 6;
// A palm's slot in landed[] is its node index minus this.
constexpr uint32_t kPalmNodeA = 29;
constexpr uint32_t kDropLandedPerPalm = 2;
// Value loaded into dropTimer when a drop is armed.
constexpr float kDropFrames = 70.0f;
// Caps player 0's squared distance in NearestPlayer.
constexpr float kFarDistance = 1.0e30f;
constexpr uint32_t kPlayers = 2;

constexpr uint32_t kCuePalm = 0x40120002;
constexpr uint32_t kCueLanded = 0x40120000;
// The landed cue is raised by this in the second set and by 1 more when the stun result word is 0.
constexpr uint32_t kCueSecondSet = 3;
constexpr uint32_t kPropFirst = 0x43820056;
constexpr uint32_t kPropLast = 0x43820061;
// A hit on prop 97 sets node 98 moving instead; every other prop moves itself.
constexpr uint32_t kPropMotionSource = 97;
constexpr uint32_t kPropMotionTarget = 98;
constexpr uint32_t kPositionedCueA = 0x43820061;
constexpr uint32_t kPositionedCueB = 0x43820063;
constexpr uint32_t kCueNode97 = 0x4012000F;
constexpr uint32_t kCueNode99 = 0x40120010;
// Word 0 of a node holds its full id, which PropReaction compares with base + index.
constexpr uint32_t kNodeIdWord = 0;

constexpr uint32_t kBrazierHitA = 0x4382003E;  // node 62
constexpr uint32_t kBrazierHitB = 0x43820041;  // node 65
// Bits in the host's stateBits mask that mark each brazier broken.
constexpr uint32_t kBrazierBitA = 0x100;
constexpr uint32_t kBrazierBitB = 0x200;
constexpr uint32_t kDebrisA[] = {66, 67, 68, 69, 70};
constexpr uint32_t kDebrisB[] = {81, 82, 83, 84, 85};
constexpr uint32_t kCueBrazier = 0x4012000E;
constexpr uint32_t kRowFlameHit = 0x43820027;  // node 39
// Bit tested in the host byte at kRowFlameHitByte before a row flame is picked.
constexpr uint8_t kRowFlameHitBit = 1;

// The landed coconut's physics.
constexpr uint32_t kNodeBodyList = kNodePhysics;  // {begin, end} of the node's bodies
// The first body is used only when the body list spans this many bytes; otherwise the handle is
// taken from body 0.
constexpr uint32_t kBodyListBytesMin = 76;
constexpr uint32_t kBodyListBytesMax = 151;
// rand() % 6283 / 1000 gives each angle a value from 0 to 6.282.
constexpr uint32_t kAngleModulus = 6283;
constexpr float kAngleScale = 1000.0f;

// The stun record GameStunTest reads: the falling coconut, then its fixed parameters;
// the host writes the result word.
struct StunRecord {
  // The falling coconut's node, which is the only field taken from live state.
  uint32_t node;
  uint32_t one;
  float strength;
  float spreadA;
  float spreadB;
  uint32_t zero[5];
  uint32_t kind;
  // Written by the host; 0 raises the landed cue by one.
  uint32_t result;
};
// Keeps the layout at the 48 bytes the host reads.
static_assert(sizeof(StunRecord) == 48);

uint32_t g_coconutLogCalls = 0;
uint32_t g_contactLines = 0;
uint32_t g_contactsOther = 0;
// A value of 0 turns off the dirty-byte read; the test seam changes it.
uint32_t g_nodeDirtyByte = kNodeDirtyByte;

// The node's dirty byte, read as the node's other fields are (an unreadable byte reads
// as 0), and 0 while where it lies is not recorded.
uint32_t DirtyByteOf(uint32_t node) {
  uint8_t dirty = 0;
  // The guarded read leaves dirty at 0 when the byte cannot be read.
  if (g_nodeDirtyByte != 0) vesk::GuardedRead(&dirty, uintptr_t{node + g_nodeDirtyByte}, sizeof dirty);
  return dirty;
}

uint32_t HostWordAt(uint32_t offset) { return Word(static_cast<uint32_t>(HostBase() + offset)); }
bool SecondSet() { return HostWordAt(kCoconutSetWord) != 0; }

bool AudioFor(uint32_t host) { return FireworksAudioActive(host); }

void NodeSound(uint32_t cue, uintptr_t node) {
  using SoundFn = void(VESK_CDECL*)(uint32_t, uint32_t, uint32_t, uint32_t);
  HostAt<SoundFn>(GameNodeSound)(cue, static_cast<uint32_t>(node), 1, 0);
}

// Nodes without a render object are left as they are.
void ShowNode(uintptr_t host, uintptr_t node, uint8_t visible) {
  const uint32_t render = Word(static_cast<uint32_t>(node + kNodeRenderObject));
  if (render == 0) return;
  using ShowFn = void(VESK_CDECL*)(uint32_t, uint8_t, uint32_t);
  HostAt<ShowFn>(GameNodeShow)(render, visible, static_cast<uint32_t>(host + kHostDisplay));
}

// Returns 0 once six have landed, as well as when NodeAt finds no node.
uintptr_t RestingNode(uintptr_t host, uint32_t total) {
  if (total >= kMaxLanded) return 0;
  return NodeAt(host, (SecondSet() ? kRestingFirstSecondSet : kRestingFirst) + total);
}

// Only the host recorded as the coconut owner may drop or stun.
bool OwnsCoconuts(uint32_t host) { return host != 0 && Coconuts().owner == host; }

float PlayerAxis(uint32_t player, uint32_t field) {
  return EffectFloat(static_cast<uint32_t>(HostBase() + GamePlayerBlocks + kPlayerBlockBytes * player + field));
}

float SquaredToPlayer(uint32_t player, float x, float z) {
  const float dx = PlayerAxis(player, kPlayerX) - x;
  const float dz = PlayerAxis(player, kPlayerZ) - z;
  return dx * dx + dz * dz;
}

// Player 1 only when strictly nearer to the palm in the horizontal plane.
int32_t NearestPlayer(float x, float z) {
  // A tie goes to player 0; for example, squared distances 4 and 4 give 0.
  const float first = std::fmin(SquaredToPlayer(0, x, z), kFarDistance);
  return SquaredToPlayer(1, x, z) < first ? 1 : 0;
}

// True when the palm branch ran (the hit was a palm of the coconuts' host).
bool PalmHit(uint32_t host, uint32_t hitId, int32_t index) {
  if ((hitId != kPalmHitA && hitId != kPalmHitB) || !GimmickSwitch(EsKey::Gimmicks_FIREWORKS_Coconuts) ||
      !OwnsCoconuts(host)) {
    return false;
  }
  // Palm node index, e.g. hit id base + 30 gives node 30 and palm slot 1.
  const uint32_t palmIndex = hitId - kCoconutNodeBase;
  const uintptr_t palm = NodeAt(host, palmIndex);
  if (palm != 0 && AudioFor(host)) NodeSound(kCuePalm, palm);
  CoconutState& s = Coconuts();
  const int32_t palmSlot = static_cast<int32_t>(palmIndex - kPalmNodeA);
  // No drop when this palm already dropped two, a drop is armed, a coconut is falling, or six have
  // landed. It still returns true, so the hit is reported as a palm hit.
  if (s.landed[palmSlot] >= kDropLandedPerPalm || s.dropArmed != 0 || s.falling != 0 ||
      TotalLanded(s) >= kMaxLanded) {
    LogCoconut("palm hit (no drop)");
    return true;
  }
  int32_t target = 0;
  // Index 0 or 1 names the player directly; otherwise the nearer player to the palm is chosen, or
  // player 0 when the palm node is missing.
  if (index == 0 || index == 1) {
    target = index;
  } else if (palm != 0) {
    target = NearestPlayer(EffectFloat(static_cast<uint32_t>(palm + kNodePosition)),
                           EffectFloat(static_cast<uint32_t>(palm + slots::kNodePositionZ)));
  }
  s.targetPlayer = target;
  // The target is the player's position at the moment of the hit, not where the player is when the
  // coconut falls.
  s.target[0] = PlayerAxis(static_cast<uint32_t>(target), kPlayerX);
  s.target[1] = PlayerAxis(static_cast<uint32_t>(target), kPlayerY);
  s.target[2] = PlayerAxis(static_cast<uint32_t>(target), kPlayerZ);
  s.dropArmed = 1;
  s.dropTimer = kDropFrames;
  s.palm = palmSlot;
  LogCoconut("palm hit, drop armed (70 frames)");
  return true;
}

// A coconut stun; true with answer set when the contact ends with it.
bool CoconutStun(uint32_t host, uint32_t player, uint32_t a, uint32_t b, int32_t& answer) {
  CoconutState& s = Coconuts();
  // Only a falling coconut with a known node can stun, and only once per fall.
  if (!GimmickSwitch(EsKey::Gimmicks_FIREWORKS_Coconuts) || player >= kPlayers || !OwnsCoconuts(host) ||
      s.falling == 0 || s.stunGiven != 0 || s.fallingNode == 0) {
    return false;
  }
  StunRecord record{s.fallingNode, 1, 0.4f, 0.3f, 0.3f, {}, 12, 0};
  using StunFn = int32_t(VESK_THISCALL*)(StunRecord*, uint32_t, uint32_t, uint32_t);
  const int32_t stun = HostAt<StunFn>(GameStunTest)(&record, player, a, b);
  // A zero stun leaves the contact to FireworksContact's ball test.
  if (stun == 0) return false;
  const uint32_t total = TotalLanded(s);
  // The resting node the next landing will use, which is where the cue plays.
  const uintptr_t resting = total <= kMaxLanded - 1 ? RestingNode(host, total) : 0;
  if (s.stunCuePlayed == 0 && AudioFor(host) && resting != 0) {
    // For example, in the second set with a result word of 0, the cue is kCueLanded + 3 + 1 =
    // 0x40120004.
    const uint32_t cue = kCueLanded + (SecondSet() ? kCueSecondSet : 0) + (record.result == 0 ? 1 : 0);
    using SoundForFn = void(VESK_CDECL*)(uint32_t, uint32_t, uint32_t);
    HostAt<SoundForFn>(GameNodeSoundFor)(cue, static_cast<uint32_t>(resting), player);
    s.stunCuePlayed = 1;
  }
  // Any nonzero stun requests a landing, even when the contact is not ended here.
  s.landRequest = 1;
  // Only the targeted player in the first set takes the stun as the answer; other contacts fall
  // through to the ball test.
  if (!SecondSet() && static_cast<int32_t>(player) == s.targetPlayer) {
    s.stunGiven = 1;
    LogCoconut("character contact: native island stun");
    answer = stun;
    return true;
  }
  LogCoconut("character contact: no stun (native eligibility)");
  return false;
}

// Ball contacts are logged until the cap; other results are logged on the 1st, 31st, 61st and so
// on.
bool ContactLineDue(uint32_t result) {
  if (g_contactLines >= kContactLogLines) return false;
  if (result == kBallContactCode) return true;
  return g_contactsOther++ % 30 == 0;
}

// Logs the ball's world translation (matrix bytes 48 to 56) and three bone positions of the
// player's body block.
void LogContact(uint32_t host, uint32_t player, uint32_t result, const HostRow& row) {
  const uintptr_t ball = NodeAt(host, kFlyingBallNode);
  if (ball == 0 || player >= kPlayers) return;
  const auto at = static_cast<uint32_t>(ball + kNodeWorldMatrix);
  const auto bones = static_cast<uint32_t>(HostBase() + GamePlayerBodies + kPlayerBodiesStride * player);
  char line[512];
  std::snprintf(line, sizeof line,
                "FIREWORKS contact: player=%d result=%lu launched=%d delay=%d ball=(%.3f,%.3f,%.3f) "
                "bones=(%.3f,%.3f,%.3f)/(%.3f,%.3f,%.3f)/(%.3f,%.3f,%.3f).",
                static_cast<int>(player), static_cast<unsigned long>(result), row.ball.armed, row.ball.launchDelay,
                EffectFloat(at + 48), EffectFloat(at + 52), EffectFloat(at + 56), EffectFloat(bones),
                EffectFloat(bones + 4), EffectFloat(bones + 8), EffectFloat(bones + 0x20), EffectFloat(bones + 0x24),
                EffectFloat(bones + 0x28), EffectFloat(bones + 0x40), EffectFloat(bones + 0x44),
                EffectFloat(bones + 0x48));
  EsLog(line);
}

// A prop moves only when its node carries its own full id and has a render object.
const char* PropReaction(uint32_t host, uint32_t hitId) {
  if (hitId < kPropFirst || hitId > kPropLast || !GimmickSwitch(EsKey::Gimmicks_FIREWORKS_PropReactions)) {
    return "ignored";
  }
  const uint32_t hitIndex = hitId - kCoconutNodeBase;
  const uint32_t target = hitIndex == kPropMotionSource ? kPropMotionTarget : hitIndex;
  const uintptr_t node = NodeAt(host, target);
  if (node == 0 || Word(static_cast<uint32_t>(node + kNodeIdWord)) != kCoconutNodeBase + target ||
      Word(static_cast<uint32_t>(node + kNodeRenderObject)) == 0) {
    return "ignored";
  }
  using MotionFn = void(VESK_CDECL*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  HostAt<MotionFn>(GameNodeMotion)(static_cast<uint32_t>(node), 1, 0, 0, 0);
  return "prop reaction";
}

// The console sounds play for host, whichever stage's table they use.
bool AudioForAnyTable(uint32_t host) {
  if (!GimmickSwitch(EsKey::Gimmicks_Console_Audio)) return false;
  for (size_t profile = 0; profile < kAudioProfiles; ++profile) {
    if (ConsoleChainActive(host, static_cast<AudioProfile>(profile))) return true;
  }
  return false;
}

// Plays at the hit position when one is given, otherwise at the node's own position.
void PositionedCue(uint32_t host, uint32_t hitId, uint32_t position) {
  if ((hitId != kPositionedCueA && hitId != kPositionedCueB) || !AudioForAnyTable(host)) return;
  const uintptr_t node = NodeAt(host, hitId - kCoconutNodeBase);
  if (node == 0) return;
  const uint32_t at = position != 0 ? position : static_cast<uint32_t>(node + kNodePosition);
  PlayNodeSoundAt(hitId == kPositionedCueA ? kCueNode97 : kCueNode99, node, at, 1, 0);
}

void NodeCollision(uintptr_t host, uintptr_t node, uint8_t on) {
  using CollisionFn = void(VESK_CDECL*)(uint32_t, uint32_t, uint8_t);
  // The on flag turns the node's collision in the host's solid list on or off.
  HostAt<CollisionFn>(GameNodeCollision)(static_cast<uint32_t>(host + kHostSolidList), static_cast<uint32_t>(node), on);
}

void WakeNode(uintptr_t node) {
  using WakeFn = void(VESK_THISCALL*)(uint32_t);
  HostAt<WakeFn>(GameNodeWake)(static_cast<uint32_t>(node));
}

// A breakable brazier: its bit in the broken mask, the broken flame in place of the
// steady one, the brazier hidden and its debris let loose.
const char* BrazierHit(uint32_t host, uint32_t hitId) {
  if (!GimmickSwitch(EsKey::Gimmicks_FIREWORKS_Braziers)) return "brazier off";
  const bool first = hitId == kBrazierHitA;
  const uint32_t bit = first ? kBrazierBitA : kBrazierBitB;
  const uint32_t maskAt = host + offsetof(Ps4Host, stateBits);
  const uint32_t mask = Word(maskAt);
  // A brazier breaks once; later hits return without effects.
  if ((mask & bit) != 0) return "brazier already broken";
  // The broken bit is stored before the effects run.
  PutEffectWord(maskAt, mask | bit);
  const uint32_t index = hitId - kCoconutNodeBase;
  const uintptr_t node = NodeAt(host, index);
  if (node != 0 && AudioFor(host)) NodeSound(kCueBrazier, node);
  StopBrazierFlames(host, node);
  SpawnBrazierFlame(host, index, kBrazierBroken);
  if (node != 0) {
    ShowNode(host, node, 0);
    NodeCollision(host, node, 0);
  }
  // The debris nodes are shown, get collision and are woken, so that they fall.
  for (uint32_t debrisIndex : first ? kDebrisA : kDebrisB) {
    const uintptr_t debris = NodeAt(host, debrisIndex);
    if (debris == 0) continue;
    ShowNode(host, debris, 1);
    NodeCollision(host, debris, 1);
    WakeNode(debris);
  }
  return "brazier broken";
}

// A qualifying hit on node 39 picks the row flame nearest to it.
void RowFlameToggle(uint32_t host, uint32_t hitId, uint32_t position) {
  FireworksEffectsRow* row = EffectsRowOf(host);
  // Only on the FIREWORKS host stage in the first set, with a hit position given and the host bit
  // set.
  if (row == nullptr || hitId != kRowFlameHit || position == 0 ||
      (EffectWord(HostBase() + kRowFlameHitByte) & kRowFlameHitBit) == 0 || SecondSet() ||
      slots::HostStageId(host) != kFireworksHostStage) {
    return;
  }
  float flames[kRowFlames][3];
  for (uint32_t i = 0; i < kRowFlames; ++i) {
    const uintptr_t node = NodeAt(host, kRowFlameFirstNode + i);
    // A missing flame node ends the pick without any change.
    if (node == 0) return;
    for (uint32_t axis = 0; axis < 3; ++axis) {
      flames[i][axis] = EffectFloat(static_cast<uint32_t>(node + kNodePosition + 4 * axis));
    }
  }
  const float hit[3] = {EffectFloat(position), EffectFloat(position + 4), EffectFloat(position + 8)};
  PickNearestRowFlame(*row, hit, flames);
}

// Steps 3.1 to 3.4 of a landing: the resting coconut takes the fallen one's place and
// a random orientation, and its body is woken and pushed.
void SettleRestingCoconut(uintptr_t resting, uintptr_t falling) {
  using NodeFn = void(VESK_THISCALL*)(uint32_t);
  using NodeArgFn = uint32_t(VESK_THISCALL*)(uint32_t, uint32_t);
  using BusyFn = uint8_t(VESK_THISCALL*)(uint32_t);
  // The body list is read from the resting node before it is woken.
  const uint32_t list = Word(static_cast<uint32_t>(resting + kNodeBodyList));
  HostAt<NodeFn>(GameNodeWake)(static_cast<uint32_t>(resting));
  // The body list is made active while its position and rotation are applied, then made inactive
  // again.
  HostAt<NodeArgFn>(GameBodyListActive)(list, 1);

  float position[4];
  for (uint32_t axis = 0; axis < 3; ++axis) {
    position[axis] = EffectFloat(static_cast<uint32_t>(falling + kNodePosition + 4 * axis));
  }
  // Takes x, y and z from the falling coconut and keeps the resting node's own w.
  position[3] = EffectFloat(static_cast<uint32_t>(resting + kNodePosition + 12));
  HostAt<NodeArgFn>(GameNodeSetPosition)(static_cast<uint32_t>(resting), EffectHostWord(position));

  float rotation[16];
  RandomCoconutRotation(rotation);
  const uint32_t rotationWord = EffectHostWord(rotation);
  HostAt<NodeArgFn>(GameNodeSetLocal)(static_cast<uint32_t>(resting), rotationWord);
  const uint32_t relative = HostAt<NodeArgFn>(GameNodeRelative)(static_cast<uint32_t>(falling), rotationWord);
  HostAt<NodeArgFn>(GameBodyListApply)(list, relative);
  HostAt<NodeArgFn>(GameBodyListActive)(list, 0);

  uint32_t body = 0;
  const uint32_t begin = Word(list);
  const uint32_t bytes = Word(list + 4) - begin;
  // The first body is used only when the list's byte span is in range and that body is not busy;
  // otherwise 0 is passed.
  if (bytes >= kBodyListBytesMin && bytes <= kBodyListBytesMax) {
    const uint32_t element = Word(begin);
    if (HostAt<BusyFn>(GameBodyBusy)(element) == 0) body = element;
  }
  uint32_t handle[4] = {};
  HostAt<NodeArgFn>(GameBodyHandle)(body, EffectHostWord(handle));
  // An upward push whose size is read from the host.
  const float push[4] = {0.0f, EffectFloat(static_cast<uint32_t>(HostBase() + GameCoconutPush)), 0.0f, 0.0f};
  HostAt<NodeArgFn>(GameBodyPush)(EffectHostWord(handle), EffectHostWord(push));
}

}  // namespace

void LogCoconut(const char* text) {
  // Output stops after kCoconutLogCalls lines.
  if (g_coconutLogCalls >= kCoconutLogCalls) return;
  ++g_coconutLogCalls;
  char line[320];
  std::snprintf(line, sizeof line, "FIREWORKS coconut: %s.", text);
  EsLog(line);
}

// world has room for a whole matrix although only its first three floats are printed; the text is
// cut off at 219 characters.
std::string CoconutNodeText(const char* label, uintptr_t node) {
  const auto at = static_cast<uint32_t>(node);
  const uint32_t render = Word(at + kNodeRenderObject);
  float world[16] = {};  // the host writes a position; room for a whole matrix
  HostNodeTransform(reinterpret_cast<uintptr_t>(world), at);
  char line[220];
  std::snprintf(line, sizeof line,
                "%s node=%p ro=%p roflags=%08lX nflags=%08lX local=(%.2f,%.2f,%.2f) world=(%.2f,%.2f,%.2f) dirty=%u",
                label, reinterpret_cast<void*>(node), reinterpret_cast<void*>(static_cast<uintptr_t>(render)),
                static_cast<unsigned long>(render != 0 ? Word(render + kRenderFlags) : 0),
                static_cast<unsigned long>(Word(at + kNodeFlags)), EffectFloat(at + kNodePosition),
                EffectFloat(at + kNodePosition + 4), EffectFloat(at + kNodePosition + 8), world[0], world[1], world[2],
                DirtyByteOf(at));
  return line;
}

void LogCoconutNode(const char* label, uintptr_t node) {
  LogCoconut(node != 0 ? CoconutNodeText(label, node).c_str() : label);
}

// Ends a fall: the falling node is hidden and the next resting node is shown. Physics are settled
// only with the physics gimmick on and a physics word on the resting node. The landed cue plays
// only if the stun cue did not, and a palm slot outside 0 to 2 is counted on slot 2.
void LandCoconut(uintptr_t host) {
  CoconutState& s = Coconuts();
  const uint32_t total = TotalLanded(s);
  const uintptr_t resting = RestingNode(host, total);
  s.falling = 0;
  if (s.fallingNode != 0) ShowNode(host, s.fallingNode, 0);
  if (resting != 0) {
    ShowNode(host, resting, 1);
    if (s.fallingNode != 0 && GimmickSwitch(EsKey::Gimmicks_FIREWORKS_CoconutPhysics) &&
        Word(static_cast<uint32_t>(resting + kNodePhysics)) != 0) {
      SettleRestingCoconut(resting, s.fallingNode);
    }
  }
  if (s.stunCuePlayed == 0 && resting != 0 && AudioFor(static_cast<uint32_t>(host))) {
    NodeSound(kCueLanded + (SecondSet() ? kCueSecondSet : 0), resting);
  }
  s.landed[s.palm >= 0 && s.palm <= 2 ? s.palm : 2] += 1;
  if (resting != 0) {
    LogCoconutNode("landed", resting);
  } else {
    LogCoconutNode("landed (no resting node)", 0);
  }
}

// Builds a 4x4 rotation from two angles, with the last row and column left as identity; a = b = 0
// gives the identity matrix.
void CoconutRotation(float a, float b, float (&out)[16]) {
  const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
  const float rows[16] = {cb,      0.0f, -sb,     0.0f,  //
                          sa * sb, ca,   sa * cb, 0.0f,  //
                          ca * sb, -sa,  ca * cb, 0.0f,  //
                          0.0f,    0.0f, 0.0f,    1.0f};
  std::memcpy(out, rows, sizeof rows);
}

void RandomCoconutRotation(float (&out)[16]) {
  // std::rand is not seeded in this file.
  const float a = static_cast<float>(std::rand() % kAngleModulus) / kAngleScale;
  const float b = static_cast<float>(std::rand() % kAngleModulus) / kAngleScale;
  CoconutRotation(a, b, out);
}

// The coconut stun is tried first. Otherwise, on a FIREWORKS row, the ball test runs with the
// armed flag only once the ball is launched. A ball contact code holds the contact, flags it
// pending and finishes the ball before it is hidden; any other code is returned as it is.
int32_t VESK_THISCALL FireworksContact(uint32_t self, uint32_t player, uint32_t a, uint32_t b) {
  const uint32_t host = slots::TaggedStageOf(self);
  if (host == 0 || slots::HostStageId(host) != kFireworksHostStage) return 0;
  int32_t answer = 0;
  if (CoconutStun(host, player, a, b, answer)) return answer;
  const HostRow* row = FindHostRow(host);
  if (row == nullptr || row->variant != kVariantFireworks) return 0;
  const uint8_t armed = row->ball.launched == 1 ? row->ball.armed : 0;
  const uint32_t result = BallContactTest(host, player, armed);
  if (row->ball.launched == 1 && ContactLineDue(result)) {
    ++g_contactLines;
    LogContact(host, player, result, *row);
  }
  if (result != kBallContactCode) return static_cast<int32_t>(result);
  // The row is found again by its host.
  FindHostRow(host)->ball.contactHold = kContactHoldFrames;
  LogBallDiag(host, "finish-contact-detected");
  BallCounts().contactPending = 1;
  FinishBallBeforeHide(host);
  return static_cast<int32_t>(kBallContactCode);
}

// Non-finite coordinates or a ray miss give kNoGroundMaterial; otherwise the host reads the
// material 16 bytes into the hit record.
uint32_t VESK_THISCALL FireworksGroundMaterial(uint32_t self, float x, float z) {
  const uint32_t host = slots::TaggedStageOf(self);
  if (host == 0 || !FiniteFloat(x) || !FiniteFloat(z)) return kNoGroundMaterial;
  float point[4];
  float normal[4] = {};
  const uint32_t hit = slots::VerticalRay(host, x, z, point, normal, 0);
  if (hit == 0) return kNoGroundMaterial;
  using MaterialFn = uint32_t(VESK_CDECL*)(uint32_t);
  return HostAt<MaterialFn>(GameGroundMaterial)(hit + 16);
}

// out is preset to straight up, so callers still get a normal when the ray misses; a miss or a
// non-finite height returns 0.0.
float FireworksGroundHeight(uint32_t self, float x, float z, float* out, uint8_t flag) {
  const float up[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  if (out != nullptr) std::memcpy(out, up, sizeof up);
  const uint32_t host = slots::TaggedStageOf(self);
  if (host == 0 || !FiniteFloat(x) || !FiniteFloat(z)) return 0.0f;
  float point[4];
  float normal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  if (slots::VerticalRay(host, x, z, point, normal, flag) == 0 || !FiniteFloat(point[1])) return 0.0f;
  const bool normalFinite =
      FiniteFloat(normal[0]) && FiniteFloat(normal[1]) && FiniteFloat(normal[2]) && FiniteFloat(normal[3]);
  // The ray's normal replaces the preset only when all four of its components are finite.
  if (out != nullptr && normalFinite) std::memcpy(out, normal, sizeof normal);
  return point[1];
}

// Converts the host's integer address and flag for FireworksGroundHeight.
float VESK_THISCALL GroundNormalSlot(uint32_t self, float x, float z, uint32_t out, uint32_t flag) {
  return FireworksGroundHeight(self, x, z, reinterpret_cast<float*>(static_cast<uintptr_t>(out)),
                               static_cast<uint8_t>(flag));
}

// The native hit runs first, and its result is returned unchanged. The gimmick reactions run only
// for a tagged host with the effects gimmick on.
uint32_t VESK_THISCALL FireworksHitReaction(uint32_t self, uint32_t a1, uint32_t hitId, int32_t index,
                                            uint32_t position, uint32_t a5, uint32_t a6) {
  using HitFn = uint32_t(VESK_THISCALL*)(uint32_t, uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint32_t);
  const uint32_t native = HostAt<HitFn>(kHitNative)(self, a1, hitId, index, position, a5, a6);
  if (self == 0 || !GimmickSwitch(EsKey::Gimmicks_FIREWORKS_Effects)) return native;
  const uint32_t host = slots::TaggedStageOf(self);
  if (host == 0) return native;
  PositionedCue(host, hitId, position);
  // Brazier ids break braziers and all other ids go to PropReaction; a palm hit then replaces the
  // label.
  const char* result =
      hitId == kBrazierHitA || hitId == kBrazierHitB ? BrazierHit(host, hitId) : PropReaction(host, hitId);
  if (PalmHit(host, hitId, index)) result = "palm (coconut)";
  // The host word at word16C counts hit log lines, so the cap applies per host.
  const uint32_t count = Word(host + offsetof(Ps4Host, word16C));
  if (count < kHitLogLines) {
    PutEffectWord(host + offsetof(Ps4Host, word16C), count + 1);
    char line[160];
    std::snprintf(line, sizeof line, "FIREWORKS hit: a1=%d id=%08X (node %lu) index=%d -> %s.",
                  static_cast<int>(a1), hitId, static_cast<unsigned long>(hitId - kCoconutNodeBase), index, result);
    EsLog(line);
  }
  RowFlameToggle(host, hitId, position);
  return native;
}

#ifdef VESK_TEST_SEAMS
// Puts the counters and the dirty-byte offset back to their start values between tests.
void ResetFireworksInterfaceForTest() {
  g_coconutLogCalls = 0;
  g_contactLines = 0;
  g_contactsOther = 0;
  g_nodeDirtyByte = kNodeDirtyByte;
}
void SetNodeDirtyByteForTest(uint32_t offset) { g_nodeDirtyByte = offset; }
#endif

}  // namespace TarnMaps::ExtraStages
