// The rollback decision of each logic image, the confirmation after the host's update,
// which frames count as confirmed or predicted, and the end of a rollback phase.
#pragma once

#include <cstdint>

#include "rollback/loop/state/host_view.h"

namespace vesk::rollback {

// A re-simulation reaches back fewer frames than the ring holds.
inline constexpr uint32_t kRingFrames = 32;
// Offline, frames stay open this long during a live fight.
inline constexpr uint32_t kOfflineLag = 4;

// Before the host's update of a logic image: decides whether the last frames ran on
// wrong inputs, which saved frame to go back to and how many extra steps the host runs
// (RollbackCount and the marks of this update).
void DecideRollback(const HostView& view);

// After the host's update: hands every newly confirmed frame to the desync checks.
void PostFrame();

// The highest frame whose inputs are final.
uint32_t ConfirmedFrame();

// The step of frame runs on at least one predicted input.
bool FrameUsesPrediction(uint32_t frame, const HostView& view);
bool FrameUsesPrediction(uint32_t frame);

// Back to the disarmed state; the reason is for the caller's reading only.
void EndRollbackPhase(const char* reason);

// The first event since the latch was cleared, then the last one.
void NoteFirstEvent(uint32_t a, uint32_t b);

// The update start time (QueryPerformanceCounter).
void TakeUpdateStart();

}  // namespace vesk::rollback
