// The console-style critical burst: up to 9,600 particles that five emitter rows lay
// down in eight steps when the burst starts, then evaluated in closed form at any age,
// so that a drawn frame needs nothing but the burst's age in frames. Everything is
// fixed storage and deterministic for a given seed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::extra::cb {

struct Vec {
  float x;
  float y;
  float z;
};

// One emitter row: what it emits, when, and how its particles move and fade. Rows are
// read from the plug-in file, so the layout is fixed at 60 bytes.
struct EmitterRow {
  uint32_t firstStep;      // the row emits on this step and the five after it
  uint32_t perStep;        // particles per step
  float lifeMin;           // frames
  float lifeMax;           // frames
  uint32_t kind;           // texture: 0 chip, 1 sliver, 2 shard
  float sizeMin;
  float sizeMax;
  float axialCosMin;       // cosine between a particle's direction and the burst axis
  float axialCosMax;
  float drag;              // per frame
  float directionalAccel;  // start of the range of the acceleration along the direction
  float downwardAccel;
  uint32_t fadeOutMin;     // frames
  uint32_t fadeOutMax;
  uint32_t squaredFadeOut;  // 1: the fade-out factor is squared
};
static_assert(sizeof(EmitterRow) == 60);
static_assert(offsetof(EmitterRow, perStep) == 4 && offsetof(EmitterRow, lifeMin) == 8 &&
              offsetof(EmitterRow, lifeMax) == 12 && offsetof(EmitterRow, kind) == 16 &&
              offsetof(EmitterRow, sizeMin) == 20 && offsetof(EmitterRow, sizeMax) == 24 &&
              offsetof(EmitterRow, axialCosMin) == 28 && offsetof(EmitterRow, axialCosMax) == 32 &&
              offsetof(EmitterRow, drag) == 36 && offsetof(EmitterRow, directionalAccel) == 40 &&
              offsetof(EmitterRow, downwardAccel) == 44 && offsetof(EmitterRow, fadeOutMin) == 48 &&
              offsetof(EmitterRow, fadeOutMax) == 52 && offsetof(EmitterRow, squaredFadeOut) == 56);

inline constexpr size_t kEmitterRows = 5;
inline constexpr uint32_t kStepsPerRow = 6;
inline constexpr uint32_t kFirstStep = 6;
inline constexpr uint32_t kLastStep = 13;
inline constexpr size_t kMaxParticles = 9600;
inline constexpr size_t kMaxRecords = 30;
inline constexpr size_t kMaxPerRecord = 500;  // the most particles one record holds

}  // namespace vesk::extra::cb

// Exported so the rows can be read from the plug-in file, under the table's bare
// `cb::ps4EmitterSpecs` name.
namespace cb {
__declspec(dllexport) extern const vesk::extra::cb::EmitterRow ps4EmitterSpecs[vesk::extra::cb::kEmitterRows];
}  // namespace cb

namespace vesk::extra::cb {

using ::cb::ps4EmitterSpecs;

// A particle as it leaves the emitter; where it is at an age follows from these alone.
struct Particle {
  Vec offset;        // from the burst origin at the start
  Vec velocity;      // per frame
  Vec acceleration;  // per frame squared
  float life;        // frames, a whole number
  float size;
  float pitch;
  float yaw;
  float spin;     // roll at the start
  float opacity;  // peak alpha
  float fadeIn;   // frames
  float fadeOut;  // frames
};
static_assert(sizeof(Particle) == 68);

// The particles one row laid down on one step.
struct EmissionRecord {
  uint32_t first;  // index of its first particle
  uint32_t count;
  uint32_t step;
  uint32_t row;
};
static_assert(sizeof(EmissionRecord) == 16);

// One particle as a frame shows it.
struct VisibleParticle {
  float centre[3];
  float angles[3];  // pitch, yaw, roll
  float size;       // quad width and height
  float alpha;
  uint32_t kind;  // 0 chip, 1 sliver, 2 shard
};

// What a record's particles move by after tf frames under its row's drag k: the
// velocity is scaled by fv and the acceleration by fa.
struct MotionFactors {
  double fv;
  double fa;
};
MotionFactors motionFactors(float tf, float drag);

// The random numbers of the emitter: xorshift32 (13, 17, 5). Each draw advances the
// state once and gives (x >> 8) / 2^24, in [0, 1).
double draw(uint32_t& state);

struct PS4Burst {
  Vec position;
  float age;  // seconds (age in frames / 60), kept by the burst's owner
  Particle particles[kMaxParticles];
  EmissionRecord records[kMaxRecords];
  double ageFrames;  // kept by the burst's owner
  uint32_t particleCount;
  uint32_t recordCount;
  uint8_t active;

  // Resets the burst and lays down all its particles for the origin, the seed (0 is
  // taken as 0x9E3779B9) and basis: null, or a row-major 4x4 matrix whose third row is
  // the burst's axis, pointing away from it. Invalid input leaves the burst inactive
  // and empty.
  void start(Vec origin, unsigned seed, const float* basis);

  // Writes the particles of record `index` visible at ageFrames into out, which holds
  // kMaxPerRecord; returns how many, or kNotStarted when the record has not started yet
  // (nor has any later one). Changes nothing.
  static constexpr int kNotStarted = -1;
  int evaluateRecord(uint32_t index, double ageFrames, VisibleParticle* out) const;

  // Every particle visible at ageFrames, records in order up to the first that has not
  // started, into out (at most capacity of them); returns how many were written.
  size_t evaluate(double ageFrames, VisibleParticle* out, size_t capacity) const;
};
static_assert(sizeof(PS4Burst) == 653320);
static_assert(offsetof(PS4Burst, particles) == 16 && offsetof(PS4Burst, records) == 652816 &&
              offsetof(PS4Burst, ageFrames) == 653296 && offsetof(PS4Burst, particleCount) == 653304 &&
              offsetof(PS4Burst, recordCount) == 653308 && offsetof(PS4Burst, active) == 653312);

// The row-major world matrix of a width x height quad at centre that faces eye, its up
// as close to up as the view allows, turned by angles (pitch, yaw, roll). False, with
// out untouched, when the eye sits on the centre or no side axis can be found.
bool billboard(Vec centre, Vec eye, Vec up, Vec angles, float width, float height, float* out);

}  // namespace vesk::extra::cb
