// The calls the frame loop makes into the parts of the plug-in built after it: the
// per-step core, the photo ring, the online phase, the desync checks, the stage and
// physics predicates, the deterministic maths and the Replay Takeover. Until a part
// exists its entries answer "no" (or nothing) and do nothing, which leaves the host's
// loop as it was; the plug-in's root (plugin/loop_binding.cpp) fills the table with the
// parts' functions, and tests put theirs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::rollback {

// An input of one frame as the online phase keeps it: word 0 the opponent's input,
// words 1..10 zero.
inline constexpr size_t kInputRecordWords = 11;
struct InputRecord {
  uint32_t words[kInputRecordWords];
};
static_assert(sizeof(InputRecord) == 44);

struct LoopSeams {
  // Per-step core.
  bool (*coreActive)();                                  // a fight was seen
  bool (*takeStepMark)();                                // a step ran outside a re-simulation; clears the mark
  void (*fightStepRollback)(uint32_t reader);            // the per-step work, with the replay reader or 0
  void (*guardCheck)(const char* label, uint32_t frame);  // the photo guards, before the in-step scene update
  // Photo ring.
  bool (*ringHoldsFrame)(uint32_t frame);
  void (*resetPhotoLayout)();
  // Online phase.
  bool (*onlineFrameStep)();         // true: hold this image
  bool (*receiveOnSteplessImage)();  // an image without a logic step may read the opponent's inputs
  void (*receiveInputs)();
  const InputRecord* (*usedInput)(uint32_t frame);       // the record the step of frame used (null: none)
  const InputRecord* (*confirmedInput)(uint32_t frame);  // null while not present
  void (*endOnlinePhase)(const char* reason);
  // Out of an online match: the agreed-abandon marks, the F5 requests, the agreed
  // abandon frame and slot outside a phase, and the time of this reset.
  void (*clearAbandonState)();
  // Desync checks.
  void (*recordFrameFingerprint)(uint32_t frame);
  uint32_t (*stateHash)();
  void (*confirmFrame)(uint32_t frame);
  // Stage and physics predicates.
  bool (*sequenceStage)(uint32_t stageClass);  // the scene class passes the stage-sequence test
  bool (*sequenceRunning)();                   // a running sequence record has a non-zero byte at +12
  bool (*physicsMoving)();                     // the stage's physics is not calm
  // Deterministic maths.
  void (*deterministicMathsOff)();
  // Replay Takeover.
  bool (*takeoverEnabled)();
  uint32_t (*catchUpSteps)();
  void (*takeoverAfterUpdate)();
  void (*takeoverFightStep)();
};

extern LoopSeams Seams;
// The table as the plug-in starts with it.
LoopSeams DefaultSeams();

}  // namespace vesk::rollback
