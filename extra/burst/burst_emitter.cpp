#include "extra/burst/burst_emitter.h"

namespace vesk::extra::OpenBurst {
namespace {

void StartWithoutRecords(BurstRun& run, const float position[3], uint32_t, const float*) {
  run = BurstRun{};
  for (int i = 0; i < 3; ++i) run.position[i] = position[i];
  // The created hook has checked every float it hands over: the burst runs its course.
  run.active = 1;
}

void EvaluateNothing(const BurstRun&, ParticleSink, void*) {}

bool NoBillboard(const float*, const float*, const float*, const float*, float, float, float*) { return false; }

constexpr BurstEmitter kWithoutRecords{StartWithoutRecords, EvaluateNothing, NoBillboard};

const BurstEmitter* gEmitter = &kWithoutRecords;

}  // namespace

const BurstEmitter& Emitter() { return *gEmitter; }

void SetEmitterForTest(const BurstEmitter* emitter) { gEmitter = emitter != nullptr ? emitter : &kWithoutRecords; }

}  // namespace vesk::extra::OpenBurst
