// The AZUCHI2 roof host's nodes: the per-host records its gimmicks keep, its 12-byte
// node ops, the init callback the roof host's constructor copy runs, and the re-apply
// of the roof or courtyard ops during fall scenes. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "maps/extra_stages/azuchi2/host_places.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {

// ---- the host functions whose place is not known (azuchi2/host_places.h), as the
// tests place them

struct Azuchi2HostFunctions {
  uint32_t heapObject = GameHeapObject;
  uint32_t nodeSetMatrix = GameNodeSetMatrix;
  uint32_t stageVariantBind = GameStageVariantBind;
  uint32_t stageVariantSelect = GameStageVariantSelect;
  uint32_t soundCue = GameSoundCue;
};
void SetAzuchi2HostFunctionsForTest(const Azuchi2HostFunctions& functions);

// The host allocator's class slot the list is allocated through (this-call: allocator;
// u32 size, pointer to the tag), and the tag.
inline constexpr uint32_t kAllocatorAllocSlot = 23;
inline constexpr uint32_t kInteractionListTag = 0x0070002A;
inline constexpr char kInteractionListName[] = "AZUCHI2 interaction list";

// ---- nodes and fields

inline constexpr uint32_t kAzuchi2NodeCount = 445;
inline constexpr uint32_t kAzuchi2StageId = 32;
inline constexpr uint32_t kAzuchi2Bodies = 6;
inline constexpr uint32_t kAzuchi2BodyListBytes = 0x90;
inline constexpr uint32_t kBodyNode = 0x14;  // a body entry's node
inline constexpr uint32_t kAzuchi2BodyNodes[kAzuchi2Bodies] = {326, 336, 346, 356, 386, 387};
inline constexpr uint32_t kAzuchi2ShapedBodies = 4;  // the torches; the trees take GameBodyInit
inline constexpr uint32_t kAzuchi2CollisionNodes[] = {1, 2, 3, 420};
inline constexpr uint32_t kTorches = 4;
inline constexpr uint32_t kTorchNode = 326;  // torch t: 326 + 10 t
inline constexpr uint32_t kTorchNodeStep = 10;
inline constexpr uint32_t kTorchPieceNode = 370;  // its pieces: 370 + 4 t .. 373 + 4 t
inline constexpr uint32_t kTorchPieces = 4;
inline constexpr uint32_t kBirdPoses = 7;

// Ps4Host +0x170 ..: level (0 roof, 1 courtyard), falling player, last player, state.
inline constexpr uint32_t kRoofLevel = 0x170;
inline constexpr uint32_t kRoofFalling = 0x174;
inline constexpr uint32_t kRoofLastPlayer = 0x178;
inline constexpr uint32_t kRoofState = 0x17C;
inline constexpr uint32_t kLevelRoof = 0, kLevelCourtyard = 1;
inline constexpr uint32_t kNoFallingPlayer = 0xFFFFFFFF;

// ---- the per-host records (at most one per host)

inline constexpr uint32_t kTileCells = 160;  // 8 rows of 20
struct Azuchi2TorchRecord {
  uint32_t host;
  uint32_t hitMask;     // torches touched
  uint32_t fallenMask;  // torches that have fallen
  uint32_t allSpots;    // 1 once every flame spot has its effect
  uint32_t spotMask;    // bit i: flame spot i has its effect
  uint32_t countdown;   // frames until the next try
};
struct Azuchi2TileRecord {
  uint32_t host;
  uint8_t touched[kTileCells];
  uint8_t broken[kTileCells];
};
// The broken wall's sound (on node 392) and the cue that follows it, played at the
// break or, while the AZUCHI2 bank is not held, once it is.
inline constexpr uint32_t kWallSound = 0x40200005, kWallCue = 0x60000057;
struct Azuchi2FallRecord {
  uint32_t host;
  uint8_t wallBroken;
  uint8_t wallSoundPending;
  uint32_t brokenWallNode;
  uint32_t framesWaited;
};
std::vector<Azuchi2TorchRecord>& Azuchi2TorchRecords();
std::vector<Azuchi2TileRecord>& Azuchi2TileRecords();
std::vector<Azuchi2FallRecord>& Azuchi2FallRecords();
std::vector<uint32_t>& Azuchi2ReapplyPending();
Azuchi2TorchRecord* FindTorchRecord(uintptr_t host);
Azuchi2TileRecord* FindTileRecord(uintptr_t host);
Azuchi2FallRecord* FindFallRecord(uintptr_t host);
// A node's name from Az2Names; "" when the table has none.
const char* Azuchi2NodeName(uint32_t number);
// The shared diagnostic count of tile contacts and scene impacts.
uint32_t& Azuchi2TileImpactCount();
// [Gimmicks] AZUCHI2_TorchFlameRows (low 8 bits) and AZUCHI2_TorchGeom as last read.
struct Azuchi2TorchSettings {
  uint8_t flameRows;
  int32_t geometry;
};
const Azuchi2TorchSettings& TorchSettings();

// ---- what the gimmick modules give the init and the re-apply; a null entry is left out

struct Azuchi2NodeEntries {
  void (*removeTorchFlames)(uintptr_t host) = nullptr;
  void (*destroyRoofDust)(uintptr_t host) = nullptr;
  void (*removeWallDust)(uintptr_t host) = nullptr;
  void (*allocPetalField)(uintptr_t host, bool dedicated) = nullptr;
  void (*switchToCourtyard)(uintptr_t host) = nullptr;
  void (*refreshBodies)(uintptr_t host, bool active) = nullptr;
};
const Azuchi2NodeEntries& BuiltAzuchi2NodeEntries();

// ---- the per-host record routines (the init's, and the fall's when it puts the roof back)

// Re-reads the torch settings, removes the host's torch-flame actors and record, and adds
// a zeroed record with AZUCHI2_Torches on.
void AddTorchRecord(uintptr_t host);
// Resets the tile-impact count, destroys the host's roof dust, and clears its tile record
// (or adds one with AZUCHI2_Tiles on).
void ResetTileRecord(uintptr_t host);
// DropFallRecord, then a fresh record with AZUCHI2_Fall on.
void AddFallRecord(uintptr_t host);
// Destroys the host's wall-dust actors and erases its fall record.
void DropFallRecord(uintptr_t host);
// Destroys the host's torch-flame actors and erases its torch record.
void DropTorchRecord(uintptr_t host);

// ---- ops

enum class Azuchi2OpKind : uint8_t { Show = 1, Collision, Sleep, Wake, FlagsSet, FlagsClear, Enable };
struct Azuchi2Op {
  uint16_t node;
  uint8_t kind;
  uint8_t unused;
  uint32_t a;
  uint32_t b;
};
static_assert(sizeof(Azuchi2Op) == 12);

// Applies the ops to the host in order; the number applied. An op on an unbound node
// or of another kind is skipped and not counted; a show on a node without a render
// object makes no call but counts.
uint32_t RunAzuchi2Ops(uintptr_t host, const Azuchi2Op* ops, uint32_t count);
// True when the op belongs to a torch of the mask: on the standing torch, or on one of
// its fallen pieces.
bool IsTorchOp(const Azuchi2Op& op, uint32_t torchMask);

// The 436 ops of Az2Ops: the number applied.
uint32_t RunAzuchi2InitOps(uintptr_t host);
// Clears the active bytes of an intact body list, then applies the level's ops (roof
// scene or courtyard) except those of the torches that fell: the number applied.
uint32_t ApplyLevelOps(uintptr_t host, uint32_t level);
// The host's functions whose places the tests give (0 while not known).
const Azuchi2HostFunctions& Azuchi2Functions();

// The stage's look for the roof (variant 0) or the courtyard (1): the stage resource's
// environment object (+0x20) bound, then the variant selected; nothing without that
// object or while either place is 0.
inline constexpr uint32_t kRoofVariant = 0, kCourtyardVariant = 1;
void SelectStageVariant(uintptr_t host, uint32_t variant);
// The host's sound cue (cue, 0); nothing while its place is 0.
void PlaySoundCue(uint32_t cue);

// ---- the init callback and the scene re-apply

// cdecl (Ps4Host*), run by the roof host's init copy.
void BindAzuchi2Nodes(uintptr_t host);
void BindAzuchi2NodesWith(uintptr_t host, const Azuchi2NodeEntries& entries);
// Re-applies the level's ops to a tagged host (torches that fell keep their state);
// with secondPass the host enters the pending list, or leaves it when it was there.
void Azuchi2ReapplyScene(uintptr_t host, bool secondPass);
void Azuchi2ReapplySceneWith(uintptr_t host, bool secondPass, const Azuchi2NodeEntries& entries);

}  // namespace TarnMaps::ExtraStages
