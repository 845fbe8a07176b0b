/*
 * Computes a fast single-precision sine and cosine, and steps a group of attached effect modules
 * in the group's frame. SinCosApprox folds any angle into [0, pi/2]. It then chooses, by band,
 * between a fifth-order Taylor sine and a sixth-order Taylor cosine. StepAttachedGroup collects
 * the group's modules and steps each one through the host with its vectors moved through the group
 * matrix. It then updates the paired emitter and writes back the vectors each module had after its
 * step, before the transform.
 */
#include "maps/extra_stages/runtime/group_step.h"

#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/effects/effect_host.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// Where each polynomial is closest to the true curve.
constexpr float kSineBandEnd = 0.6683185f;
constexpr float kCosineBandEnd = 0.9083185f;

// Taylor sine to the t^5 term: t - t^3/6 + t^5/120.
float S5(float t) {
  const float t2 = t * t;
  return t - t * t2 / 6.0f + t * t2 * t2 * (1.0f / 120.0f);
}

// Taylor cosine to the t^6 term over the common denominator 720: 1 - t^2/2 + t^4/24 - t^6/720.
float C6(float t) {
  const float t2 = t * t;
  const float t4 = t2 * t2;
  return (720.0f - 360.0f * t2 + 30.0f * t4 - t4 * t2) * (1.0f / 720.0f);
}

using ModuleStepFn = void(VESK_THISCALL*)(uintptr_t module, uintptr_t record);

constexpr uint32_t kVectorFloats = 4;
constexpr uint32_t kWrittenFloats = 3;
// Byte offsets in the group: three matrix rows 16 bytes apart, then the translation. Only the
// first three floats of each are used.
constexpr uint32_t kRowX = 0x14, kRowY = 0x24, kRowZ = 0x34, kTranslation = 0x54;

// A module's vectors saved after its host step and before the group transform, to be written back
// once the emitter has run.
struct Kept {
  uint32_t module;
  float position[kVectorFloats];
  float direction[kVectorFloats];
};

float* Floats(uintptr_t address) { return reinterpret_cast<float*>(address); }

// The vector's image under the group's matrix; the translation only for a position.
void Transform(uintptr_t group, float* vector, bool translate) {
  const float* x = Floats(group + kRowX);
  const float* y = Floats(group + kRowY);
  const float* z = Floats(group + kRowZ);
  const float* t = Floats(group + kTranslation);
  float image[kWrittenFloats];
  for (uint32_t i = 0; i < kWrittenFloats; ++i) {
    // Row-vector times matrix: float i of the image sums each input component times float i of the
    // matching row. The vector's fourth float is left untouched.
    image[i] = vector[0] * x[i] + vector[1] * y[i] + vector[2] * z[i];
    if (translate) image[i] += t[i];
  }
  // Writing through a temporary keeps later components reading the original inputs.
  std::memcpy(vector, image, sizeof image);
}

}  // namespace

void SinCosApprox(float angle, float* sine, float* cosine) {
  if (angle == 0.0f) {
    *sine = 0.0f;
    *cosine = 1.0f;
    return;
  }
  float a = angle < 0.0f ? -angle : angle;
  while (a >= kTwoPi) a -= kTwoPi;
  const bool pastPi = a >= kPi;
  // The sine flips for a negative angle and flips again past pi. For -4.0, |a| = 4.0 is past pi,
  // so the two flags cancel and the sine is positive, as sin(-4) is.
  const bool sineNegative = (angle < 0.0f) != pastPi;
  if (pastPi) a -= kPi;
  // Past pi, a now lies in the lower half-turn, so the cosine sign is reversed. With 4.0, a
  // becomes about 0.858, which is below pi/2, and the cosine comes out negative.
  const bool cosineNegative = (a >= kHalfPi) != pastPi;
  // Reflecting about pi/2 keeps the sine and changes only the cosine, whose sign was already fixed
  // above.
  if (a >= kHalfPi) a = kPi - a;
  float s = 0.0f, c = 0.0f;
  // Three bands. Near 0, both polynomials take a. In the middle, the sine comes from the cosine
  // polynomial at pi/2 - a. Near pi/2, the cosine comes from the sine polynomial at pi/2 - a, so
  // no argument exceeds about 0.91.
  if (a < kSineBandEnd) {
    s = S5(a);
    c = C6(a);
  } else if (a < kCosineBandEnd) {
    s = C6(kHalfPi - a);
    c = C6(a);
  } else {
    s = C6(kHalfPi - a);
    c = S5(kHalfPi - a);
  }
  *sine = sineNegative ? -s : s;
  *cosine = cosineNegative ? -c : c;
}

bool StepAttachedGroup(uintptr_t group, const uint32_t* step) {
  Kept kept[kAttachedModulesMax];
  uint32_t count = 0;
  const uint32_t moduleClass = static_cast<uint32_t>(HostBase() + kAttachedModuleClass);
  // List entries are {next, -, module} words. The class test compares a module's first word with
  // the host address of kAttachedModuleClass; this pass only checks and collects.
  for (uint32_t entry = EffectWord(group + kGroupModuleList); entry != 0;
       entry = EffectWord(vesk::HostPointer(entry))) {
    const uint32_t module = EffectWord(vesk::HostPointer(entry) + kListEntryModule);
    if (count == kAttachedModulesMax || module == 0 || EffectWord(vesk::HostPointer(module)) != moduleClass) {
      return false;
    }
    kept[count++].module = module;
  }
  // The module step gets the first two step words and 0 as the third; the emitter below gets 0 and
  // then the second and third words.
  const uint32_t moduleStep[3] = {step[0], step[1], 0};
  for (uint32_t i = 0; i < count; ++i) {
    const uintptr_t module = vesk::HostPointer(kept[i].module);
    vesk::HostFunction<ModuleStepFn>(HostBase() + GameModuleStep)(module, reinterpret_cast<uintptr_t>(moduleStep));
    // Saved after the step, so the write-back restores the stepped values rather than the ones
    // from before.
    std::memcpy(kept[i].position, Floats(module + kModulePosition), sizeof kept[i].position);
    std::memcpy(kept[i].direction, Floats(module + kModuleDirection), sizeof kept[i].direction);
    Transform(group, Floats(module + kModulePosition), true);
    Transform(group, Floats(module + kModuleDirection), false);
  }
  const uint32_t emitterStep[3] = {0, step[1], step[2]};
  HostEmitterUpdate(group + kGroupPairedEmitter, reinterpret_cast<uintptr_t>(emitterStep));
  // The emitter may have reordered or dropped modules: find each again by its pointer.
  for (uint32_t entry = EffectWord(group + kGroupModuleList); entry != 0;
       entry = EffectWord(vesk::HostPointer(entry))) {
    const uint32_t module = EffectWord(vesk::HostPointer(entry) + kListEntryModule);
    // A module that was not collected, or that the emitter dropped, is not restored.
    for (uint32_t i = 0; i < count; ++i) {
      if (kept[i].module != module) continue;
      std::memcpy(Floats(vesk::HostPointer(module) + kModulePosition), kept[i].position, sizeof kept[i].position);
      std::memcpy(Floats(vesk::HostPointer(module) + kModuleDirection), kept[i].direction, sizeof kept[i].direction);
    }
  }
  return true;
}

}  // namespace TarnMaps::ExtraStages
