// The console body input fed into the host's clamp: under split, the press vector is
// clamped apart with its own scale and limit, and the echo peaks lend a decaying tenth
// back to a vector that lies inside the limit.
#include <cstring>

#include "common/host/host_call.h"
#include "extra/physics/velo/velo_engine.h"

namespace {

constexpr float kEchoShare = 0.1f;

// The host function: fills the 16-byte vector at result from the other five words and
// returns result (cdecl, the caller removes the arguments).
using ClampFunction = uint32_t(VESK_CDECL*)(uintptr_t result, float x, float y, float z, float w, float limit);

float Word(const uint32_t* args, int index) {
  float value;
  std::memcpy(&value, &args[index], sizeof value);
  return value;
}

// A peak follows the value that moved furthest from rest on its side; a peak of 0 has
// no side yet and is taken only by a positive value.
void RaisePeak(float& peak, float value) {
  if (peak >= 0.0f && value >= 0.0f) {
    if (value > peak) peak = value;
  } else if (peak < 0.0f && value < 0.0f) {
    if (value < peak) peak = value;
  } else if (peak * value < 0.0f) {
    const float magnitude = value < 0.0f ? -value : value;
    const float peakMagnitude = peak < 0.0f ? -peak : peak;
    if (magnitude > peakMagnitude) peak = value;
  }
}

}  // namespace

extern "C" uint32_t Velo_ClampB(const uint32_t* args, float frameValue) {
  const auto callee = reinterpret_cast<ClampFunction>(Velo_ClampOriginal);
  const uintptr_t result = args[0];
  float x = Word(args, 1);
  float y = Word(args, 2);
  float z = Word(args, 3);
  const float w = Word(args, 4);
  const float limit = Word(args, 5);
  if (Velo_Split == 0) return callee(result, x, y, z, w, limit);

  const float s = Velo_PressScale;
  alignas(16) float press[4] = {};
  callee(reinterpret_cast<uintptr_t>(press), x * s, y * s + (s - 1.0f) * frameValue, z * s, w * s, Velo_PressLimit);
  std::memcpy(Velo_PressVec, press, sizeof press);

  if (float* peak = Velo_Peak) {
    RaisePeak(peak[0], x);
    RaisePeak(peak[1], y);
    RaisePeak(peak[2], z);
    if (limit * limit > x * x + y * y + z * z) {
      float* components[3] = {&x, &y, &z};
      for (int i = 0; i < 3; ++i) {
        const float share = kEchoShare * peak[i];
        *components[i] += share;
        peak[i] -= share;
      }
    }
  }
  return callee(result, x, y, z, w, limit);
}
