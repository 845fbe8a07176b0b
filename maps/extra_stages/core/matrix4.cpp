/*
 * Multiplies two row-major 4x4 float matrices: each out element (i, j) is the sum over k of row i
 * of a times column j of b.
 */
#include "maps/extra_stages/core/matrix4.h"

#include <cstdint>

namespace TarnMaps::ExtraStages {

void MultiplyMatrix4(float* out, const float* a, const float* b) {
  constexpr uint32_t kSide = 4;
  for (uint32_t i = 0; i < kSide; ++i) {
    for (uint32_t j = 0; j < kSide; ++j) {
      float sum = 0.0f;
      for (uint32_t k = 0; k < kSide; ++k) sum += a[kSide * i + k] * b[kSide * k + j];
      out[kSide * i + j] = sum;
    }
  }
}

}  // namespace TarnMaps::ExtraStages
