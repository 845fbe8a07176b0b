// Whether the stage's physics is calm: prediction is not allowed across moving bodies,
// nor for PhysiqueCalme frames after the last movement.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// Most bodies of the body list walked per call.
inline constexpr uint32_t kMaxBodyNodes = 512;

// The frame (NextFrame) at which a moving body was last seen, 0 for none; lives across
// phases and is forgotten when the frames go back.
extern uint32_t LastMovingFrame;

// Speed of a rigid body: the length of its velocity, computed in double and rounded to
// f32, plus its bias.
float BodySpeed(float vx, float vy, float vz, float bias);
// A body of the physics stage moves now, or moved at most PhysiqueCalme frames ago.
bool PhysicsMoving();

}  // namespace vesk::rollback
