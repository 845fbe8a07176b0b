// The bounce spring's update written again in doubles, from the rules alone, for the
// tests to compare against.
#pragma once

namespace vesk::test {

// The same spring in doubles.
struct Reference {
  double point[3];
  double velocity[3];
  double last[3];
};

inline Reference AtRest(const float anchor[3]) {
  Reference r{};
  for (int c = 0; c < 3; ++c) r.point[c] = r.last[c] = anchor[c];
  return r;
}

// One update of n substeps; the offset (gain 1, no limit) is written to out.
inline void ReferenceStep(Reference& r, const float anchor[3], double frames, int n, double k, double d, double out[3]) {
  const double t = frames / 60.0;
  const double h = t / n;
  for (int c = 0; c < 3; ++c) {
    const double u = (anchor[c] - r.last[c]) / t;
    for (int i = 0; i < n; ++i) {
      const double a = r.last[c] + u * h * i;
      r.velocity[c] += h * (k * (a - r.point[c]) - d * (r.velocity[c] - u));
      r.point[c] += h * r.velocity[c];
    }
    r.last[c] = anchor[c];
    out[c] = r.point[c] - anchor[c];
  }
}

}  // namespace vesk::test
