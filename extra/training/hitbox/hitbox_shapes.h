// The hitbox viewer's drawing rules: the camera taken from the host's two matrices, the
// projection of world points onto the back buffer, and the spheres and capsules turned
// into coloured 2-D triangles and lines gathered in two vertex batches.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::extra::Hitbox {

struct Vec3 {
  float x;
  float y;
  float z;
};

// The circle's 33 points: cos and sin of k x 2 pi / 32 for k = 0..32 (the last closes it).
inline constexpr int kCircleSegments = 32;
struct CircleTable {
  float cosines[kCircleSegments + 1];
  float sines[kCircleSegments + 1];
};
void FillCircleTable(CircleTable* table);

// M = V x P (row-major: a point p projects as [p, 1] x M) and V's right, up and forward
// vectors, for a back buffer of width x height pixels.
struct Camera {
  float m[4][4];
  Vec3 right;
  Vec3 up;
  Vec3 forward;
  float width;
  float height;
};
Camera MakeCamera(const float (&view)[16], const float (&projection)[16], float width, float height);

// Below this w a point is behind the camera.
inline constexpr float kNearestW = 0.01f;
struct ScreenPoint {
  float x;
  float y;
};
// False when the point is behind the camera.
bool Project(const Camera& camera, Vec3 point, ScreenPoint* out);

// Pre-transformed vertex (XYZRHW | DIFFUSE).
struct ShapeVertex {
  float x;
  float y;
  float z;
  float rhw;
  uint32_t colour;
};
static_assert(sizeof(ShapeVertex) == 20);
inline constexpr uint32_t kShapeFvf = 0x44;

// Receives a full batch: vertexCount / 3 triangles or vertexCount / 2 lines.
class BatchSink {
 public:
  virtual void Triangles(const ShapeVertex* vertices, uint32_t count) = 0;
  virtual void Lines(const ShapeVertex* vertices, uint32_t count) = 0;

 protected:
  ~BatchSink() = default;
};

inline constexpr uint32_t kBatchVertices = 6144;
// Before a triangle (line) is added, a batch holding this many vertices or more is drawn.
inline constexpr uint32_t kTriangleFlushAt = 6142;
inline constexpr uint32_t kLineFlushAt = 6143;

class ShapeBatch {
 public:
  void Clear() { triangleCount_ = lineCount_ = 0; }
  void AddTriangle(BatchSink& sink, ScreenPoint a, ScreenPoint b, ScreenPoint c, uint32_t colour);
  void AddLine(BatchSink& sink, ScreenPoint a, ScreenPoint b, uint32_t colour);
  // Draws what each batch holds (3 or more triangle vertices, 2 or more line vertices)
  // and empties both.
  void Flush(BatchSink& sink);
  uint32_t TriangleCount() const { return triangleCount_; }
  uint32_t LineCount() const { return lineCount_; }

 private:
  void FlushTriangles(BatchSink& sink);
  void FlushLines(BatchSink& sink);

  ShapeVertex triangles_[kBatchVertices];
  ShapeVertex lines_[kBatchVertices];
  uint32_t triangleCount_ = 0;
  uint32_t lineCount_ = 0;
};

// What the shapes of one frame are drawn with.
struct DrawContext {
  const CircleTable& circle;
  const Camera& camera;
  ShapeBatch& batch;
  BatchSink& sink;
  bool style;
};

inline constexpr uint32_t kRed = 0xFFFF2D3C;
inline constexpr uint32_t kOrange = 0xFFFF961E;
inline constexpr uint32_t kYellow = 0xFFFFD23C;
inline constexpr uint32_t kViolet = 0xFFB46EFF;
inline constexpr uint32_t kLightBlue = 0xFF3CC8FF;

// A disc of the sphere's world radius facing the camera; nothing when the centre or any
// point of its outline is behind the camera. fill and line are opacities (0: none).
void DrawSphereShape(const DrawContext& context, Vec3 centre, uint32_t colour, uint32_t fill, float radius,
                     uint32_t line, int copies);
// The two end discs and, unless the capsule points at the camera, the band between them.
void DrawCapsuleShape(const DrawContext& context, Vec3 end1, Vec3 end2, uint32_t colour, uint32_t fill, float radius,
                      uint32_t line, int copies);
// An attack shape (or its afterimage) of opacity 0..255: red sphere or orange capsule,
// with its halo under Style.
void DrawHitShape(const DrawContext& context, bool capsule, uint32_t opacity, Vec3 end1, Vec3 end2, float radius);

// A body shape's colour by slot, and its opacities.
uint32_t BodyColour(int slot);
struct Opacities {
  uint32_t fill;
  uint32_t line;
};
Opacities BodyOpacities(bool style);
inline constexpr int kBodyCopies = 1;

// Radii outside (0, 10) are skipped.
bool RadiusInRange(float radius);

// Recent attack shapes for the afterimages.
inline constexpr size_t kTrailEntries = 96;
inline constexpr uint32_t kAfterimageLifeMs = 200;
inline constexpr uint32_t kRecordEveryMs = 15;
struct HitTrailEntry {
  uint32_t time;  // 0: empty
  uint8_t capsule;
  uint8_t padding[3];
  float p1[3];
  float p2[3];
  float radius;
};
static_assert(sizeof(HitTrailEntry) == 36);
struct HitTrail {
  HitTrailEntry entries[kTrailEntries] = {};
  size_t next = 0;
  uint32_t lastRecording = 0;
};
void Record(HitTrail& trail, uint32_t now, bool capsule, Vec3 end1, Vec3 end2, float radius);
// The afterimage's opacity at its age, 0 from kAfterimageLifeMs on.
uint32_t AfterimageOpacity(uint32_t age);
void DrawAfterimages(const DrawContext& context, const HitTrail& trail, uint32_t now);

// The statistics line's point: integer screen x x 10000 + integer screen y, or
// kNoPoint when the point cannot be given.
inline constexpr long kNoPoint = -10001;
long StatisticsPoint(const Camera& camera, bool readable, Vec3 point);

}  // namespace vesk::extra::Hitbox
