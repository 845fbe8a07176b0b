/*
 * Reads each fighter's shape map from its player block and, for each slot whose map index is in
 * range, looks up the shape's kind in the host's kind tables, reads its radius and points from the
 * side- and slot-indexed tables, and hands them to the shape drawing. Every host read goes through
 * a guarded read, so an unreadable address skips a shape or gives zeros instead of faulting.
 * DrawScene is the per-frame entry: bodies in bodies mode, then afterimages, then both fighters'
 * attacks, with one recording tick shared by the two sides.
 */
#include "extra/training/hitbox/hitbox_scene.h"

#include "common/host/host_address.h"
#include "common/memory/guarded.h"

namespace vesk::extra::Hitbox {
namespace {

// Side is 0 or 1; side 1's block starts kPlayerBlockSize bytes after side 0's.
uintptr_t PlayerField(int side, uint32_t field) { return HostAt(GamePlayerBlock + kPlayerBlockSize * side + field); }

// The fighter's shape map, when its pointer is set and its 16 bytes can be read.
bool ReadShapeMap(int side, uint8_t (&map)[kShapeMapBytes]) {
  // A zero pointer means the fighter has no map, and the caller then skips that fighter entirely.
  const uint32_t pointer = GuardedLoadU32(PlayerField(side, kShapeMapPointer));
  return pointer != 0 && GuardedRead(map, HostPointer(pointer), sizeof map);
}

// Host tables hold anything until the game fills them: a read that fails gives 0 (a
// radius out of range).
float ReadF32(uint32_t offset) {
  float value = 0.0f;
  GuardedRead(&value, HostAt(offset), sizeof value);
  return value;
}

Vec3 ReadPoint(uint32_t offset) {
  float v[3] = {};
  GuardedRead(v, HostAt(offset), sizeof v);
  return {v[0], v[1], v[2]};
}

// Entries are 2 bytes apart and only the first byte, the low byte on x86, is read.
uint8_t Kind(uint32_t table, uint32_t entry) {
  uint8_t kind = 0;
  GuardedRead(&kind, HostAt(table + 2 * entry), sizeof kind);
  return kind;
}

void DrawBodies(const DrawContext& context, int side, SceneCounts& counts) {
  uint8_t map[kShapeMapBytes];
  if (!ReadShapeMap(side, map)) return;
  const Opacities opacities = BodyOpacities(context.style);
  for (int slot = 0; slot < kBodySlots; ++slot) {
    const uint32_t index = map[slot];
    if (index >= kBodySlots) continue;
    // Index is below 16 here, so OR with 16 x side equals adding it: side 1, index 5 gives entry
    // 21.
    const uint8_t kind = Kind(kBodyKinds, index | (kBodySlots * side));
    const uint32_t s = static_cast<uint32_t>(side);
    const uint32_t k = static_cast<uint32_t>(slot);
    if (kind == kKindSphere) {
      // The kind comes from the mapped index, but radius and points are taken by slot: side 1,
      // slot 2 reads the radius at +64 + 8 = +72.
      const float radius = ReadF32(kBodySphereRadius + 64 * s + 4 * k);
      if (!RadiusInRange(radius)) continue;
      DrawSphereShape(context, ReadPoint(kBodySphereCentre + 256 * s + 16 * k), BodyColour(slot), opacities.fill,
                      radius, opacities.line, kBodyCopies);
      ++counts.bodies;
    } else if (kind == kKindCapsule) {
      const float radius = ReadF32(kBodyCapsuleRadius + 64 * s + 4 * k);
      if (!RadiusInRange(radius)) continue;
      // Side 1, slot 2: the first end at +512 + 64 = +576, the second 16 bytes after it.
      const uint32_t ends = kBodyCapsuleEnds + 512 * s + 32 * k;
      DrawCapsuleShape(context, ReadPoint(ends), ReadPoint(ends + kSecondEnd), BodyColour(slot), opacities.fill,
                       radius, opacities.line, kBodyCopies);
      ++counts.bodies;
    }
  }
}

void DrawAttacks(const DrawContext& context, int side, HitTrail& trail, uint32_t now, bool recording,
                 SceneCounts& counts) {
  uint8_t map[kShapeMapBytes];
  if (!ReadShapeMap(side, map)) return;
  uint8_t active = 0;
  // Attack shapes are drawn only while the flag reads exactly 1; a failed read also skips the
  // fighter.
  if (!GuardedRead(&active, PlayerField(side, kAttackActive), sizeof active) || active != 1) return;
  const uint32_t s = static_cast<uint32_t>(side);
  for (int slot = 0; slot < kAttackSlots; ++slot) {
    const uint32_t index = map[slot];
    if (index >= kAttackSlots) continue;
    const uint8_t kind = Kind(GameCollisionShapes, index + kAttackSlots * s);
    const uint32_t k = static_cast<uint32_t>(slot);
    float radius = 0.0f;
    Vec3 end1{};
    Vec3 end2{};
    bool capsule = false;
    if (kind == kKindSphere) {
      radius = ReadF32(kAttackSphereRadius + 60 * s + 4 * k);
      // A sphere carries its centre in both ends; DrawHitShape uses only end1 for it.
      end1 = end2 = ReadPoint(kAttackSphereCentre + 240 * s + 16 * k);
    } else if (kind == kKindCapsule) {
      capsule = true;
      // Capsule radii run on across sides: side 1, slot 2 reads +4 x (2 + 15) = +68.
      radius = ReadF32(kAttackCapsuleRadius + 4 * (k + kAttackSlots * s));
      const uint32_t ends = kAttackCapsuleEnds + 32 * (k + kAttackSlots * s);
      end1 = ReadPoint(ends);
      end2 = ReadPoint(ends + kSecondEnd);
    } else {
      continue;
    }
    // Checked after the kind is known, so the zero radius of a failed read is skipped too.
    if (!RadiusInRange(radius)) continue;
    DrawHitShape(context, capsule, 255, end1, end2, radius);
    ++counts.attacks[side];
    if (recording) Record(trail, now, capsule, end1, end2, radius);
  }
}

}  // namespace

bool ReadCameraMatrices(float (&view)[16], float (&projection)[16]) {
  return GuardedRead(view, HostAt(GameCameraMatrices), sizeof view) &&
         GuardedRead(projection, HostAt(kProjectionMatrix), sizeof projection);
}

SceneCounts DrawScene(const DrawContext& context, HitTrail& trail, uint32_t now, int mode, bool trainee) {
  SceneCounts counts;
  if (mode == kModeBodies) {
    for (int side = 0; side < 2; ++side) DrawBodies(context, side, counts);
  }
  // Afterimages go in before the current attacks, so the live shapes lie on top of them.
  if (trainee && context.style) DrawAfterimages(context, trail, now);
  // Unsigned subtraction: last recording at 1000, now 1012 gives 12 and no recording; now 1015
  // records.
  const bool recording = trainee && now - trail.lastRecording >= kRecordEveryMs;
  for (int side = 0; side < 2; ++side) DrawAttacks(context, side, trail, now, recording, counts);
  // Stamped only after both sides, so both fighters record in the same tick.
  if (recording) trail.lastRecording = now;
  return counts;
}

long HostStatisticsPoint(const Camera& camera) {
  uint8_t map[kShapeMapBytes];
  // The readable flag only says whether side 0 has a shape map; the point itself is read in either
  // case and dropped by StatisticsPoint when the map is absent.
  return StatisticsPoint(camera, ReadShapeMap(0, map), ReadPoint(kBodySphereCentre));
}

}  // namespace vesk::extra::Hitbox
