// The host places that several parts of Tarn-Maps reach, each defined here once as a
// host offset with its convention: the stage and resource tables they read and change
// (with the record sizes and the entry of an id in each), the stage-select and
// stage-load sites, and the effect machinery, nodes and stage queries that the Crimson
// effects and the console stages both call.
#pragma once

#include <cstdint>

namespace TarnMaps {

// ---- resources: one entry per resource id

// {stored name pointer, type, link pointer, fourth word}; a free stock entry links "dummy".
inline constexpr uint32_t GameAssetTable = 0xDDACF0;
inline constexpr uint32_t kAssetEntryBytes = 16;
// Two u32 size words.
inline constexpr uint32_t GameFlagTable = 0xE68708;
inline constexpr uint32_t kFlagEntryBytes = 8;

inline uint32_t AssetEntryAt(uint32_t id) { return GameAssetTable + kAssetEntryBytes * id; }
inline uint32_t FlagEntryAt(uint32_t id) { return GameFlagTable + kFlagEntryBytes * id; }

// The fourth word of a resource entry in use, and the link texts of a free stock entry
// and of an entry that a part pointed at a pack file (the other parts look for it).
inline constexpr uint32_t kAssetEntryWord = 0xFFFFFFFF;
inline constexpr char kFreeLinkText[] = "dummy";
inline constexpr char kPayloadLinkText[] = "NO_LINK";

// ---- stages: one entry per stage id

// 15 u32 resource ids per stage; the parts compare and write only the first 13.
inline constexpr uint32_t GameStageRows = 0xBBBEA8;
inline constexpr uint32_t kStageRowBytes = 60;
// Column 11 of a row: the resource id of the stage's table (its camera); the Dojo's is
// 14596, which the Crimson rows and the added stages' rows take.
inline constexpr uint32_t kStageTableColumn = 11;
inline constexpr uint32_t kDojoStageTable = 14596;
// One u32 per stage: its controller, filled by the host during start-up.
inline constexpr uint32_t GameStageControllers = 0x2072658;
// The Dojo stage's factory, the controller of the stages hosted like the Dojo.
inline constexpr uint32_t GameDojoFactory = 0x2879A0;
// One u32 per stage: its sound-bank resource id.
inline constexpr uint32_t GameStageAudioTable = 0xBBB908;

inline uint32_t StageRowAt(uint32_t id) { return GameStageRows + kStageRowBytes * id; }
inline uint32_t ControllerAt(uint32_t id) { return GameStageControllers + 4 * id; }
inline uint32_t AudioEntryAt(uint32_t id) { return GameStageAudioTable + 4 * id; }

inline constexpr uint32_t kDangerZoneStage = 43;

// ---- the stage-select menu

// The host's own list of 25 u32 stage ids.
inline constexpr uint32_t GameStockStageList = 0xC107F0;
// The code around the stage select's list and count, stock:
//   83 FE 19        cmp esi, 25            (the count at 0x7280C3)
//   8B 14 B5 <list> mov edx, [esi*4 + list] (the list's address at 0x7280C9)
inline constexpr uint32_t GameStageCountCode = 0x7280C1;
inline constexpr uint32_t GameStageListCode = 0x7280C6;
// The carousel code 83 E7 F1 48 83 C7 19 (and edi, -15; dec eax; add edi, 25), read as
// its two overlapping 4-byte halves.
inline constexpr uint32_t GameStageTileCode = 0x72AA7C;
inline constexpr uint32_t GameStageTileCodeTail = 0x72AA7F;
// The 4-byte operand of 8B 14 B5 (mov edx, [esi*4 + list]) at 0x7280C6: the list's address.
inline constexpr uint32_t GameStageListPtr = 0x7280C9;
// The 1-byte operand of 83 FE (cmp esi, count) at 0x7280C1.
inline constexpr uint32_t GameStageCount = 0x7280C3;
// In 83 E7 F1 48 83 C7 19 at 0x72AA7C: the negated and the plain count of the carousel.
inline constexpr uint32_t GameStageTileLimitA = 0x72AA7E;
inline constexpr uint32_t GameStageTileLimitB = 0x72AA82;
// The availability function: a stage id as first stack argument, "may be chosen" in AL.
inline constexpr uint32_t GameStageMenuSiteA = 0x724D50;
// The name function: a stage id as first stack argument, the stage's wide name in EAX.
inline constexpr uint32_t GameStageMenuSiteB = 0x7250F0;

// ---- stage loading

// Per side (0 or 1), the host's pointer to its models pool descriptor and to its
// textures pool descriptor.
inline constexpr uint32_t GameModelPools = 0x205397C;
inline constexpr uint32_t GameTexturePools = 0x2053984;

// Called with a stage-load request in ECX at every stage load: 55 8B EC 83 EC 18.
inline constexpr uint32_t GameStageLoadHook = 0x436820;
// Its +0x0C: the current stage object.
inline constexpr uint32_t GameStageScenePtr = 0x2072580;
// cdecl () -> the current stage object; its code is A1 <GameStageScenePtr> 8B 40 0C C3.
inline constexpr uint32_t GameStageQueryB = 0x596570;

// ---- nodes

inline constexpr uint32_t GameNodeTransform = 0x444760;   // cdecl (out f32[4], node): the node's position
inline constexpr uint32_t GameNodeTransformB = 0x4445D0;  // cdecl (out f32[16], node): its 4x4 transform
inline constexpr uint32_t GameNodeLookup = 0x444C00;      // cdecl (node) -> model (effect bank), or 0
inline constexpr uint32_t GameWorldShake = 0x389870;      // cdecl (f32[4] position, u32 event)

// ---- the effect machinery

inline constexpr uint32_t GameAlloc = 0x455780;             // cdecl (size) -> block
inline constexpr uint32_t GameActorList = 0x206C514;        // the first actor link, 0 when empty
inline constexpr uint32_t GameEffectActorVtbl = 0x96F80C;   // the host's effect-actor class table
inline constexpr uint32_t GameEffectConstruct = 0x4453D0;   // this-call (object; node, class code, 0)
inline constexpr uint32_t GameEffectClassTable = 0xBD8618;  // the emitters' allocator table
// this-call (light storage; pointer to a pointer to the description, matrix or null,
// callback): creates a light.
inline constexpr uint32_t GameEffectHelper = 0x4561A0;
// The effect banks: cdecl (model, pointer to a key {pointer to 16 bytes, u32 hash}) ->
// resource entry; cdecl (entry) -> handle; cdecl (handle) -> definition, the host's
// empty one being GameEffectEntryVtbl.
inline constexpr uint32_t GameEffectBankFind = 0x7BBB70;
inline constexpr uint32_t GameEffectBankGet = 0x7BBB10;
inline constexpr uint32_t GameEffectBank = 0x7B9690;
inline constexpr uint32_t GameEffectEntryVtbl = 0xC21614;
// A typed view of a definition: cdecl (resource data, resource count, pointer to {table,
// word before it}) -> query; this-call (two-word local; query); this-call (record; out
// pair, local), whose object's second word must equal the word at GameEffectEntrySlot.
inline constexpr uint32_t GameEffectBankC = 0x7B96C0;
inline constexpr uint32_t GameEffectBankA = 0x7B9570;
inline constexpr uint32_t GameEffectBankB = 0x7B95A0;
inline constexpr uint32_t GameEffectEntrySlot = 0xC21670;

// ---- drawing: an effect is drawn only while the host's current draw context is set

inline constexpr uint32_t GameEffectSystemPtr = 0xEC8F98;  // the current 128-byte draw context, 0 = none
inline constexpr uint32_t GameEffectCall1 = 0x1DE60;       // this-call (local context; current context): copies it
inline constexpr uint32_t GameEffectCall2 = 0x264E0;       // this-call (emitter; render argument): draws it
inline constexpr uint32_t GameNodeLookupB = 0x444C20;      // cdecl (render context, node)
// this-call (module record; render argument): the host's module draw routine, entry 2
// of the class table of the host's standard particles.
inline constexpr uint32_t GamePhysicsRoutine = 0x23540;

}  // namespace TarnMaps
