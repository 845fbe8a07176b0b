// The small predicates the frame loop, the per-step core and the scene-event hooks
// consult: speed, stage classes, the settle window, the end of a round, whether
// prediction may run across a frame, and the image clock. Each rule is a function of
// values; the overloads without them read the host now.
#pragma once

#include <cstdint>

#include "rollback/loop/state/host_view.h"

namespace vesk::rollback {

// Frames of the settle window on a stage that needs one.
inline constexpr uint32_t kSettleFrames = 600;

// A speed factor differs from 1 by more than 0.001.
bool IsOffSpeed(float speedA, float speedB);
bool IsOffSpeed();

// Prediction switched off on this stage by its setting.
bool StagePredictionOff(uint32_t stageClass);
bool StagePredictionOff();

// Frames after a change during which the phase must not roll back.
uint32_t SettleWindow(uint32_t stageClass);
uint32_t SettleWindow();

bool RoundOver(int16_t lifeOne, int16_t lifeTwo, uint8_t roundByte);
bool RoundIsOver();

// Prediction must not run across frame (updates SequenceMarkFrame).
bool PredictionBarred(uint32_t frame, const HostView& view);
bool PredictionBarred(uint32_t frame);

// Seconds of the scene clock for a frame: frame / 60 since the fight's start, or since
// the base frame and time the phase arming kept.
float ImageClockSeconds(uint32_t frame, bool sinceFightStart, uint32_t baseFrame, float baseTime);
// Writes the clock of frame into GameClockA and its copy while the image clock is armed.
void ImageClock(uint32_t frame);

}  // namespace vesk::rollback
