// The seam between the burst hooks and the particle emitter.
//
// The hooks own a burst's life: they start it when the host creates its effect object,
// age it with the object's steps and draw what it shows. What the burst holds and shows
// (its particles, their evaluation at an age and the camera-facing quad of each) is the
// emitter's; the hooks reach it only through the table below, which is the console
// emitter of ps4_burst.h unless a test puts its own in place.
#pragma once

#include <cstdint>

#include "extra/burst/ps4_burst.h"

namespace vesk::extra::OpenBurst {

inline constexpr double kBurstFrames = 133.0;  // a burst's whole life, in 60 Hz frames
inline constexpr double kFramesPerSecond = 60.0;

// A burst as the hooks hold it: they write its age (seconds and frames) and read its
// active flag and record count.
using BurstRun = cb::PS4Burst;

// One particle the evaluation shows at the burst's age.
using VisibleParticle = cb::VisibleParticle;

using ParticleSink = void (*)(void* context, const VisibleParticle& particle);

struct BurstEmitter {
  // Resets and fills the burst for position, seed and basis (16 f32, row-major 4x4).
  void (*start)(BurstRun& run, const float position[3], uint32_t seed, const float basis[16]);
  // Hands every particle visible at the run's age in frames to sink, records in order;
  // a record that has not started yet ends the walk. Writes nothing.
  void (*evaluate)(const BurstRun& run, ParticleSink sink, void* context);
  // The 4x4 row-major world matrix of a quad facing eye; false for a degenerate view.
  bool (*billboard)(const float centre[3], const float eye[3], const float up[3], const float angles[3], float width,
                    float height, float out[16]);
};

// The table the hooks use.
const BurstEmitter& Emitter();

// Tests put an emitter of their own in place (null: the built-in one again).
void SetEmitterForTest(const BurstEmitter* emitter);

}  // namespace vesk::extra::OpenBurst
