/*
 * Holds the function table through which the burst hooks start, evaluate and orient particle
 * bursts. The built-in console entries convert the hooks' float arrays to cb::Vec and forward them
 * to PS4Burst and cb::billboard. gEmitter points at that table until a test swaps in its own;
 * passing null restores it.
 */
#include "extra/burst/burst_emitter.h"

namespace vesk::extra::OpenBurst {
namespace {

cb::Vec VecOf(const float v[3]) { return {v[0], v[1], v[2]}; }

void StartConsole(BurstRun& run, const float position[3], uint32_t seed, const float basis[16]) {
  run.start(VecOf(position), seed, basis);
}

// Record by record, so that the host thread's stack holds one record's particles at most.
void EvaluateConsole(const BurstRun& run, ParticleSink sink, void* context) {
  VisibleParticle shown[cb::kMaxPerRecord];
  // Stops at recordCount or kMaxRecords, whichever comes first. Each record's particles reuse the
  // same stack array.
  for (uint32_t index = 0; index < run.recordCount && index < cb::kMaxRecords; ++index) {
    const int n = run.evaluateRecord(index, run.ageFrames, shown);
    // The run's own age is used for every record; an unstarted record returns immediately, without
    // visiting later records.
    if (n == BurstRun::kNotStarted) return;
    for (int i = 0; i < n; ++i) sink(context, shown[i]);
  }
}

bool BillboardConsole(const float centre[3], const float eye[3], const float up[3], const float angles[3], float width,
                      float height, float out[16]) {
  return cb::billboard(VecOf(centre), VecOf(eye), VecOf(up), VecOf(angles), width, height, out);
}

constexpr BurstEmitter kConsole{StartConsole, EvaluateConsole, BillboardConsole};

const BurstEmitter* gEmitter = &kConsole;

}  // namespace

const BurstEmitter& Emitter() { return *gEmitter; }

void SetEmitterForTest(const BurstEmitter* emitter) { gEmitter = emitter != nullptr ? emitter : &kConsole; }

}  // namespace vesk::extra::OpenBurst
