/*
 * Holds the recorded host data of the Crimson stages: the payload rows, the stock stage rows of 44
 * and 45, and the two sound-bank rows of the audio part. HostData returns the recorded set, or
 * under VESK_TEST_SEAMS a set installed by SetHostDataForTest, so every reader goes through one
 * accessor. Every file path is built by CRIMSON_FILE, relative under maps\\BrindleCrimson.
 */
#include "maps/crimson/crimson_tables.h"

namespace TarnMaps::Crimson {
namespace {

// Not recorded: only the released pack and the supported game can give these values,
// and an empty one never matches.
constexpr char kNotRecorded[] = "";
// A short name for kNoSoundBank so the stage rows stay aligned; both stock rows hold it in their
// fifth column.
constexpr uint32_t N = kNoSoundBank;

// Adjacent literals concatenate, so CRIMSON_FILE("CRIMSON1.TMC") becomes one literal,
// maps\\BrindleCrimson\\CRIMSON1.TMC. The macro is undefined after the last table.
#define CRIMSON_FILE(name) "maps\\BrindleCrimson\\" name

const CrimsonHostData kRecorded{CrimsonPayload, CrimsonBanks};
#ifdef VESK_TEST_SEAMS
// Null by default, so HostData falls back to the recorded tables until a test installs its own.
const CrimsonHostData* g_testData = nullptr;
#endif

}  // namespace

// 28 rows: 11 each for CRIMSON1 and CRIMSON2, and 3 each for their EXTRA files. The ids are not in
// ascending order.
const PayloadEntry CrimsonPayload[kPayloadRows] = {
    {22710, 27, {20785284, 3221237169}, 51473616, kNotRecorded, CRIMSON_FILE("CRIMSON1.TMC"), kNotRecorded},
    {22711, 28, {85883316, 3221237170}, 116373376, kNotRecorded, CRIMSON_FILE("CRIMSON1.TMCL"), kNotRecorded},
    {22719, 39, {59220, 3221237171}, 158416, kNotRecorded, CRIMSON_FILE("CRIMSON1_EFF.TMC"), kNotRecorded},
    {22720, 40, {2342676, 3221237172}, 6050560, kNotRecorded, CRIMSON_FILE("CRIMSON1_EFF.TMCL"), kNotRecorded},
    {22715, 30, {145712, 0}, 132352, kNotRecorded, CRIMSON_FILE("CRIMSON1.CHARDATPC"), kNotRecorded},
    {22713, 31, {3760, 0}, 3680, kNotRecorded, CRIMSON_FILE("CRIMSON1.SCENEPC"), kNotRecorded},
    {22714, 0, {20928, 0}, 20928, kNotRecorded, CRIMSON_FILE("CRIMSON1.COL10"), kNotRecorded},
    {22739, 46, {500, 0}, 482, kNotRecorded, CRIMSON_FILE("CRIMSON1.PHYBIND"), kNotRecorded},
    {22712, 36, {0, 0}, 14016, kNotRecorded, CRIMSON_FILE("CRIMSON1.PHYD"), kNotRecorded},
    {22717, 37, {23104, 0}, 38640, kNotRecorded, CRIMSON_FILE("CRIMSON1.UNDD"), kNotRecorded},
    {22716, 38, {0, 0}, 120832, kNotRecorded, CRIMSON_FILE("CRIMSON1.CLIP"), kNotRecorded},
    {22724, 27, {15625844, 3221237175}, 38436352, kNotRecorded, CRIMSON_FILE("CRIMSON2.TMC"), kNotRecorded},
    {22725, 28, {110923988, 3221237176}, 162566784, kNotRecorded, CRIMSON_FILE("CRIMSON2.TMCL"), kNotRecorded},
    {22733, 39, {112212, 3221237177}, 348032, kNotRecorded, CRIMSON_FILE("CRIMSON2_EFF.TMC"), kNotRecorded},
    {22734, 40, {3484148, 3221237178}, 10466944, kNotRecorded, CRIMSON_FILE("CRIMSON2_EFF.TMCL"), kNotRecorded},
    {22729, 30, {7344, 0}, 473760, kNotRecorded, CRIMSON_FILE("CRIMSON2.CHARDATPC"), kNotRecorded},
    {22727, 31, {3760, 0}, 3680, kNotRecorded, CRIMSON_FILE("CRIMSON2.SCENEPC"), kNotRecorded},
    {22728, 0, {20928, 0}, 20928, kNotRecorded, CRIMSON_FILE("CRIMSON2.COL10"), kNotRecorded},
    {22740, 46, {1092, 0}, 1074, kNotRecorded, CRIMSON_FILE("CRIMSON2.PHYBIND"), kNotRecorded},
    {22726, 36, {0, 0}, 31408, kNotRecorded, CRIMSON_FILE("CRIMSON2.PHYD"), kNotRecorded},
    {22731, 37, {3296, 0}, 19584, kNotRecorded, CRIMSON_FILE("CRIMSON2.UNDD"), kNotRecorded},
    {22730, 38, {0, 0}, 120896, kNotRecorded, CRIMSON_FILE("CRIMSON2.CLIP"), kNotRecorded},
    {22721, 27, {542356, 3221237173}, 1118576, kNotRecorded, CRIMSON_FILE("CRIMSON1_EXTRA.TMC"), kNotRecorded},
    {22722, 28, {1310676, 3221237174}, 1838592, kNotRecorded, CRIMSON_FILE("CRIMSON1_EXTRA.TMCL"), kNotRecorded},
    {22723, 30, {0, 0}, 700864, kNotRecorded, CRIMSON_FILE("CRIMSON1_EXTRA.CHARDATPC"), kNotRecorded},
    {22735, 27, {495348, 3221237179}, 961440, kNotRecorded, CRIMSON_FILE("CRIMSON2_EXTRA.TMC"), kNotRecorded},
    {22736, 28, {1210660, 3221237180}, 1663744, kNotRecorded, CRIMSON_FILE("CRIMSON2_EXTRA.TMCL"), kNotRecorded},
    {22737, 30, {0, 0}, 588576, kNotRecorded, CRIMSON_FILE("CRIMSON2_EXTRA.CHARDATPC"), kNotRecorded},
};

// Each stock row gives the stage's ids in column order. 22718 and 22732 appear here but have no
// payload row.
const StageRow kCrimsonStockRow = {22710, 22711, 22719, 22720, N,     22715, 22716,
                                   22712, 22717, 22713, 22714, 22718, 22739};
const StageRow kCrimson2StockRow = {22724, 22725, 22733, 22734, N,     22729, 22730,
                                    22726, 22731, 22727, 22728, 22732, 22740};

// One row per stage: resource id, stage, stored name and relative bank file. The audio part reads
// them by index, row 0 for 44 and row 1 for 45.
const CrimsonBank CrimsonBanks[kBankRows] = {
    {22741, kCrimsonStage, kNotRecorded, CRIMSON_FILE("CRM-audio-22741.xws")},
    {22742, kCrimson2Stage, kNotRecorded, CRIMSON_FILE("CRM2-audio-22742.xws")},
};

#undef CRIMSON_FILE

// Both branches return a reference to an object that outlives the call, so a test's set must stay
// alive while it is installed.
const CrimsonHostData& HostData() {
#ifdef VESK_TEST_SEAMS
  if (g_testData != nullptr) return *g_testData;
#endif
  return kRecorded;
}

#ifdef VESK_TEST_SEAMS
// Passing null brings back the recorded tables.
void SetHostDataForTest(const CrimsonHostData* data) { g_testData = data; }
#endif

}  // namespace TarnMaps::Crimson
