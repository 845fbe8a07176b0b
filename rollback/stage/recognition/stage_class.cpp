/*
 * Reads the stage class offset anew for each query, keeping no copy, and compares it with the two
 * special stage classes.
 */
#include "rollback/stage/recognition/stage_class.h"

#include "rollback/frame/stage_classes.h"
#include "rollback/loop/state/host_view.h"

namespace vesk::rollback {

uint32_t StageClassOffset() { return ReadStageClass(); }

bool IsSpecialStageClass(uint32_t stageClass) {
  return stageClass == kSpecialStageA || stageClass == kSpecialStageB;
}

bool IsSpecialStage() { return IsSpecialStageClass(StageClassOffset()); }

}  // namespace vesk::rollback
