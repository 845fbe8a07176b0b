// The frame loop's seams as the plug-in starts with them: the parts built on the loop,
// bound here at the root so that the loop knows only the table's shape.
#include "rollback/loop/state/loop_seams.h"

#include "rollback/maths/det_replacements.h"
#include "rollback/net/desync/desync.h"
#include "rollback/net/online/online_phase.h"
#include "rollback/phase/step/fight_step.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/physics/physics_motion.h"
#include "rollback/stage/recognition/stage_class.h"
#include "rollback/stage/sequences/scene_ring.h"
#include "rollback/takeover/hooks/fight_loop.h"

namespace vesk::rollback {
namespace {

constexpr LoopSeams kDefaultSeams = {
    .coreActive = CoreActive,
    .takeStepMark = TakeStepMark,
    .fightStepRollback = FightStepRollback,
    .guardCheck = StepGuardCheck,
    .ringHoldsFrame = RingHoldsFrame,
    .resetPhotoLayout = ResetPhotoLayout,
    .onlineFrameStep = OnlineFrameStep,
    .receiveOnSteplessImage = ReceiveOnSteplessImage,
    .receiveInputs = ReceiveInputs,
    .usedInput = UsedInput,
    .confirmedInput = ConfirmedInput,
    .endOnlinePhase = EndOnlinePhase,
    .clearAbandonState = ClearOnlineAbandonState,
    .recordFrameFingerprint = RecordFrameFingerprint,
    .stateHash = StateHash,
    .confirmFrame = ConfirmFrame,
    .sequenceStage = IsSpecialStageClass,
    .sequenceRunning = SequenceRunning,
    .physicsMoving = PhysicsMoving,
    .deterministicMathsOff = DeterministicMathsOff,
    .takeoverEnabled = TakeoverEnabled,
    .catchUpSteps = CatchUpExtraSteps,
    .takeoverAfterUpdate = TakeoverAfterUpdate,
    .takeoverFightStep = TakeoverFightStep,
};

}  // namespace

LoopSeams Seams = kDefaultSeams;

LoopSeams DefaultSeams() { return kDefaultSeams; }

}  // namespace vesk::rollback
