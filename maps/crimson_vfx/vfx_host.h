// The host's effect machinery as the Crimson effects meet it: the event record, the
// functions the builder and the lights call, and the records they share. Every host
// function is called from exactly one typed place below, so that a test can stand a
// recorder at its host offset.
//
// Layouts beyond the named fields are this module's reading of the host; they are read
// as 32-bit words, never by casting a host record to a native struct.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"
#include "maps/crimson_vfx/vfx_tables.h"

namespace TarnMaps::CrimsonVfx {

// ---- host functions (host offsets; the ones the console stages share are
// maps/frame/host_tables.h's, some under this part's own names)

inline constexpr uint32_t GameNodeOrientation = GameNodeTransformB;
inline constexpr uint32_t GameNodeBank = GameNodeLookup;
inline constexpr uint32_t GameEffectWorkPack = GameEffectBankGet;  // (entry) -> WorkPack
inline constexpr uint32_t GameEffectOwner = GameEffectBank;        // (object) -> owner
inline constexpr uint32_t GameListQuery = GameEffectBankC;         // (rows, row count, key pair) -> query
inline constexpr uint32_t GameListLocal = GameEffectBankA;         // (local; query)
inline constexpr uint32_t GameListView = GameEffectBankB;          // (row record; output, local)
inline constexpr uint32_t GameLightInit = 0x456000;       // this-call (light block)
// GameEffectHelper creates a light this-call on the light's storage with (pointer to a
// pointer to the light block, matrix or null, follow callback or null).
inline constexpr uint32_t kLightObjectBytes = 96;
inline constexpr uint32_t GameLightUpdate = 0x4560E0;     // this-call (handle) -> handle, 0 once gone
inline constexpr uint32_t GameLightRemove = 0x456080;     // this-call (handle)

// The draws: the current draw context, its copy, the draw of one handle, the spawn step
// of a copied context and the node lookup that fades it.
inline constexpr uint32_t GameDrawContextPtr = GameEffectSystemPtr;
inline constexpr uint32_t GameContextCopy = GameEffectCall1;
inline constexpr uint32_t GameHandleDraw = GameEffectCall2;
inline constexpr uint32_t GameEffectSpawn = 0x7B97F0;  // this-call (copied context)
inline constexpr uint32_t GameFadeLookup = GameNodeLookupB;

// ---- host data (host offsets)

inline constexpr uint32_t GameTypedNodeClass = 0xCB37FC;  // class table of an event's typed node
inline constexpr uint32_t GameImpactClass = 0xCB3804;     // class table of an event's impact record
inline constexpr uint32_t GameListKind = GameEffectEntrySlot;   // the word a particle list's kind must equal
inline constexpr uint32_t GameEmptyOwner = GameEffectEntryVtbl;  // the owner of nothing
inline constexpr uint32_t GameEmptyHandle = GameEffectClassTable;  // an actor handle that holds nothing

// ---- the event record: {begin, end} of {pointer, class table} pairs

inline constexpr uint32_t kEventBegin = 0;
inline constexpr uint32_t kEventEnd = 4;
inline constexpr uint32_t kPairBytes = 8;
// An event carries a handful of pairs; a longer vector is not one we read.
inline constexpr uint32_t kEventPairsMax = 16;
// GameStageQueryB (cdecl () -> current stage object); the stage's resource bank is its +4.
inline constexpr uint32_t kStageBank = 4;

// The k-th typed node of the event (0: its first pair's, which must be one); 0 when
// the event has none.
uintptr_t TypedNodeAt(uintptr_t event, uint32_t k);
// True when the event's second pair is an impact record; copies its four floats.
bool ReadImpactPosition(uintptr_t event, float (&position)[4]);

// ---- the native effect actor: 13 words

inline constexpr uint32_t kActorBytes = 52;
inline constexpr uint32_t kActorNext = 0;        // next actor of GameActorList
inline constexpr uint32_t kActorObjectAt = 8;    // the object behind the link (actor + 12)
inline constexpr uint32_t kActorObject = 12;     // where the native object starts
inline constexpr uint32_t kActorClass = 12;      // its class table
inline constexpr uint32_t kActorActive = 16;
inline constexpr uint32_t kActorHandles = 36;    // {handle, pair} twice
inline constexpr uint32_t kActorHandleCount = 2;
inline constexpr uint32_t kHandlePairBytes = 8;

// ---- WorkPack and particle-list fields as read here

inline constexpr uint32_t kWorkPackRowCount = 0x10;
inline constexpr uint32_t kWorkPackRowWords = 0x14;  // row stride in 4-byte words
inline constexpr uint32_t kWorkPackData = 0x20;      // offset of the rows from the WorkPack
inline constexpr uint32_t kListCount = 0x18;
inline constexpr uint32_t kListStride = 0x1C;        // bytes from one element to the next
inline constexpr uint32_t kListData = 0x24;          // offset of element 0 from the list
inline constexpr uint32_t kListStrideMax = 4096;

// What each constructor receives first: where and how the actor stands, and the actor's
// handles it fills.
struct BuildContext {
  float position[4];
  uint32_t workPack;
  uint32_t owner;
  uint32_t bank;
  uint32_t handles;  // host address of the actor's handle pairs
  float orientation[16];
};
static_assert(sizeof(BuildContext) == 96 && offsetof(BuildContext, orientation) == 32);

inline constexpr uint32_t kConstructorWorkBytes = 304;

// ---- the light block the host's light functions fill and read

inline constexpr uint32_t kLightBlockBytes = 128;
struct LightBlock {
  float position[4];
  float colour[4];
  float radius;
  float fade;
  float intensity;
  uint32_t flags;
  uint32_t lifeFrames;
  uint8_t host[kLightBlockBytes - 52];  // the host's remaining fields
};
static_assert(sizeof(LightBlock) == kLightBlockBytes && offsetof(LightBlock, lifeFrames) == 48);

// ---- the host calls, each a thin call at its host offset

void SetVfxHostBase(uintptr_t hostBase);
uintptr_t VfxHostBase();
uintptr_t VfxHostAt(uint32_t offset);
// A plain host word (the caller knows the page holds one), and a guarded one.
uint32_t VfxWord(uintptr_t address);
bool VfxReadWord(uintptr_t address, uint32_t* value);
void VfxPutWord(uintptr_t address, uint32_t value);

void HostNodeTransform(uintptr_t node, float (&position)[4]);
void HostNodeOrientation(uintptr_t node, float (&orientation)[16]);
uint32_t HostNodeBank(uintptr_t node);
uint32_t HostStageBank();
void HostEffectConstruct(uintptr_t object, uintptr_t node, uint32_t effectId);
uint32_t HostBankFind(uint32_t bank, const uint32_t (&key)[2]);
uint32_t HostWorkPack(uint32_t entry);
uint32_t HostOwner(uint32_t object);
uint32_t HostListQuery(uintptr_t rows, uint32_t rowCount, const uint32_t (&key)[2]);
void HostListLocal(uint32_t (&local)[2], uint32_t query);
void HostListView(const uint32_t (&row)[2], uint32_t (&output)[2], const uint32_t (&local)[2]);
uint32_t HostAlloc(uint32_t size);
void HostCallConstructor(uint32_t offset, BuildContext* context, uintptr_t element, uint8_t* work);
void HostLightInit(LightBlock* block);
// The light created in storage (kLightObjectBytes) from block; the host's handle or 0.
uint32_t HostLightCreate(uint8_t* storage, LightBlock* block);
uint32_t HostLightUpdate(uint32_t handle);
void HostLightRemove(uint32_t handle);
void HostWorldShake(const float (&position)[4], uint32_t kind);
void HostEffectSpawn(uintptr_t context);
void HostHandleDraw(uintptr_t handle, uintptr_t argument);
void HostFadeLookup(uintptr_t context, uintptr_t node);
uint32_t HostStockDraw(uintptr_t object, uintptr_t argument);

}  // namespace TarnMaps::CrimsonVfx
