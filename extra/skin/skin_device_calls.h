// What the skin hooks share to reach the device: the methods the hooks replaced (the
// module's own calls go through them, so they never enter its hooks again), the host
// thread's last error kept across a hook's own work, and the unbinding of the extra
// targets.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include "common/host/host_call.h"
#include "extra/skin/vori_zur.h"

namespace vesk::extra::VoriZUR {

using ResetFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
using PresentFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
using StretchRectFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, IDirect3DSurface9*, const RECT*, IDirect3DSurface9*,
                                             const RECT*, D3DTEXTUREFILTERTYPE);
using SetRenderTargetFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, DWORD, IDirect3DSurface9*);
using SetSurfaceFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, IDirect3DSurface9*);
using SetTextureFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, DWORD, IDirect3DBaseTexture9*);
using DrawIndexedFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT);
using SetPixelShaderFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, IDirect3DPixelShader9*);
using SetConstantsFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, UINT, const float*, UINT);

// The method the hook took the place of, in that method's shape.
template <typename Method>
Method Saved(Hook hook, IDirect3DDevice9* device) {
  return reinterpret_cast<Method>(SlotHooks(hook).Previous(device));
}

inline HRESULT SavedSetRenderTarget(IDirect3DDevice9* device, DWORD index, IDirect3DSurface9* surface) {
  return Saved<SetRenderTargetFn>(Hook::SetRenderTarget, device)(device, index, surface);
}
inline HRESULT SavedSetPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9* shader) {
  return Saved<SetPixelShaderFn>(Hook::SetPixelShader, device)(device, shader);
}
inline HRESULT SavedSetTexture(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture) {
  return Saved<SetTextureFn>(Hook::SetTexture, device)(device, stage, texture);
}
inline HRESULT SavedSetPixelShaderConstantF(IDirect3DDevice9* device, UINT start, const float* data, UINT count) {
  return Saved<SetConstantsFn>(Hook::SetPixelShaderConstantF, device)(device, start, data, count);
}

// The host finds its thread's last error as it left it.
class KeepLastError {
 public:
  KeepLastError() : error_(GetLastError()) {}
  ~KeepLastError() { SetLastError(error_); }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  DWORD error_;
};

// Render targets 1 to 3 set to none, only while the extra targets sit there.
void UnbindExtraTargets(IDirect3DDevice9* device);

// A one-frame trace runs and the passes are not being played: the game's own calls are
// traced.
bool TracingHostCalls();
// "<what> <index> -> <surface> <width>x<height> fmt <format>" in the trace (zeros for none).
void TraceSurface(const char* what, DWORD index, IDirect3DSurface9* surface);

}  // namespace vesk::extra::VoriZUR
