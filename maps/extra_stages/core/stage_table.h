// The four console stages the extra-stage part can add, compiled in: their host stage
// ids, what the host holds for those ids before the install, and their payload files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace TarnMaps::ExtraStages {

inline constexpr size_t kStageRowWords = 15;  // a host stage row: 60 bytes
inline constexpr size_t kMaxStageFiles = 16;
inline constexpr size_t kConsoleStageCount = 4;

// A payload file of a console stage.
struct ConsoleStageFile {
  const char* path;       // relative to the game folder
  uint32_t resourceType;  // host resource type
  uint32_t size;          // exact size in bytes
  const char* digest;     // SHA-256, 64 lower-case hexadecimal characters; empty: not recorded
};
static_assert(sizeof(void*) != 4 || sizeof(ConsoleStageFile) == 16, "a 16-byte row in the product");

// Where a file's resource id goes: words 0..12 of the new stage row, the words of the
// extras record, or the stage-audio table.
inline constexpr uint32_t kSlotExtras0 = 100;
inline constexpr uint32_t kSlotExtras1 = 101;
inline constexpr uint32_t kSlotExtras2 = 102;
inline constexpr uint32_t kSlotSoundBank = 200;

// A stock controller is kept as the host offset plus this bias; 0 is a null entry.
inline constexpr uint32_t kControllerOffsetBias = 0xAB0000;
// A stage row word naming no resource.
inline constexpr uint32_t kNoResource = 65535;

struct ConsoleStageRow {
  const char* name;            // stage name and settings key
  uint32_t hostStageId;
  const wchar_t* displayName;  // shown by the menu name answers
  uint32_t stockStageRow[kStageRowWords];
  uint32_t stockController;    // 0 or host offset + kControllerOffsetBias
  uint32_t stockAudioEntry;
  ConsoleStageFile files[kMaxStageFiles];
  uint32_t fileSlots[kMaxStageFiles];
  uint32_t fileCount;          // 13, or 16 with the three extras files
  uint32_t extrasCount;        // 0 or 1
};

// FIREWORKS, AZUCHI1, AZUCHI2, TITAN, in this order.
std::span<const ConsoleStageRow, kConsoleStageCount> ConsoleStageRows();

// The address the host's controller entry must hold for a stock controller value.
uintptr_t StockControllerAddress(uint32_t stockController, uintptr_t hostBase);

// A further digest accepted for one payload file, keyed by the record's expected size
// and relative path. With onlyWithTableDigest the alternate counts only while the
// record's own expected digest is the one this table lists for the file.
struct AlternateDigest {
  const char* path;
  uint32_t size;
  const char* digest;
  bool onlyWithTableDigest;
};

// The stage pack's alternates.
std::span<const AlternateDigest> AlternateDigests();

// True when digest is the record's expected digest or one of alternates for it. An
// empty digest (not recorded) never matches.
bool AcceptDigestFrom(std::span<const AlternateDigest> alternates, const ConsoleStageFile& record,
                      const char* digest);

// AcceptDigestFrom with the stage pack's alternates.
bool AcceptAlternateDigest(const ConsoleStageFile& record, const char* digest);

}  // namespace TarnMaps::ExtraStages
