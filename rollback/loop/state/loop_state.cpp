/*
 * Holds the storage of the frame loop's state, every value starting at zero: no frame has stepped,
 * no rollback or restore is pending, no step is held, no probe or image clock is armed and the
 * hash ring is empty. The atomics are the values also read off the main thread.
 */
#include "rollback/loop/state/loop_state.h"

namespace vesk::rollback {

uint32_t CurrentFrame = 0;
uint32_t NextFrame = 0;
uint32_t PhaseStartFrame = 0;
uint32_t LastCheckedFrame = 0;
uint32_t LastConfirmedDone = 0;
uint32_t RollbackBarrier = 0;
uint32_t OfflineSafeFrame = 0;
uint32_t LastRemoteFrame = 0;
uint32_t RestoreTarget = 0;
uint32_t ResimStop = 0;
uint32_t ResimStopRequest = 0;

// Starts at 0, not kHoldOneStep, so the first image neither holds the game nor adds steps.
std::atomic<int32_t> RollbackCount{0};
std::atomic<uint32_t> CatchUpCount{0};
std::atomic<uint32_t> StepHeld{0};
uint8_t RestoreScheduled = 0;
uint8_t Resimulating = 0;
uint32_t StepsThisUpdate = 0;
uint8_t SkipNextSceneUpdate = 0;
uint8_t StepRanLastUpdate = 0;
uint8_t DecisionRan = 0;
int64_t UpdateStartTicks = 0;
uint32_t RollbacksNotDone = 0;

std::atomic<uint32_t> KoBlockArmed{0};
std::atomic<uint32_t> StepPredicted{0};
std::atomic<uint32_t> StepFrame{0};
std::atomic<uint32_t> StepConfirmedFrame{0};
std::atomic<uint32_t> KoBlockCount{0};
std::atomic<uint32_t> EventWithheld{0};
std::atomic<uint32_t> FirstBlockedKoFrame{0};
std::atomic<uint32_t> FirstWithheldEventFrame{0};

std::atomic<int32_t> OnlineFightSeen{0};
std::atomic<int32_t> MatchLatch{0};
std::atomic<int32_t> GameNetcodeFallback{0};

uint8_t ProbeArmed = 0;
uint32_t ProbeTarget = 0;
uint32_t ProbeTop = 0;
uint32_t ProbeLastFrame = 0;
uint32_t LastOffSpeedFrame = 0;
uint8_t FightLiveSeen = 0;
uint32_t FightLiveChangeFrame = 0;
uint32_t SequenceMarkFrame = 0;

uint8_t ImageClockArmed = 0;
uint32_t ClockBaseFrame = 0;
float ClockBaseTime = 0.0f;

uint8_t SceneHookPlaced = 0;

// A zero HashRingFrame entry means no hash is stored, which is why each slot keeps frame + 1:
// frame 0 is then kept as 1.
uint32_t HashRing[kHashRingSize] = {};
uint32_t HashRingFrame[kHashRingSize] = {};

uint8_t EventLatch = 0;
FirstEventNote EventNote = {};

}  // namespace vesk::rollback
