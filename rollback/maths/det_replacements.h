// The switch of the deterministic maths and the functions the host reaches in place of
// its own: the five D3DX replacements (the library's stdcall convention, put in the
// host's import slots) and the values behind the three x87 stubs. With the switch at 0
// the host's own code runs: the stubs execute the host's instructions and each D3DX
// replacement calls the function it replaced, when that one is known.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"
#include "rollback/maths/det_maths.h"

namespace vesk::rollback {

// 1 while an online match can use rollback (set by the online phase with
// OnlineFightArmed, cleared by the fight-step hook when the match is over).
extern std::atomic<uint32_t> DetMathSwitch;
void SetDetMathSwitch(uint32_t value);
// The frame loop's call when an online match is over.
void DeterministicMathsOff();

// The replaced D3DX functions, in this order (host addresses; 0 when the host does not
// import the name).
enum D3dxReplacement : size_t {
  kD3dxMatrixMultiply,
  kD3dxMatrixInverse,
  kD3dxMatrixRotationAxis,
  kD3dxQuaternionRotationMatrix,
  kD3dxPlaneFromPoints,
  kD3dxReplacements,
};
extern uint32_t ReplacedD3dx[kD3dxReplacements];

DetMatrix* VESK_STDCALL DetMatrixMultiply(DetMatrix* out, const DetMatrix* m1, const DetMatrix* m2);
DetMatrix* VESK_STDCALL DetMatrixInverse(DetMatrix* out, float* determinant, const DetMatrix* m);
DetMatrix* VESK_STDCALL DetMatrixRotationAxis(DetMatrix* out, const DetVector3* axis, float angle);
DetQuaternion* VESK_STDCALL DetQuaternionRotationMatrix(DetQuaternion* out, const DetMatrix* m);
DetPlane* VESK_STDCALL DetPlaneFromPoints(DetPlane* out, const DetVector3* p1, const DetVector3* p2,
                                          const DetVector3* p3);

// What the DetCos and DetSin stubs hand on to with the switch on (cdecl, the float
// argument on the stack, the result on the x87 stack as the host's functions return it).
float VESK_CDECL DetCosValue(float angle);
float VESK_CDECL DetSinValue(float angle);
// What the DetAtan2 stub calls with the switch on: atan2(y, x) rounded to single into
// the caller's stack slot.
void VESK_CDECL DetAtan2Store(double y, double x, float* slot);

}  // namespace vesk::rollback
