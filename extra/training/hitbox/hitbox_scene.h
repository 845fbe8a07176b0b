// The fighters' collision shapes as the host keeps them, read once per presented frame
// and handed to the shape drawing.
#pragma once

#include <cstdint>

#include "extra/kit/host_places.h"
#include "extra/training/hitbox/hitbox_shapes.h"

namespace vesk::extra::Hitbox {

// Host offsets: the camera's view and projection matrices (16 f32 row-major each).
inline constexpr uint32_t GameCameraMatrices = 0xFD3110;
inline constexpr uint32_t kProjectionMatrix = 0xFD3150;

// Each fighter's block (GamePlayerBlock): its attack-active flag (u8, 1 while an attack
// can hit) and the pointer to its shape map (16 bytes, one shape index per slot).
inline constexpr uint32_t kAttackActive = 0x85;
inline constexpr uint32_t kShapeMapPointer = 0x6C4;
inline constexpr size_t kShapeMapBytes = 16;

// The collision tables: kinds (2-byte entries, kind in the low byte), radii and points
// by side and slot.
inline constexpr uint32_t GameCollisionShapes = 0xFC7EE8;  // attack kinds, entry index + 15 x side
inline constexpr uint32_t kAttackSphereRadius = 0xFC8008;  // + 60 x side + 4 x slot
inline constexpr uint32_t kAttackCapsuleRadius = 0xFC8080;  // + 4 x (slot + 15 x side)
inline constexpr uint32_t kAttackSphereCentre = 0xFC8238;  // + 240 x side + 16 x slot
inline constexpr uint32_t kAttackCapsuleEnds = 0xFC8418;  // + 32 x (slot + 15 x side); end 2 at + 0x10
inline constexpr uint32_t kBodyKinds = 0xFC8170;  // entry index | 16 x side
inline constexpr uint32_t kBodyCapsuleRadius = 0xFC7F50;  // + 64 x side + 4 x slot
inline constexpr uint32_t kBodySphereRadius = 0xFC81B0;  // + 64 x side + 4 x slot
inline constexpr uint32_t kBodySphereCentre = 0xFC8958;  // + 256 x side + 16 x slot
inline constexpr uint32_t kBodyCapsuleEnds = 0xFC8B58;  // + 512 x side + 32 x slot; end 2 at + 0x10
inline constexpr uint32_t kSecondEnd = 0x10;

inline constexpr int kAttackSlots = 15;
inline constexpr int kBodySlots = 16;
inline constexpr uint8_t kKindSphere = 1;
inline constexpr uint8_t kKindCapsule = 3;

// 0 off, 1 bodies and attacks, 2 attacks only.
inline constexpr int kModeOff = 0;
inline constexpr int kModeBodies = 1;
inline constexpr int kModeAttacks = 2;
inline constexpr int kModeCount = 3;

// The camera's two matrices; false when they cannot be read.
bool ReadCameraMatrices(float (&view)[16], float (&projection)[16]);

// The shapes drawn in one frame, counted also when they lie behind the camera.
struct SceneCounts {
  long attacks[2] = {0, 0};
  long bodies = 0;
};

// Bodies (mode 1), afterimages (trainee and style), then the attacks of both fighters,
// recorded into the trail when trainee is on and kRecordEveryMs passed since the last
// recording. The batches are flushed by the caller.
SceneCounts DrawScene(const DrawContext& context, HitTrail& trail, uint32_t now, int mode, bool trainee);

// The statistics line's point: side 0's body sphere of slot 0.
long HostStatisticsPoint(const Camera& camera);

}  // namespace vesk::extra::Hitbox
