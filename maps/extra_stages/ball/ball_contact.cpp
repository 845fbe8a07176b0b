/*
 * Decides whether a fighter touches the FIREWORKS flying ball. BallContactTest checks the host's
 * tag and stage, then copies node 102's world matrix and three bones from the player's body
 * record. It hands them to the pure BallBoxContact, which inverts the matrix's 3x3 part and maps
 * each bone into the box's local frame. BallDiagText reads node 1's render and animation fields
 * through guarded reads into one formatted line, and LogBallDiag writes at most 80 such lines.
 */
#include "maps/extra_stages/ball/ball_contact.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {
namespace {

// The line is formatted with snprintf into this buffer, so a longer line is cut at 511 characters.
constexpr uint32_t kLineBytes = 512;  // at most 511 characters
// Row-vector layout: elements 12, 13 and 14 hold the translation.
constexpr uint32_t kTranslation = 12;
constexpr uint32_t kDiagonal[3] = {0, 5, 10};
// An affine matrix must hold (0, 0, 0, 1) at these four elements; BallBoxContact compares them
// exactly.
constexpr uint32_t kLastColumn[4] = {3, 7, 11, 15};

// Calls that have already logged, compared against kBallDiagCalls; only the test reset lowers it.
uint32_t g_diagCalls = 0;

bool AllFinite(const float* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// The inverse of the upper-left 3x3 (row vectors); false when singular or not finite.
bool Invert3(const float (&m)[kMatrixFloats], double (&inv)[9]) {
  // The 3x3 part skips each row's fourth element, so it sits at indices 0-2, 4-6 and 8-10. Doubles
  // keep the determinant's rounding small.
  const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (det == 0.0 || !std::isfinite(det)) return false;
  // Cofactors laid out already transposed (the adjugate), so dividing by det gives the inverse in
  // the same row-major order.
  const double cof[9] = {e * i - f * h, c * h - b * i, b * f - c * e, f * g - d * i, a * i - c * g,
                         c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d};
  for (uint32_t k = 0; k < 9; ++k) {
    // Each entry is checked as well as det, since a very small but nonzero det can still push the
    // quotient to infinity.
    inv[k] = cof[k] / det;
    if (!std::isfinite(inv[k])) return false;
  }
  return true;
}

// For an identity 3x3 with translation (0, 0, 0), the bone (0.29, 0, 0) is inside. The bone (0.30,
// 0, 0) is outside, because the limits are strict.
bool InsideBox(const double (&inv)[9], const float (&m)[kMatrixFloats], const float (&bone)[3]) {
  const double v[3] = {bone[0] - static_cast<double>(m[kTranslation]), bone[1] - static_cast<double>(m[kTranslation + 1]),
                       bone[2] - static_cast<double>(m[kTranslation + 2])};
  for (uint32_t col = 0; col < 3; ++col) {
    // Row vectors: local = (world - t) * inverse.
    const double local = v[0] * inv[col] + v[1] * inv[3 + col] + v[2] * inv[6 + col];
    // Written as a negated conjunction so that a NaN local coordinate counts as outside.
    if (!(local > -kBallBoxHalf && local < kBallBoxHalf)) return false;
  }
  return true;
}

// A null address is never read and gives 0; otherwise it gives what the guarded read leaves in a
// value that starts at 0.
uint32_t Guarded(uintptr_t address) {
  uint32_t value = 0;
  if (address != 0) vesk::GuardedReadU32(address, &value);
  return value;
}

}  // namespace

// The checks run in order: a finite matrix, the affine last column, then an invertible 3x3. A bone
// with a non-finite coordinate is skipped rather than failing the test, and the first bone inside
// returns 19.
uint32_t BallBoxContact(const float (&matrix)[kMatrixFloats], const float (*bones)[3], uint32_t boneCount) {
  if (!AllFinite(matrix, kMatrixFloats)) return 0;
  for (uint32_t k = 0; k < 4; ++k) {
    if (matrix[kLastColumn[k]] != (k == 3 ? 1.0f : 0.0f)) return 0;
  }
  double inv[9];
  if (!Invert3(matrix, inv)) return 0;
  for (uint32_t b = 0; b < boneCount; ++b) {
    if (!AllFinite(bones[b], 3)) continue;
    if (InsideBox(inv, matrix, bones[b])) return kBallContactCode;
  }
  return 0;
}

uint32_t BallContactTest(uintptr_t host, uint32_t player, uint8_t armed) {
  // Only players 0 and 1 are accepted, so the body-record index below stays within two records.
  if (armed == 0 || host == 0 || player > 1) return 0;
  if (EffectWord(host + offsetof(Ps4Host, tag)) != kPs4HostTag) return 0;
  if (EffectWord(host + offsetof(Ps4Host, hostStageId)) != kFireworksStageId) return 0;
  const uintptr_t node = NodeAt(host, kFlyingBallNode);
  if (node == 0) return 0;
  float matrix[kMatrixFloats];
  std::memcpy(matrix, reinterpret_cast<const void*>(node + kNodeWorldMatrix), sizeof matrix);
  float bones[3][3];
  // Player 1's record lies one kBallBodiesStride past player 0's; bones are taken at 0x20, 0x00
  // and 0x40 within it.
  const uintptr_t bodies = HostBase() + GamePlayerBodies + kPlayerBodiesStride * player;
  for (uint32_t b = 0; b < 3; ++b) std::memcpy(bones[b], reinterpret_cast<const void*>(bodies + kContactBones[b]), sizeof bones[b]);
  return BallBoxContact(matrix, bones, 3);
}

std::string BallDiagText(uintptr_t host, const char* label) {
  uintptr_t node = 0;
  // Node 1 is looked up only when the host has a node array holding at least two entries.
  if (host != 0 && EffectWord(host + kHostNodeArray) != 0 && EffectWord(host + kHostNodeCount) >= kBallNode + 1) {
    node = NodeAt(host, kBallNode);
  }
  uint32_t render = 0, anim = 0, nodeFlags = 0;
  float matrix[kMatrixFloats] = {};
  if (node != 0) {
    render = Guarded(node + kNodeRenderObject);
    anim = Guarded(node + kNodeAnimation);
    nodeFlags = Guarded(node + kNodeFlags);
    vesk::GuardedRead(matrix, node + kNodeWorldMatrix, sizeof matrix);
  }
  // Each read further down the chain runs only if the pointer it starts from is nonzero, so a
  // missing node, render object or animation leaves the fields after it at 0.
  const uint32_t renderFlags = render != 0 ? Guarded(vesk::HostPointer(render) + kRenderFlags) : 0;
  const uint32_t animFlags = anim != 0 ? Guarded(vesk::HostPointer(anim) + kAnimationFlagsWord) : 0;
  const uint32_t queue = anim != 0 ? Guarded(vesk::HostPointer(anim) + kAnimationQueue) : 0;
  const uint32_t next = queue != 0 ? Guarded(vesk::HostPointer(queue) + kQueueNext) : 0;
  char line[kLineBytes];
  std::snprintf(line, sizeof line,
                "FIREWORKS ball diag %s: owner=%p node=%p render=%p anim=%p roflags=%08lX nflags=%08lX "
                "animflags=%08lX queue=%08lX next=%08lX pos=(%.3f,%.3f,%.3f) matrix-diagonal=(%.3f,%.3f,%.3f).",
                label != nullptr ? label : "", reinterpret_cast<void*>(host), reinterpret_cast<void*>(node),
                reinterpret_cast<void*>(vesk::HostPointer(render)), reinterpret_cast<void*>(vesk::HostPointer(anim)),
                static_cast<unsigned long>(renderFlags), static_cast<unsigned long>(nodeFlags),
                static_cast<unsigned long>(animFlags), static_cast<unsigned long>(queue),
                static_cast<unsigned long>(next), matrix[kTranslation], matrix[kTranslation + 1],
                matrix[kTranslation + 2], matrix[kDiagonal[0]], matrix[kDiagonal[1]], matrix[kDiagonal[2]]);
  return line;
}

void LogBallDiag(uintptr_t host, const char* label) {
  // Once 80 calls have counted, later calls return before the text is even built.
  if (g_diagCalls >= kBallDiagCalls) return;
  ++g_diagCalls;
  EsLog(BallDiagText(host, label).c_str());
}

#ifdef VESK_TEST_SEAMS
void ResetBallDiagForTest() { g_diagCalls = 0; }
#endif

}  // namespace TarnMaps::ExtraStages
