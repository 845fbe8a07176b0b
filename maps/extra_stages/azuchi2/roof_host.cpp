/*
 * Builds the AZUCHI2 roof host during install. It first refuses unless the build supplies every
 * answer and the copied native stage-interface table still holds the expected natives in the slots
 * it overwrites unconditionally. It then builds a host class whose constructor copy is pointed at
 * a private copy of that table. Conditional slots are swapped only while the expected native (and
 * sometimes its code bytes) stands there; otherwise a line is logged and the native stays.
 * Script-command slots are never written directly: the write is queued on the PatchQueue, and the
 * displaced native is kept in file state so the answers can continue into it.
 */
#include "maps/extra_stages/azuchi2/roof_host.h"

#include <cstring>
#include <initializer_list>

#include "common/memory/guarded.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/roof_answers.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/azuchi2/roof_update.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/host/dojo_class.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/host/host_kinds.h"
#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/installer/transaction/code_block.h"

namespace TarnMaps::ExtraStages {
namespace {

// The live private table. The constructor copy holds the address of its slots, so it must outlive
// the host class. It is filled only at the end of InitAzuchi2Host, once every refusal has been
// passed.
StageInterfaceCopy g_table = {};
// The natives displaced by GateCommand, 0 until a gate queues its write; they are read back
// through NativeScalarCommand and NativeEmptyCommand.
uint32_t g_nativeScalar = 0;
uint32_t g_nativeEmpty = 0;

// Code expected at native entry points. It is only compared, byte for byte, by BytesAre and never
// written anywhere.
constexpr uint8_t kBareReturn[] = {0xC2, 0x08, 0x00};
constexpr uint8_t kConstQueryBytes[] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x10, 0x00};
constexpr uint8_t kReturnFalseBytes[] = {0x32, 0xC0, 0xC2, 0x14, 0x00};

// Read with the roof switch, for the roof host's modules; nothing here depends on the
// petal values.
constexpr EsKey kRoofSwitches[] = {
    EsKey::Gimmicks_AZUCHI2_MeshFallback,  EsKey::Gimmicks_AZUCHI2_Fences,     EsKey::Gimmicks_AZUCHI2_Birds,
    EsKey::Gimmicks_AZUCHI2_Blossoms,      EsKey::Gimmicks_AZUCHI2_AmbientPetals, EsKey::Gimmicks_AZUCHI2_PetalField,
    EsKey::Gimmicks_AZUCHI2_FieldFollow,   EsKey::Gimmicks_AZUCHI2_Tiles,      EsKey::Gimmicks_AZUCHI2_Torches,
    EsKey::Gimmicks_AZUCHI2_StartCourtyard, EsKey::Gimmicks_AZUCHI2_Fall,      EsKey::Gimmicks_AZUCHI2_Sounds,
};
constexpr EsKey kRoofValues[] = {EsKey::Gimmicks_AZUCHI2_TorchFlameRows, EsKey::Gimmicks_AZUCHI2_PetalNode,
                                 EsKey::Gimmicks_AZUCHI2_PetalOrigin, EsKey::Gimmicks_AZUCHI2_PetalRows};

// True only when all twenty pointers are non-null, including those placed only over their natives.
// A single null refuses the whole host rather than building it with a hole.
bool EntriesComplete(const Azuchi2Entries& e) {
  for (const void* entry : {e.update, e.teardown, e.floor, e.floorNormal, e.contact, e.centre, e.groundBelow,
                            e.fallStart, e.surface, e.nearestAnchor, e.landing, e.fallLanding, e.sceneImpact,
                            e.wallCommand, e.angularQuery, e.level, e.levelTable, e.tileSlot, e.torchCount,
                            e.torchVolume}) {
    if (entry == nullptr) return false;
  }
  return true;
}

// Reads at most eight bytes of host code through a guarded read, so an unreadable address yields
// false instead of a fault. Sizes above eight are refused before anything is read.
bool BytesAre(uintptr_t hostBase, uint32_t offset, const uint8_t* expected, size_t size) {
  uint8_t bytes[8] = {};
  return size <= sizeof bytes && vesk::GuardedRead(bytes, hostBase + offset, size) &&
         std::memcmp(bytes, expected, size) == 0;
}

// The counted slots of a copy, checked against their natives.
class RoofTable {
 public:
  // Wraps the caller's copy by reference. slots is the count CopyInterfaceSlots returned. Put and
  // PutHost take the slot as given, so callers rely on NativeInterfaceStock having proved at least
  // kAzuchi2MinSlots.
  RoofTable(uintptr_t hostBase, StageInterfaceCopy& copy, uint32_t slots)
      : hostBase_(hostBase), copy_(copy), slots_(slots) {}

  // False for any slot at or past the counted ones, so a check on a short table fails instead of
  // reading past the copied slots.
  bool Holds(uint32_t slot, uint32_t native) const {
    return slot < slots_ && copy_.slots[slot] == HostAddressOf(hostBase_, native);
  }
  // Both the slot and the code at the native's offset must match. A slot that merely points at the
  // right address whose code differs is refused.
  bool HoldsCode(uint32_t slot, uint32_t native, const uint8_t* bytes, size_t size) const {
    return Holds(slot, native) && CodeIs(native, bytes, size);
  }
  bool CodeIs(uint32_t offset, const uint8_t* bytes, size_t size) const {
    return BytesAre(hostBase_, offset, bytes, size);
  }
  void Put(uint32_t slot, const void* entry) { copy_.slots[slot] = HostWordOf(entry); }
  void PutHost(uint32_t slot, uint32_t offset) { copy_.slots[slot] = HostAddressOf(hostBase_, offset); }
  uint32_t Slots() const { return slots_; }

 private:
  uintptr_t hostBase_;
  StageInterfaceCopy& copy_;
  uint32_t slots_;
};

// Checks five of the slots that PlaceFixedSlots later overwrites without checking, plus the
// minimum slot count. If any differs, the whole host is refused and nothing is placed.
bool NativeInterfaceStock(const RoofTable& table) {
  return table.Slots() >= kAzuchi2MinSlots &&
         table.HoldsCode(kFallLandingSlot, kBareReturnNative, kBareReturn, sizeof kBareReturn) &&
         table.Holds(kFloorHeightSlot, GameDojoFloorHeight) && table.Holds(kFloorNormalSlot, GameDojoFloorNormal) &&
         table.Holds(kSolidSlot, kDojoSolidNative) && table.Holds(kHitSlot, kHitNative);
}

// Slots 5, 86, 6 and 7, 30 and 40 and 41: each over its expected native, else its line.
void PlaceCheckedSlots(RoofTable& table, const Azuchi2Entries& entries) {
  // This slot receives a host function, GameConstStageQuery, rather than one of the entries. It is
  // taken only when the old native stands in the slot and the replacement's code matches.
  if (table.Holds(kStageQuerySlot, kStageQueryNative) &&
      table.CodeIs(GameConstStageQuery, kConstQueryBytes, sizeof kConstQueryBytes)) {
    table.PutHost(kStageQuerySlot, GameConstStageQuery);
  } else {
    EsLog("AZUCHI2 constant stage query disabled: native interface differs.");
  }
  if (table.HoldsCode(kAngularSlot, kAngularNative, kReturnFalseBytes, sizeof kReturnFalseBytes)) {
    table.Put(kAngularSlot, entries.angularQuery);
  } else {
    EsLog("AZUCHI2 angular query disabled: native interface differs.");
  }
  if (table.Holds(kLevelSlot, kCommonNative) && table.Holds(kLevelTableSlot, kBoundaryNative)) {
    table.Put(kLevelSlot, entries.level);
    table.Put(kLevelTableSlot, entries.levelTable);
  } else {
    EsLog("AZUCHI2 phase/boundary queries disabled: native interface differs.");
  }
  // A differing tile slot also turns the Tiles switch off. GateTileImpacts runs after this
  // function and reads that switch, so the 0xFA command is then left native as well.
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Tiles)) {
    if (table.Holds(kTileSlot, kVolumeNative)) {
      table.Put(kTileSlot, entries.tileSlot);
    } else {
      TurnGimmickSwitchOff(EsKey::Gimmicks_AZUCHI2_Tiles);
      EsLog("AZUCHI2 tiles disabled: native contact interface differs.");
    }
  }
  // The count and volume slots are swapped together or not at all, so the torch count and the
  // torch volumes always come from the same side.
  if (table.Holds(kVolumeCountSlot, kCommonNative) && table.Holds(kVolumeSlot, kVolumeNative)) {
    table.Put(kVolumeCountSlot, entries.torchCount);
    table.Put(kVolumeSlot, entries.torchVolume);
  } else {
    EsLog("AZUCHI2 torch volumes disabled: native interaction interface differs.");
  }
}

// Placed without per-slot checks, on the strength of NativeInterfaceStock. The solid slot takes
// the host's GameSolidAnswer rather than an entry.
void PlaceFixedSlots(RoofTable& table, const Azuchi2Entries& entries) {
  table.Put(kFloorHeightSlot, entries.floor);
  table.Put(kFloorNormalSlot, entries.floorNormal);
  table.Put(kHitSlot, entries.contact);
  table.Put(kGroundBelowSlot, entries.groundBelow);
  table.Put(kFallStartSlot, entries.fallStart);
  table.Put(kSurfaceKindSlot, entries.surface);
  table.PutHost(kSolidSlot, GameSolidAnswer);
  table.Put(kCentreSlot, entries.centre);
  table.Put(kLandingSlot, entries.landing);
  table.Put(kNearestAnchorSlot, entries.nearestAnchor);
  table.Put(kFallLandingSlot, entries.fallLanding);
}

// The roof's sounds answer the audio container of slot 96 with the console function.
void PlaceSoundSlot(RoofTable& table) {
  // For example, with AZUCHI2_Sounds off but Console_Audio on and the AZUCHI2 profile's sounds on,
  // wanted is true. With both switches off, slot 96 is left alone and nothing is logged.
  const bool wanted = GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Sounds) ||
                      (GimmickSwitch(EsKey::Gimmicks_Console_Audio) && ProfileSoundsOn(AudioProfile::Azuchi2));
  if (!wanted) return;
  if (table.Holds(kContainerSlot, kCommonNative)) {
    table.PutHost(kContainerSlot, kContainerConsole);
    return;
  }
  // Switched off so that the roof's sound code, which reads this switch, stays silent while the
  // container slot remains native.
  TurnGimmickSwitchOff(EsKey::Gimmicks_AZUCHI2_Sounds);
  EsLog("AZUCHI2 sounds disabled: native audio-container interface differs.");
}

// One script command to take over: the switch that enables it, the offset of its handler word, the
// native expected there, where to keep that native, and the line logged on refusal.
struct CommandGate {
  EsKey key;
  uint32_t slot;
  uint32_t native;
  uint32_t* kept;
  const char* refusal;
};

// If the handler word already holds ours, nothing is queued and kept is left as it is, so a second
// run cannot record our own handler as the native. An unreadable word, or any other value, logs
// the refusal. Otherwise the native is kept now, but the slot changes only when the queue is
// applied.
void GateCommand(uintptr_t hostBase, PatchQueue& queue, const CommandGate& gate, const void* handler) {
  if (!GimmickSwitch(gate.key)) return;
  const uint32_t ours = HostWordOf(handler);
  uint32_t value = 0;
  const bool read = vesk::GuardedReadU32(hostBase + gate.slot, &value);
  if (read && value == ours) return;
  if (!read || value != HostAddressOf(hostBase, gate.native)) {
    EsLog(gate.refusal);
    return;
  }
  *gate.kept = value;
  queue.QueueU32(HostAddressOf(hostBase, gate.slot), ours);
}

}  // namespace

const Azuchi2Entries& BuiltAzuchi2Entries() {
  // Built once on first call. Each answer is cast to a plain pointer so it can be stored in the
  // entry record and later turned into a host word.
  static const Azuchi2Entries entries = [] {
    using namespace Azuchi2Answers;
    auto at = [](auto function) { return reinterpret_cast<const void*>(function); };
    Azuchi2Entries e;
    e.floor = at(&Azuchi2Answers::Azuchi2Floor), e.floorNormal = at(&Azuchi2FloorNormal), e.contact = at(&Azuchi2Contact);
    e.centre = at(&Azuchi2Centre), e.groundBelow = at(&Azuchi2GroundBelow), e.fallStart = at(&Azuchi2FallStart);
    e.surface = at(&Azuchi2Surface), e.sceneImpact = at(&Azuchi2SceneImpact);
    e.wallCommand = at(&Azuchi2WallCommand), e.angularQuery = at(&Azuchi2AngularQuery), e.level = at(&Azuchi2Level);
    e.levelTable = at(&Azuchi2LevelTable), e.tileSlot = at(&Azuchi2TileSlot), e.torchCount = at(&Azuchi2TorchCount);
    e.torchVolume = at(&Azuchi2TorchVolume), e.nearestAnchor = at(&Azuchi2NearestAnchor);
    e.landing = at(&Azuchi2Landing), e.fallLanding = at(&Azuchi2FallLanding);
    e.update = at(&UpdateAzuchi2), e.teardown = at(&TeardownAzuchi2);
    return e;
  }();
  return entries;
}

StageInterfaceCopy& Azuchi2InterfaceTable() { return g_table; }
uint32_t NativeScalarCommand() { return g_nativeScalar; }
uint32_t NativeEmptyCommand() { return g_nativeEmpty; }
// Overwrites whatever GateTileImpacts kept, so callers that run after the gate replace its native.
void KeepNativeScalarCommand(uint32_t native) { g_nativeScalar = native; }

void GateTileImpacts(uintptr_t hostBase, PatchQueue& queue, const void* handler) {
  GateCommand(hostBase, queue,
              {EsKey::Gimmicks_AZUCHI2_Tiles, GameScriptScalarSlot, GameScriptScalarHandler, &g_nativeScalar,
               "AZUCHI2 tile scene impacts disabled: scalar script opcode differs."},
              handler);
}

void GateWallCommand(uintptr_t hostBase, PatchQueue& queue, const void* handler) {
  GateCommand(hostBase, queue,
              {EsKey::Gimmicks_AZUCHI2_Fall, GameScriptEmptySlot, GameScriptEmptyHandler, &g_nativeEmpty,
               "AZUCHI2 wall message disabled: native empty script opcode differs."},
              handler);
}

// Returns 0 with nothing logged when the roof switch is off. Once the switch is on, the other roof
// switches and values are read before any refusal, so they are read even if the host is later
// refused.
uint32_t InitAzuchi2Host(uintptr_t hostBase, uint8_t* record, const uint8_t* source, PatchQueue& queue,
                         const Azuchi2Entries& entries) {
  if (!ReadGimmickSwitch(EsKey::Gimmicks_AZUCHI2_Roof)) return 0;
  for (EsKey key : kRoofSwitches) ReadGimmickSwitch(key);
  for (EsKey key : kRoofValues) EsIniInt(key);
  if (!EntriesComplete(entries)) {
    EsLog("AZUCHI2: roof host needs its interface answers, update and teardown, which this build does not have.");
    return 0;
  }
  // Every placement works on this local copy. Each refusal below therefore leaves g_table and the
  // queue untouched.
  StageInterfaceCopy copy;
  RoofTable table(hostBase, copy, CopyInterfaceSlots(hostBase, &copy));
  if (!NativeInterfaceStock(table)) {
    EsLog("AZUCHI2: native roof host refused, Dojo interface differs.");
    return 0;
  }
  // The class binds its nodes through BindAzuchi2Nodes and names them from the Az2Names table,
  // over the node-id range kAzuchi2FirstNodeId to kAzuchi2EndNodeId.
  const HostClassSpec roofClass{NodeNamesAddress(StageTable::Az2Names), kAzuchi2FirstNodeId, kAzuchi2EndNodeId,
                           HostWordOf(reinterpret_cast<const void*>(&BindAzuchi2Nodes))};
  const uint32_t factory = BuildPs4HostClass(hostBase, record, source, roofClass,
                                             {HostWordOf(entries.teardown), HostWordOf(entries.update)}, {});
  if (factory == 0) return 0;
  uint8_t* constructorCopy = record + kCtorCopyAt;
  const InterfaceReference reference =
      FindInterfaceReference(constructorCopy, HostAddressOf(hostBase, GameStageInterfaceVtbl));
  // The constructor copy must name the native table exactly once, because that one word is
  // redirected. Zero or several references refuse the host.
  if (reference.count != 1) {
    EsLog("AZUCHI2: native roof host refused, interface reference differs.");
    return 0;
  }
  // Checked slots come first, so a tile refusal turns the switch off before GateTileImpacts reads
  // it.
  PlaceCheckedSlots(table, entries);
  PlaceFixedSlots(table, entries);
  GateTileImpacts(hostBase, queue, entries.sceneImpact);
  GateWallCommand(hostBase, queue, entries.wallCommand);
  PlaceSoundSlot(table);
  // Published only after every slot is placed. The constructor then names g_table's slots, which
  // outlive this local copy.
  g_table = copy;
  PutCodeU32(constructorCopy + reference.position, HostWordOf(g_table.slots));
  EsLog("AZUCHI2: dedicated PS4 roof host, 445 names, native height/normal ray, walls + roof centre, landing slot "
        "87.");
  return factory;
}

// The record comes from the roof host's region of the install block and the source from the plain
// host's region.
uint32_t InitAzuchi2HostStep(InstallContext& context) {
  return InitAzuchi2Host(context.hostBase, context.block.At(kAzuchi2HostRegion.offset),
                         context.block.At(kPlainHostRegion.offset), *context.queue, BuiltAzuchi2Entries());
}

}  // namespace TarnMaps::ExtraStages
