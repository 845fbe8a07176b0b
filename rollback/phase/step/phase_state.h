// The per-step core's own state, kept on the host's fight thread between fight steps
// (the frame loop's shared bookkeeping is in loop_state.h).
#pragma once

#include <cstdint>

#include "rollback/phase/step/step_rules.h"

namespace vesk::rollback {

struct CoreState {
  bool fightSeen;          // a fight was seen: the per-step core is active
  uint32_t lastSeenFrame;  // frame of the previous step outside a re-simulation
  uint32_t expectedNext;   // the next frame an armed phase expects
  bool stepMark;           // a step completed outside a re-simulation since the last decision
  uint32_t stepsInRound;
  uint8_t roundByte;  // last GameRoundByte
  uint32_t rounds;
  SteadyCounter stableState;  // StableStateHash before a phase
  SteadyCounter stableZone;   // the host's zone before a phase
  bool barrierPending;        // a barrier event came before the phase was armed
  uint32_t pendingBarrierFrame;
  uint32_t resimEnd;  // the step of this frame ends the re-simulation
  StableWindow window;
  bool reseeded;         // the effect generators were re-seeded this round
  bool phaseLogAllowed;  // the arming may log its line (once per round)
  uint32_t rollbacksDone;
  uint32_t rollbacksNotDone;
};

extern CoreState Core;

// Back to the state of a process that has seen no fight.
void ResetCore();

}  // namespace vesk::rollback
