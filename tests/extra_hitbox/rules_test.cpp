// The hitbox viewer's rules as tables: projection, the shapes' triangles and lines, the
// batches' flushes, colours and opacities, afterimages, the settings, the mode key, and
// the frame's reading of the host's collision tables (the fake host's).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "extra/training/hitbox/hitbox.h"
#include "extra/training/hitbox/hitbox_scene.h"
#include "extra/training/hitbox/hitbox_shapes.h"
#include "common/host/host_address.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::Hitbox {
namespace {

using vesk::HostAt;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// The viewport Project maps into: normalised x and y become pixels as (x + 1) x 400 and (1 - y) x
// 300, so the centre of clip space lands on (400, 300).
constexpr float kWidth = 800.0f;
constexpr float kHeight = 600.0f;

// V identity; P gives w = z and passes x and y through.
void Identity(float (&m)[16]) {
  // Row-major 4x4 indexed row x 4 + column; clearing first leaves the 0, 5, 10 and 15 diagonal as
  // the only non-zero entries.
  std::memset(m, 0, sizeof m);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}
// Keeps x and y, sets w to z and leaves clip z at 0, so a point (x, y, z) lands at (x / z, y / z)
// in normalised coordinates.
void Perspective(float (&p)[16]) {
  std::memset(p, 0, sizeof p);
  p[0] = p[5] = 1.0f;
  p[11] = 1.0f;  // [2][3]: w = z
}
// Camera at the origin looking along +z with the plain perspective: for example (1, 0.5, 2) goes
// to (0.5, 0.25) and then to pixel (600, 225).
Camera PlainCamera() {
  float v[16];
  float p[16];
  Identity(v);
  Perspective(p);
  return MakeCamera(v, p, kWidth, kHeight);
}

// Stands in for the device: each Triangles or Lines call becomes one recorded draw, so a test can
// count flushes and read the exact vertices of each one.
struct RecordingSink final : BatchSink {
  std::vector<std::vector<ShapeVertex>> triangleDraws;
  std::vector<std::vector<ShapeVertex>> lineDraws;
  // Copies the count vertices at the call, so the recording does not depend on the batch's buffer
  // afterwards.
  void Triangles(const ShapeVertex* v, uint32_t count) override { triangleDraws.emplace_back(v, v + count); }
  void Lines(const ShapeVertex* v, uint32_t count) override { lineDraws.emplace_back(v, v + count); }
};

// A frame's drawing with its batch flushed at the end.
struct Frame {
  // context is declared last, so circle, camera, the batch and sink are all constructed before its
  // initializer uses them; camera is the copy made here, not the caller's c.
  explicit Frame(const Camera& c, bool style = true) : camera(c), context{circle, camera, *batch, sink, style} {
    FillCircleTable(&circle);
  }
  void Flush() { batch->Flush(sink); }
  // Only the first recorded draw is returned, or an empty vector when nothing was drawn; the tests
  // that use these stay under one batch, so that draw holds the whole frame.
  std::vector<ShapeVertex> Triangles() const { return sink.triangleDraws.empty() ? std::vector<ShapeVertex>{} : sink.triangleDraws[0]; }
  std::vector<ShapeVertex> Lines() const { return sink.lineDraws.empty() ? std::vector<ShapeVertex>{} : sink.lineDraws[0]; }

  CircleTable circle{};
  Camera camera;
  std::unique_ptr<ShapeBatch> batch = std::make_unique<ShapeBatch>();
  RecordingSink sink;
  DrawContext context;
};

TEST(HitboxRules, PointsProjectInFrontAndAreRefusedBehindTheCamera) {
  const Camera camera = PlainCamera();
  // The near limit sits at w = 0.01: depth 0.01 is accepted and lands on the centre (400, 300),
  // while 0.0099 and any negative depth are refused.
  struct Case {
    Vec3 point;
    bool front;
    float x;
    float y;
  } cases[] = {
      {{1.0f, 0.5f, 2.0f}, true, 600.0f, 225.0f},  // (0.5 + 1) x 400, (1 - 0.25) x 300
      {{0.0f, 0.0f, 0.01f}, true, 400.0f, 300.0f},
      {{0.0f, 0.0f, 0.0099f}, false, 0, 0},
      {{0.0f, 0.0f, -1.0f}, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Seeded off-screen; the coordinates are only checked when Project reports the point in front.
    ScreenPoint s{-1, -1};
    ASSERT_EQ(Project(camera, c.point, &s), c.front) << c.point.z;
    if (!c.front) continue;
    EXPECT_FLOAT_EQ(s.x, c.x);
    EXPECT_FLOAT_EQ(s.y, c.y);
  }
}

TEST(HitboxRules, TheCameraIsViewTimesProjectionAndItsBasisComesFromTheViewColumns) {
  float v[16];
  float p[16];
  Identity(v);
  v[14] = 5.0f;  // row 3: the world moves 5 along z
  Perspective(p);
  p[0] = 2.0f;
  // With the world shifted 5 along z and x doubled, (1, 0, -3) becomes view (1, 0, 2), clip x 2
  // over w 2, normalised 1 and pixel (1 + 1) x 400 = 800; (0, 0, -5) becomes depth 0 and is
  // refused.
  const Camera camera = MakeCamera(v, p, kWidth, kHeight);
  ScreenPoint s{};
  ASSERT_TRUE(Project(camera, {1.0f, 0.0f, -3.0f}, &s));  // view (1, 0, 2): x 2 / 2
  EXPECT_FLOAT_EQ(s.x, 800.0f);
  EXPECT_FLOAT_EQ(s.y, 300.0f);
  EXPECT_FALSE(Project(camera, {0.0f, 0.0f, -5.0f}, &s));

  // Rows (0,0,1), (1,0,0), (0,1,0): column 0 reads (0, 1, 0), column 1 reads (0, 0, 1) and column
  // 2 reads (1, 0, 0), which MakeCamera takes as right, up and forward.
  float turned[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  const Camera t = MakeCamera(turned, p, kWidth, kHeight);
  EXPECT_EQ(t.right.x, 0.0f);
  EXPECT_EQ(t.right.y, 1.0f);
  EXPECT_EQ(t.up.z, 1.0f);
  EXPECT_EQ(t.forward.x, 1.0f);
}

// w = z + x: the outline's left point is nearer than the centre; radius 0.6 puts it
// behind the camera (w = -0.1), 0.4 in front (w = 0.1).
TEST(HitboxRules, ASphereWhoseOutlineCrossesTheCameraPlaneDrawsNothing) {
  float v[16];
  float p[16];
  Identity(v);
  Perspective(p);
  p[3] = 1.0f;  // [0][3]
  const Camera camera = MakeCamera(v, p, kWidth, kHeight);
  // The whole shape is dropped when an outline point falls behind, not clipped; in front, one disc
  // gives 32 triangles of 3 vertices (96) and 32 segments of 2 vertices (64).
  for (const float radius : {0.6f, 0.4f}) {
    Frame frame(camera);
    DrawSphereShape(frame.context, {0.0f, 0.0f, 0.5f}, kRed, 0x70, radius, 0xFF, 1);
    EXPECT_EQ(frame.batch->TriangleCount(), radius > 0.5f ? 0u : 96u) << radius;
    EXPECT_EQ(frame.batch->LineCount(), radius > 0.5f ? 0u : 64u) << radius;
  }
  // A small sphere lying entirely behind the camera adds nothing to either list.
  Frame behind(camera);
  DrawSphereShape(behind.context, {0.0f, 0.0f, -0.5f}, kRed, 0x70, 0.1f, 0xFF, 1);
  EXPECT_EQ(behind.batch->TriangleCount() + behind.batch->LineCount(), 0u);
}

// 32 fill triangles per disc, 32 segments x copies per outline; a capsule adds its two
// band triangles and its two long edges x copies, unless it points at the camera.
TEST(HitboxRules, SpheresAndCapsulesGiveTheirTrianglesAndLinesPerCopy) {
  // TriangleCount and LineCount count vertices, not primitives: the fill is drawn once whatever
  // the copies, the outline once per copy.
  for (int copies = 1; copies <= 3; ++copies) {
    const uint32_t n = static_cast<uint32_t>(copies);
    Frame sphere(PlainCamera());
    DrawSphereShape(sphere.context, {0, 0, 2}, kRed, 0x70, 0.5f, 0xFF, copies);
    EXPECT_EQ(sphere.batch->TriangleCount(), 32u * 3);
    EXPECT_EQ(sphere.batch->LineCount(), 32u * 2 * n);

    Frame capsule(PlainCamera());
    DrawCapsuleShape(capsule.context, {-1, 0, 3}, {1, 0, 3}, kOrange, 0x70, 0.3f, 0xFF, copies);
    // Two end discs of 32 plus the 2 band triangles, 3 vertices each.
    EXPECT_EQ(capsule.batch->TriangleCount(), (64u + 2) * 3);
    EXPECT_EQ(capsule.batch->LineCount(), (64u + 2) * n * 2);

    // Ends (0, 0, 3) and (0, 0, 4) project to the same screen point (400, 300), so there is no
    // band and no long edges.
    Frame along(PlainCamera());
    DrawCapsuleShape(along.context, {0, 0, 3}, {0, 0, 4}, kOrange, 0x70, 0.3f, 0xFF, copies);
    EXPECT_EQ(along.batch->TriangleCount(), 64u * 3) << "only the end discs";
    EXPECT_EQ(along.batch->LineCount(), 64u * 2 * n);
  }
  Frame outline(PlainCamera());
  // Fill alpha 0 suppresses the triangles, while the three outline copies remain.
  DrawSphereShape(outline.context, {0, 0, 2}, kRed, 0, 0.5f, 0xFF, 3);
  EXPECT_EQ(outline.batch->TriangleCount(), 0u) << "no fill";
  outline.Flush();
  const std::vector<ShapeVertex> lines = outline.Lines();
  // 32 segments x 3 copies x 2 vertices.
  ASSERT_EQ(lines.size(), 192u);
  // Segment 0's copies: unshifted, one pixel right, one pixel down; outline point 0 at
  // c + r x right: (0.25 + 1) x 400.
  EXPECT_FLOAT_EQ(lines[0].x, 500.0f);
  EXPECT_FLOAT_EQ(lines[0].y, 300.0f);
  // The copies of one segment are consecutive pairs: vertices 0-1 unshifted, 2-3 shifted by +1 in
  // x, 4-5 shifted by +1 in y.
  EXPECT_FLOAT_EQ(lines[2].x, 501.0f);
  EXPECT_FLOAT_EQ(lines[2].y, 300.0f);
  EXPECT_FLOAT_EQ(lines[4].x, 500.0f);
  EXPECT_FLOAT_EQ(lines[4].y, 301.0f);
  // Screen vertices carry z 0 and rhw 1.
  EXPECT_EQ(lines[0].z, 0.0f);
  EXPECT_EQ(lines[0].rhw, 1.0f);
}

// AddTriangle draws the batch before adding when the held vertices plus 3 would exceed 6144 (held
// >= 6142); AddLine does the same with 2 (held >= 6143). The draw comes first, so the new
// primitive starts the next batch.
TEST(HitboxRules, BatchesAreDrawnBeforeTheyOverflowAndFlushedWholeAtTheEnd) {
  RecordingSink sink;
  auto batch = std::make_unique<ShapeBatch>();
  const ScreenPoint a{0, 0}, b{1, 0}, c{0, 1};
  for (int i = 0; i < 2048; ++i) batch->AddTriangle(sink, a, b, c, kRed);  // 6141 before the last: no flush
  EXPECT_TRUE(sink.triangleDraws.empty());
  EXPECT_EQ(batch->TriangleCount(), 6144u);
  batch->AddTriangle(sink, a, b, c, kRed);  // 6144 >= 6142
  ASSERT_EQ(sink.triangleDraws.size(), 1u);
  EXPECT_EQ(sink.triangleDraws[0].size(), 6144u);
  // Only the triangle that triggered the flush remains.
  EXPECT_EQ(batch->TriangleCount(), 3u);

  for (int i = 0; i < 3072; ++i) batch->AddLine(sink, a, b, kRed);  // 6142 before the last: no flush
  EXPECT_TRUE(sink.lineDraws.empty());
  batch->AddLine(sink, a, b, kRed);  // 6144 >= 6143
  ASSERT_EQ(sink.lineDraws.size(), 1u);
  EXPECT_EQ(sink.lineDraws[0].size(), 6144u);

  // Flush draws each non-empty list and empties both: here the 3 triangle vertices and the 2 line
  // vertices.
  batch->Flush(sink);
  EXPECT_EQ(sink.triangleDraws.size(), 2u);
  EXPECT_EQ(sink.triangleDraws[1].size(), 3u);
  EXPECT_EQ(sink.lineDraws[1].size(), 2u);
  EXPECT_EQ(batch->TriangleCount() + batch->LineCount(), 0u);
  batch->Flush(sink);
  EXPECT_EQ(sink.triangleDraws.size(), 2u) << "an empty batch is not drawn";
  EXPECT_EQ(sink.lineDraws.size(), 2u);
}

// Slot 1 is yellow; slots 3, 7, 9 and 13 are violet; the other eleven are light blue.
TEST(HitboxRules, BodyColoursBySlotAndOpacitiesByStyle) {
  const uint32_t expected[16] = {kLightBlue, kYellow,     kLightBlue, kViolet,    kLightBlue, kLightBlue,
                                 kLightBlue, kViolet,     kLightBlue, kViolet,    kLightBlue, kLightBlue,
                                 kLightBlue, kViolet,     kLightBlue, kLightBlue};
  for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(BodyColour(slot), expected[slot]) << slot;
  EXPECT_EQ(kYellow, 0xFFFFD23Cu);
  EXPECT_EQ(kViolet, 0xFFB46EFFu);
  EXPECT_EQ(kLightBlue, 0xFF3CC8FFu);
  // Style gives a faint fill with semi-opaque lines; without it there is no fill and the lines are
  // fully opaque.
  EXPECT_EQ(BodyOpacities(true).fill, 0x1Cu);
  EXPECT_EQ(BodyOpacities(true).line, 0x8Cu);
  EXPECT_EQ(BodyOpacities(false).fill, 0u);
  EXPECT_EQ(BodyOpacities(false).line, 0xFFu);
  // Radii must be above 0 and below 10: 0, 10 and -1 are refused, while 0.001 and 9.99 are
  // accepted.
  for (const float r : {0.0f, 10.0f, -1.0f}) EXPECT_FALSE(RadiusInRange(r)) << r;
  for (const float r : {0.001f, 9.99f}) EXPECT_TRUE(RadiusInRange(r)) << r;
}

// Style: a halo of 1.12 r in three line copies at a x 80 / 255, then the shape filled at
// a x 112 / 255 with two line copies at a. Without: two opaque line copies, no fill.
TEST(HitboxRules, HitShapesTakeTheirColourByKindAndTheirOpacitiesByStyle) {
  // halo, fill and line are the alphas expected from opacity: 75 gives 75 x 80 / 255 = 23.5 and 75
  // x 112 / 255 = 32.9, truncated to 23 and 32, while the lines keep 75. Spheres use RGB 0xFF2D3C
  // and capsules 0xFF961E.
  struct Case {
    bool capsule;
    bool style;
    uint32_t opacity;
    uint32_t rgb;
    uint32_t halo;  // alpha of the halo lines (0: none)
    uint32_t fill;
    uint32_t line;
  } cases[] = {
      {false, true, 255, 0xFF2D3C, 80, 112, 255},
      {true, true, 255, 0xFF961E, 80, 112, 255},
      {false, true, 75, 0xFF2D3C, 23, 32, 75},
      {false, false, 75, 0xFF2D3C, 0, 0, 255},
      {true, false, 255, 0xFF961E, 0, 0, 255},
  };
  for (const Case& c : cases) {
    Frame frame(PlainCamera(), c.style);
    // The sphere case is centred on the first point; the capsule spans both points at radius 0.3.
    DrawHitShape(frame.context, c.capsule, c.opacity, {-0.5f, 0, 3}, {0.5f, 0, 3}, 0.3f);
    frame.Flush();
    const uint32_t discs = c.capsule ? 2 : 1;
    const std::vector<ShapeVertex> lines = frame.Lines();
    const std::vector<ShapeVertex> triangles = frame.Triangles();
    // Halo: 32 segments per disc in 3 copies, plus the capsule's 2 long edges in 3 copies.
    const uint32_t haloLines = c.halo != 0 ? discs * 32 * 3 + (c.capsule ? 2 * 3 : 0) : 0;
    const uint32_t shapeLines = discs * 32 * 2 + (c.capsule ? 2 * 2 : 0);
    // Two vertices per line.
    ASSERT_EQ(lines.size(), 2 * (haloLines + shapeLines)) << c.capsule << c.style;
    for (size_t i = 0; i < lines.size(); ++i) {
      // The halo is drawn before the shape, so its lines come first in the single line draw.
      const uint32_t alpha = i < 2 * haloLines ? c.halo : c.line;
      ASSERT_EQ(lines[i].colour, (alpha << 24) | c.rgb) << i;
    }
    ASSERT_EQ(triangles.size(), c.fill != 0 ? (discs * 32 + (c.capsule ? 2 : 0)) * 3 : 0u);
    for (const ShapeVertex& t : triangles) ASSERT_EQ(t.colour, (c.fill << 24) | c.rgb);
    if (c.halo != 0 && !c.capsule) {
      // Halo point 0 at c + 1.12 r x right: x (-0.5 + 0.336) / 3.
      EXPECT_NEAR(lines[0].x, (-0.164f / 3.0f + 1.0f) * 400.0f, 1e-3);
    }
  }
}

// The table fits 150 less 150 x age / 200, truncated: age 1 gives 149.25 -> 149, 100 gives 75, 199
// gives 0.75 -> 0, and 200 or more gives 0.
TEST(HitboxRules, AfterimagesFadeOverTwoHundredMilliseconds) {
  const struct {
    uint32_t age;
    uint32_t opacity;
  } table[] = {{0, 150}, {1, 149}, {100, 75}, {199, 0}, {200, 0}, {5000, 0}};
  for (const auto& row : table) EXPECT_EQ(AfterimageOpacity(row.age), row.opacity) << row.age;

  HitTrail trail;
  // One sphere is recorded at 1000 ms. At 1100 it is 100 ms old and drawn at opacity 75 by the
  // styled rules, with fill 75 x 112 / 255 -> 32; at 1200 it is 200 ms old and draws nothing.
  Record(trail, 1000, false, {0, 0, 2}, {0, 0, 2}, 0.5f);
  for (const uint32_t now : {1100u, 1200u}) {
    Frame frame(PlainCamera());
    DrawAfterimages(frame.context, trail, now);
    frame.Flush();
    if (now == 1100) {
      ASSERT_FALSE(frame.Lines().empty());
      // The last line vertex belongs to the shape's own lines, drawn after the halo at the full
      // afterimage opacity.
      EXPECT_EQ(frame.Lines().back().colour, (75u << 24) | 0xFF2D3C);
      EXPECT_EQ(frame.Triangles().front().colour, (32u << 24) | 0xFF2D3C);
    } else {
      EXPECT_TRUE(frame.Lines().empty() && frame.Triangles().empty()) << "nothing at 200 ms";
    }
  }
}

// Entries wrap after 96: the 97th record (time 97, odd, so a sphere) overwrites entry 0 and next
// moves to 1; entry 1 keeps time 2, a capsule.
TEST(HitboxRules, TheTrailIsARingOf96) {
  HitTrail trail;
  for (uint32_t i = 1; i <= 97; ++i) Record(trail, i, i % 2 == 0, {1, 2, 3}, {4, 5, 6}, 0.5f);
  EXPECT_EQ(trail.next, 1u);
  EXPECT_EQ(trail.entries[0].time, 97u);
  EXPECT_EQ(trail.entries[0].capsule, 0);
  EXPECT_EQ(trail.entries[1].time, 2u);
  EXPECT_EQ(trail.entries[1].capsule, 1);
  // Entry 95 holds time 96, with p2 stored as given.
  EXPECT_EQ(trail.entries[95].p2[2], 6.0f);
}

// ToucheFrom keeps 1 to 254 and maps 0, and anything from 255 up, to 117, the virtual-key code of
// F6.
TEST(HitboxRules, ToucheZeroAndFrom255OnTakeF6) {
  const struct {
    UINT value;
    UINT key;
  } table[] = {{0, 117}, {1, 1}, {254, 254}, {255, 117}, {300, 117}, {0xFFFFFFFB, 117}};
  for (const auto& row : table) EXPECT_EQ(ToucheFrom(row.value), row.key) << row.value;

  const std::filesystem::path ini = std::filesystem::temp_directory_path() / "hitbox_rules.ini";
  // Each case writes an ini with CRLF lines and reads it back. A missing key keeps its default
  // (F6, Style on, Trainee on), and an empty file gives all three defaults.
  for (const auto& [text, touche, style, trainee] :
       {std::tuple{"[Hitbox]\r\nTouche=300\r\nStyle=0\r\n", 117u, false, true},
        std::tuple{"[Hitbox]\r\nTouche=0\r\nTrainee=0\r\n", 117u, true, false},
        std::tuple{"[Hitbox]\r\nTouche=120\r\n", 120u, true, true}, std::tuple{"", 117u, true, true}}) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ReadSettings opens it.
    std::ofstream(ini, std::ios::binary) << text;
    const Settings s = ReadSettings(ini.wstring().c_str());
    EXPECT_EQ(s.touche, touche) << text;
    EXPECT_EQ(s.style, style) << text;
    EXPECT_EQ(s.trainee, trainee) << text;
  }
  std::filesystem::remove(ini);
}

// KeyPressed reports only an up-to-down change while the window is in the foreground, so holding
// the key for five polls steps the mode once; NextMode cycles 0, 1, 2 and back to 0.
TEST(HitboxRules, AHeldKeyChangesTheModeOnceAndAPressElsewhereDoesNothing) {
  bool wasDown = false;
  int mode = kModeOff;
  auto poll = [&](bool foreground, bool down) {
    if (KeyPressed(&wasDown, foreground, down)) mode = NextMode(mode);
  };
  for (int i = 0; i < 5; ++i) poll(true, true);
  EXPECT_EQ(mode, 1) << "held down: one press";
  poll(true, false);
  poll(true, true);
  EXPECT_EQ(mode, 2);
  poll(true, false);
  // Presses while another window has the focus change nothing.
  poll(false, true);
  poll(false, true);
  EXPECT_EQ(mode, 2) << "another process has the focus";
  poll(true, false);
  poll(true, true);
  EXPECT_EQ(mode, 0) << "2 -> 0";
}

// --- the frame's reading of the fake host's tables ---

constexpr uint32_t kMapOffset = 0x2100000;  // a free place of the fake host for the shape maps

// Copies the float's in-memory bytes into the fake host.
void WriteF32(uint32_t offset, float v) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &v, 4);
  WriteHost(offset, bytes);
}
// x, y and z as three floats at 4-byte steps.
void WritePoint(uint32_t offset, Vec3 p) {
  WriteF32(offset, p.x);
  WriteF32(offset + 4, p.y);
  WriteF32(offset + 8, p.z);
}

// Each test starts from the same host state. Per side there is a 16-byte shape map of 0xFF bytes,
// referenced by the player block's map pointer, and the attack flag is set to 1. The shape kind
// table (60 bytes) and body kind table (64 bytes) are zeroed, so only what a test writes is found.
class HostScene : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int side = 0; side < 2; ++side) {
      const uint32_t map = kMapOffset + 16 * side;
      WriteHost(map, std::vector<uint8_t>(16, 0xFF));
      WriteHostU32(GamePlayerBlock + kPlayerBlockSize * side + kShapeMapPointer,
                   static_cast<uint32_t>(HostAt(map)));
      WriteHost(GamePlayerBlock + kPlayerBlockSize * side + kAttackActive, {1});
    }
    WriteHost(GameCollisionShapes, std::vector<uint8_t>(60, 0));
    WriteHost(kBodyKinds, std::vector<uint8_t>(64, 0));
  }
  // Side 0, slot 0: an attack sphere (0, 0, 2) of 0.5 and a body sphere (0, 1, 4) of 0.4.
  static void Shapes() {
    WriteHost(kMapOffset, {0});
    WriteHost(GameCollisionShapes, {kKindSphere});
    WriteF32(kAttackSphereRadius, 0.5f);
    WritePoint(kAttackSphereCentre, {0, 0, 2});
    WriteHost(kBodyKinds, {kKindSphere});
    WriteF32(kBodySphereRadius, 0.4f);
    WritePoint(kBodySphereCentre, {0, 1, 4});
  }
};

// Mode 1 draws bodies and attacks, mode 2 attacks only, so the body count drops to 0 while side 0
// keeps its one attack.
TEST_F(HostScene, ModeTwoCountsNoBodiesAndTheStatisticsPointIsTheFirstBodySphere) {
  Shapes();
  for (const int mode : {kModeBodies, kModeAttacks}) {
    Frame frame(PlainCamera());
    HitTrail trail;
    const SceneCounts counts = DrawScene(frame.context, trail, 1000, mode, true);
    EXPECT_EQ(counts.attacks[0], 1) << mode;
    EXPECT_EQ(counts.attacks[1], 0) << mode;
    EXPECT_EQ(counts.bodies, mode == kModeBodies ? 1 : 0) << mode;
  }
  // (0, 1, 4): x 400, y (1 - 0.25) x 300.
  EXPECT_EQ(HostStatisticsPoint(PlainCamera()), 400L * 10000 + 225);
  // The point is packed as x x 10000 + y, here 4000225; moving the body sphere to the origin gives
  // depth 0, under the near limit, so the result is kNoPoint.
  WritePoint(kBodySphereCentre, {0, 0, 0});
  EXPECT_EQ(HostStatisticsPoint(PlainCamera()), kNoPoint) << "behind the camera";
  // The centre is restored so that only the null map pointer explains the next kNoPoint.
  WritePoint(kBodySphereCentre, {0, 1, 4});
  WriteHostU32(GamePlayerBlock + kShapeMapPointer, 0);
  EXPECT_EQ(HostStatisticsPoint(PlainCamera()), kNoPoint) << "no shape map";
}

// The flag must be exactly 1, so a flag of 2 counts nothing; a radius of 10 is out of range and
// also counts nothing.
TEST_F(HostScene, AttacksNeedTheActiveFlagAndRadiiInRangeAndAreRecordedEvery15Ms) {
  Shapes();
  WriteHost(GamePlayerBlock + kAttackActive, {2});
  Frame inactive(PlainCamera());
  HitTrail trail;
  EXPECT_EQ(DrawScene(inactive.context, trail, 1000, kModeAttacks, true).attacks[0], 0);
  WriteHost(GamePlayerBlock + kAttackActive, {1});
  WriteF32(kAttackSphereRadius, 10.0f);
  EXPECT_EQ(DrawScene(inactive.context, trail, 1000, kModeAttacks, true).attacks[0], 0);
  WriteF32(kAttackSphereRadius, 0.5f);

  // A fresh trail. Recording needs at least 15 ms since lastRecording: 1014 is 14 ms after 1000
  // and skipped, while 1015 is recorded.
  trail = {};
  Frame frame(PlainCamera());
  for (const uint32_t now : {1000u, 1014u, 1015u}) DrawScene(frame.context, trail, now, kModeAttacks, true);
  EXPECT_EQ(trail.next, 2u) << "1000 and 1015 recorded, 1014 not";
  EXPECT_EQ(trail.entries[1].time, 1015u);
  EXPECT_EQ(trail.entries[1].radius, 0.5f);
  EXPECT_EQ(trail.lastRecording, 1015u);

  // Side 1's capsule: slot 0, kind entry 15, ends at entry 15.
  WriteHost(kMapOffset + 16, {0});
  // Entry 15 sits at 2, 4 and 32 bytes per entry in the kind, radius and end tables: offsets 30,
  // 60 and 32 x 15.
  WriteHost(GameCollisionShapes + 30, {kKindCapsule});
  WriteF32(kAttackCapsuleRadius + 60, 0.3f);
  WritePoint(kAttackCapsuleEnds + 32 * 15, {-1, 0, 3});
  WritePoint(kAttackCapsuleEnds + 32 * 15 + kSecondEnd, {1, 0, 3});
  // At 2000 both sides record: side 0's sphere goes into entry 2 and side 1's capsule into entry
  // 3.
  EXPECT_EQ(DrawScene(frame.context, trail, 2000, kModeAttacks, true).attacks[1], 1);
  EXPECT_EQ(trail.entries[3].capsule, 1);
  EXPECT_EQ(trail.entries[3].p2[0], 1.0f);
}

// The attack flag is 0, so no live attack is drawn and every line comes from the afterimage
// recorded at 1000, which is 100 ms old at 1100.
TEST_F(HostScene, WithTraineeOnAndStyleOffShapesAreRecordedButNoAfterimagesDrawn) {
  Shapes();
  WriteHost(GamePlayerBlock + kAttackActive, {0});
  HitTrail trail;
  Record(trail, 1000, false, {0, 0, 2}, {0, 0, 2}, 0.5f);
  // Style off hides afterimages and Style on draws them; Trainee off hides them even with Style
  // on.
  Frame plain(PlainCamera(), false);
  DrawScene(plain.context, trail, 1100, kModeAttacks, true);
  EXPECT_EQ(plain.batch->LineCount(), 0u);
  Frame styled(PlainCamera(), true);
  DrawScene(styled.context, trail, 1100, kModeAttacks, true);
  EXPECT_GT(styled.batch->LineCount(), 0u);
  Frame off(PlainCamera(), true);
  DrawScene(off.context, trail, 1100, kModeAttacks, false);
  EXPECT_EQ(off.batch->LineCount(), 0u) << "Trainee off: no afterimages";

  // With the attack active again, recording happens even in the unstyled frame.
  WriteHost(GamePlayerBlock + kAttackActive, {1});
  HitTrail fresh;
  DrawScene(plain.context, fresh, 3000, kModeAttacks, true);
  EXPECT_EQ(fresh.next, 1u) << "recorded without Style";
}

}  // namespace
}  // namespace vesk::extra::Hitbox
