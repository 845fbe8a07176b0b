/*
 * Tells whether any physics body moves on a watched stage. PhysicsMoving resolves the world and
 * scene, then walks the scene's body list under one guard. A body counts when it is present, awake
 * and has a rigid body whose speed passes its threshold. A moving body stamps LastMovingFrame with
 * NextFrame. Without one, the result stays true for PhysiqueCalme frames after that stamp.
 */
#include "rollback/physics/physics_motion.h"

#include <cmath>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/stage_classes.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/physics/physics_layout.h"
#include "rollback/physics/physics_sites.h"
#include "rollback/stage/recognition/stage_class.h"

namespace vesk::rollback {
namespace {

// Plain reads: the caller walks under one guard.
uint32_t Load(uint32_t address) { return LoadHostU32(HostPointer(address)); }

// Copies the float with no guard, so it relies on the caller's guard.
float LoadF32(uint32_t address) {
  float value = 0.0f;
  std::memcpy(&value, reinterpret_cast<const void*>(HostPointer(address)), sizeof value);
  return value;
}

bool RigidBodyMoves(uint32_t rigid, float defaultThreshold) {
  float threshold = LoadF32(rigid + kRigidThreshold);
  // The test !(threshold > 0) also sends NaN, zero and negative values to the default.
  if (!(threshold > 0.0f)) threshold = defaultThreshold;
  const uint32_t v = rigid + kRigidVelocity;
  return BodySpeed(LoadF32(v), LoadF32(v + 4), LoadF32(v + 8), LoadF32(rigid + kRigidSpeedBias)) > threshold;
}

bool BodyMoves(uint32_t body, float defaultThreshold) {
  // Bodies with a nonzero word at kBodyOut are not counted.
  if (body == 0 || Load(body + kBodyOut) != 0) return false;
  uint8_t asleep = 0;
  std::memcpy(&asleep, reinterpret_cast<const void*>(HostPointer(body + kBodyAsleep)), sizeof asleep);
  const uint32_t rigid = Load(body + kBodyRigid);
  return asleep == 0 && rigid != 0 && RigidBodyMoves(rigid, defaultThreshold);
}

// Walks the whole body list of scene under one guard; false when it faults anywhere,
// even after a moving body.
bool WalkBodies(uint32_t scene, bool* moved) {
  // Read outside the walk's guard, by a peek of its own.
  const float defaultThreshold = PeekHostF32(kGameDefaultThreshold);
  bool any = false;
  auto walk = [&] {
    uint32_t node = Load(scene + kSceneFirstBody);
    // The walk stops at a null link, at the sentinel inside the scene, or after kMaxBodyNodes
    // nodes.
    for (uint32_t visited = 0; node != 0 && node != scene + kSceneBodySentinel && visited < kMaxBodyNodes; ++visited) {
      // BodyMoves runs before || any, so every node is read and a later fault still fails the
      // walk.
      any = BodyMoves(Load(node), defaultThreshold) || any;
      node = Load(node + kNodeNext);
    }
  };
  // moved is only written when the walk ends without a fault.
  if (!GuardedRun(walk)) return false;
  *moved = any;
  return true;
}

bool MotionWatched(uint32_t stageClass) {
  if (!IsPhysicsStage(stageClass)) return false;
  // Apart from kSpecialStageB, a physics stage is only watched while PhysiqueAttente is nonzero.
  return PhysiqueAttente != 0 || stageClass == kSpecialStageB;
}

}  // namespace

uint32_t LastMovingFrame = 0;

float BodySpeed(float vx, float vy, float vz, float bias) {
  const double x = vx;
  const double y = vy;
  const double z = vz;
  return static_cast<float>(std::sqrt(x * x + y * y + z * z)) + bias;
}

bool PhysicsMoving() {
  if (!MotionWatched(StageClassOffset())) return false;
  const uint32_t world = PeekHostU32(kGamePhysicsWorldPtr);
  const uint32_t scene = world != 0 ? PeekU32(world + kWorldScene) : 0;
  if (scene == 0) return false;
  bool moved = false;
  if (!WalkBodies(scene, &moved)) return false;
  // When the frames go back, a stamp ahead of NextFrame is forgotten.
  if (LastMovingFrame > NextFrame) LastMovingFrame = 0;
  if (moved) {
    LastMovingFrame = NextFrame;
    return true;
  }
  // With PhysiqueCalme 10 and a stamp of 100, frames up to 110 still count as moving, and 111 is
  // calm.
  return PhysiqueCalme != 0 && LastMovingFrame != 0 && NextFrame <= LastMovingFrame + PhysiqueCalme;
}

}  // namespace vesk::rollback
