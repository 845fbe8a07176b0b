// What the Velo engine's actor update does after its scope, for the same body object:
// the engine's measurements, the body bounce (both hips and both upper legs lag behind
// their own motion on damped springs) and the statistics of the per-call readability
// cache.
//
// Threads: the bounce entries and the statistics are per thread; the measurement slots
// are process-wide and used without a lock by the thread running the actor update.
#pragma once

#include <cstdint>

#include "extra/physics/velo/velo_access.h"

namespace vesk::extra {

struct BodySpring {
  int32_t bone;  // -1: not found
  uint8_t active;
  float point[3];
  float velocity[3];
  float lastAnchor[3];
};

inline constexpr int kBounceSprings = 4;  // hips left, right, upper legs left, right
inline constexpr int kBounceModels = 16;
inline constexpr int kMetricsSlots = 16;
inline constexpr int kMetricsValues = 18;

struct BodyBounceModel {
  uint32_t object;
  uint32_t actor;
  uint32_t block;
  uint32_t actorWord;  // the actor's +4 word
  uint32_t blockSize;
  uint8_t identity[16];  // the block's bytes 80..95
  uint64_t lastUse;      // GetTickCount64; 0 = never used
  BodySpring springs[kBounceSprings];
  uint32_t updates;
  float hipPeak;
  float thighPeak;
};

struct MetricsSlot {
  uint32_t object;
  uint32_t updates;
  float side0[kMetricsValues];
  float side1[kMetricsValues];
};

// The node index of the model block at host address model whose name is name, or -1;
// -1 too unless all size bytes of the block are readable.
int32_t FindBoneByName(uint32_t model, uint32_t size, const char* name);

// One update of a spring hanging from anchor over frames frames (1/60 s each): writes
// to out the offset to add to the bone's position and returns its length.
float BodySpringStep(BodySpring& spring, const float anchor[3], float frames, float stiffness, float damping,
                     float maxOffset, float gain, float out[3]);

// The three parts, in the order the actor update runs them.
void MeasureVeloObject(uint32_t object);
void BounceBody(uint32_t object, float frames, uint32_t bones);
void CountMemoryChecks(const ReadableCache& cache);

#ifdef VESK_TEST_SEAMS
// The calling thread's bounce entries and statistics, the slots and the process-wide
// line count cleared; the clock read for the bounce's last-use times (null: GetTickCount64).
void ResetBodyBounceForTests();
void SetBounceClockForTests(uint64_t (*now)());
#endif

}  // namespace vesk::extra
