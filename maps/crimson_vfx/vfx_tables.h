// The Crimson-VFX part's host tables: the host functions it calls or copies, the host
// effect class table and stage query it checks, and the effect descriptors whose free
// callback slots it fills.
//
// The functions' stock bytes, the descriptors' offsets and the bank keys are data only
// the supported game can give. They are kept apart (HostData) and empty until recorded:
// a code site without bytes and a descriptor at offset 0 never match, so the part waits
// and refuses rather than write into a host it does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "maps/frame/host_tables.h"

namespace TarnMaps::CrimsonVfx {

// ---- host functions and data (host offsets; GameEffectActorVtbl, GameStageQueryB and
// GameStageScenePtr are maps/frame/host_tables.h's)

inline constexpr uint32_t kActorClassEntries = 7;
inline constexpr uint32_t kDrawEntry = 2;
// Entry 2 of GameEffectActorVtbl: this-call (actor; argument).
inline constexpr uint32_t GameEffectDraw = 0x154E30;
inline constexpr uint8_t kStageQueryLoad = 0xA1;           // mov eax, [abs32]
inline constexpr uint8_t kStageQueryTail[4] = {0x8B, 0x40, 0x0C, 0xC3};  // mov eax, [eax+0xC]; ret

// ---- code sites: 36 rows of 7 or 8 stock bytes

inline constexpr size_t kCodeSites = 36;
inline constexpr size_t kCodeSiteMax = 8;
inline constexpr uint8_t kCodeSiteMin = 7;
struct CodeSite {
  uint32_t offset;
  uint8_t length;  // 0: not recorded
  uint8_t bytes[kCodeSiteMax];
};

// ---- effect descriptors: the word holding the id, the callback slot after it

inline constexpr size_t kCallbackRows = 8;
inline constexpr uint32_t kCallbackIds[kCallbackRows] = {686, 421, 308, 663, 1270, 1274, 363, 1264};
struct EffectDescriptor {
  uint32_t effectId;
  uint32_t descriptorOffset;  // 0: not recorded
  uint32_t bankKeyOffset;     // the bank key is the word just before it
  uint32_t bankKey;
};

inline constexpr size_t kHandlerRows = 24;
inline constexpr uint32_t kHandlerIds[kHandlerRows] = {617, 501, 1072, 573, 707, 456, 1021, 465,
                                                       1103, 616, 373, 722, 398, 655, 386, 1109,
                                                       229, 295, 251, 1088, 950, 1259, 659, 1086};
struct HandlerDescriptor {
  uint32_t effectId;
  uint32_t descriptorOffset;  // 0: not recorded
};

struct VfxHostData {
  std::span<const CodeSite, kCodeSites> codeSites;
  std::span<const EffectDescriptor, kCallbackRows> callbacks;  // in kCallbackIds order
  std::span<const HandlerDescriptor, kHandlerRows> handlers;   // in kHandlerIds order
};
const VfxHostData& HostData();
#ifdef VESK_TEST_SEAMS
// The test's own host data (null: the recorded one).
void SetHostDataForTest(const VfxHostData* data);
#endif

}  // namespace TarnMaps::CrimsonVfx
