/*
 * Generates a burst's particles once from a seed, then replays them at any age in closed form.
 * PS4Burst::start builds the burst axes from the third basis row and walks steps in ascending
 * order. Within each step it walks the rows of ps4EmitterSpecs, drawing every particle from one
 * xorshift stream and grouping them into emission records. evaluate walks those records in the
 * same order, stops at the first not yet started, and places each particle with motionFactors.
 * billboard turns a visible particle into a 4x4 matrix facing the eye.
 */
#include "extra/burst/ps4_burst.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace cb {

// clang-format off
constexpr vesk::extra::cb::EmitterRow ps4EmitterSpecs[vesk::extra::cb::kEmitterRows] = {
    // first, per step, life min/max, kind, size min/max, axial cosine min/max, drag,
    // directional and downward acceleration, fade-out min/max, squared fade-out
    {6, 200, 35.0f, 120.0f, 0, 0.01f,  0.1f,   0.8f,  1.0f,  0.225f, 0.0007f, 0.001f,  8,  10, 1},
    {7, 200, 45.0f, 120.0f, 1, 0.015f, 0.075f, 0.8f,  1.0f,  0.225f, 0.001f,  0.0005f, 8,  10, 1},
    {8, 200, 55.0f, 120.0f, 2, 0.025f, 0.075f, 0.8f,  1.0f,  0.225f, 0.0007f, 0.0005f, 10, 15, 0},
    {8, 500, 45.0f, 120.0f, 2, 0.025f, 0.075f, 0.3f,  0.8f,  0.25f,  0.0007f, 0.001f,  10, 15, 0},
    {8, 500, 45.0f, 120.0f, 0, 0.025f, 0.075f, 0.35f, 0.95f, 0.3f,   0.0007f, 0.001f,  10, 15, 0},
};
// clang-format on

}  // namespace cb

namespace vesk::extra::cb {

namespace {

// The rows fill the burst exactly: every record and particle has its place, and no
// record outgrows what one evaluation holds.
constexpr bool RowsFillTheBurst() {
  // Checked at compile time, this lets start index records and particles without bounds tests. A
  // row with perStep 0 still counts one particle, as start emits, and each row's steps must lie
  // within kFirstStep to kLastStep.
  size_t records = 0, particles = 0;
  for (const EmitterRow& row : ps4EmitterSpecs) {
    records += kStepsPerRow;
    particles += kStepsPerRow * std::max<size_t>(1, row.perStep);
    if (row.perStep > kMaxPerRecord || row.firstStep < kFirstStep || row.firstStep + kStepsPerRow - 1 > kLastStep)
      return false;
  }
  return records == kMaxRecords && particles == kMaxParticles;
}
static_assert(RowsFillTheBurst());
// start clears the burst with memset, which needs a trivially copyable type.
static_assert(std::is_trivially_copyable_v<PS4Burst>);

constexpr uint32_t kF32Magnitude = 0x7FFFFFFF;
constexpr uint32_t kF32Infinity = 0x7F800000;
constexpr uint32_t kGoldenSeed = 0x9E3779B9;  // stands in for seed 0, which xorshift never leaves
constexpr float kDegenerate = 1e-12f;         // squared length below which a vector has no direction
constexpr float kAuxiliarySwitch = 0.9f;      // |y| from which the auxiliary axis is x rather than y
constexpr double kStartTolerance = 0.00001;   // frames
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kLifeCeiling = 121;  // lives run from trunc(life min) to 120 frames
constexpr double kRiseSpeed = 0.018;    // upward speed every particle starts with
constexpr double kAccelCeiling = 0.0035;
constexpr double kSpinRate = 0.15;  // roll per frame
constexpr double kTwoTo24 = 16777216.0;

bool Finite(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & kF32Magnitude) < kF32Infinity;
}

Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Scaled(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// NaN and infinite lengths fail Finite; lengths under 1e-12, such as a zero vector's, fail the
// threshold.
bool HasDirection(float squaredLength) { return Finite(squaredLength) && squaredLength >= kDegenerate; }
// Switching to x once |axis.y| reaches 0.9 keeps the helper far from parallel to the axis: for the
// axis (0,-1,0) it is (1,0,0).
Vec Auxiliary(Vec axis) { return std::fabs(axis.y) < kAuxiliarySwitch ? Vec{0, 1, 0} : Vec{1, 0, 0}; }

// The three axes particles are thrown along: A the burst axis, U and W across it.
struct Frame {
  Vec a, u, w;
};

// A is the third basis row (elements 8 to 10), normalized and negated, or (0,0,-1) for a null
// basis; U and W are unit and at right angles to it. A null basis gives U (-1,0,0) and W (0,1,0).
// Returns false only when the third row has no direction.
bool AxisFrom(const float* basis, Frame& frame) {
  frame.a = {0.0f, 0.0f, -1.0f};
  if (basis != nullptr) {
    const Vec third{basis[8], basis[9], basis[10]};
    const float squared = Dot(third, third);
    if (!HasDirection(squared)) return false;
    frame.a = Scaled(third, -1.0f / std::sqrt(squared));
  }
  frame.u = Cross(Auxiliary(frame.a), frame.a);
  const float squared = Dot(frame.u, frame.u);
  if (HasDirection(squared)) frame.u = Scaled(frame.u, 1.0f / std::sqrt(squared));
  frame.w = Cross(frame.a, frame.u);
  return true;
}

Vec Combine(double a, Vec x, double b, Vec y, double c, Vec z) {
  return {static_cast<float>(a * x.x + b * y.x + c * z.x), static_cast<float>(a * x.y + b * y.y + c * z.y),
          static_cast<float>(a * x.z + b * y.z + c * z.z)};
}

Vec Along(double scale, Vec d, Vec plus) {
  return {static_cast<float>(scale * d.x + plus.x), static_cast<float>(scale * d.y + plus.y),
          static_cast<float>(scale * d.z + plus.z)};
}

// One particle of row, its eleven draws in their fixed order.
Particle Emit(const EmitterRow& row, const Frame& frame, uint32_t& state) {
  // The eleven draws are life, size, spin, opacity, fade-in, fade-out, azimuth, axial cosine,
  // distance, speed and acceleration; reordering them changes every later particle of the same
  // seed.
  Particle p{};
  const double lifeFloor = std::trunc(static_cast<double>(row.lifeMin));
  // draw stays below 1, so lives run from trunc(lifeMin) to 120: row 0, with lifeMin 35, gives 35
  // to 120 frames.
  p.life = static_cast<float>(lifeFloor + std::trunc(draw(state) * (kLifeCeiling - lifeFloor)));
  p.size = static_cast<float>(row.sizeMin + draw(state) * (static_cast<double>(row.sizeMax) - row.sizeMin));
  p.spin = static_cast<float>(draw(state) * kPi - kPi / 2);
  p.opacity = static_cast<float>(0.5 + 0.25 * draw(state));
  // Fade-in is 1 or 2 frames; fade-out spans fadeOutMin to fadeOutMax inclusive, 8 to 10 for row
  // 0.
  p.fadeIn = static_cast<float>(std::trunc(2 * draw(state)) + 1);
  p.fadeOut = static_cast<float>(row.fadeOutMin + std::trunc(draw(state) * (row.fadeOutMax - row.fadeOutMin + 1.0)));
  const double phi = draw(state) * 2 * kPi - kPi;
  const double c = row.axialCosMin + draw(state) * (static_cast<double>(row.axialCosMax) - row.axialCosMin);
  const double sinTheta = std::sqrt(std::max(0.0, 1 - c * c));
  const double distance = 0.3 + 0.2 * draw(state);
  const double speed = 0.5 + 0.5 * draw(state);
  const double accel = row.directionalAccel + (kAccelCeiling - row.directionalAccel) * draw(state);
  // d has cosine c with the axis A and azimuth phi around it; offset, velocity and acceleration
  // all point along it.
  const Vec d = Combine(c, frame.a, std::cos(phi) * sinTheta, frame.u, std::sin(phi) * sinTheta, frame.w);
  p.offset = Along(distance, d, {0, 0, 0});
  // Velocity also gets a fixed kRiseSpeed z part, and acceleration a downwardAccel pull on -y.
  p.velocity = Along(speed, d, {0, 0, static_cast<float>(kRiseSpeed)});
  p.acceleration = Along(accel, d, {0, -row.downwardAccel, 0});
  // The clamp keeps asin defined when rounding pushes d.y just past ±1.
  p.pitch = -std::asin(std::clamp(d.y, -1.0f, 1.0f));
  p.yaw = std::atan2(d.x, d.z);
  return p;
}

float Clamp01(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

}  // namespace

// The top 24 bits of the state over 2^24 give a value in [0, 1) that a double holds exactly. A
// state of 0 stays 0, hence kGoldenSeed.
double draw(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return (state >> 8) / kTwoTo24;
}

// With n whole frames, part frame r and q = (1 - drag)^n, fv multiplies the velocity and fa the
// acceleration. Drag divides, so it must be nonzero; the rows use 0.225 to 0.3. With drag 0.225,
// tf 0 gives fv 0 and fa 0; tf 1 gives fv 0.8875 and fa 0.5.
MotionFactors motionFactors(float tf, float drag) {
  const double k = drag;
  const double n = std::floor(static_cast<double>(tf));
  const double r = tf - n;
  const double q = std::pow(1 - k, n);
  const double kept = (1 - k / 2) * (1 - q) / k;  // what whole frames keep of the speed
  return {(r - k * r * r / 2) * q + kept, r * r / 2 + (1 - q) * (r - k * r * r / 2) / k + (n - kept) / k};
}

void PS4Burst::start(Vec origin, unsigned seed, const float* basis) {
  // A rejected origin or basis leaves an inactive burst with zero records; position keeps the
  // origin even then.
  std::memset(this, 0, sizeof *this);
  position = origin;
  if (!Finite(origin.x) || !Finite(origin.y)) return;
  active = Finite(origin.z) ? 1 : 0;
  if (!active) return;
  uint32_t state = seed != 0 ? seed : kGoldenSeed;
  Frame frame;
  if (!AxisFrom(basis, frame)) {
    active = 0;
    return;
  }
  // Steps run outermost, so records come out in ascending step order, which evaluate needs.
  for (uint32_t step = kFirstStep; step <= kLastStep; ++step) {
    for (uint32_t row = 0; row < kEmitterRows; ++row) {
      const EmitterRow& emitter = ps4EmitterSpecs[row];
      if (step < emitter.firstStep || step >= emitter.firstStep + kStepsPerRow) continue;
      EmissionRecord& record = records[recordCount++];
      record = {particleCount, 0, step, row};
      for (uint32_t i = 0; i < std::max<uint32_t>(1, emitter.perStep); ++i) {
        particles[particleCount] = Emit(emitter, frame, state);
        ++record.count;
        if (++particleCount == kMaxParticles) return;
      }
    }
  }
}

int PS4Burst::evaluateRecord(uint32_t index, double ageFrames, VisibleParticle* out) const {
  const EmissionRecord& record = records[index];
  // t is the record's age in frames; within 0.00001 frames either side of 0 it counts as exactly
  // 0.
  const double t = ageFrames - record.step;
  if (t < -kStartTolerance) return kNotStarted;
  // Only the emitter writes records; one that would not fit its row or the caller's
  // room is shown as nothing rather than trusted.
  if (record.row >= kEmitterRows || record.count > kMaxPerRecord || record.first > kMaxParticles ||
      record.count > kMaxParticles - record.first)
    return 0;
  const EmitterRow& row = ps4EmitterSpecs[record.row];
  const float tf = std::fabs(t) <= kStartTolerance ? 0.0f : static_cast<float>(std::max(t, 0.0));
  const MotionFactors motion = motionFactors(tf, row.drag);
  int shown = 0;
  for (uint32_t i = record.first; i < record.first + record.count; ++i) {
    const Particle& p = particles[i];
    if (!(tf < p.life)) continue;
    // Example on a squared row: life 40, fadeOut 8, fadeIn 2 and opacity 0.6 at tf 36 give fout
    // 0.5, squared to 0.25, fade-in 1, alpha 0.15.
    float fout = Clamp01((p.life - tf) / p.fadeOut);
    if (row.squaredFadeOut == 1) fout *= fout;
    const float alpha = Clamp01(tf / p.fadeIn) * p.opacity * fout;
    if (!(alpha > 0.0f)) continue;
    VisibleParticle& v = out[shown++];
    v.centre[0] = static_cast<float>(position.x + p.offset.x + motion.fv * p.velocity.x + motion.fa * p.acceleration.x);
    v.centre[1] = static_cast<float>(position.y + p.offset.y + motion.fv * p.velocity.y + motion.fa * p.acceleration.y);
    v.centre[2] = static_cast<float>(position.z + p.offset.z + motion.fv * p.velocity.z + motion.fa * p.acceleration.z);
    v.angles[0] = p.pitch;
    v.angles[1] = p.yaw;
    // Roll grows by 0.15 radians per frame from the drawn spin.
    v.angles[2] = static_cast<float>(p.spin + kSpinRate * tf);
    v.size = p.size;
    v.alpha = alpha;
    v.kind = row.kind;
  }
  return shown;
}

size_t PS4Burst::evaluate(double ageFrames, VisibleParticle* out, size_t capacity) const {
  size_t written = 0;
  VisibleParticle shown[kMaxPerRecord];
  for (uint32_t index = 0; index < std::min<size_t>(recordCount, kMaxRecords); ++index) {
    const int n = evaluateRecord(index, ageFrames, shown);
    // Records are in step order, so once one has not started, none after it has.
    if (n == kNotStarted) break;
    // Once capacity is full, later records still run but add nothing; written never exceeds
    // capacity.
    const size_t taken = std::min<size_t>(static_cast<size_t>(n), capacity - written);
    std::copy(shown, shown + taken, out + written);
    written += taken;
  }
  return written;
}

bool billboard(Vec centre, Vec eye, Vec up, Vec angles, float width, float height, float* out) {
  // f points from the centre to the eye; an eye at the centre has no direction and gives false.
  Vec f{eye.x - centre.x, eye.y - centre.y, eye.z - centre.z};
  const float viewSquared = Dot(f, f);
  if (!HasDirection(viewSquared)) return false;
  f = Scaled(f, 1.0f / std::sqrt(viewSquared));
  Vec r = Cross(up, f);
  if (!HasDirection(Dot(r, r))) {
    // The up hint lies along the view: any axis across the view will do.
    r = Cross(Auxiliary(f), f);
    if (!HasDirection(Dot(r, r))) return false;
  }
  r = Scaled(r, 1.0f / std::sqrt(Dot(r, r)));
  const Vec u = Cross(f, r);
  const float cp = std::cos(angles.x), sp = std::sin(angles.x);
  const float cy = std::cos(angles.y), sy = std::sin(angles.y);
  const float cr = std::cos(angles.z), sr = std::sin(angles.z);
  const auto row = [&](int i, float a, float b, float c, float scale) {
    out[4 * i + 0] = (a * r.x + b * u.x + c * f.x) * scale;
    out[4 * i + 1] = (a * r.y + b * u.y + c * f.y) * scale;
    out[4 * i + 2] = (a * r.z + b * u.z + c * f.z) * scale;
    out[4 * i + 3] = 0.0f;
  };
  // Rows 0 to 2 are the pitch-yaw-roll rotation in the r, u, f basis, with row 0 scaled by width
  // and row 1 by height; row 3 holds the centre with w 1.
  row(0, cy * cr, cy * sr, -sy, width);
  row(1, sp * sy * cr - cp * sr, sp * sy * sr + cp * cr, sp * cy, height);
  row(2, cp * sy * cr + sp * sr, cp * sy * sr - sp * cr, cp * cy, 1.0f);
  out[12] = centre.x;
  out[13] = centre.y;
  out[14] = centre.z;
  out[15] = 1.0f;
  return true;
}

}  // namespace vesk::extra::cb
