// The host's native effect machinery that the costume effects are built from: its
// allocator, effect constructor and slots, the effect bank lookups, the emitter and
// channel routines, the children's draw and the fighter's node position. Each routine
// is reached by its offset from the costume host base and called in one place below;
// tests put functions of their own in their place, with the same arguments in the same
// order. A creation goes on only while the routines it relies on still begin with the
// bytes the supported build has there (HostRoutineReady).
#pragma once

#include <cstdint>

#include "extra/kit/host_places.h"

namespace vesk::extra::CostumeFxHost {

// Host offsets of the routines (the effect slots, the effect context and the node
// position, which other parts reach too, are extra/kit/host_places.h's).
inline constexpr uint32_t GameAlloc = 0x455780;               // cdecl (size) -> block
inline constexpr uint32_t GameFree = 0x4557B0;                // cdecl (block)
inline constexpr uint32_t GameEffectConstruct = 0x4453D0;     // this-call (instance; owner actor, owner object, 0)
inline constexpr uint32_t GameEffectCall2 = 0x264E0;          // this-call (instance + 0x18; draw argument)
inline constexpr uint32_t GameEffectSpawn = 0x7B97F0;         // this-call (copied effect context)
inline constexpr uint32_t GameEffectEmitter = 0x7BDA60;       // this-call (description; bank pack) -> emitter list
inline constexpr uint32_t GameEffectBankFind = 0x7BBB70;      // cdecl (model, key) -> bank record
inline constexpr uint32_t GameEffectBankGet = 0x7BBB10;       // cdecl (bank record) -> work pack
inline constexpr uint32_t GameSchoolgirlChannelA = 0x42D40;   // cdecl (key record, list pair, description)
inline constexpr uint32_t GameSchoolgirlChannelB = 0x42BE0;   // the same, the other channels
inline constexpr uint32_t GamePieceChannel = 0x43020;         // the same, the pieces' texture channels
inline constexpr uint32_t GameSphereDraw = 0x2D820;           // this-call (child; draw argument)
inline constexpr uint32_t GameSphereDrawFallback = 0x2D8B0;   // the same, drawn when the first has moved

// Host data.
inline constexpr uint32_t GameActorList = 0x206C514;        // the first record of the native actor list
inline constexpr uint32_t GameEffectClassTable = 0xBD8618;  // the emitters' allocator table
inline constexpr uint32_t GameEffectClass = 0xBDAE70;       // the effect class table, its 32 bytes copied
inline constexpr uint32_t GameSphereClass = 0x96CD80;       // the sphere child's class pointer
inline constexpr uint32_t GameRibbonClass = 0x96CD3C;       // the ribbon child's class pointer
// Two words of a host class table that must name these routines before pieces are made.
inline constexpr uint32_t GameClassWordA = 0xCB38FC;        // holds the address of GameVtblEntryA
inline constexpr uint32_t GameClassWordB = 0xCB3900;        // holds the address of GameVtblEntryB
inline constexpr uint32_t GameVtblEntryA = 0x21A40;
inline constexpr uint32_t GameVtblEntryB = 0x1754D0;

// The routines whose first bytes are compared.
enum class Routine : uint8_t {
  kSlot1,
  kChannelA,
  kChannelB,
  kSphereDraw,
  // the routines the costume pieces rely on
  kAlloc,
  kFree,
  kConstruct,
  kSlot0,
  kCall2,
  kSpawn,
  kEmitter,
  kPieceChannel,
};

// The routine at its host offset begins with the supported build's bytes.
bool HostRoutineReady(Routine routine);

uint32_t HostAlloc(uint32_t size);
void HostFree(uint32_t block);
void HostEffectSlot0(uint32_t instance);
void HostEffectConstruct(uint32_t instance, uint32_t ownerActor, uint32_t ownerObject);
uint32_t HostEffectSlot1(uint32_t instance, uintptr_t argument);
uint32_t HostEffectCall2(uint32_t emitter, uintptr_t argument);
void HostEffectSpawn(uintptr_t context);
uint32_t HostEffectEmitter(uintptr_t description, uint32_t bankPack);
uint32_t HostEffectBankFind(uint32_t model, uintptr_t key);
uint32_t HostEffectBankGet(uint32_t record);
void HostSchoolgirlChannelA(uintptr_t keyRecord, uintptr_t listPair, uintptr_t description);
void HostSchoolgirlChannelB(uintptr_t keyRecord, uintptr_t listPair, uintptr_t description);
void HostPieceChannel(uintptr_t keyRecord, uintptr_t listPair, uintptr_t description);
// GameSphereDraw, or its fallback when fallback is set.
uint32_t HostSphereDraw(bool fallback, uint32_t child, uintptr_t argument);
void HostActorNodePosition(uintptr_t out, uint32_t actor, uint32_t node);

// The f32 at a host address, through the guarded read; `unreadable` when it cannot be read.
float FloatAt(uintptr_t address, float unreadable);

#ifdef VESK_TEST_SEAMS
// Native functions in place of the host's (null: the host's functions again). this-call
// routines take their object first.
struct Functions {
  uint32_t (*alloc)(uintptr_t size);
  uint32_t (*construct)(uintptr_t instance, uintptr_t ownerActor, uintptr_t ownerObject, uintptr_t zero);
  uint32_t (*slot1)(uintptr_t instance, uintptr_t argument);
  uint32_t (*call2)(uintptr_t emitter, uintptr_t argument);
  uint32_t (*spawn)(uintptr_t context);
  uint32_t (*emitter)(uintptr_t description, uintptr_t bankPack);
  uint32_t (*bankFind)(uintptr_t model, uintptr_t key);
  uint32_t (*bankGet)(uintptr_t record);
  uint32_t (*channelA)(uintptr_t keyRecord, uintptr_t listPair, uintptr_t description);
  uint32_t (*channelB)(uintptr_t keyRecord, uintptr_t listPair, uintptr_t description);
  uint32_t (*sphereDraw)(uintptr_t child, uintptr_t argument);
  uint32_t (*sphereDrawFallback)(uintptr_t child, uintptr_t argument);
  uint32_t (*nodePosition)(uintptr_t out, uintptr_t actor, uintptr_t node);
  uint32_t (*free)(uintptr_t block);
  uint32_t (*slot0)(uintptr_t instance, uintptr_t zero);
  uint32_t (*pieceChannel)(uintptr_t keyRecord, uintptr_t listPair, uintptr_t description);
};
void UseFunctionsForTests(const Functions* functions);
#endif

}  // namespace vesk::extra::CostumeFxHost
