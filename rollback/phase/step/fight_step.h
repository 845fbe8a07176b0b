// The rollback work inside every fight step of the host (after the pads were copied and
// the step simulated): it recognises fights and rounds, arms a phase on a steady online
// fight, and while armed takes the photo of each frame, raises the prediction barrier
// when the scene changes in ways prediction cannot follow, and in the first step after
// the frame loop asked for a rollback restores the photo of the frame before the first
// mispredicted one and starts the re-simulation the host's own loop then runs.
//
// Entry points for the rest of the plug-in (all on the host's fight thread):
// - FightStepRollback(reader): once per fight step, with the replay reader of the
//   running online match or 0 (the frame loop's fight-step hook calls it);
// - StepGuardCheck(label, frame): the layout guards before the in-step scene update;
// - CoreActive(), TakeStepMark(): what the frame loop's decision reads.
// The frame bookkeeping it keeps (CurrentFrame, RollbackBarrier, Resimulating, the step
// marks) is the frame loop's (loop_state.h); its own state is phase_state.h.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr char kReasonOutOfFight[] = "hors combat";
inline constexpr char kReasonNewFight[] = "nouveau combat";
inline constexpr char kReasonNewRound[] = "nouveau round";
inline constexpr char kReasonOnlineOver[] = "phase en ligne terminee";
inline constexpr char kReasonNotConsecutive[] = "images non consecutives";
inline constexpr char kReasonZoneChange[] = "changement de zone : nouvelle preparation sur la zone d'arrivee";
inline constexpr char kReasonRoundEnd[] = "fin du round";
inline constexpr char kReasonPartialRestore[] = "divergence : restauration incomplete";
// Refused before anything was written: the game still stands at the present frame.
inline constexpr char kReasonRefusedRestore[] = "divergence : restauration refusee";

// The stage class whose zone a restore prepares to switch back.
inline constexpr uint32_t kZoneSwitchClass = 0xBF1C94;

void FightStepRollback(uint32_t reader);
void StepGuardCheck(const char* label, uint32_t frame);
bool CoreActive();
bool TakeStepMark();

}  // namespace vesk::rollback
