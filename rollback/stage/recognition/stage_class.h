// Stage recognition for the whole plug-in: the class table of the stage object, read
// afresh at each call, and the tests built on it.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// The stage object's class table less the host base; 0 while the scene or the stage
// object is missing.
uint32_t StageClassOffset();
// One of the two stage classes that keep their scene state in the stage object.
bool IsSpecialStageClass(uint32_t stageClass);
bool IsSpecialStage();

}  // namespace vesk::rollback
