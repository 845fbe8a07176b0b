// Deterministic maths: sine, cosine, arctangent and five D3DX matrix routines computed
// with basic IEEE-754 operations only (add, subtract, multiply, divide, square root,
// floor, truncation), each sum taken left to right in one fixed order, so that both
// players' machines get the same bits from the same inputs. Nothing here reads the
// switch or the host: these are the computations the replacements run.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// D3DX types as the library defines them: a matrix is 16 floats, row-major (m[0..3]
// the first row), row vectors.
struct DetMatrix {
  float m[16];
};
struct DetVector3 {
  float x, y, z;
};
struct DetQuaternion {
  float x, y, z, w;
};
struct DetPlane {
  float a, b, c, d;
};
static_assert(sizeof(DetMatrix) == 64);
static_assert(sizeof(DetVector3) == 12);
static_assert(sizeof(DetQuaternion) == 16);
static_assert(sizeof(DetPlane) == 16);

// floor of a double from additions alone: exact, and it leaves the x87 stack and the C
// runtime out of the result.
double DetFloor(double x);

// Sine and cosine of a single angle (double arithmetic, results rounded to single).
void DetSinCos(float angle, float* sine, float* cosine);
// The arctangent's Taylor series to the term of degree 21, in Horner form.
double DetAtanSeries(double z);
double DetAtan2Core(double y, double x);

// The matrix routines (single arithmetic; square roots in double). out may be an input.
void MultiplyMatrices(DetMatrix* out, const DetMatrix* m1, const DetMatrix* m2);
// False (out untouched) when m is singular; *det gets the determinant when det is not null.
bool InvertMatrix(DetMatrix* out, float* det, const DetMatrix* m);
void RotationAxisMatrix(DetMatrix* out, const DetVector3* axis, float angle);
void QuaternionFromMatrix(DetQuaternion* out, const DetMatrix* m);
void PlaneThroughPoints(DetPlane* out, const DetVector3* p1, const DetVector3* p2, const DetVector3* p3);

}  // namespace vesk::rollback
