// The extra-stage part's data tables, loaded from the stage pack's soft-data file
// maps\VeskStages\ExtraStages.kvsd into fixed tables of exact sizes.
//
// Pointer fields arrive as 1-based indices into the string pool (block "chaines") and
// are listed, per table, by an optional block "<table>.ptr" of u32 byte offsets. At load
// time each becomes the 32-bit address of its string: host-style, as the host and the
// console-stage code read these tables. The string pool is therefore kept in a block
// below 4 GiB in both builds (AllocateLow), and a field is always read as a uint32_t and
// widened, never through a native pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

namespace TarnMaps::ExtraStages {

inline constexpr char kStageDataPath[] = "maps\\VeskStages\\ExtraStages.kvsd";
inline constexpr char kStringPoolBlock[] = "chaines";
inline constexpr char kPointerListFormat[] = "%s.ptr";

// X(block name, exact size in bytes), in loading order.
#define TARN_ES_TABLES(X)                                                                                      \
  X(AoTSounds, 1408) X(AoTCueBlob, 506) X(AoTCueOff, 56) X(AoTRow, 23) X(Az2RoofAnchors, 64)                    \
  X(Az2CourtAnchors, 96) X(Az2BirdPoses, 504) X(Az2Names, 1780) X(Az2Ops, 5232) X(Az2RoofTriangles, 2736)       \
  X(Az2CourtyardOps, 8640) X(Az2CourtyardTriangles, 8208) X(Az2RoofSceneOps, 5148)                              \
  X(Az2PhysicalSoundSpecs, 320) X(Az2PhysicalSoundRecords, 320) X(Az2Sounds, 768) X(Az2CueBlob, 367)            \
  X(Az2CueOff, 34) X(Az2SoundRow, 12) X(AzOps, 444) X(AzBreaks, 132) X(ConsoleTITANBindingSpecs, 440)          \
  X(ConsoleTITANBindingRecords, 440) X(ConsoleAZUCHI1BindingSpecs, 600) X(ConsoleAZUCHI1BindingRecords, 600)    \
  X(ConsoleFIREWORKSBindingSpecs, 300) X(ConsoleFIREWORKSBindingRecords, 300) X(ConsoleAZUCHI2BindingSpecs, 320) \
  X(ConsoleAZUCHI2BindingRecords, 320) X(ConsoleTitanSounds, 1408) X(ConsoleTitanBlob, 506)                     \
  X(ConsoleTitanOffsets, 56) X(ConsoleTitanRow, 23) X(ConsoleAzuchi1Sounds, 416) X(ConsoleAzuchi1Blob, 141)     \
  X(ConsoleAzuchi1Offsets, 18) X(ConsoleAzuchi1Row, 7) X(ConsoleFireworksSounds, 1984)                          \
  X(ConsoleFireworksBlob, 844) X(ConsoleFireworksOffsets, 72) X(ConsoleFireworksRow, 21)                        \
  X(ConsoleAzuchi2Sounds, 800) X(ConsoleAzuchi2Blob, 373) X(ConsoleAzuchi2Offsets, 36) X(ConsoleAzuchi2Row, 12) \
  X(ConsoleTitanPositions, 1000) X(ConsoleAzuchi1Positions, 100) X(ConsoleFireworksPositions, 1500)             \
  X(ConsoleAzuchi2Positions, 200) X(TITANNames, 304) X(TITANOps, 2016) X(AZUCHI1Names, 232) X(AZUCHI1Ops, 3792) \
  X(FIREWORKSNames, 452) X(FIREWORKSOps, 368) X(TitanNames, 304) X(TitanAncillaryPlacementTableResearch, 616)   \
  X(TitanPhysicalSoundSpecs, 440) X(TitanPowerBlowCameraRecipe, 68) X(FireworksPowerBlowCameraRecipe, 68)       \
  X(FireworksAmbientSoundRows, 160)

#define TARN_ES_TABLE_NAME(name, size) name,
enum class StageTable : uint8_t { TARN_ES_TABLES(TARN_ES_TABLE_NAME) Count };
#undef TARN_ES_TABLE_NAME

inline constexpr size_t kStageTableCount = static_cast<size_t>(StageTable::Count);

struct StageTableSpec {
  const char* name;
  uint32_t size;
};

#define TARN_ES_TABLE_ROW(name, size) {#name, size},
inline constexpr StageTableSpec kExtraStagesTables[] = {TARN_ES_TABLES(TARN_ES_TABLE_ROW)};
#undef TARN_ES_TABLE_ROW
static_assert(std::size(kExtraStagesTables) == 61);

// The loaded bytes of one table (its exact size).
std::span<uint8_t> TableBytes(StageTable table);

enum class FixUpStatus : uint8_t {
  Done,
  OffsetBeyondTable,  // an offset whose field does not lie wholly inside the table
  StringOutOfRange,   // an index beyond the string pool (or no pool at all)
};

struct FixUpResult {
  FixUpStatus status = FixUpStatus::Done;
  uint32_t offset = 0;  // the entry that stopped the fix-up
};

// Turns each listed field of table (whole u32 entries of offsets) from a 1-based pool
// index into the address poolAddress + index - 1; index 0 stays null. Stops at the
// first bad entry, leaving the fields before it fixed up.
FixUpResult FixUpPointers(std::span<uint8_t> table, std::span<const uint8_t> offsets, uint32_t poolAddress,
                          uint32_t poolSize);

// Reads the file under gameFolder and fills every table, logging the refusal line of
// the first fault; true when all 61 tables were loaded. The string pool stays
// allocated for the life of the process.
bool LoadStageData(const std::string& gameFolder);

}  // namespace TarnMaps::ExtraStages
