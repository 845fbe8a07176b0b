// The hooks inside the host's step loop: the step count of each image, the work after
// every fight step, and the scene update that moves into the fight step while an
// online fight is armed.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::rollback {

// The host's count plus the rollback's extra steps (and the takeover's catch-up steps
// offline); never below 0, which the host would read as billions of steps.
int32_t StepCountFor(uint32_t hostCount, int32_t rollbackCount, uint32_t catchUp, bool onlinePhase);
// The host's own count for this image, read from its step records.
uint32_t HostStepCount();
// Replaces GameStepCount (through the step-count stub).
int32_t StepCountHook();

// The replay reader when the running match is an online match, else 0.
uint32_t OnlineMatchReader();
// After the simulation call of every fight step (through the fight-step call stub).
void FightStepHook();

// The scene time step of one fight step: the two speed factors (1 where out of
// range) times the step mode's multiplier when it is 1 to 4 (0: none).
float SceneStepDt(float speedA, float speedB, uint32_t multiplier);
// The multiplier of the current step mode, or 0 when the record or mode is out of range.
uint32_t SceneStepMultiplier();
// The host's scene update run from the fight step, under a guard.
void InStepSceneUpdate();
// Replaces the host's scene-update call.
void VESK_CDECL SceneUpdateHook(float dt);

}  // namespace vesk::rollback
