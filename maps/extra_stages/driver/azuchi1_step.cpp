/*
 * Drives the AZUCHI1 floor when a host's break record changes. Each piece whose requested bit
 * differs from its applied bit is broken: its AzBreaks operations run, its body flags change,
 * effects spawn and its sound plays, and fall pieces also advance the host's fall record.
 * Azuchi1Steps is the entry point: it finds the host's break record, may hold the whole change
 * back until Azuchi1Ready accepts the fall state it leads to, applies the changed bits in
 * ascending order, then runs SettleCheck. State is shared through the per-host break and fall
 * record maps and the host's stateBits word.
 */
#include "maps/extra_stages/driver/azuchi1_step.h"

#include <cstddef>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/azuchi1_init.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/slots/azuchi1_interface.h"
#include "maps/extra_stages/slots/interface_slots.h"

namespace TarnMaps::ExtraStages {
namespace {

using NodeShowFn = void(VESK_CDECL*)(uintptr_t render, uintptr_t visible, uintptr_t display);
using SolidNodeFn = void(VESK_CDECL*)(uintptr_t solids, uintptr_t node, uintptr_t on);
using NodeFn = void(VESK_THISCALL*)(uintptr_t node);
using BoundSoundFn = void(VESK_CDECL*)(uintptr_t node, uintptr_t a, uintptr_t b);
using NodeSoundFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t a, uintptr_t b);
using ScenePostFn = uint8_t(VESK_CDECL*)(uintptr_t scene, uintptr_t context, uintptr_t a, uintptr_t b);
using QueryFn = uint8_t(VESK_CDECL*)();

// A break row sets stateBits bit 5 + j, while FallPiece sets bit (node - 1) / 2; for example, node
// 9 sets bit 4.
constexpr uint32_t kBreakStateShift = 5;  // state bit 5 + j for AzBreaks row j
constexpr uint32_t kFirstIntactPiece = 11;
constexpr uint32_t kLastIntactPiece = 14;
// Bits 0 to 5, 7, 9 and 11 are set in this mask.
constexpr uint16_t kVariantZeroBits = 0x0ABF;
constexpr uint32_t kVariantTwoBit = 13;
// Keeps the top byte and low 16 bits of the sound event and puts 0x17 in byte 2: 0x12345678
// becomes 0x12175678.
constexpr uint32_t kConsoleSoundMask = 0xFF00FFFF;
constexpr uint32_t kConsoleSoundBank = 0x00170000;
constexpr uint32_t kLevelFalling = 1;
constexpr uint32_t kLevelLanded = 2;
constexpr uint32_t kFloorNodeObject = 0x58;
constexpr uint32_t kFloorObjectByte = 0x0B;

struct SoundNode {
  uint32_t piece;
  uint32_t sound;
};
// Pieces 51, 52 and 53 play their sound at nodes 56, 58 and 57; every other node plays at itself.
constexpr SoundNode kSoundNodes[] = {{51, 56}, {52, 58}, {53, 57}};

// ---- node operations; a missing node is skipped

void Show(uintptr_t host, uintptr_t node, bool on) {
  // A node with no render object is neither shown nor hidden.
  const uintptr_t render = vesk::HostPointer(EffectWord(node + kNodeRenderObject));
  if (render != 0) HostAt<NodeShowFn>(GameNodeShow)(render, on ? 1 : 0, host + kHostDisplay);
}

void Collide(uintptr_t host, uintptr_t node, bool on) {
  HostAt<SolidNodeFn>(GameNodeCollision)(host + kHostSolidList, node, on ? 1 : 0);
}

// Shown, collision on and woken, or hidden, collision off and asleep.
void SetPiece(uintptr_t host, uint32_t index, bool on) {
  const uintptr_t node = NodeAt(host, index);
  if (node == 0) return;
  Show(host, node, on);
  Collide(host, node, on);
  HostAt<NodeFn>(on ? GameNodeWake : GameNodeSleep)(node);
}

// An unknown kind matches no case and does nothing; the collision operation passes value itself
// instead of 0 or 1.
void RunOp(uintptr_t host, const AzOp& op) {
  const uintptr_t node = NodeAt(host, op.node);
  if (node == 0) return;
  switch (static_cast<AzOpKind>(op.kind)) {
    case AzOpKind::Show: return Show(host, node, op.value != 0);
    case AzOpKind::Collision:
      return HostAt<SolidNodeFn>(GameNodeCollision)(host + kHostSolidList, node, op.value);
    case AzOpKind::Sleep: return HostAt<NodeFn>(GameNodeSleep)(node);
    case AzOpKind::Wake: return HostAt<NodeFn>(GameNodeWake)(node);
  }
}

uint8_t* BodyEnabled(uint32_t block, uint32_t body) {
  // Points at the enabled byte of the body in the host's block; body is not checked against
  // kAzuchi1Bodies.
  return reinterpret_cast<uint8_t*>(vesk::HostPointer(block) + kBodyBytes * body + kBodyEnabled);
}

// ---- the AZUCHI1 chain

bool ChainServes(uintptr_t host) {
  return GimmickSwitch(EsKey::Gimmicks_Console_Audio) &&
         ConsoleChainActive(static_cast<uint32_t>(host), AudioProfile::Azuchi1);
}

void BoundSound(uintptr_t host, uint32_t index) {
  const uintptr_t node = NodeAt(host, index);
  // Plays only when the node exists, the console-audio chain serves this host and AZUCHI1 profile
  // sounds are on.
  if (node != 0 && ChainServes(host) && ProfileSoundsOn(AudioProfile::Azuchi1)) {
    HostAt<BoundSoundFn>(GameNodeBoundSound)(node, 0, 1);
  }
}

// The floor as it stands before any fall: the fall pieces (odd nodes of 1..10) up over
// their hidden broken halves, the four intact pieces over their broken ones, nothing of
// the lower rooms, and the three side pieces up over their broken ones.
constexpr uint32_t kFallNodesEnd = 10;
constexpr uint32_t kPairedPieces[] = {11, 19, 12, 20, 13, 21, 14, 22};
constexpr uint32_t kIntactPieces[] = {11, 12, 13, 14};
struct NodeSpan {
  uint32_t first;
  uint32_t last;
};
constexpr NodeSpan kLowerNodes[] = {{15, 18}, {23, 50}};
struct SidePiece {
  uint32_t node;
  bool up;  // the intact piece; its broken one stays down
};
constexpr SidePiece kSidePieces[] = {{51, true}, {56, false}, {53, true}, {57, false}, {52, true}, {58, false}};
constexpr uint32_t kHiddenExtras[] = {54, 55};

// Later loops override earlier ones: 11 to 14 are hidden by the paired loop and then shown by the
// intact loop, so only 19 to 22 stay hidden. Odd nodes 1 to 9 are shown and even nodes 2 to 10
// hidden, and each of these ten also gets 1 written at byte kFloorObjectByte of its floor object.
void Azuchi1Floor(uintptr_t host) {
  for (uint32_t n = 1; n <= kFallNodesEnd; ++n) {
    SetPiece(host, n, n % 2 == 1);
    const uintptr_t node = NodeAt(host, n);
    const uint32_t object = node != 0 ? EffectWord(node + kFloorNodeObject) : 0;
    if (object != 0) *reinterpret_cast<uint8_t*>(vesk::HostPointer(object) + kFloorObjectByte) = 1;
  }
  for (uint32_t n : kPairedPieces) SetPiece(host, n, false);
  for (uint32_t n : kIntactPieces) SetPiece(host, n, true);
  for (const NodeSpan& span : kLowerNodes) {
    for (uint32_t n = span.first; n <= span.last; ++n) SetPiece(host, n, false);
  }
  for (const SidePiece& piece : kSidePieces) SetPiece(host, piece.node, piece.up);
  for (uint32_t n : kHiddenExtras) SetPiece(host, n, false);
}

Azuchi1FallRecord& FallRecord(uintptr_t host) {
  const auto key = static_cast<uint32_t>(host);
  auto found = Azuchi1FallRecords().find(key);
  if (found != Azuchi1FallRecords().end()) return found->second;
  // The host's fall record is created on first use with these starting values.
  return Azuchi1FallRecords()[key] = {0, kAzuchi1FallWordStart, 0, 0};
}

// Returns with nothing changed when the node has no AzBreaks row or the break switch is off; after
// that, the steps run in this order: state bit, bound sound, body flags, operations, effects, node
// sound.
void BreakPiece(uintptr_t host, uint32_t bit, uint32_t node) {
  const std::span<const uint8_t> breaks = TableBytes(StageTable::AzBreaks);
  const std::optional<size_t> j = FindAzBreak(breaks, node);
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI1_Break) || !j) return;
  const AzBreak record = *AzBreakAt(breaks, *j);
  PutEffectWord(host + offsetof(Ps4Host, stateBits),
                EffectWord(host + offsetof(Ps4Host, stateBits)) | (1u << (kBreakStateShift + *j)));
  BoundSound(host, node);
  const uint32_t block = Azuchi1BodyBlockOf(static_cast<uint32_t>(host));
  // For an intact piece the paired bodies swap; for example, node 13 disables body 4 and enables
  // body 5.
  if (node >= kFirstIntactPiece && node <= kLastIntactPiece && block != 0) {
    *BodyEnabled(block, 2 * (node - kFirstIntactPiece)) = 0;
    *BodyEnabled(block, 2 * (node - kFirstIntactPiece) + 1) = 1;
  }
  const std::span<const uint8_t> ops = TableBytes(StageTable::AzOps);
  const AzOpRange range = AzBreakOps(ops, record);
  for (size_t i = range.first; i < range.end; ++i) RunOp(host, AzOpAt(ops, i));
  const uintptr_t soundNode = NodeAt(host, Azuchi1SoundNode(node));
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI1_TextureEffects) ||
      GimmickSwitch(EsKey::Gimmicks_AZUCHI1_AdditionalEffects)) {
    // The effect variant comes from the break bit, not from the node.
    SpawnBreakEffects(host, soundNode, Azuchi1EffectVariant(bit), 0);
  }
  if (soundNode != 0 && ChainServes(host)) {
    HostAt<NodeSoundFn>(GameNodeSound)((record.sound & kConsoleSoundMask) | kConsoleSoundBank, soundNode, 1, 0);
  }
}

void FallPiece(uintptr_t host, uint32_t node, uint32_t lastSide) {
  const uintptr_t stateBits = host + offsetof(Ps4Host, stateBits);
  PutEffectWord(stateBits, EffectWord(stateBits) | (1u << ((node - 1) / 2)));
  Azuchi1FallRecord& fall = FallRecord(host);
  // requestB is read after requestA, so when both are set the state ends as landed.
  if (fall.requestA == 1) {
    fall.requestA = 0;
    fall.state = kLevelFalling;
  }
  if (fall.requestB == 1) {
    fall.requestB = 0;
    fall.state = kLevelLanded;
  }
  const uint32_t st = fall.state;
  if (Azuchi1Ready(host, st)) {
    ClearAzuchi1Bodies(static_cast<uint32_t>(host));
    // At state 0 the floor is reset; Azuchi1Ready has already made sure the body block is nonzero.
    // Paired bodies are enabled only at even indices, and every body from kAzuchi1PairedBodies on
    // is enabled.
    if (st == 0) {
      Azuchi1Floor(host);
      const uint32_t block = Azuchi1BodyBlockOf(static_cast<uint32_t>(host));
      for (uint32_t body = 0; body < kAzuchi1Bodies; ++body) {
        *BodyEnabled(block, body) = body >= kAzuchi1PairedBodies || body % 2 == 0 ? 1 : 0;
      }
    }
  }
  if (!RegisteredScenes().empty() && HostTagged(host)) {
    const uint32_t side = lastSide != 0 ? 1 : 0;
    // Side 0 posts arguments (1, 0), and any nonzero lastSide posts (0, 1).
    const bool accepted = HostAt<ScenePostFn>(GameScenePost)(kAzuchi1FallScene, HostBase() + GameSceneContext,
                                                             side == 0 ? 1 : 0, side) != 0;
    EsLogf("AZUCHI: fall scene 0x4ED for player %u %s.", side, accepted ? "accepted" : "refused");
  }
  fall.word = 0;
  BoundSound(host, node);
}

// A host moves from falling to landed only while it holds the AZUCHI1 host stage and query D
// returns nonzero; it then disables every body.
void SettleCheck(uintptr_t host) {
  auto found = Azuchi1FallRecords().find(static_cast<uint32_t>(host));
  if (found == Azuchi1FallRecords().end() || found->second.state != kLevelFalling ||
      EffectWord(host + offsetof(Ps4Host, hostStageId)) != kAzuchi1HostStage ||
      HostAt<QueryFn>(GameStageQueryD)() == 0) {
    return;
  }
  found->second.state = kLevelLanded;
  Azuchi1BodiesEnable(host, 0);
}

// A fall-piece change waits, whole, until the host is ready for the state it leads to.
bool HeldBack(uintptr_t host, const Azuchi1BreakRecord& record) {
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI1_Fall) || record.toggle == record.toggleSeen ||
      ((record.requested ^ record.applied) & kAzuchi1FallBits) == 0) {
    return false;
  }
  const Azuchi1FallRecord& fall = FallRecord(host);
  // Predicts the state with the same precedence FallPiece applies: requestB, then requestA, then
  // the current state.
  const uint32_t st = fall.requestB == 1 ? kLevelLanded : fall.requestA == 1 ? kLevelFalling : fall.state;
  return !Azuchi1Ready(host, st);
}

}  // namespace

uint32_t Azuchi1SoundNode(uint32_t node) {
  for (const SoundNode& entry : kSoundNodes) {
    if (entry.piece == node) return entry.sound;
  }
  return node;
}

uint32_t Azuchi1EffectVariant(uint32_t bit) {
  // For example, bit 7 is in the mask and gives 0, bit 6 is not and, being below 13, gives 1, and
  // bit 13 gives 2.
  if ((kVariantZeroBits >> bit) & 1) return 0;
  return bit < kVariantTwoBit ? 1 : 2;
}

void Azuchi1BodiesEnable(uintptr_t host, uint8_t value) {
  const uint32_t block = Azuchi1BodyBlockOf(static_cast<uint32_t>(host));
  if (block == 0) return;
  // Odd bodies below kAzuchi1PairedBodies are always set to 0, and every other body gets value.
  for (uint32_t body = 0; body < kAzuchi1Bodies; ++body) {
    *BodyEnabled(block, body) = body < kAzuchi1PairedBodies && body % 2 == 1 ? 0 : value;
  }
}

bool Azuchi1Ready(uintptr_t host, uint32_t fallState) {
  if (!HostTagged(host) || Azuchi1BodyBlockOf(static_cast<uint32_t>(host)) == 0) return false;
  // A nonzero fall state needs only the tag and the body block; state 0 also needs every scene
  // node 1..kAzuchi1SceneNodes present with a render object.
  if (fallState != 0) return true;
  for (uint32_t n = 1; n <= kAzuchi1SceneNodes; ++n) {
    const uintptr_t node = NodeAt(host, n);
    if (node == 0 || EffectWord(node + kNodeRenderObject) == 0) return false;
  }
  return true;
}

void Azuchi1Steps(uintptr_t host) {
  auto found = Azuchi1BreakRecords().find(static_cast<uint32_t>(host));
  if (found == Azuchi1BreakRecords().end()) return;
  Azuchi1BreakRecord& record = found->second;
  if (HeldBack(host, record)) return;
  // A toggle equal to toggleSeen means nothing new was requested, so only the settle check runs.
  if (record.toggle == record.toggleSeen) return SettleCheck(host);
  record.toggleSeen = record.toggle;
  for (uint32_t bit = 0; bit < kAzuchi1Pieces; ++bit) {
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    if (((record.requested ^ record.applied) & mask) == 0) continue;
    const uint32_t node = kAzuchi1BreakBitNodes[bit];
    BreakPiece(host, bit, node);
    if ((kAzuchi1FallBits & mask) != 0 && GimmickSwitch(EsKey::Gimmicks_AZUCHI1_Fall)) FallPiece(host, node, record.side);
    // applied takes requested's value for this bit either way, so a bit that was requested off is
    // also broken and counted as applied; this happens even when BreakPiece returned early.
    record.applied = static_cast<uint16_t>((record.applied & ~mask) | (record.requested & mask));
  }
  SettleCheck(host);
}

}  // namespace TarnMaps::ExtraStages
