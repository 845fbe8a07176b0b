// The silhouettes of the burst's three particle kinds and how much of a texture pixel
// each one covers.
//
// A silhouette is a small closed polygon in its own coordinates, centred on its area
// centroid and scaled per kind to fill the 128 x 128 texture, whose coordinates run
// from -1 (left, top) to 1 (right, bottom).
#pragma once

#include <cstdint>

namespace vesk::extra::cb {

// Particle kinds: the texture each one draws with.
inline constexpr int kChip = 0;
inline constexpr int kSliver = 1;
inline constexpr int kShard = 2;
inline constexpr int kKinds = 3;

inline constexpr uint32_t kMaskMaxPoints = 10;

struct MaskPoint {
  float x;
  float y;
};

// One closed polygon: the first count points, closed from the last back to the first.
struct MaskPolygon {
  uint32_t count;
  MaskPoint points[kMaskMaxPoints];
};

// The three polygons, indexed by kind; exported so their shapes can be read from the
// plug-in file.
__declspec(dllexport) extern const MaskPolygon mask[kKinds];

struct MaskScale {
  float x;
  float y;
};

// Texture coordinate = (polygon coordinate - centroid) x scale, per kind.
extern const MaskScale maskScale[kKinds];

// Coverage is counted on a 4 x 4 grid of sub-samples inside each pixel.
inline constexpr int kCoverageSamples = 4;

// How much of the pixel centred at (x, y) the polygon of kind covers: 0 to 1 in steps
// of 1/16. 0 for a kind that is not one of the three.
float coverage(int kind, float x, float y);

}  // namespace vesk::extra::cb
