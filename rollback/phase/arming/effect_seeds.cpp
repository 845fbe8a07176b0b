/*
 * Seeds each effect generator from a hash of the host's game random state mixed with the frame,
 * using the host's own seeding function. ReseedEffectGenerators copies the state out and computes
 * the seeds with SeedsFor. Inside one guarded run, it seeds the listed generators in order, and G1
 * only when GraineG1 is set.
 */
#include "rollback/phase/arming/effect_seeds.h"

#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "rollback/frame/settings.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kFnvBasis = 0x811C9DC5;
constexpr uint32_t kFnvPrime = 16777619;
constexpr uint32_t kFrameMix = 0x9E3779B9;
constexpr uint32_t kSeedBase = 0x85EBCA6B;
constexpr uint32_t kSeedStride = 0x7A143595;

// Generator in ecx, 0 in edx, the seed on the stack; the callee removes it.
using HostSeeder = void(VESK_FASTCALL*)(uintptr_t generator, uintptr_t zero, uint32_t seed);

uint32_t Fnv1a(const uint8_t* bytes, size_t n) {
  uint32_t h = kFnvBasis;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * kFnvPrime;
  return h;
}

}  // namespace

EffectSeeds SeedsFor(const uint8_t* rngState, size_t bytes, uint32_t frame) {
  // Multiplying the frame in means the same random state gives different seeds at different
  // frames.
  const uint32_t s = Fnv1a(rngState, bytes) ^ (frame * kFrameMix);
  EffectSeeds seeds{};
  for (uint32_t i = 0; i < kEffectGeneratorCount; ++i) seeds.generators[i] = (kSeedBase - i * kSeedStride) ^ s;
  seeds.g1 = s ^ kSeedG1Mask;
  return seeds;
}

void ReseedEffectGenerators(uint32_t frame) {
  uint8_t state[kGameRngBytes];
  const uintptr_t base = GetHostBase();
  SafeRead(state, base + kGameRng, sizeof state);
  const EffectSeeds seeds = SeedsFor(state, sizeof state, frame);
  const auto seeder = HostFunction<HostSeeder>(base + kGameSeedGenerator);
  auto seedAll = [&] {
    // The generator addresses and the seeding function are relative to the host base.
    for (uint32_t i = 0; i < kEffectGeneratorCount; ++i) seeder(base + kEffectGenerators[i], 0, seeds.generators[i]);
    if (GraineG1 != 0) seeder(base + kGeneratorG1, 0, seeds.g1);
  };
  GuardedRun(seedAll);
}

}  // namespace vesk::rollback
