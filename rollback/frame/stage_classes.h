// The stage classes the plug-in treats apart, each defined here once for every layer that
// recognises a stage by one: a stage's class is the class table of its stage object (the
// object's first word less the host base, a host offset), compared with these.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// The two special stage classes: their scene events are always withheld and they keep
// their scene in the stage object. The second is also the physics stage photographed
// without a PhysiqueZones entry, and the one whose stage data blocks come from the
// host's heaps.
inline constexpr uint32_t kSpecialStageA = 0xBF7A24;
inline constexpr uint32_t kSpecialStageB = 0xBF9A20;
// PredictionHotZone's stage: no settle window; a restore clears word +4 of the actors its
// photo does not hold, and counts the zero words of its block as pointer changes.
inline constexpr uint32_t kHotZoneClass = 0xBEC570;
// PredictionHautFlow's stage, the Flow stage: rows of its own, controllers of kind B and a
// scene clock that follows the frames under HorlogeImage.
inline constexpr uint32_t kHautFlowClass = 0xBF48D0;
// The other stage whose scene clock follows the frames and whose controllers are of kind B;
// no settle window.
inline constexpr uint32_t kSecondClockStage = 0xBF58BC;
// The coco stage: rows of its own, no settle window, and a block never written back.
inline constexpr uint32_t kCocoStage = 0x980170;
// The stage that settles at once: no settle window, and a short margin for its stage
// object's pointers.
inline constexpr uint32_t kQuickPointerClass = 0x9A0C8C;

}  // namespace vesk::rollback
