// The FIREWORKS ball's contact box (node 102's world matrix) against a fighter's bones,
// and the ball's diagnostic line about node 1. Game thread only.
#pragma once

#include <cstdint>
#include <string>

#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kFireworksStageId = 18;
inline constexpr uint32_t kBallNode = 1;
inline constexpr uint32_t kFlyingBallNode = 102;
// The node's 4x4 world matrix, row vectors (translation in elements 12..14).
inline constexpr uint32_t kNodeWorldMatrix = 0x6C;
inline constexpr uint32_t kMatrixFloats = 16;

// The bones of a fighter's body record (GamePlayerBodies), read in this order.
inline constexpr uint32_t kContactBones[3] = {0x20, 0x00, 0x40};

// The reaction code of a ball contact.
inline constexpr uint32_t kBallContactCode = 19;
// Half the box (0.25) plus a margin (0.05); a bone must lie strictly inside.
inline constexpr float kBallBoxHalf = 0.30f;

// The pure rule: 19 when a finite bone lies strictly inside the box the matrix spans,
// 0 for a matrix that is not finite, not affine (last column (0, 0, 0, 1)) or not
// invertible, or when no bone is inside.
uint32_t BallBoxContact(const float (&matrix)[kMatrixFloats], const float (*bones)[3], uint32_t boneCount);

// 19 when the player (0 or 1) touches the flying ball of an armed FIREWORKS host.
uint32_t BallContactTest(uintptr_t host, uint32_t player, uint8_t armed);

// ---- the diagnostic line

inline constexpr uint32_t kBallDiagCalls = 80;  // calls that may write, the log on or off
inline constexpr uint32_t kRenderFlags = 12;
inline constexpr uint32_t kAnimationQueue = 156;
inline constexpr uint32_t kAnimationFlagsWord = 280;
inline constexpr uint32_t kQueueNext = 4;

// The line about node 1 (every value 0 without it), as the log masks it after.
std::string BallDiagText(uintptr_t host, const char* label);
void LogBallDiag(uintptr_t host, const char* label);
#ifdef VESK_TEST_SEAMS
void ResetBallDiagForTest();
#endif

}  // namespace TarnMaps::ExtraStages
