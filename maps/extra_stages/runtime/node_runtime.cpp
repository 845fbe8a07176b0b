/*
 * Runs the per-host setup of a Ps4Host for the console stages: scripted init operations, bodies
 * built on fixed nodes, and the redirection of native binding records to the stage's own tables.
 * RunInitOps replays a table of InitOp records through host functions. BindHostBodies allocates a
 * zeroed body block once per host, builds it for the variant, points the host's body list at it
 * and records it in HostRows. A later call for the same host resets that row instead.
 * BindConsoleRecords walks the host's binding list and points each entry whose record matches a
 * pattern at the matching console record.
 */
#include "maps/extra_stages/runtime/node_runtime.h"

#include <windows.h>

#include <cstring>
#include <span>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/installer/transaction/code_block.h"

namespace TarnMaps::ExtraStages {
namespace {

using NodeShowFn = void(VESK_CDECL*)(uintptr_t renderObject, uintptr_t visible, uintptr_t display);
using SolidNodeFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t on);
using SolidFlagsFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t maskA, uintptr_t maskB);
using NodeFn = void(VESK_THISCALL*)(uintptr_t node);
using NodeEnableFn = void(VESK_THISCALL*)(uintptr_t node, uintptr_t on);
using AnimPlayFn = void(VESK_THISCALL*)(uintptr_t animation, uintptr_t a, uintptr_t b, uintptr_t c, float e);
using BodyShapeFn = void(VESK_CDECL*)(uintptr_t body, uintptr_t renderObject, uintptr_t display);
using BodyInitFn = void(VESK_CDECL*)(uintptr_t body, uintptr_t node);
using BodyAttachFn = void(VESK_CDECL*)(uintptr_t body, uintptr_t node, uintptr_t other, uintptr_t flag);
using FightObjectFn = uint32_t(VESK_CDECL*)();

constexpr uint32_t kAttachFlag = 1;

// Starts as the host offset; tests may change it, and 0 turns BindHostBodies off.
uint32_t g_bodyInitShape = GameBodyInitShape;

uintptr_t RenderObjectOf(uintptr_t node) { return vesk::HostPointer(EffectWord(node + kNodeRenderObject)); }

void ApplyOp(uintptr_t host, uintptr_t node, const InitOp& op) {
  // Each kind passes the op fields its host function takes: a for Show, Collision and Enable; c
  // and d as the two masks for the flag ops; a, b, c and e for Anim.
  const uintptr_t solids = host + kHostSolidList;
  switch (static_cast<InitOpKind>(op.kind)) {
    case InitOpKind::Show:
      // Show is skipped for a node without a render object.
      if (const uintptr_t render = RenderObjectOf(node); render != 0) {
        HostAt<NodeShowFn>(GameNodeShow)(render, op.a, host + kHostDisplay);
      }
      return;
    case InitOpKind::Collision:
      return HostAt<SolidNodeFn>(GameNodeCollision)(solids, node, op.a);
    case InitOpKind::Sleep:
      return HostAt<NodeFn>(GameNodeSleep)(node);
    case InitOpKind::Wake:
      return HostAt<NodeFn>(GameNodeWake)(node);
    case InitOpKind::FlagsSet:
      return HostAt<SolidFlagsFn>(GameNodeFlagsSet)(solids, node, op.c, op.d);
    case InitOpKind::FlagsClear:
      return HostAt<SolidFlagsFn>(GameNodeFlagsClear)(solids, node, op.c, op.d);
    case InitOpKind::Enable:
      return HostAt<NodeEnableFn>(GameNodeEnable)(node, op.a);
    case InitOpKind::Anim: {
      // The animation is marked looping first, when it has a loop, and then played.
      const uintptr_t animation = vesk::HostPointer(EffectWord(node + kNodeAnimation));
      MarkAnimationLooping(animation);
      return HostAt<AnimPlayFn>(GameNodeAnimPlay)(animation, op.a, op.b, op.c, op.e);
    }
  }
}

bool KnownKind(uint8_t kind) {
  // Accepts the whole range from Show to Anim, so every kind in between must be one that ApplyOp
  // handles.
  return kind >= static_cast<uint8_t>(InitOpKind::Show) && kind <= static_cast<uint8_t>(InitOpKind::Anim);
}

// ---- bodies

// The node each body is built on, in body order.
constexpr uint32_t kTitanBodyNodes[kTitanBodies] = {58, 9, 10, 16, 17, 18, 40, 42, 44};
constexpr uint32_t kFireworksBodyNodes[kFireworksBodies] = {1, 29, 30, 62, 65, 97, 39, 99};
// TITAN nodes that must exist, with or without a render object.
constexpr uint32_t kTitanSpringNodes[] = {13, 14, 65, 66};
constexpr uint32_t kTitanBody1Spring = 13, kTitanBody2Spring = 14;
constexpr uint32_t kTitanAnchorA = 65, kTitanAnchorB = 66;
// The FIREWORKS nodes bound to its last body after its attach.
constexpr uint32_t kFireworksTailFirst = 107, kFireworksTailLast = 112;
// Index 7 is FIREWORKS's last body, the eighth entry of kFireworksBodyNodes.
constexpr uint32_t kFireworksTailBody = 7;

// Any variant other than TITAN gets the FIREWORKS list; BindHostBodies has already filtered the
// variant.
std::span<const uint32_t> BodyNodesOf(uint32_t variant) {
  if (variant == kVariantTitan) return kTitanBodyNodes;
  return kFireworksBodyNodes;
}

bool Drawable(uintptr_t host, uint32_t index) {
  const uintptr_t node = NodeAt(host, index);
  return node != 0 && RenderObjectOf(node) != 0;
}

// Every body node must have a render object. TITAN's spring and anchor nodes need only exist,
// while FIREWORKS's tail nodes 107 to 112 must also be drawable.
bool NodesPresent(uintptr_t host, uint32_t variant) {
  for (uint32_t index : BodyNodesOf(variant)) {
    if (!Drawable(host, index)) return false;
  }
  if (variant == kVariantTitan) {
    for (uint32_t index : kTitanSpringNodes) {
      if (NodeAt(host, index) == 0) return false;
    }
    return true;
  }
  for (uint32_t index = kFireworksTailFirst; index <= kFireworksTailLast; ++index) {
    if (!Drawable(host, index)) return false;
  }
  return true;
}

uintptr_t BodyAt(uint32_t block, uint32_t body) { return vesk::HostPointer(block) + kBodyBytes * body; }

void Shape(uintptr_t host, uintptr_t body, uint32_t index) {
  HostAt<BodyShapeFn>(g_bodyInitShape)(body, RenderObjectOf(NodeAt(host, index)), host + kHostDisplay);
}
void Init(uintptr_t host, uintptr_t body, uint32_t index) { HostAt<BodyInitFn>(GameBodyInit)(body, NodeAt(host, index)); }
void Attach(uintptr_t host, uintptr_t body, uint32_t first, uint32_t second) {
  HostAt<BodyAttachFn>(GameBodyAttach)(body, NodeAt(host, first), NodeAt(host, second), kAttachFlag);
}

// Body 0 is shaped on node 58 and attached between anchors 65 and 66. Bodies 1 and 2 are shaped,
// then initialised on spring nodes 13 and 14. Bodies 3 to 8 are only initialised on their own
// node. Every body after 0 attaches to its own node twice.
void BuildTitanBodies(uintptr_t host, uint32_t block) {
  Shape(host, BodyAt(block, 0), kTitanBodyNodes[0]);
  Attach(host, BodyAt(block, 0), kTitanAnchorA, kTitanAnchorB);
  Shape(host, BodyAt(block, 1), kTitanBodyNodes[1]);
  Init(host, BodyAt(block, 1), kTitanBody1Spring);
  Attach(host, BodyAt(block, 1), kTitanBodyNodes[1], kTitanBodyNodes[1]);
  Shape(host, BodyAt(block, 2), kTitanBodyNodes[2]);
  Init(host, BodyAt(block, 2), kTitanBody2Spring);
  Attach(host, BodyAt(block, 2), kTitanBodyNodes[2], kTitanBodyNodes[2]);
  for (uint32_t body = 3; body < kTitanBodies; ++body) {
    Init(host, BodyAt(block, body), kTitanBodyNodes[body]);
    Attach(host, BodyAt(block, body), kTitanBodyNodes[body], kTitanBodyNodes[body]);
  }
}

// Only body 0 is shaped, and bodies 1 to 7 are initialised on their own nodes. After its attach,
// body 7 is initialised once more for each tail node from 107 to 112, six calls in all.
void BuildFireworksBodies(uintptr_t host, uint32_t block) {
  Shape(host, BodyAt(block, 0), kFireworksBodyNodes[0]);
  Attach(host, BodyAt(block, 0), kFireworksBodyNodes[0], kFireworksBodyNodes[0]);
  for (uint32_t body = 1; body < kFireworksBodies; ++body) {
    Init(host, BodyAt(block, body), kFireworksBodyNodes[body]);
    Attach(host, BodyAt(block, body), kFireworksBodyNodes[body], kFireworksBodyNodes[body]);
  }
  for (uint32_t index = kFireworksTailFirst; index <= kFireworksTailLast; ++index) {
    Init(host, BodyAt(block, kFireworksTailBody), index);
  }
}

void SetEnabled(uint32_t block, uint32_t body, bool enabled) {
  *reinterpret_cast<uint8_t*>(BodyAt(block, body) + kBodyEnabled) = enabled ? 1 : 0;
}

// TITAN body 0 stays off while the fight object says so (an unknown object: off).
void GateTitanBody0(uint32_t block) {
  // The fight object is fetched by a host call each time; body 0 is enabled only when that object
  // is non-zero and its gate word reads 0.
  const uintptr_t fight = vesk::HostPointer(HostAt<FightObjectFn>(GameFightObject)());
  SetEnabled(block, 0, fight != 0 && EffectWord(fight + kFightObjectBodyGate) == 0);
}

// Reuse for a host already bound: the list is pointed at the row's block again, each body's first
// kBodyClearedWords words are zeroed and the body re-enabled, TITAN's body 0 is gated again, and
// the ball returns to kBallStart.
void ResetRow(uintptr_t host, HostRow& row) {
  SetBodyList(host, row.block, row.bodyCount);
  for (uint32_t body = 0; body < row.bodyCount; ++body) {
    std::memset(reinterpret_cast<void*>(BodyAt(row.block, body)), 0, kBodyClearedWords * sizeof(uint32_t));
    SetEnabled(row.block, body, true);
  }
  if (row.variant == kVariantTitan) GateTitanBody0(row.block);
  row.ball = kBallStart;
}

// ---- binding records

constexpr BindingPatternSet kBindingSets[kConsoleBindingKinds] = {
    {28, 22, StageTable::ConsoleTITANBindingSpecs, StageTable::ConsoleTITANBindingRecords},
    {23, 30, StageTable::ConsoleAZUCHI1BindingSpecs, StageTable::ConsoleAZUCHI1BindingRecords},
    {18, 15, StageTable::ConsoleFIREWORKSBindingSpecs, StageTable::ConsoleFIREWORKSBindingRecords},
    {32, 16, StageTable::ConsoleAZUCHI2BindingSpecs, StageTable::ConsoleAZUCHI2BindingRecords},
};
// Compile-time check that a set's pattern table and record table both hold exactly count records,
// so a match index from FirstBindingPattern always has a console record at the same index.
constexpr bool SetFitsItsTables(const BindingPatternSet& set) {
  return kExtraStagesTables[static_cast<size_t>(set.patterns)].size == kBindingRecordBytes * set.count &&
         kExtraStagesTables[static_cast<size_t>(set.records)].size == kBindingRecordBytes * set.count;
}
static_assert(SetFitsItsTables(kBindingSets[0]) && SetFitsItsTables(kBindingSets[1]) &&
              SetFitsItsTables(kBindingSets[2]) && SetFitsItsTables(kBindingSets[3]));

// A pattern record: name is the host address of a string; the four words are compared with the
// native record's words of the same names.
struct BindingPattern {
  uint32_t name;
  uint32_t w0, w2, w3, w4;
};
static_assert(sizeof(BindingPattern) == kBindingRecordBytes);

// The pattern string, terminator included, must fit in kBindingNameLimit bytes. The same number of
// bytes is read guarded from the record's name and compared byte for byte, so a longer record name
// fails at the terminator.
bool NameMatches(uint32_t patternName, uint32_t recordName) {
  const char* name = reinterpret_cast<const char*>(vesk::HostPointer(patternName));
  if (name == nullptr) return false;
  const size_t bytes = strnlen(name, kBindingNameLimit) + 1;
  // A pattern name with no terminator within the limit gives bytes = limit + 1 and is refused.
  if (bytes > kBindingNameLimit) return false;
  char read[kBindingNameLimit];
  return vesk::GuardedRead(read, vesk::HostPointer(recordName), bytes) && std::memcmp(read, name, bytes) == 0;
}

bool Matches(const BindingPattern& pattern, const NativeBindingRecord& record) {
  return pattern.w0 == record.w0 && pattern.w2 == record.w2 && pattern.w3 == record.w3 && pattern.w4 == record.w4 &&
         NameMatches(pattern.name, record.name);
}

// A record that cannot be read, or that matches no pattern, leaves the entry untouched; a match at
// index i points the entry at the i-th console record.
void Rebind(const BindingPatternSet& set, uintptr_t entry) {
  NativeBindingRecord record;
  if (!ReadNativeBinding(entry, record)) return;
  const uint32_t match = FirstBindingPattern(set.patterns, set.count, record);
  if (match == set.count) return;
  RedirectNativeBinding(entry, HostWordOf(TableBytes(set.records).data() + kBindingRecordBytes * match));
}

}  // namespace

uint32_t AllocateBodies(uint32_t count) {
  // Zeroed heap memory, one kBodyBytes slot per body. The result is the host's 32-bit view of the
  // block, or 0 when the allocation fails or the address cannot be expressed that way.
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kBodyBytes * count);
  uint32_t address = 0;
  if (block != nullptr && !vesk::ToHostPointer(reinterpret_cast<uintptr_t>(block), &address)) {
    HeapFree(GetProcessHeap(), 0, block);  // out of the host's reach: only the 64-bit tests
    return 0;
  }
  return address;
}

void SetBodyList(uintptr_t host, uint32_t block, uint32_t count) {
  // The end lies one past the last body; for example, 8 bodies end at block + 8 * kBodyBytes.
  // bodiesOwner is cleared.
  PutEffectWord(host + offsetof(Ps4Host, bodiesBegin), block);
  PutEffectWord(host + offsetof(Ps4Host, bodiesEnd), block + kBodyBytes * count);
  PutEffectWord(host + offsetof(Ps4Host, bodiesOwner), 0);
  PutEffectWord(host + offsetof(Ps4Host, bodyCount), count);
}

// Only an animation with the has-loop bit gets the looping bit, and the result says whether it
// did.
bool MarkAnimationLooping(uintptr_t animation) {
  if (animation == 0) return false;
  const uint32_t flags = EffectWord(animation + kAnimationFlags);
  if ((flags & kAnimationHasLoop) == 0) return false;
  PutEffectWord(animation + kAnimationFlags, flags | kAnimationLooping);
  return true;
}

void RunInitOps(uintptr_t host, const Ps4HostSpec& hostKind, uint32_t (&counters)[kInitOpKinds]) {
  const std::span<const uint8_t> table = TableBytes(hostKind.initOps);
  // The loop stops at opCount or at the end of the table, whichever comes first, so only whole
  // records are read.
  for (uint32_t i = 0; i < hostKind.opCount && sizeof(InitOp) * (i + 1) <= table.size(); ++i) {
    InitOp op;
    std::memcpy(&op, table.data() + sizeof(InitOp) * i, sizeof op);
    const uintptr_t node = NodeAt(host, op.node);
    // Ops on missing nodes, ops of unknown kinds and Anim ops on nodes without an animation are
    // skipped and not counted.
    if (node == 0 || !KnownKind(op.kind)) continue;
    if (op.kind == static_cast<uint8_t>(InitOpKind::Anim) && EffectWord(node + kNodeAnimation) == 0) continue;
    ApplyOp(host, node, op);
    // Counts add to the caller's array, indexed by the raw kind that KnownKind has bounded.
    ++counters[op.kind];
  }
}

std::vector<HostRow>& HostRows() {
  // A function-local static, so one list serves the process; it is built on first use and nothing
  // here removes rows.
  static std::vector<HostRow> rows;
  return rows;
}

HostRow* FindHostRow(uintptr_t host) {
  for (HostRow& row : HostRows()) {
    // Hosts are compared as 32-bit words, the form in which rows store them.
    if (row.host == static_cast<uint32_t>(host)) return &row;
  }
  return nullptr;
}

void SetBodyInitShapeForTest(uint32_t offset) { g_bodyInitShape = offset; }

uint32_t BodyInitShapeOffset() { return g_bodyInitShape; }

void BindHostBodies(uintptr_t host, uint32_t variant) {
  // Does nothing when the shape offset is 0, the host is null, the variant is unsupported, or the
  // tag word is not kPs4HostTag.
  if (g_bodyInitShape == 0 || host == 0) return;
  if (variant != kVariantTitan && variant != kVariantFireworks) return;
  if (EffectWord(host + offsetof(Ps4Host, tag)) != kPs4HostTag) return;
  // A host already bound is reset only when asked for the same variant; a different variant leaves
  // it as it is.
  if (HostRow* row = FindHostRow(host); row != nullptr) {
    if (row->variant == variant) ResetRow(host, *row);
    return;
  }
  // Nothing is allocated unless every node the build uses is present.
  if (!NodesPresent(host, variant)) return;
  const uint32_t count = static_cast<uint32_t>(BodyNodesOf(variant).size());
  const uint32_t block = AllocateBodies(count);
  if (block == 0) return;
  if (variant == kVariantTitan) {
    BuildTitanBodies(host, block);
    // Build, then list, then gate: the same gate ResetRow repeats on reuse.
    SetBodyList(host, block, count);
    GateTitanBody0(block);
  } else {
    BuildFireworksBodies(host, block);
    SetBodyList(host, block, count);
  }
  // A row is recorded only after a full build, so a missing node or failed allocation lets the
  // next call try again.
  HostRows().push_back({static_cast<uint32_t>(host), block, count, variant, kBallStart});
}

const BindingPatternSet& BindingPatternSetOf(uint32_t kind) { return kBindingSets[kind]; }

NativeBindingList NativeBindingsOf(uintptr_t host, uint32_t stageId) {
  if (host == 0) return {};
  // The host's loaded resources must belong to the set's stage; otherwise the list is empty and
  // nothing is rebound.
  if (*reinterpret_cast<const uint8_t*>(host + offsetof(Ps4Host, resourceStageId)) != stageId) return {};
  const uint32_t begin = EffectWord(host + offsetof(Ps4Host, bindingsBegin));
  const uint32_t end = EffectWord(host + offsetof(Ps4Host, bindingsEnd));
  // The span must be non-empty, a whole number of entries long, and below kBindingListLimit bytes.
  if (end <= begin || (end - begin) % kBindingEntryBytes != 0 || end - begin >= kBindingListLimit) return {};
  return {begin, end};
}

bool ReadNativeBinding(uintptr_t entry, NativeBindingRecord& record) {
  uint32_t pointer = 0;
  // Both the entry's pointer word and the record behind it are read guarded; a null pointer counts
  // as no record.
  if (!vesk::GuardedRead(&pointer, entry + kBindingEntryRecord, sizeof pointer) || pointer == 0) return false;
  return vesk::GuardedRead(&record, vesk::HostPointer(pointer), sizeof record);
}

uint32_t FirstBindingPattern(StageTable patterns, uint32_t count, const NativeBindingRecord& record) {
  const std::span<const uint8_t> table = TableBytes(patterns);
  // Returns count when nothing matches or the table ends early, which Rebind reads as no match.
  for (uint32_t i = 0; i < count && kBindingRecordBytes * (i + 1) <= table.size(); ++i) {
    BindingPattern pattern;
    std::memcpy(&pattern, table.data() + kBindingRecordBytes * i, sizeof pattern);
    if (Matches(pattern, record)) return i;
  }
  return count;
}

void RedirectNativeBinding(uintptr_t entry, uint32_t record) {
  vesk::GuardedWrite(entry + kBindingEntryRecord, &record, sizeof record);
}

void BindConsoleRecords(uintptr_t host, uint32_t kind) {
  // kind indexes kBindingSets: 0 TITAN, 1 AZUCHI1, 2 FIREWORKS, 3 AZUCHI2.
  if (host == 0 || kind >= kConsoleBindingKinds) return;
  const BindingPatternSet& set = kBindingSets[kind];
  const NativeBindingList list = NativeBindingsOf(host, set.stageId);
  // Steps by kBindingEntryBytes; NativeBindingsOf has checked that the span is a multiple of it,
  // so entry reaches end exactly.
  for (uint32_t entry = list.begin; entry != list.end; entry += kBindingEntryBytes) {
    Rebind(set, vesk::HostPointer(entry));
  }
}

}  // namespace TarnMaps::ExtraStages
