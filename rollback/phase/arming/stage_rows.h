// The photo rows only some stages need, added when a phase is armed: the sequence rows
// of the stages with scene sequences, the rows of the stages with gimmicks (their model
// objects found through the stage object's object array), the Flow stage's contact,
// collision and node spans, and the animation controllers of the stages that have them.
// A row that cannot be added is left out; it never fails the arming.
#pragma once

#include <cstdint>

#include "rollback/frame/stage_classes.h"

namespace vesk::rollback {

// The stage object's object array (+0x2C) and its count (+0x30).
inline constexpr uint32_t kStageObjects = 0x2C;
inline constexpr uint32_t kStageObjectCount = 0x30;
inline constexpr uint32_t kMaxStageObjects = 0x1000;
inline constexpr uint32_t kModelIndexMask = 0x3FF;
inline constexpr uint32_t kNoModel = 0x3FF;
inline constexpr uint32_t kModelBytes = 0xD0;

// Stage classes with rows of their own (besides kCocoStage and the Flow stage,
// kHautFlowClass).
inline constexpr uint32_t kPumpkinStage = 0x97E110;
inline constexpr uint32_t kCrimsonStages[] = {0x97A214, 0x977EA0};
// Classes whose controllers are photographed (besides EssaiPermanent): the kind-A ones
// and three others; and the kind-B classes.
inline constexpr uint32_t kControllerKindA[] = {0xC00C8C, 0xBE95D4, 0xBFB810, 0xBFC2E8};
inline constexpr uint32_t kOtherControllerStages[] = {kHautFlowClass, kSpecialStageA, kSpecialStageB};
inline constexpr uint32_t kControllerKindB[] = {kHautFlowClass, kSecondClockStage};
inline constexpr uint32_t kMaxControllers = 256;
inline constexpr uint32_t kMaxPoseSlots = 64;
inline constexpr uint32_t kTrackRowsLimit = 0x80000;

// The model objects named by index words (word & 0x3FF, 0x3FF for none) in the stage
// object's array of n pointers; with distinct, an index already used is skipped. Each
// pointer below 0x10000 names nothing.
uint32_t ModelObjects(const uint32_t* indices, uint32_t indexCount, const uint32_t* array, uint32_t n, bool distinct,
                      uint32_t* out);

// Adds the rows of the stage of this class (nothing when the scene or its stage object
// is missing).
void AddStageRows(uint32_t stageClass);

}  // namespace vesk::rollback
