#include "extra/burst/burst_mask.h"

namespace vesk::extra::cb {
namespace {

// A pixel of the 128-pixel texture spans 2/128 of the -1..1 range; the sub-samples sit
// at (i - 1.5)/256 from its centre, i = 0..3, a quarter pixel apart.
constexpr double kSampleCentre = (kCoverageSamples - 1) / 2.0;
constexpr double kSampleStep = 1.0 / 256.0;
constexpr float kSamples = kCoverageSamples * kCoverageSamples;

struct Centroid {
  double x;
  double y;
};

// The area centroid, over every edge including the closing one.
Centroid AreaCentroid(const MaskPolygon& polygon) {
  double area2 = 0;
  double sx = 0;
  double sy = 0;
  for (uint32_t i = 0; i < polygon.count; ++i) {
    const MaskPoint& a = polygon.points[i];
    const MaskPoint& b = polygon.points[(i + 1) % polygon.count];
    const double cross = double{a.x} * b.y - double{b.x} * a.y;
    area2 += cross;
    sx += (double{a.x} + b.x) * cross;
    sy += (double{a.y} + b.y) * cross;
  }
  return {sx / (3 * area2), sy / (3 * area2)};
}

// Even-odd crossing test: a rightward ray from (px, py) toggles at every edge it crosses.
bool Inside(const MaskPolygon& polygon, double px, double py) {
  bool inside = false;
  for (uint32_t i = 0, j = polygon.count - 1; i < polygon.count; j = i++) {
    const MaskPoint& pi = polygon.points[i];
    const MaskPoint& pj = polygon.points[j];
    if ((py < pi.y) != (py < pj.y) && (py - pi.y) * (double{pj.x} - pi.x) / (double{pj.y} - pi.y) + pi.x > px) {
      inside = !inside;
    }
  }
  return inside;
}

}  // namespace

const MaskPolygon mask[kKinds] = {
    {10,
     {{-0.26f, 0.0f},
      {-0.12f, -0.23f},
      {0.01f, -0.19f},
      {0.09f, -0.09f},
      {0.24f, -0.01f},
      {0.23f, 0.17f},
      {0.1f, 0.23f},
      {-0.02f, 0.15f},
      {-0.15f, 0.18f},
      {-0.19f, 0.06f}}},
    {6, {{-0.14f, 0.23f}, {-0.015f, -0.25f}, {0.025f, -0.22f}, {0.06f, 0.12f}, {0.14f, 0.23f}, {0.02f, 0.18f}}},
    {7,
     {{-0.18f, -0.1f},
      {-0.05f, -0.12f},
      {0.03f, -0.26f},
      {0.12f, -0.07f},
      {0.16f, 0.1f},
      {0.02f, 0.25f},
      {-0.13f, 0.12f}}},
};

const MaskScale maskScale[kKinds] = {{0.964f, 0.964f}, {1.0f, 1.14f}, {1.006f, 1.006f}};

float coverage(int kind, float x, float y) {
  if (kind < 0 || kind >= kKinds) return 0;
  const MaskPolygon& polygon = mask[kind];
  const MaskScale& scale = maskScale[kind];
  const Centroid centre = AreaCentroid(polygon);
  int inside = 0;
  for (int r = 0; r < kCoverageSamples; ++r) {
    const double py = (y + (r - kSampleCentre) * kSampleStep) / scale.y + centre.y;
    for (int c = 0; c < kCoverageSamples; ++c) {
      const double px = (x + (c - kSampleCentre) * kSampleStep) / scale.x + centre.x;
      inside += Inside(polygon, px, py);
    }
  }
  return inside / kSamples;
}

}  // namespace vesk::extra::cb
