/*
 * Decides on each call, by DetMathSwitch, whether the host's maths runs or the deterministic
 * routines do. Each D3DX replacement first asks HostOwn: with the switch at 0 and the replaced
 * address known it forwards the call unchanged and returns what the host's function returns;
 * otherwise it computes through det_maths and returns out, as the D3DX functions return their
 * output pointer.
 */
#include "rollback/maths/det_replacements.h"

#include "common/host/host_address.h"

namespace vesk::rollback {
namespace {

using MultiplyFn = DetMatrix*(VESK_STDCALL*)(DetMatrix*, const DetMatrix*, const DetMatrix*);
using InverseFn = DetMatrix*(VESK_STDCALL*)(DetMatrix*, float*, const DetMatrix*);
using RotationAxisFn = DetMatrix*(VESK_STDCALL*)(DetMatrix*, const DetVector3*, float);
using QuaternionFn = DetQuaternion*(VESK_STDCALL*)(DetQuaternion*, const DetMatrix*);
using PlaneFn = DetPlane*(VESK_STDCALL*)(DetPlane*, const DetVector3*, const DetVector3*, const DetVector3*);

// The replaced function while the switch is 0, else null (the replacement computes).
template <typename Fn>
Fn HostOwn(D3dxReplacement which) {
  const uint32_t replaced = ReplacedD3dx[which];
  // The switch is read on every call, so a change takes effect from the next one; with replaced at
  // 0 the replacement computes even with the switch off.
  if (DetMathSwitch.load() != 0 || replaced == 0) return nullptr;
  return HostFunction<Fn>(HostPointer(replaced));
}

}  // namespace

std::atomic<uint32_t> DetMathSwitch{0};
uint32_t ReplacedD3dx[kD3dxReplacements] = {};

void SetDetMathSwitch(uint32_t value) { DetMathSwitch.exchange(value); }

void DeterministicMathsOff() { DetMathSwitch.exchange(0); }

DetMatrix* VESK_STDCALL DetMatrixMultiply(DetMatrix* out, const DetMatrix* m1, const DetMatrix* m2) {
  if (const auto own = HostOwn<MultiplyFn>(kD3dxMatrixMultiply)) return own(out, m1, m2);
  MultiplyMatrices(out, m1, m2);
  return out;
}

DetMatrix* VESK_STDCALL DetMatrixInverse(DetMatrix* out, float* determinant, const DetMatrix* m) {
  if (const auto own = HostOwn<InverseFn>(kD3dxMatrixInverse)) return own(out, determinant, m);
  // A singular matrix gives null, as D3DXMatrixInverse does, with out untouched and the
  // determinant still stored.
  return InvertMatrix(out, determinant, m) ? out : nullptr;
}

DetMatrix* VESK_STDCALL DetMatrixRotationAxis(DetMatrix* out, const DetVector3* axis, float angle) {
  if (const auto own = HostOwn<RotationAxisFn>(kD3dxMatrixRotationAxis)) return own(out, axis, angle);
  RotationAxisMatrix(out, axis, angle);
  return out;
}

DetQuaternion* VESK_STDCALL DetQuaternionRotationMatrix(DetQuaternion* out, const DetMatrix* m) {
  if (const auto own = HostOwn<QuaternionFn>(kD3dxQuaternionRotationMatrix)) return own(out, m);
  QuaternionFromMatrix(out, m);
  return out;
}

DetPlane* VESK_STDCALL DetPlaneFromPoints(DetPlane* out, const DetVector3* p1, const DetVector3* p2,
                                          const DetVector3* p3) {
  if (const auto own = HostOwn<PlaneFn>(kD3dxPlaneFromPoints)) return own(out, p1, p2, p3);
  PlaneThroughPoints(out, p1, p2, p3);
  return out;
}

// DetSinCos gives both values; the sine is dropped here, the cosine in DetSinValue.
float VESK_CDECL DetCosValue(float angle) {
  float sine = 0.0f;
  float cosine = 0.0f;
  DetSinCos(angle, &sine, &cosine);
  return cosine;
}

float VESK_CDECL DetSinValue(float angle) {
  float sine = 0.0f;
  float cosine = 0.0f;
  DetSinCos(angle, &sine, &cosine);
  return sine;
}

// The arctangent stays in double until this single rounding to float.
void VESK_CDECL DetAtan2Store(double y, double x, float* slot) { *slot = static_cast<float>(DetAtan2Core(y, x)); }

}  // namespace vesk::rollback
