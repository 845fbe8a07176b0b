/*
 * Decides, from values already read, what a restore of round-win marks writes, without touching
 * host memory. Sprite blocks are put back only when the display found now, the recorded one and
 * the unlit model all name the same object, array and count.
 */
#include "rollback/takeover/rounds/match_marks.h"

namespace vesk::rollback {
namespace {

bool Same(const RoundDisplayView& a, const RoundDisplayView& b) {
  return a.object == b.object && a.array == b.array && a.count == b.count;
}

}  // namespace

MarksRestorePlan PlanRestoreMatchMarks(bool recordValid, uint8_t recordRoundByte, uint8_t hostRoundByte,
                                       const RoundDisplayView& recorded, const RoundDisplayView& found,
                                       const RoundDisplayView& model) {
  MarksRestorePlan plan = {};
  // Nothing is written for an invalid record or when the host round byte still equals the captured
  // one.
  if (!recordValid || hostRoundByte == recordRoundByte) return plan;
  plan.writeState = true;
  if (found.object == 0) return plan;
  // A zero count is excluded, so there is nothing to put back. The counts are written whenever a
  // display exists, even when the sprites are skipped.
  plan.restoreSprites = found.count != 0 && Same(found, recorded) && Same(recorded, model);
  plan.writeCounts = true;
  plan.display = found.object;
  return plan;
}

}  // namespace vesk::rollback
