/*
 * Turns world-space spheres and capsules into screen-space triangles and lines. MakeCamera folds
 * view and projection into one matrix per frame; Project maps points through it and refuses those
 * with w below kNearestW. A sphere becomes a disc facing the camera, built from the circle table
 * along the camera's right and up vectors, and a capsule adds a band between its two discs.
 * Vertices gather in ShapeBatch, which passes a full array to the BatchSink before it would
 * overflow and on Flush. Attack shapes also go into a ring of 96 entries, drawn back as fading
 * copies for 200 ms.
 */
#include "extra/training/hitbox/hitbox_shapes.h"

#include <cmath>
#include <numbers>

namespace vesk::extra::Hitbox {
namespace {

constexpr uint32_t kRgbMask = 0xFFFFFF;
// The halo is drawn at 12% more than the shape's radius.
constexpr float kHaloScale = 1.12f;
constexpr uint32_t kHaloOpacity = 80;
constexpr uint32_t kHitFillOpacity = 112;
constexpr uint32_t kFullOpacity = 255;
constexpr int kHaloCopies = 3;
constexpr int kHitCopies = 2;
constexpr uint32_t kAfterimageOpacity = 150;
constexpr float kMaxRadius = 10.0f;
constexpr float kShortestSide = 0.000001f;
constexpr uint32_t kBodyFill = 0x1C;
constexpr uint32_t kBodyLine = 0x8C;

// The copies of a line, each shifted by a pixel so that it reads thicker.
constexpr ScreenPoint kCopyOffsets[3] = {{0, 0}, {1, 0}, {0, 1}};

Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The opacity takes the top byte in place of the colour's own alpha: kRed with 112 gives
// 0x70FF2D3C.
uint32_t WithOpacity(uint32_t colour, uint32_t opacity) { return (opacity << 24) | (colour & kRgbMask); }

ShapeVertex Vertex(ScreenPoint p, uint32_t colour) { return {p.x, p.y, 0.0f, 1.0f, colour}; }

void AddLineCopies(const DrawContext& context, ScreenPoint a, ScreenPoint b, uint32_t colour, int copies) {
  // Only three offsets exist, so more than three copies still draws three.
  for (int i = 0; i < copies && i < 3; ++i) {
    const ScreenPoint offset = kCopyOffsets[i];
    context.batch.AddLine(context.sink, {a.x + offset.x, a.y + offset.y}, {b.x + offset.x, b.y + offset.y}, colour);
  }
}

// A point just in front of the camera can land far off the screen: its integer is taken
// within bounds, so the conversion stays defined.
int64_t ScreenInteger(float v) {
  constexpr float kBound = 1.0e9f;
  // The negated comparisons also send NaN to the lower bound.
  if (!(v > -kBound)) return -static_cast<int64_t>(kBound);
  if (!(v < kBound)) return static_cast<int64_t>(kBound);
  return static_cast<int64_t>(v);
}

}  // namespace

void FillCircleTable(CircleTable* table) {
  for (int k = 0; k <= kCircleSegments; ++k) {
    // k = 32 gives 2 pi, so the last point repeats the first and closes the outline.
    const double angle = k * 2.0 * std::numbers::pi / kCircleSegments;
    table->cosines[k] = static_cast<float>(std::cos(angle));
    table->sines[k] = static_cast<float>(std::sin(angle));
  }
}

Camera MakeCamera(const float (&view)[16], const float (&projection)[16], float width, float height) {
  Camera camera{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      float sum = 0.0f;
      // Row-major product: m[row][column] is the sum over k of view[row][k] x
      // projection[k][column].
      for (int k = 0; k < 4; ++k) sum += view[row * 4 + k] * projection[k * 4 + column];
      camera.m[row][column] = sum;
    }
  }
  // The first three entries of V's columns 0, 1 and 2.
  camera.right = {view[0], view[4], view[8]};
  camera.up = {view[1], view[5], view[9]};
  camera.forward = {view[2], view[6], view[10]};
  camera.width = width;
  camera.height = height;
  return camera;
}

bool Project(const Camera& camera, Vec3 p, ScreenPoint* out) {
  const auto& m = camera.m;
  const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
  // Written negated so that a NaN w is refused as well.
  if (!(w >= kNearestW)) return false;
  const float x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
  const float y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
  // Clip space -1..1 to pixels, y flipped because screen y grows downward: on a 1280 x 720 buffer,
  // x/w = 0 gives 640 and y/w = 1 gives 0.
  out->x = (x / w + 1.0f) * 0.5f * camera.width;
  out->y = (1.0f - y / w) * 0.5f * camera.height;
  return true;
}

void ShapeBatch::AddTriangle(BatchSink& sink, ScreenPoint a, ScreenPoint b, ScreenPoint c, uint32_t colour) {
  // Counts grow by 3, so at most 6141 remain before the add and 6144, the array size, after it.
  if (triangleCount_ >= kTriangleFlushAt) FlushTriangles(sink);
  triangles_[triangleCount_++] = Vertex(a, colour);
  triangles_[triangleCount_++] = Vertex(b, colour);
  triangles_[triangleCount_++] = Vertex(c, colour);
}

void ShapeBatch::AddLine(BatchSink& sink, ScreenPoint a, ScreenPoint b, uint32_t colour) {
  // Counts grow by 2: at most 6142 before the add, 6144 after.
  if (lineCount_ >= kLineFlushAt) FlushLines(sink);
  lines_[lineCount_++] = Vertex(a, colour);
  lines_[lineCount_++] = Vertex(b, colour);
}

void ShapeBatch::FlushTriangles(BatchSink& sink) {
  // An empty batch never reaches the sink.
  if (triangleCount_ >= 3) sink.Triangles(triangles_, triangleCount_);
  triangleCount_ = 0;
}

void ShapeBatch::FlushLines(BatchSink& sink) {
  if (lineCount_ >= 2) sink.Lines(lines_, lineCount_);
  lineCount_ = 0;
}

void ShapeBatch::Flush(BatchSink& sink) {
  FlushTriangles(sink);
  FlushLines(sink);
}

void DrawSphereShape(const DrawContext& context, Vec3 centre, uint32_t colour, uint32_t fill, float radius,
                     uint32_t line, int copies) {
  ScreenPoint c{};
  if (!Project(context.camera, centre, &c)) return;
  ScreenPoint outline[kCircleSegments + 1];
  for (int k = 0; k <= kCircleSegments; ++k) {
    // Outline point k is centre + radius x (cos right + sin up), a disc in the plane facing the
    // camera.
    const Vec3 along = Add(Scale(context.camera.right, context.circle.cosines[k]),
                           Scale(context.camera.up, context.circle.sines[k]));
    // One outline point behind the camera drops the whole disc, including points already
    // projected.
    if (!Project(context.camera, Add(centre, Scale(along, radius)), &outline[k])) return;
  }
  for (int k = 0; k < kCircleSegments; ++k) {
    // Triangle fan from the centre to each pair of neighbouring outline points.
    if (fill != 0) context.batch.AddTriangle(context.sink, c, outline[k], outline[k + 1], WithOpacity(colour, fill));
    if (line != 0) AddLineCopies(context, outline[k], outline[k + 1], WithOpacity(colour, line), copies);
  }
}

void DrawCapsuleShape(const DrawContext& context, Vec3 end1, Vec3 end2, uint32_t colour, uint32_t fill, float radius,
                      uint32_t line, int copies) {
  DrawSphereShape(context, end1, colour, fill, radius, line, copies);
  DrawSphereShape(context, end2, colour, fill, radius, line, copies);
  // The cross product is perpendicular to both the axis and the view direction, so the offset ends
  // mark the band's edges; it vanishes when the ends coincide or the axis points along forward,
  // and the band is then skipped.
  const Vec3 side = Cross(Sub(end2, end1), context.camera.forward);
  const float length = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
  if (!(length >= kShortestSide)) return;
  const Vec3 offset = Scale(side, radius / length);
  ScreenPoint a1{}, b1{}, a2{}, b2{};  // a: + side, b: - side
  if (!Project(context.camera, Add(end1, offset), &a1) || !Project(context.camera, Sub(end1, offset), &b1) ||
      !Project(context.camera, Add(end2, offset), &a2) || !Project(context.camera, Sub(end2, offset), &b2))
    return;
  if (fill != 0) {
    const uint32_t filled = WithOpacity(colour, fill);
    // Two triangles cover the quad a1, a2, b2, b1.
    context.batch.AddTriangle(context.sink, a1, a2, b2, filled);
    context.batch.AddTriangle(context.sink, a1, b2, b1, filled);
  }
  if (line != 0) {
    AddLineCopies(context, a1, a2, WithOpacity(colour, line), copies);
    AddLineCopies(context, b1, b2, WithOpacity(colour, line), copies);
  }
}

void DrawHitShape(const DrawContext& context, bool capsule, uint32_t opacity, Vec3 end1, Vec3 end2, float radius) {
  const uint32_t colour = capsule ? kOrange : kRed;
  auto draw = [&](uint32_t fill, float r, uint32_t line, int copies) {
    if (capsule) {
      DrawCapsuleShape(context, end1, end2, colour, fill, r, line, copies);
    } else {
      DrawSphereShape(context, end1, colour, fill, r, line, copies);
    }
  };
  // Without style, only an outline at full opacity with two copies; the opacity argument goes
  // unused.
  if (!context.style) {
    draw(0, radius, kFullOpacity, kHitCopies);
    return;
  }
  // Integer scaling: full opacity gives a halo line of 80, an afterimage of 150 gives 150 x 80 /
  // 255 = 47.
  draw(0, radius * kHaloScale, opacity * kHaloOpacity / kFullOpacity, kHaloCopies);
  draw(opacity * kHitFillOpacity / kFullOpacity, radius, opacity, kHitCopies);
}

// Slot 1 yellow; slots 3, 7, 9 and 13 violet; every other slot light blue.
uint32_t BodyColour(int slot) {
  switch (slot) {
    case 1:
      return kYellow;
    case 3:
    case 7:
    case 9:
    case 13:
      return kViolet;
    default:
      return kLightBlue;
  }
}

Opacities BodyOpacities(bool style) { return style ? Opacities{kBodyFill, kBodyLine} : Opacities{0, kFullOpacity}; }

// A NaN radius fails both comparisons and is skipped.
bool RadiusInRange(float radius) { return radius > 0.0f && radius < kMaxRadius; }

void Record(HitTrail& trail, uint32_t now, bool capsule, Vec3 end1, Vec3 end2, float radius) {
  // Writes the next ring entry, overwriting the oldest once all 96 are used.
  HitTrailEntry& entry = trail.entries[trail.next];
  entry = {now, static_cast<uint8_t>(capsule ? 1 : 0), {}, {end1.x, end1.y, end1.z}, {end2.x, end2.y, end2.z}, radius};
  trail.next = (trail.next + 1) % kTrailEntries;
}

uint32_t AfterimageOpacity(uint32_t age) {
  if (age >= kAfterimageLifeMs) return 0;
  // Linear fade from 150: age 0 gives 150, age 100 gives 75, age 199 gives 150 / 200 = 0.
  return (kAfterimageLifeMs - age) * kAfterimageOpacity / kAfterimageLifeMs;
}

void DrawAfterimages(const DrawContext& context, const HitTrail& trail, uint32_t now) {
  for (const HitTrailEntry& entry : trail.entries) {
    // A time of 0 marks an entry that was never recorded.
    if (entry.time == 0) continue;
    // Unsigned subtraction keeps ages right across a wrap of the tick counter.
    const uint32_t age = now - entry.time;
    if (age >= kAfterimageLifeMs) continue;
    DrawHitShape(context, entry.capsule != 0, AfterimageOpacity(age), {entry.p1[0], entry.p1[1], entry.p1[2]},
                 {entry.p2[0], entry.p2[1], entry.p2[2]}, entry.radius);
  }
}

long StatisticsPoint(const Camera& camera, bool readable, Vec3 point) {
  ScreenPoint screen{};
  if (!readable || !Project(camera, point, &screen)) return kNoPoint;
  // Screen point (640.7, 360.2) gives 640 x 10000 + 360 = 6400360.
  return static_cast<long>(ScreenInteger(screen.x) * 10000 + ScreenInteger(screen.y));
}

}  // namespace vesk::extra::Hitbox
