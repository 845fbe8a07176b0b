/*
 * Binds a newly constructed roof host and keeps the per-host state the roof's other modules share.
 * BindAzuchi2Nodes opens the host's solid and body lists and hooks console audio. It then resets
 * the roof words, rebuilds the torch, tile and fall records, and remaps sound bindings. After that
 * it initialises the solids, builds the bodies, runs the init op table, poses birds, can switch to
 * the courtyard, registers the solid list and finishes the bodies. The records live in
 * function-static vectors keyed by the host's 32-bit address. Azuchi2ReapplyScene later reruns a
 * level's op table, skipping the ops of fallen torches. Calls through g_functions are skipped
 * while their entry is 0.
 */
#include "maps/extra_stages/azuchi2/roof_nodes.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/roof_answers.h"
#include "maps/extra_stages/azuchi2/roof_sky.h"
#include "maps/extra_stages/azuchi2/roof_torches.h"
#include "maps/extra_stages/azuchi2/roof_update.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/component_slots.h"
#include "maps/extra_stages/init/host_init.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/transaction/code_block.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {
namespace {

using NodeShowFn = void(VESK_CDECL*)(uintptr_t renderObject, uintptr_t visible, uintptr_t display);
using SolidNodeFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t on);
using SolidFlagsFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t maskA, uintptr_t maskB);
using NodeFn = void(VESK_THISCALL*)(uintptr_t node);
using NodeEnableFn = void(VESK_THISCALL*)(uintptr_t node, uintptr_t on);
using SolidInitFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t nodeArray);
using HeapObjectFn = uint32_t(VESK_CDECL*)();
using AllocFn = uint32_t(VESK_THISCALL*)(uintptr_t allocator, uintptr_t size, uintptr_t tag);
using BodyAttachFn = void(VESK_CDECL*)(uintptr_t body, uintptr_t node, uintptr_t other, uintptr_t bound);
using BodyShapeFn = void(VESK_CDECL*)(uintptr_t body, uintptr_t renderObject, uintptr_t display);
using BodyInitFn = void(VESK_CDECL*)(uintptr_t body, uintptr_t node);
using BodyFinishFn = void(VESK_CDECL*)(uintptr_t bodies, uintptr_t solids, uintptr_t count);
using SetMatrixFn = void(VESK_CDECL*)(uintptr_t node, uintptr_t matrix);
using NodeMotionFn = void(VESK_CDECL*)(uintptr_t node, uintptr_t a, uintptr_t b, uintptr_t c, float time);
using VariantBindFn = void(VESK_CDECL*)(uintptr_t environment);
using VariantSelectFn = void(VESK_CDECL*)(uintptr_t variant, uintptr_t b);
using SoundCueFn = void(VESK_CDECL*)(uintptr_t cue, uintptr_t b);

// The row handed to BindConsoleRecords when the AZUCHI2 profile's sounds are on.
constexpr uint32_t kAzuchi2BindingKind = 3;  // BindConsoleRecords' AZUCHI2 row
constexpr uint32_t kAzuchi2BindingRows = 16;
// Upper bounds on the op tables; OpsOf yields fewer when a table holds fewer whole ops.
constexpr uint32_t kAzuchi2Ops = 436;
constexpr uint32_t kRoofSceneOps = 429;
constexpr uint32_t kCourtyardOps = 720;
constexpr uint32_t kResourceEnvironment = 0x20;

// Host functions that are called only while their entry is non-zero. This file sets them only
// through SetAzuchi2HostFunctionsForTest.
Azuchi2HostFunctions g_functions;
// Defaults until AddTorchRecordWith reads the flame rows and the geometry value at bind.
Azuchi2TorchSettings g_torchSettings = {0xFF, 1};

// Passed to the allocator by address as the list's tag.
struct ListTag {
  uint32_t id;
  uint32_t name;
};

#pragma pack(push, 1)
// Read straight from the Az2BirdPoses table bytes. Packing makes it 2+2+64+4 = 72 bytes, which the
// assert below holds to.
struct BirdPose {
  uint16_t node;
  uint16_t unused;
  float matrix[16];
  float time;
};
#pragma pack(pop)
static_assert(sizeof(BirdPose) == 72);

uintptr_t Field(uintptr_t host, uint32_t offset) { return host + offset; }
uint32_t Word(uintptr_t host, uint32_t offset) { return EffectWord(Field(host, offset)); }
void PutWord(uintptr_t host, uint32_t offset, uint32_t value) { PutEffectWord(Field(host, offset), value); }
uintptr_t RenderObjectOf(uintptr_t node) { return vesk::HostPointer(EffectWord(node + kNodeRenderObject)); }
// The tag marks a host OpenHost has already run on. It lets a host be counted live once and keeps
// scene reapplies off hosts that were never opened.
bool Tagged(uintptr_t host) { return Word(host, offsetof(Ps4Host, tag)) == kPs4HostTag; }

template <typename Record>
void DropRecords(std::vector<Record>& records, uintptr_t host) {
  std::erase_if(records, [host](const Record& record) { return record.host == static_cast<uint32_t>(host); });
}

template <typename Record>
Record* FindRecord(std::vector<Record>& records, uintptr_t host) {
  for (Record& record : records) {
    if (record.host == static_cast<uint32_t>(host)) return &record;
  }
  return nullptr;
}

// Caps the count at the table's whole ops, so a trailing partial op is never read. For example,
// count 436 with a table holding only 400 whole ops yields 400.
std::span<const Azuchi2Op> OpsOf(StageTable table, uint32_t count) {
  const std::span<const uint8_t> bytes = TableBytes(table);
  const size_t whole = std::min<size_t>(count, bytes.size() / sizeof(Azuchi2Op));
  return {reinterpret_cast<const Azuchi2Op*>(bytes.data()), whole};
}

// Returns true for every known kind, including Show on a node without a render object, which then
// does nothing. An unknown kind returns false, so RunAzuchi2Ops does not count it.
bool ApplyOp(uintptr_t host, uintptr_t node, const Azuchi2Op& op) {
  const uintptr_t solids = Field(host, offsetof(Ps4Host, solidList));
  switch (static_cast<Azuchi2OpKind>(op.kind)) {
    case Azuchi2OpKind::Show:
      if (const uintptr_t render = RenderObjectOf(node); render != 0) {
        HostAt<NodeShowFn>(GameNodeShow)(render, op.a, Field(host, kHostDisplay));
      }
      return true;
    case Azuchi2OpKind::Collision:
      HostAt<SolidNodeFn>(GameNodeCollision)(solids, node, op.a);
      return true;
    case Azuchi2OpKind::Sleep:
      HostAt<NodeFn>(GameNodeSleep)(node);
      return true;
    case Azuchi2OpKind::Wake:
      HostAt<NodeFn>(GameNodeWake)(node);
      return true;
    case Azuchi2OpKind::FlagsSet:
      HostAt<SolidFlagsFn>(GameNodeFlagsSet)(solids, node, op.a, op.b);
      return true;
    case Azuchi2OpKind::FlagsClear:
      HostAt<SolidFlagsFn>(GameNodeFlagsClear)(solids, node, op.a, op.b);
      return true;
    case Azuchi2OpKind::Enable:
      HostAt<NodeEnableFn>(GameNodeEnable)(node, op.a);
      return true;
  }
  return false;
}

bool TorchNodeOp(const Azuchi2Op& op, uint32_t torch) {
  // Matches only the torch's own node, kTorchNode + kTorchNodeStep × torch (torch 2 is two steps
  // past kTorchNode), and only for collision on, wake with 0, or show on, each with b 0.
  if (op.node != kTorchNode + kTorchNodeStep * torch || op.b != 0) return false;
  const auto kind = static_cast<Azuchi2OpKind>(op.kind);
  return (kind == Azuchi2OpKind::Collision && op.a == 1) || (kind == Azuchi2OpKind::Wake && op.a == 0) ||
         (kind == Azuchi2OpKind::Show && op.a == 1);
}

bool TorchPieceOp(const Azuchi2Op& op, uint32_t torch) {
  // Each torch owns kTorchPieces consecutive piece nodes starting at kTorchPieceNode +
  // kTorchPieces × torch. Only Show or Sleep with both arguments 0 count as that torch's ops.
  const uint32_t first = kTorchPieceNode + kTorchPieces * torch;
  if (op.node < first || op.node >= first + kTorchPieces || op.a != 0 || op.b != 0) return false;
  const auto kind = static_cast<Azuchi2OpKind>(op.kind);
  return kind == Azuchi2OpKind::Show || kind == Azuchi2OpKind::Sleep;
}

// ---- the init's steps

// Both lists empty (each pointing at itself, no owner), body count 6; counted live once.
void OpenHost(uintptr_t host) {
  const auto solids = static_cast<uint32_t>(Field(host, offsetof(Ps4Host, solidList)));
  PutWord(host, offsetof(Ps4Host, solidList), solids);
  PutWord(host, offsetof(Ps4Host, solidList) + 4, solids);
  PutWord(host, offsetof(Ps4Host, solidList) + 8, 0);
  const auto bodies = static_cast<uint32_t>(Field(host, offsetof(Ps4Host, bodiesBegin)));
  PutWord(host, offsetof(Ps4Host, bodiesBegin), bodies);
  PutWord(host, offsetof(Ps4Host, bodiesEnd), bodies);
  PutWord(host, offsetof(Ps4Host, bodiesOwner), 0);
  PutWord(host, offsetof(Ps4Host, bodyCount), kAzuchi2Bodies);
  if (!Tagged(host)) LiveHostAdded();
  PutWord(host, offsetof(Ps4Host, tag), kPs4HostTag);
}

void ConsoleAudio(uintptr_t host) {
  // Does nothing unless console audio is on. The record binding also needs the profile's sounds
  // on.
  if (!GimmickSwitch(EsKey::Gimmicks_Console_Audio)) return;
  const auto owner = static_cast<uint32_t>(host);
  SetConsoleAudioHost(AudioProfile::Azuchi2, owner);
  AdoptConsoleChain(AudioProfile::Azuchi2, owner);
  if (ProfileSoundsOn(AudioProfile::Azuchi2)) BindConsoleRecords(host, kAzuchi2BindingKind);
}

// Every bind starts on the roof level with no falling player, whatever the host held before.
void StartWords(uintptr_t host) {
  PutWord(host, kRoofLevel, kLevelRoof);
  PutWord(host, kRoofFalling, kNoFallingPlayer);
  PutWord(host, kRoofLastPlayer, 0);
  PutWord(host, kRoofState, 0);
}

void AddTorchRecordWith(uintptr_t host, const Azuchi2NodeEntries& entries) {
  // The settings are shared by all hosts and reread at each bind. With Torches off the host keeps
  // no torch record, so ApplyLevelOps treats every torch as standing.
  g_torchSettings = {static_cast<uint8_t>(EsIniInt(EsKey::Gimmicks_AZUCHI2_TorchFlameRows)),
                     EsIniInt(EsKey::Gimmicks_AZUCHI2_TorchGeom)};
  if (entries.removeTorchFlames != nullptr) entries.removeTorchFlames(host);
  DropRecords(Azuchi2TorchRecords(), host);
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Torches)) {
    Azuchi2TorchRecords().push_back({static_cast<uint32_t>(host), 0, 0, 0, 0, 0});
  }
}

void ResetTileRecordWith(uintptr_t host, const Azuchi2NodeEntries& entries) {
  // The impact count is global, so binding any host zeroes it. An existing record is reset even
  // when Tiles is now off; a new one is added only while Tiles is on.
  Azuchi2TileImpactCount() = 0;
  if (entries.destroyRoofDust != nullptr) entries.destroyRoofDust(host);
  if (Azuchi2TileRecord* record = FindTileRecord(host); record != nullptr) {
    *record = {static_cast<uint32_t>(host), {}, {}};
  } else if (GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Tiles)) {
    Azuchi2TileRecords().push_back({static_cast<uint32_t>(host), {}, {}});
  }
}

void DropFallRecordWith(uintptr_t host, const Azuchi2NodeEntries& entries) {
  // The wall dust goes before the record, while the host's actors can still be reached.
  if (entries.removeWallDust != nullptr) entries.removeWallDust(host);
  DropRecords(Azuchi2FallRecords(), host);
}

void AddFallRecordWith(uintptr_t host, const Azuchi2NodeEntries& entries) {
  DropFallRecordWith(host, entries);
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Fall)) Azuchi2FallRecords().push_back({static_cast<uint32_t>(host), 0, 0, 0, 0});
}

// The roof stage's physical-sound bindings pointed at the console stage's own sound records.
void RemapSoundBindings(uintptr_t host) {
  // Walks the native list in steps of kBindingEntryBytes up to end exactly. FirstBindingPattern
  // gives kAzuchi2BindingRows for no match, and such entries are skipped. A match on row r is
  // redirected to the record at r × kBindingRecordBytes in Az2PhysicalSoundRecords.
  const NativeBindingList list = NativeBindingsOf(host, kAzuchi2StageId);
  const uint8_t* records = TableBytes(StageTable::Az2PhysicalSoundRecords).data();
  uint32_t remapped = 0;
  for (uint32_t entry = list.begin; entry != list.end; entry += kBindingEntryBytes) {
    NativeBindingRecord record;
    if (!ReadNativeBinding(vesk::HostPointer(entry), record)) continue;
    const uint32_t row = FirstBindingPattern(StageTable::Az2PhysicalSoundSpecs, kAzuchi2BindingRows, record);
    if (row == kAzuchi2BindingRows) continue;
    RedirectNativeBinding(vesk::HostPointer(entry), HostWordOf(records + kBindingRecordBytes * row));
    ++remapped;
  }
  if (remapped != 0) {
    EsLogf("AZUCHI2: %u native PHYD sound bindings remapped from PS4 stage 48 to PC stage 32.", remapped);
  }
}

// Both zero means no list was allocated.
struct BodyList {
  uint32_t allocator = 0;
  uint32_t list = 0;
};

// Gets the allocator object from heapObject and reads its class table from the allocator's first
// word. It then calls the allocation slot with the size and the tag. Any zero along the way gives
// an empty BodyList.
BodyList AllocateBodyList() {
  if (g_functions.heapObject == 0) return {};
  const uint32_t allocator = HostAt<HeapObjectFn>(g_functions.heapObject)();
  if (allocator == 0) return {};
  const uintptr_t classTable = vesk::HostPointer(EffectWord(vesk::HostPointer(allocator)));
  if (classTable == 0) return {};
  // Static so that the address handed to the allocator stays valid after this call returns.
  static const ListTag tag = {kInteractionListTag, HostWordOf(kInteractionListName)};
  const auto alloc = vesk::HostFunction<AllocFn>(EffectWord(classTable + 4 * kAllocatorAllocSlot));
  return {allocator, alloc(vesk::HostPointer(allocator), kAzuchi2BodyListBytes, reinterpret_cast<uintptr_t>(&tag))};
}

void BuildBodies(uintptr_t host) {
  // On failure the body list stays as OpenHost left it, empty and self-pointing.
  const auto [allocator, list] = AllocateBodyList();
  if (list == 0) {
    EsLog("AZUCHI2: interaction-list allocation unavailable.");
    return;
  }
  std::memset(reinterpret_cast<void*>(vesk::HostPointer(list)), 0, kAzuchi2BodyListBytes);
  PutWord(host, offsetof(Ps4Host, bodiesBegin), list);
  PutWord(host, offsetof(Ps4Host, bodiesEnd), list + kAzuchi2BodyListBytes);
  PutWord(host, offsetof(Ps4Host, bodiesOwner), allocator);
  // Every entry is attached, with bound set only when its node has a render object. Only bound
  // entries go on to a shape or an init: the first kAzuchi2ShapedBodies take a shape from the
  // render object when that offset is known, and the rest take a node init.
  for (uint32_t body = 0; body < kAzuchi2Bodies; ++body) {
    const uintptr_t entry = vesk::HostPointer(list) + kBodyBytes * body;
    const uintptr_t node = NodeAt(host, kAzuchi2BodyNodes[body]);
    const uintptr_t render = node != 0 ? RenderObjectOf(node) : 0;
    const bool bound = render != 0;
    HostAt<BodyAttachFn>(GameBodyAttach)(entry, node, node, bound ? 1 : 0);
    if (!bound) continue;
    if (body < kAzuchi2ShapedBodies) {
      if (BodyInitShapeOffset() != 0) {
        HostAt<BodyShapeFn>(BodyInitShapeOffset())(entry, render, Field(host, kHostDisplay));
      }
    } else {
      HostAt<BodyInitFn>(GameBodyInit)(entry, node);
    }
  }
}

// Stops at kBirdPoses or at the last whole pose in the table, whichever comes first. The matrix is
// passed by its address inside the table. Motion is started only on nodes that have an animation.
void PoseBirds(uintptr_t host) {
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Birds)) return;
  const std::span<const uint8_t> table = TableBytes(StageTable::Az2BirdPoses);
  for (uint32_t i = 0; i < kBirdPoses && sizeof(BirdPose) * (i + 1) <= table.size(); ++i) {
    const auto* pose = reinterpret_cast<const BirdPose*>(table.data() + sizeof(BirdPose) * i);
    const uintptr_t node = NodeAt(host, pose->node);
    if (node == 0) continue;
    if (g_functions.nodeSetMatrix != 0) {
      HostAt<SetMatrixFn>(g_functions.nodeSetMatrix)(node, reinterpret_cast<uintptr_t>(pose->matrix));
    }
    if (EffectWord(node + kNodeAnimation) != 0) HostAt<NodeMotionFn>(GameNodeMotion)(node, 0, 0, 0, pose->time);
  }
}

void StartInCourtyard(uintptr_t host, const Azuchi2NodeEntries& entries) {
  // The courtyard hook runs before the variant is selected.
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI2_StartCourtyard)) return;
  if (entries.switchToCourtyard != nullptr) entries.switchToCourtyard(host);
  SelectStageVariant(host, kCourtyardVariant);
}

// Returns the text shown in the init summary. The solid list's address is written into the slot
// only when a usable slot was found.
const char* RegisterSolidSlot(uintptr_t host) {
  const SlotLookup lookup = FindComponentSlot(host, EffectWord(HostBase() + GameSolidSlot), SlotRule::Solid);
  if (lookup.answer == SlotAnswer::Missing) return "missing slot";
  if (lookup.answer == SlotAnswer::Busy) return "slot busy";
  PutEffectWord(lookup.slot, static_cast<uint32_t>(Field(host, offsetof(Ps4Host, solidList))));
  return "registered";
}


// Counts bound node numbers 1 to kAzuchi2NodeCount. The collision entry count is (end − begin) /
// kBodyBytes, or 0 when end lies below begin.
void LogSummary(uintptr_t host, uint32_t opsApplied, const char* solidText) {
  uint32_t bound = 0;
  for (uint32_t number = 1; number <= kAzuchi2NodeCount; ++number) {
    if (NodeAt(host, number) != 0) ++bound;
  }
  const uint32_t solids = Word(host, offsetof(Ps4Host, solidList));
  const uint32_t solidsEnd = Word(host, offsetof(Ps4Host, solidList) + 4);
  const unsigned long entries = solidsEnd >= solids ? (solidsEnd - solids) / kBodyBytes : 0;
  EsLogf("AZUCHI2 init: %u/445 PS4 nodes bound, %u init ops, %lu collision entries, solid manager %s, roof ray enabled.",
         bound, opsApplied, entries, solidText);
  for (uint32_t number : kAzuchi2CollisionNodes) {
    const uintptr_t node = NodeAt(host, number);
    EsLogf("AZUCHI2 collision node %u: %s, physics %s.", number, node != 0 ? Azuchi2NodeName(number) : "unbound",
           node != 0 && EffectWord(node + kNodePhysics) != 0 ? "attached" : "absent");
  }
}

// Acts only on a list of exactly kAzuchi2BodyListBytes, the one BuildBodies allocates. The empty
// list OpenHost leaves has begin == end and is skipped.
void ClearBodiesActive(uintptr_t host) {
  const uint32_t begin = Word(host, offsetof(Ps4Host, bodiesBegin));
  if (begin == 0 || Word(host, offsetof(Ps4Host, bodiesEnd)) - begin != kAzuchi2BodyListBytes) return;
  for (uint32_t body = 0; body < kAzuchi2Bodies; ++body) {
    *reinterpret_cast<uint8_t*>(vesk::HostPointer(begin) + kBodyBytes * body + kBodyEnabled) = 0;
  }
}

// Toggles membership. An absent host is added and a present one removed, so two second passes
// leave the host absent.
void TogglePending(uintptr_t host) {
  std::vector<uint32_t>& pending = Azuchi2ReapplyPending();
  const auto owner = static_cast<uint32_t>(host);
  if (std::find(pending.begin(), pending.end(), owner) != pending.end()) {
    std::erase(pending, owner);
  } else {
    pending.push_back(owner);
  }
}

}  // namespace

void SetAzuchi2HostFunctionsForTest(const Azuchi2HostFunctions& functions) { g_functions = functions; }

// Created on first use and shared with the update and answer modules. Records are matched by the
// host's 32-bit address.
std::vector<Azuchi2TorchRecord>& Azuchi2TorchRecords() {
  static std::vector<Azuchi2TorchRecord> records;
  return records;
}
std::vector<Azuchi2TileRecord>& Azuchi2TileRecords() {
  static std::vector<Azuchi2TileRecord> records;
  return records;
}
std::vector<Azuchi2FallRecord>& Azuchi2FallRecords() {
  static std::vector<Azuchi2FallRecord> records;
  return records;
}
std::vector<uint32_t>& Azuchi2ReapplyPending() {
  static std::vector<uint32_t> hosts;
  return hosts;
}
// Each returns the first record for the host, or nullptr.
Azuchi2TorchRecord* FindTorchRecord(uintptr_t host) { return FindRecord(Azuchi2TorchRecords(), host); }
Azuchi2TileRecord* FindTileRecord(uintptr_t host) { return FindRecord(Azuchi2TileRecords(), host); }
Azuchi2FallRecord* FindFallRecord(uintptr_t host) { return FindRecord(Azuchi2FallRecords(), host); }

void AddTorchRecord(uintptr_t host) { AddTorchRecordWith(host, BuiltAzuchi2NodeEntries()); }
void ResetTileRecord(uintptr_t host) { ResetTileRecordWith(host, BuiltAzuchi2NodeEntries()); }
void AddFallRecord(uintptr_t host) { AddFallRecordWith(host, BuiltAzuchi2NodeEntries()); }
void DropFallRecord(uintptr_t host) { DropFallRecordWith(host, BuiltAzuchi2NodeEntries()); }
void DropTorchRecord(uintptr_t host) {
  if (const auto remove = BuiltAzuchi2NodeEntries().removeTorchFlames; remove != nullptr) remove(host);
  DropRecords(Azuchi2TorchRecords(), host);
}

// Numbers are 1-based indexes into a table of 32-bit host pointers; number 3 reads bytes 8 to 11
// and needs at least 12 bytes. A number past the table, or a null pointer, gives "".
const char* Azuchi2NodeName(uint32_t number) {
  const std::span<const uint8_t> names = TableBytes(StageTable::Az2Names);
  uint32_t pointer = 0;
  if (sizeof pointer * number > names.size()) return "";
  std::memcpy(&pointer, names.data() + sizeof pointer * (number - 1), sizeof pointer);
  const char* name = reinterpret_cast<const char*>(vesk::HostPointer(pointer));
  return name != nullptr ? name : "";
}

// One count shared by every host, zeroed by ResetTileRecordWith.
uint32_t& Azuchi2TileImpactCount() {
  static uint32_t count = 0;
  return count;
}

const Azuchi2TorchSettings& TorchSettings() { return g_torchSettings; }

const Azuchi2NodeEntries& BuiltAzuchi2NodeEntries() {
  // Positional, so the order must follow Azuchi2NodeEntries' fields.
  static const Azuchi2NodeEntries entries = {&RemoveTorchFlames,      &Azuchi2Answers::DestroyRoofDust,
                                             &Azuchi2Answers::DestroyWallDust, BuiltAzuchi2SkyEntries().allocPetalField,
                                             &SwitchToCourtyard,      &RefreshBodies};
  return entries;
}

uint32_t RunAzuchi2Ops(uintptr_t host, const Azuchi2Op* ops, uint32_t count) {
  uint32_t applied = 0;
  // Ops whose node is unbound are skipped and not counted.
  for (uint32_t i = 0; i < count; ++i) {
    const uintptr_t node = NodeAt(host, ops[i].node);
    if (node != 0 && ApplyOp(host, node, ops[i])) ++applied;
  }
  return applied;
}

bool IsTorchOp(const Azuchi2Op& op, uint32_t torchMask) {
  // Bit n of the mask stands for torch n; a mask of 0b101 tests torches 0 and 2 only.
  for (uint32_t torch = 0; torch < kTorches; ++torch) {
    if ((torchMask & (1u << torch)) == 0) continue;
    if (TorchNodeOp(op, torch) || TorchPieceOp(op, torch)) return true;
  }
  return false;
}

void BindAzuchi2Nodes(uintptr_t host) { BindAzuchi2NodesWith(host, BuiltAzuchi2NodeEntries()); }

void BindAzuchi2NodesWith(uintptr_t host, const Azuchi2NodeEntries& entries) {
  // The host leaves the pending list first. OpenHost empties its lists before the records and
  // audio are set up. GameSolidInit runs on the emptied solid list before BuildBodies and the init
  // ops, since collision and flag ops go through that list. BodyFinish runs last, after the solid
  // list is registered.
  if (host == 0) return;
  std::erase(Azuchi2ReapplyPending(), static_cast<uint32_t>(host));
  OpenHost(host);
  ConsoleAudio(host);
  StartWords(host);
  AddTorchRecordWith(host, entries);
  ResetTileRecordWith(host, entries);
  AddFallRecordWith(host, entries);
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI2_PetalField) && entries.allocPetalField != nullptr) {
    entries.allocPetalField(host, true);
  }
  RemapSoundBindings(host);
  HostAt<SolidInitFn>(GameSolidInit)(Field(host, offsetof(Ps4Host, solidList)),
                                     Field(host, offsetof(Ps4Host, nodeArray)));
  BuildBodies(host);
  const uint32_t applied = RunAzuchi2InitOps(host);
  PoseBirds(host);
  StartInCourtyard(host, entries);
  const char* solidText = RegisterSolidSlot(host);
  HostAt<BodyFinishFn>(GameBodyFinish)(Field(host, offsetof(Ps4Host, bodiesBegin)),
                                       Field(host, offsetof(Ps4Host, solidList)),
                                       Field(host, offsetof(Ps4Host, bodyCount)));
  LogSummary(host, applied, solidText);
}

void Azuchi2ReapplyScene(uintptr_t host, bool secondPass) {
  Azuchi2ReapplySceneWith(host, secondPass, BuiltAzuchi2NodeEntries());
}

void Azuchi2ReapplySceneWith(uintptr_t host, bool secondPass, const Azuchi2NodeEntries& entries) {
  // Only opened hosts on the roof or courtyard level are reapplied. Birds are posed again only on
  // the roof, and only a second pass toggles the host's pending entry.
  if (host == 0 || !Tagged(host)) return;
  const uint32_t level = Word(host, kRoofLevel);
  if (level != kLevelRoof && level != kLevelCourtyard) return;
  ApplyLevelOps(host, level);
  if (entries.refreshBodies != nullptr) entries.refreshBodies(host, level == kLevelCourtyard);
  if (level == kLevelRoof) PoseBirds(host);
  if (secondPass) TogglePending(host);
}

uint32_t RunAzuchi2InitOps(uintptr_t host) {
  const std::span<const Azuchi2Op> ops = OpsOf(StageTable::Az2Ops, kAzuchi2Ops);
  return RunAzuchi2Ops(host, ops.data(), static_cast<uint32_t>(ops.size()));
}

// Bodies are disabled before the level's ops run, and each op runs alone so that ops of fallen
// torches can be skipped. Without a torch record nothing counts as fallen.
uint32_t ApplyLevelOps(uintptr_t host, uint32_t level) {
  const Azuchi2TorchRecord* torches = FindTorchRecord(host);
  const uint32_t fallen = torches != nullptr ? torches->fallenMask : 0;
  ClearBodiesActive(host);
  const std::span<const Azuchi2Op> ops = level == kLevelRoof ? OpsOf(StageTable::Az2RoofSceneOps, kRoofSceneOps)
                                                             : OpsOf(StageTable::Az2CourtyardOps, kCourtyardOps);
  uint32_t applied = 0;
  for (const Azuchi2Op& op : ops) {
    if (!IsTorchOp(op, fallen)) applied += RunAzuchi2Ops(host, &op, 1);
  }
  return applied;
}

const Azuchi2HostFunctions& Azuchi2Functions() { return g_functions; }

void SelectStageVariant(uintptr_t host, uint32_t variant) {
  // The environment is read from the stage resource at kResourceEnvironment. If any link or either
  // function is 0, nothing is called. Bind runs first and is given the environment; select
  // receives only the variant.
  const uintptr_t resource = vesk::HostPointer(Word(host, offsetof(Ps4Host, stageResource)));
  const uintptr_t environment = resource != 0 ? vesk::HostPointer(EffectWord(resource + kResourceEnvironment)) : 0;
  if (environment == 0 || g_functions.stageVariantBind == 0 || g_functions.stageVariantSelect == 0) return;
  HostAt<VariantBindFn>(g_functions.stageVariantBind)(environment);
  HostAt<VariantSelectFn>(g_functions.stageVariantSelect)(variant, 0);
}

// Does nothing while no sound-cue function is known.
void PlaySoundCue(uint32_t cue) {
  if (g_functions.soundCue != 0) HostAt<SoundCueFn>(g_functions.soundCue)(cue, 0);
}

}  // namespace TarnMaps::ExtraStages
