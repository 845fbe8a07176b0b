// The frame loop's state: frame bookkeeping, step control, the marks of the current
// update, the online match flags shared with the online phase, the offline probe and
// the image clock. Frame numbers count fight steps since the host started its frame
// counter for the fight. Everything runs on the host's main thread except what the
// service thread and the indicator also read: those values are atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace vesk::rollback {

// RollbackCount's value that holds the game for one step.
inline constexpr int32_t kHoldOneStep = -1;

// Frame bookkeeping.
extern uint32_t CurrentFrame;       // last frame whose fight step ran
extern uint32_t NextFrame;          // CurrentFrame + 1, taken at the start of each update
extern uint32_t PhaseStartFrame;    // first frame of the armed phase
extern uint32_t LastCheckedFrame;   // highest confirmed frame whose inputs were compared
extern uint32_t LastConfirmedDone;  // highest frame handed to ConfirmFrame
extern uint32_t RollbackBarrier;    // frames up to this one are never rolled back
extern uint32_t OfflineSafeFrame;   // offline: frames up to this one count as confirmed
extern uint32_t LastRemoteFrame;    // online: last frame with the opponent's input
extern uint32_t RestoreTarget;      // frame restored before re-simulating
extern uint32_t ResimStop;          // not 0: this update's re-simulation stops at this frame
extern uint32_t ResimStopRequest;   // pending value for ResimStop

// Step control.
extern std::atomic<int32_t> RollbackCount;   // extra steps for this image; kHoldOneStep holds
extern std::atomic<uint32_t> CatchUpCount;   // extra steps of the Replay Takeover's catch-up
extern std::atomic<uint32_t> StepHeld;       // while 1, every fight step returns at once
extern uint8_t RestoreScheduled;             // this update restores RestoreTarget first
extern uint8_t Resimulating;                 // re-simulated steps run
extern uint32_t StepsThisUpdate;             // fight steps run during this update
extern uint8_t SkipNextSceneUpdate;          // the scene already moved inside the fight step
extern uint8_t StepRanLastUpdate;            // the previous update ran a step outside a re-simulation
extern uint8_t DecisionRan;                  // the rollback decision ran at least once
extern int64_t UpdateStartTicks;             // QueryPerformanceCounter at the start of the update
// Rollbacks asked for and not carried out since start-up (a request no first fight step
// took up, a photo gone, a restore that failed): their mispredicted frames are then
// confirmed as they were computed. The online phase reports those of each phase.
extern uint32_t RollbacksNotDone;

// Marks of the current update, then of each step.
extern std::atomic<uint32_t> KoBlockArmed;        // some frame up to CurrentFrame is unconfirmed
extern std::atomic<uint32_t> StepPredicted;       // the frame about to be stepped is unconfirmed
extern std::atomic<uint32_t> StepFrame;           // CurrentFrame + 1
extern std::atomic<uint32_t> StepConfirmedFrame;  // the confirmed frame
// Kept by the per-step core and the scene-event hooks; read and cleared here.
extern std::atomic<uint32_t> KoBlockCount;
extern std::atomic<uint32_t> EventWithheld;
extern std::atomic<uint32_t> FirstBlockedKoFrame;
extern std::atomic<uint32_t> FirstWithheldEventFrame;

// Online match state, shared with the online phase.
extern std::atomic<int32_t> OnlineFightSeen;      // the fight step ran inside an online match
extern std::atomic<int32_t> MatchLatch;           // a match started; ends the phase when it is gone
extern std::atomic<int32_t> GameNetcodeFallback;  // the host's netcode drives the rest of the round

// Offline probe and the watches it rests on.
extern uint8_t ProbeArmed;
extern uint32_t ProbeTarget;
extern uint32_t ProbeTop;
extern uint32_t ProbeLastFrame;
extern uint32_t LastOffSpeedFrame;   // last frame at which a speed factor was not 1
extern uint8_t FightLiveSeen;        // last seen value of GameFightLive
extern uint32_t FightLiveChangeFrame;  // frame at which it last changed
extern uint32_t SequenceMarkFrame;   // last frame with a running stage sequence

// The image clock, armed with its base by the phase arming.
extern uint8_t ImageClockArmed;
extern uint32_t ClockBaseFrame;
extern float ClockBaseTime;

// The scene-update call was redirected at start-up.
extern uint8_t SceneHookPlaced;

// State hashes of every 30th frame of a phase, by frame & 255, with frame + 1 beside
// each (0: none). Read by the desync checks.
inline constexpr uint32_t kHashRingSize = 256;
inline constexpr uint32_t kHashFrameSpacing = 30;
extern uint32_t HashRing[kHashRingSize];
extern uint32_t HashRingFrame[kHashRingSize];

// The first event noted since the latch was cleared (by the phase arming and the
// per-step core), and the last one.
struct FirstEventNote {
  uint32_t first;
  uint32_t last;
  uint32_t word;
  uint32_t following[4];
};
extern uint8_t EventLatch;
extern FirstEventNote EventNote;

}  // namespace vesk::rollback
