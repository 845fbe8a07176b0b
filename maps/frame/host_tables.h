// The host's stage and resource tables that several parts read and change, as host
// offsets, with the record sizes and the entry of an id in each.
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
// One u32 per stage: its controller, filled by the host during start-up.
inline constexpr uint32_t GameStageControllers = 0x2072658;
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

// Called with a stage-load request in ECX at every stage load: 55 8B EC 83 EC 18.
inline constexpr uint32_t GameStageLoadHook = 0x436820;

}  // namespace TarnMaps
