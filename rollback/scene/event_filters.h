// The decisions behind the scene-event hooks: each says whether the host's event is
// withheld in this step (1) or happens (0). A withheld event sets EventWithheld, and the
// frame is re-simulated on confirmed input later, when the event happens. Every host
// read is guarded; a fault chooses the host's own behaviour. All cdecl: the stubs call
// them.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::rollback {

// The Flow stage's calls to its states 2 and 3: withheld while StepPredicted is set.
uint32_t VESK_CDECL UpperFlowFilter();

// The twelve object-event thunks; slot is the method's index in the inner object's
// table. Only slots 18, 25 and 30 can be withheld, and not when the method only
// returns 0. The thunk also pushes the address of the host's first stack argument,
// which the filter does not read.
inline constexpr uint32_t kWithheldEventSlots[] = {18, 25, 30};
uint32_t VESK_CDECL ObjectEventFilter(uint32_t outer, uint32_t slot, uintptr_t arguments = 0);

// Host command-table entries 56, 145 and 147; a withheld command returns 6.
uint32_t VESK_CDECL SceneCommandFilter(uint32_t entry);

// The host's sequence launch on the scene object; logs the first 150 launches of a fight
// with the return addresses found in the stack above stack.
uint32_t VESK_CDECL SequenceLaunchFilter(uint32_t scene, uint32_t script, uint32_t sequence, uintptr_t stack);
// The sequence launched on scene with this id is already active there.
bool SequenceAlreadyActive(uint32_t scene, uint32_t sequence);
inline constexpr uint32_t kSequenceLogLines = 150;
// Launches seen in GameMode 4 in this process; the first kSequenceLogLines are logged.
extern std::atomic<uint32_t> SequenceLaunchCount;

// The end test of a running script: 1 keeps the script running (its end comes in the
// re-simulation).
uint32_t VESK_CDECL SequenceEndFilter(uint32_t script);

// The host's processing of cinematic requests: skipped for this step when something is
// pending.
uint32_t VESK_CDECL CinematicRequestFilter();
bool CinematicRequestPending();

// The host's zone switch: the zone chosen from the pre-phase caller is kept for the
// spectator stream.
inline constexpr uint32_t kPrePhaseZoneCaller = 0x315126;
void VESK_CDECL ZoneSwitchNote(uint32_t zone, uint32_t caller);

}  // namespace vesk::rollback
