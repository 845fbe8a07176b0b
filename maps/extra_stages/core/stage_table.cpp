/*
 * Holds the rows of the four console stages and the list of alternate digests. MakeRow builds each
 * row at compile time from shared per-position file types and slots, plus each stage's own paths
 * and sizes. ConsoleStageRows hands the rows out, and StockControllerAddress turns a row's biased
 * controller into a host address. AcceptDigestFrom accepts a file's digest when it matches the
 * record's own digest, or an alternate digest keyed by the same path and size.
 */
#include "maps/extra_stages/core/stage_table.h"

#include <array>
#include <cstring>

namespace TarnMaps::ExtraStages {
namespace {

// Only the released stage pack can give the digests; until they are recorded every
// file's is empty, and an empty digest never matches.
constexpr const char kDigestNotRecorded[] = "";

// Builds a path by string-literal concatenation: PS4_PATH("TITAN", ".CAM") gives
// maps\PS4Stages\TITAN\TITAN.CAM.
#define PS4_PATH(stage, ending) "maps\\PS4Stages\\" stage "\\" stage ending
// Every stage's files in table order; the last three exist only for stages with extras.
#define PS4_FILES(stage)                                                                              \
  {PS4_PATH(stage, ".TMC"),        PS4_PATH(stage, ".TMCL"),         PS4_PATH(stage, "_EFF.TMC"),    \
   PS4_PATH(stage, "_EFF.TMCL"),   PS4_PATH(stage, ".CHARDATPC"),    PS4_PATH(stage, ".CLIP"),       \
   PS4_PATH(stage, ".PHYD"),       PS4_PATH(stage, ".UNDD"),         PS4_PATH(stage, ".SCENEPC"),    \
   PS4_PATH(stage, ".COL10"),      PS4_PATH(stage, ".CAM"),          PS4_PATH(stage, ".PHYBIND"),    \
   PS4_PATH(stage, ".XWS"),        PS4_PATH(stage, "_EXTRA0.TMC"),   PS4_PATH(stage, "_EXTRA0.TMCL"), \
   PS4_PATH(stage, "_EXTRA0.CHARDATPC")}

using FilePaths = const char* const[kMaxStageFiles];
using FileWords = uint32_t[kMaxStageFiles];

// Indexed by file position, like kFileSlots and each stage's paths and sizes. Position 10, for
// example, is always the .CAM file, with type word 4 and slot 11.
constexpr FileWords kFileTypes = {27, 28, 39, 40, 30, 38, 36, 37, 31, 0, 4, 46, 43, 27, 28, 30};
constexpr FileWords kFileSlots = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, kSlotSoundBank, kSlotExtras0, kSlotExtras1,
                                  kSlotExtras2};
// A 13-file stage stops at its .XWS file. A 16-file stage also takes the three _EXTRA0 files and
// gets an extras count of 1 in MakeRow.
constexpr uint32_t kBaseFileCount = 13;
constexpr uint32_t kFileCountWithExtras = 16;

constexpr FilePaths kFireworksPaths = PS4_FILES("FIREWORKS");
constexpr FilePaths kAzuchi1Paths = PS4_FILES("AZUCHI1");
constexpr FilePaths kAzuchi2Paths = PS4_FILES("AZUCHI2");
constexpr FilePaths kTitanPaths = PS4_FILES("TITAN");

// Only 13 sizes are given for the 13-file stages. The remaining array elements are zero and are
// never read, because MakeRow copies only fileCount entries.
constexpr FileWords kFireworksSizes = {58536352, 65889024, 506496, 17036416, 31024, 69104, 78384,
                                       33488,    3680,     20928,  800,      674,   2969600};
constexpr FileWords kAzuchi1Sizes = {43381088, 134982016, 379568, 838400, 64, 44352, 10112,
                                     20768,    6160,      64,     768,    1166, 763904};
constexpr FileWords kAzuchi2Sizes = {97491952, 101298560, 131856, 4169472, 658080, 53552,   2784,  22048,
                                     6416,     64,        768,    784,     3325952, 127696, 175104, 112352};
constexpr FileWords kTitanSizes = {59485568, 84521856, 989936, 14314496, 85376,   27136,   12128,  17120,
                                   4096,     20928,    816,    828,      4235264, 1469840, 2986880, 359632};

constexpr uint32_t kFireworksAudio = 17732;
// Stored with the bias added. StockControllerAddress subtracts the bias again and adds the host
// base, giving host offset 0x270330.
constexpr uint32_t kAzuchi2Controller = 0x270330 + kControllerOffsetBias;

// Fills a row inside a constant expression: the stock row words, controller and audio entry are
// copied as given. Then the first fileCount positions receive their path, type, size and digest,
// along with their slot.
constexpr ConsoleStageRow MakeRow(const char* name, uint32_t id, const wchar_t* displayName,
                                  const std::array<uint32_t, kStageRowWords>& stockRow, uint32_t controller,
                                  uint32_t audio, const FilePaths& paths, const FileWords& sizes, uint32_t fileCount) {
  ConsoleStageRow row{};
  row.name = name;
  row.hostStageId = id;
  row.displayName = displayName;
  for (size_t i = 0; i < kStageRowWords; ++i) row.stockStageRow[i] = stockRow[i];
  row.stockController = controller;
  row.stockAudioEntry = audio;
  for (uint32_t i = 0; i < fileCount; ++i) {
    row.files[i] = {paths[i], kFileTypes[i], sizes[i], kDigestNotRecorded};
    row.fileSlots[i] = kFileSlots[i];
  }
  row.fileCount = fileCount;
  row.extrasCount = fileCount == kFileCountWithExtras ? 1 : 0;
  return row;
}

constexpr uint32_t N = kNoResource;
constexpr ConsoleStageRow kRows[kConsoleStageCount] = {
    MakeRow("FIREWORKS", 18, L"FIREWORKS",
            {14501, 14502, N, N, N, 14506, 14507, 14503, 14508, 14504, 14505, N, 21636, 0, 0}, 0, kFireworksAudio,
            kFireworksPaths, kFireworksSizes, kBaseFileCount),
    MakeRow("AZUCHI1", 23, L"AZUCHI", {14550, 14551, N, N, N, 14555, 14556, 14552, 14557, 14553, 14554, N, 21639, 0, 0},
            0, N, kAzuchi1Paths, kAzuchi1Sizes, kBaseFileCount),
    MakeRow("AZUCHI2", 32, L"AZUCHI", {14635, 14636, N, N, N, N, N, N, N, 14637, 14638, N, N, 0, 0}, kAzuchi2Controller,
            N, kAzuchi2Paths, kAzuchi2Sizes, kFileCountWithExtras),
    MakeRow("TITAN", 28, L"TITAN", {14597, 14598, N, N, N, N, 14603, 14599, 14604, 14600, 14601, N, N, 0, 0}, 0, N,
            kTitanPaths, kTitanSizes, kFileCountWithExtras),
};

// The values of the alternates are stage-pack data, not recorded yet (empty).
constexpr AlternateDigest kAlternates[] = {
    {PS4_PATH("FIREWORKS", ".TMCL"), 65889024, kDigestNotRecorded, false},
    {PS4_PATH("FIREWORKS", ".TMCL"), 65889024, kDigestNotRecorded, true},
    {PS4_PATH("AZUCHI2", ".TMCL"), 101298560, kDigestNotRecorded, false},
    {PS4_PATH("AZUCHI1", ".TMCL"), 134982016, kDigestNotRecorded, false},
    {PS4_PATH("FIREWORKS", ".XWS"), 2969600, kDigestNotRecorded, false},
    // Keyed at a size other than the table's 3,325,952 for this file: a record always
    // carries the table size and the file must have it, so this alternate cannot apply.
    {PS4_PATH("AZUCHI2", ".XWS"), 3244032, kDigestNotRecorded, false},
    {PS4_PATH("TITAN", ".XWS"), 4235264, kDigestNotRecorded, false},
};

#undef PS4_FILES
#undef PS4_PATH

// Both digests must be non-null and the recorded one non-empty; only then are they compared byte
// for byte.
bool DigestEquals(const char* recorded, const char* digest) {
  return recorded != nullptr && digest != nullptr && recorded[0] != '\0' && std::strcmp(recorded, digest) == 0;
}

// The digest the stage table lists for a relative path; null when no file has it.
const char* TableDigestFor(const char* path) {
  for (const ConsoleStageRow& row : kRows) {
    for (uint32_t i = 0; i < row.fileCount; ++i) {
      if (std::strcmp(row.files[i].path, path) == 0) return row.files[i].digest;
    }
  }
  return nullptr;
}

bool SameText(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

}  // namespace

std::span<const ConsoleStageRow, kConsoleStageCount> ConsoleStageRows() { return kRows; }

uintptr_t StockControllerAddress(uint32_t stockController, uintptr_t hostBase) {
  // A controller of 0 means the row has none, and it yields 0 instead of an address below the host
  // base. AZUCHI2's row is the only one with a controller.
  if (stockController == 0) return 0;
  return hostBase + (stockController - kControllerOffsetBias);
}

std::span<const AlternateDigest> AlternateDigests() { return kAlternates; }

bool AcceptDigestFrom(std::span<const AlternateDigest> alternates, const ConsoleStageFile& record,
                      const char* digest) {
  if (DigestEquals(record.digest, digest)) return true;
  for (const AlternateDigest& alternate : alternates) {
    // An alternate applies only when both its path and its size equal the record's; an alternate
    // that differs in either is skipped.
    if (alternate.size != record.size || !SameText(alternate.path, record.path)) continue;
    // An alternate flagged onlyWithTableDigest also requires the record's digest to equal the one
    // the stage table lists for that path. It therefore applies only to records that carry the
    // table's own digest.
    if (alternate.onlyWithTableDigest && !SameText(record.digest, TableDigestFor(record.path))) continue;
    if (DigestEquals(alternate.digest, digest)) return true;
  }
  return false;
}

// The same check, made against this file's own alternate list.
bool AcceptAlternateDigest(const ConsoleStageFile& record, const char* digest) {
  return AcceptDigestFrom(kAlternates, record, digest);
}

}  // namespace TarnMaps::ExtraStages
