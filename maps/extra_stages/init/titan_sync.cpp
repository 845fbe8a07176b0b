/*
 * Keeps the TITAN spectator-sync record in step with the host's sync stream and puts the
 * breakables' broken flags onto the host's nodes. InstallTitanSyncComponent resets the shared
 * record, fills in its three callbacks and its component pair, and writes the component into the
 * host's sync slot when that slot is free, recording the owner, slot and value. The host then
 * calls TitanSyncRead, TitanSyncWrite and TitanSyncApply with the record as data. Each returns at
 * once unless TitanSyncLive confirms the record. Apply goes through ApplyTitanBreakState, which
 * shows or hides the nodes, sets solid flags and packs the broken bits into the host's state word.
 */
#include "maps/extra_stages/init/titan_sync.h"

#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/component_slots.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {
namespace {

// Compared with record.owner by TitanSyncLive, so while it is 0 every callback does nothing; its
// address is handed to the host through the record.
uint32_t g_titanHost = 0;

using NodeShowFn = void(VESK_CDECL*)(uintptr_t renderObject, uintptr_t visible, uintptr_t display);
using SolidNodeFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t on);
using SolidFlagsFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t maskA, uintptr_t maskB);
using NodeFn = void(VESK_THISCALL*)(uintptr_t node);
using StageQueryFn = uint8_t(VESK_CDECL*)(uintptr_t value);
using PrepareFn = void(VESK_CDECL*)();

constexpr uint32_t kAnyStage = 0xFFFFFFFF;
// Bytes +0x00 .. +0x22 of the record travel as one block.
constexpr size_t kReceivedBytes = 0x23;
// Nodes 9, 10 and 66 must be bound, with or without a render object.
constexpr uint32_t kNode9 = 9, kNode10 = 10;
constexpr uint32_t kNode40ClearA = 0x20000000;
constexpr uint32_t kNode40SetB = 0x80;
constexpr uint32_t kSolidSetB = 8;
// Every node that gets solid flag 8 in ApplyTitanBreakState: the six intact breakables (16, 17,
// 18, 40, 42, 44) plus nodes 9, 10 and 66.
constexpr uint32_t kSolidNodes[] = {9, 10, 16, 17, 18, 40, 42, 44, 66};

// The callback's data word is the record's address, which is the first word of the component pair
// built at install.
TitanSyncState& RecordAt(uintptr_t data) { return *reinterpret_cast<TitanSyncState*>(data); }

// A zero render-object word gives 0, which BoundWithRender treats as unbound.
uintptr_t RenderOf(uintptr_t node) { return vesk::HostPointer(EffectWord(node + kNodeRenderObject)); }

bool BoundWithRender(uintptr_t host, uint32_t index) {
  const uintptr_t node = NodeAt(host, index);
  return node != 0 && RenderOf(node) != 0;
}

// The node count must lie in [67, kNodeCountLimit): a host with 66 nodes fails at once. Every
// intact, broken and debris node must carry a render object, because ShowNode hands RenderOf(node)
// to the show call. The wagon row's debris range 1..0 is empty, so its loop runs zero times.
bool BreakNodesReady(uintptr_t host) {
  const uint32_t count = EffectWord(host + kHostNodeCount);
  if (count < kTitanBreakMinNodes || count >= kNodeCountLimit) return false;
  for (const TitanBreakable& object : kTitanBreakableNodes) {
    if (!BoundWithRender(host, object.intact) || !BoundWithRender(host, object.broken)) return false;
    for (uint32_t n = object.firstDebris; n <= object.lastDebris; ++n) {
      if (!BoundWithRender(host, n)) return false;
    }
  }
  // These three nodes only receive flag and collision calls, never ShowNode, so being bound is
  // enough.
  return NodeAt(host, kNode9) != 0 && NodeAt(host, kNode10) != 0 && NodeAt(host, kWagonSceneNode) != 0;
}

// Render visibility and collision always switch together, both 1 or both 0.
void ShowNode(uintptr_t host, uint32_t index, bool visible) {
  const uintptr_t node = NodeAt(host, index);
  HostAt<NodeShowFn>(GameNodeShow)(RenderOf(node), visible ? 1 : 0, host + kHostDisplay);
  HostAt<SolidNodeFn>(GameNodeCollision)(host + kHostSolidList, node, visible ? 1 : 0);
}

// Clears only the mask bits and keeps the rest of old. For example, rows 0 and 3 broken set
// stateBits 0 and 30, giving (old & ~0x4000001F) | 0x40000001.
uint32_t PackBreakState(uint32_t old, const uint8_t (&broken)[kTitanBreakables]) {
  uint32_t bits = old & ~kTitanBreakStateMask;
  for (uint32_t o = 0; o < kTitanBreakables; ++o) {
    if (broken[o] != 0) bits |= 1u << kTitanBreakableNodes[o].stateBit;
  }
  return bits;
}

}  // namespace

uint32_t& TitanHost() { return g_titanHost; }

std::atomic<int32_t>& TitanWagonSide() {
  // A function-local static, so the side starts at -1 on first use.
  static std::atomic<int32_t> side{kNoWagonSide};
  return side;
}

int32_t& TitanWagonTimer() {
  static int32_t timer = kWagonTimerOff;
  return timer;
}

// The last check compares the word now in the slot with the component's address. A slot that
// something else has overwritten therefore turns all three callbacks into no-ops.
bool TitanSyncLive(const TitanSyncState& record) {
  if (g_titanHost == 0 || g_titanHost != record.owner || record.slot == 0) return false;
  return EffectWord(vesk::HostPointer(record.slot)) == EffectHostWord(&record.component);
}

// Bits arrive in wire order: 32-bit frame, 4-bit phase, the phase2Started bit, 2-bit body, then 22
// flag bits.
void VESK_CDECL TitanSyncRead(uintptr_t data, uintptr_t reader) {
  TitanSyncState& record = RecordAt(data);
  if (!TitanSyncLive(record)) return;
  SyncBitReader bits(reader);
  const TitanWire wire = ReadTitanWire(bits);
  // A frame or phase the timeline cannot take would reach the node animation as it
  // is; the record is consumed whole and the state kept.
  if (!TitanWireAcceptable(wire)) return;
  // The record's first 0x23 bytes are assembled in a zeroed buffer and copied over the record in
  // one block. Any byte in that range not filled from the wire ends up zero.
  uint8_t received[kReceivedBytes] = {};
  std::memcpy(received + offsetof(TitanSyncState, receivedFrame), &wire.frame, sizeof wire.frame);
  std::memcpy(received + offsetof(TitanSyncState, receivedPhase), &wire.phase, sizeof wire.phase);
  std::memcpy(received + offsetof(TitanSyncState, bodyWord), &wire.body, sizeof wire.body);
  received[offsetof(TitanSyncState, phase2Started)] = wire.phase2Started;
  // The 22 flag bytes fill the record from side onward, up to +0x22.
  std::memcpy(received + offsetof(TitanSyncState, side), wire.flags, sizeof wire.flags);
  std::memcpy(&record, received, sizeof received);
  // currentFrame lies outside the block and also takes the received frame bits, copied as raw
  // float bits.
  std::memcpy(&record.currentFrame, &wire.frame, sizeof wire.frame);
  record.phase = wire.phase;
}

// Writes the same order ReadTitanWire reads. The frame comes from currentFrame, not receivedFrame.
void VESK_CDECL TitanSyncWrite(uintptr_t data, uintptr_t writer) {
  const TitanSyncState& record = RecordAt(data);
  if (!TitanSyncLive(record)) return;
  SyncBitWriter bits(writer);
  uint32_t frame;
  std::memcpy(&frame, &record.currentFrame, sizeof frame);
  bits.Bits(frame, kTitanFrameBits);
  bits.Bits(record.phase, kTitanPhaseBits);
  bits.Bit(record.phase2Started != 0);
  bits.Bits(record.bodyWord, kTitanBodyBits);
  // The flags are read as one contiguous run of bytes starting at side; each non-zero byte sends a
  // 1.
  const uint8_t* flags = &record.side;
  for (uint32_t i = 0; i < kTitanFlagBits; ++i) bits.Bit(flags[i] != 0);
}

void VESK_CDECL TitanSyncApply(uintptr_t data) {
  TitanSyncState& record = RecordAt(data);
  if (!TitanSyncLive(record)) return;
  // On failure the applied flags and applyMark are left as they were, and only applyFailed records
  // the miss.
  if (!ApplyTitanBreakState(vesk::HostPointer(g_titanHost), &record)) {
    record.applyFailed = 1;
    return;
  }
  record.applyFailed = 0;
  std::memcpy(record.appliedBroken, record.broken, sizeof record.broken);
  record.applyMark = 0;
}

void InstallTitanSyncComponent(uintptr_t host) {
  TitanSyncState& record = TitanSync();
  // Done before anything else, so a busy slot still leaves the record in its fresh,
  // restart-pending state.
  ResetTitanSyncState();
  record.restartPending = 1;
  record.callbacks = {EffectHostWord(reinterpret_cast<const void*>(&TitanSyncRead)),
                      EffectHostWord(reinterpret_cast<const void*>(&TitanSyncWrite)),
                      EffectHostWord(reinterpret_cast<const void*>(&TitanSyncApply))};
  // Callbacks and pair are complete before the slot lookup, so the word written into the slot
  // already points at a finished component.
  record.component = {EffectHostWord(&record), EffectHostWord(&record.callbacks)};
  const uint32_t index = EffectWord(HostBase() + GameSyncSlot);
  const SlotLookup lookup = FindComponentSlot(host, index, SlotRule::Sync);
  // A busy or missing slot returns here, without writing the slot or setting owner and slot.
  if (lookup.answer != SlotAnswer::Free) return;
  const uint32_t value = EffectHostWord(&record.component);
  PutEffectWord(lookup.slot, value);
  record.owner = static_cast<uint32_t>(host);
  record.slot = static_cast<uint32_t>(lookup.slot);
  record.value = value;
  record.applyFailed = 0;
  record.titanHostAddress = EffectHostWord(&g_titanHost);
  record.applyBreakState = EffectHostWord(reinterpret_cast<const void*>(&ApplyTitanBreakState));
  record.componentFlags[0] = record.componentFlags[1] = 1;
  record.receivedFrame = 0;
  record.receivedPhase = 0;
  // bodyWord starts from the host's body count.
  record.bodyWord = EffectWord(host + offsetof(Ps4Host, bodyCount));
}

bool VESK_CDECL ApplyTitanBreakState(uintptr_t host, TitanSyncState* record) {
  if (host == 0 || record == nullptr || EffectWord(host + offsetof(Ps4Host, tag)) != kPs4HostTag) return false;
  // When the stage query answers 0 for kAnyStage, the break preparation runs before the nodes are
  // checked.
  if (HostAt<StageQueryFn>(GameStageQueryC)(kAnyStage) == 0) HostAt<PrepareFn>(GameBreakPrepare)();
  // Readiness is checked before any show call, so a false result leaves every node untouched.
  if (!BreakNodesReady(host)) return false;
  const uintptr_t solids = host + kHostSolidList;
  for (uint32_t o = 0; o < kTitanBreakables; ++o) {
    const TitanBreakable& object = kTitanBreakableNodes[o];
    const bool broken = record->broken[o] != 0;
    ShowNode(host, object.intact, !broken);
    ShowNode(host, object.broken, broken);
    for (uint32_t n = object.firstDebris; n <= object.lastDebris; ++n) {
      ShowNode(host, n, broken);
      // Debris is woken when its breakable is broken and put to sleep when it is intact.
      HostAt<NodeFn>(broken ? GameNodeWake : GameNodeSleep)(NodeAt(host, n));
    }
  }
  // The wagon's visibility was already set in the loop, as the fourth breakable; here it gets its
  // solid flags, clearing 0x20000000 and setting 0x80.
  const uintptr_t node40 = NodeAt(host, kWagonNode);
  HostAt<SolidFlagsFn>(GameNodeFlagsClear)(solids, node40, kNode40ClearA, 0);
  HostAt<SolidFlagsFn>(GameNodeFlagsSet)(solids, node40, 0, kNode40SetB);
  for (const uint32_t n : kSolidNodes) HostAt<SolidFlagsFn>(GameNodeFlagsSet)(solids, NodeAt(host, n), 0, kSolidSetB);
  HostAt<SolidNodeFn>(GameNodeCollision)(solids, NodeAt(host, kWagonSceneNode), record->node66Collision);
  // The wagon's collision is on only while node40Rule is set and the wagon has not been placed.
  const bool node40On = record->node40Rule != 0 && record->wagonPlaced == 0;
  HostAt<SolidNodeFn>(GameNodeCollision)(solids, node40, node40On ? 1 : 0);
  const uintptr_t stateBits = host + offsetof(Ps4Host, stateBits);
  PutEffectWord(stateBits, PackBreakState(EffectWord(stateBits), record->broken));
  std::memcpy(record->appliedBroken, record->broken, sizeof record->broken);
  record->applyMark = 0;
  return true;
}

}  // namespace TarnMaps::ExtraStages
