/*
 * Holds the recorded host data that the Crimson-VFX part reads through HostData(): code sites,
 * callback descriptors and handler descriptors. Every row still has a length or descriptor offset
 * of 0, so no row is recorded yet. HostData returns whatever g_data points at, and test builds can
 * swap that for their own tables.
 */
#include "maps/crimson_vfx/vfx_tables.h"

namespace TarnMaps::CrimsonVfx {
namespace {

// The host functions the part calls or copies; their stock bytes are not recorded yet.
constexpr CodeSite kRecordedSites[kCodeSites] = {
    {0x444760, 0, {}}, {0x4445D0, 0, {}}, {0x444C00, 0, {}}, {0x444C20, 0, {}}, {0x4453D0, 0, {}},
    {0x7BBB70, 0, {}}, {0x7BBB10, 0, {}}, {0x7B9690, 0, {}}, {0x7B96C0, 0, {}}, {0x7B9570, 0, {}},
    {0x7B95A0, 0, {}}, {0x7BDA60, 0, {}}, {0x7B97F0, 0, {}}, {0x455780, 0, {}}, {0x456000, 0, {}},
    {0x4561A0, 0, {}}, {0x4560E0, 0, {}}, {0x456080, 0, {}}, {0x389870, 0, {}}, {0x154E30, 0, {}},
    {0x01DE60, 0, {}}, {0x0264E0, 0, {}}};

// The ids follow kCallbackIds order. Each row leaves descriptorOffset, bankKeyOffset and bankKey
// at 0, so no callback row is recorded.
constexpr EffectDescriptor kRecordedCallbacks[kCallbackRows] = {
    {686, 0, 0, 0}, {421, 0, 0, 0}, {308, 0, 0, 0}, {663, 0, 0, 0},
    {1270, 0, 0, 0}, {1274, 0, 0, 0}, {363, 0, 0, 0}, {1264, 0, 0, 0}};

// The ids follow kHandlerIds order, and every descriptorOffset is 0.
constexpr HandlerDescriptor kRecordedHandlers[kHandlerRows] = {
    {617, 0},  {501, 0}, {1072, 0}, {573, 0}, {707, 0},  {456, 0},  {1021, 0}, {465, 0},
    {1103, 0}, {616, 0}, {373, 0},  {722, 0}, {398, 0},  {655, 0},  {386, 0},  {1109, 0},
    {229, 0},  {295, 0}, {251, 0},  {1088, 0}, {950, 0}, {1259, 0}, {659, 0},  {1086, 0}};

const VfxHostData kRecorded{kRecordedSites, kRecordedCallbacks, kRecordedHandlers};
// This is the single pointer HostData reads. It starts at the recorded tables and changes only
// through the test seam.
const VfxHostData* g_data = &kRecorded;

}  // namespace

const VfxHostData& HostData() { return *g_data; }

#ifdef VESK_TEST_SEAMS
// A null argument restores the recorded tables, so a test can reset without keeping its own
// pointer to them.
void SetHostDataForTest(const VfxHostData* data) { g_data = data != nullptr ? data : &kRecorded; }
#endif

}  // namespace TarnMaps::CrimsonVfx
