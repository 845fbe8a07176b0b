// VoriZUR: the skin shading module's frame. Its worker finds the host's Direct3D 9
// device, puts its hooks into nine slots of the device's method table and redirects the
// host call made just before the scene pass to SkinPassStub; the hooks then run on the
// host's render thread for the life of the process.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstddef>
#include <cstdint>

#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_call.h"
#include "extra/frame/frame.h"
#include "extra/skin/skin_settings.h"

VESK_EXTRA_EXPORT void VoriZUR_Demarrer();
// Entered by the host's redirected call: keeps every general register and the flags
// around SkinPasses, then goes on to SkinCallTarget with the host's stack, as the call
// would have.
VESK_EXTRA_EXPORT void SkinPassStub();
// The scene-target bookkeeping done just before the host's scene pass.
VESK_EXTRA_EXPORT void SkinPasses();
// The target the redirected call had.
VESK_EXTRA_EXPORT uint32_t SkinCallTarget;

namespace vesk::extra::VoriZUR {

inline constexpr size_t kRendererReadable = 200;  // of the object at GameRendererPtrB
inline constexpr uint32_t GameSkinPassCall = 0x36C52A;   // E8 rel32 to GameSceneTarget
inline constexpr uint32_t GameSceneTarget = 0x37D4D0;

inline constexpr int kDeviceSleeps = 1200;
inline constexpr DWORD kTablePauseMs = 500;
inline constexpr int kRedirectAttempts = 10;
inline constexpr DWORD kRedirectPauseMs = 20;
inline constexpr DWORD kRereadMs = 1000;  // settings re-read once more than this has passed
inline constexpr size_t kTableSlots = 119;
inline constexpr uint32_t kHighestDevice = 0xFFFFFFFB;
inline constexpr uint32_t kTraceLines = 3001;  // at most, in one trace
inline constexpr char kTraceExtension[] = ".trace";

// Logged in the sweat summary; -1 while unreadable.
inline constexpr uint32_t GameSweatOption = 0xF74268;  // u32
inline constexpr uint32_t GameSweatFlag = 0xFD2080;    // u8
inline constexpr int32_t kUnreadableHostValue = -1;

// The device methods exchanged, by their slot in IDirect3DDevice9's method table.
enum class Hook : size_t {
  Reset,                   // 16
  Present,                 // 17
  StretchRect,             // 34
  SetRenderTarget,         // 37
  SetDepthStencilSurface,  // 39
  SetTexture,              // 65
  DrawIndexedPrimitive,    // 82
  SetPixelShader,          // 107
  SetPixelShaderConstantF, // 109
  Count
};
inline constexpr size_t kHookCount = static_cast<size_t>(Hook::Count);
inline constexpr size_t kHookSlots[kHookCount] = {16, 17, 34, 37, 39, 65, 82, 107, 109};

// The hooks, each in the shape of the method it replaces.
HRESULT VESK_STDCALL SkinReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters);
HRESULT VESK_STDCALL SkinPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination, HWND window,
                                 const RGNDATA* region);
HRESULT VESK_STDCALL SkinStretchRect(IDirect3DDevice9* device, IDirect3DSurface9* source, const RECT* sourceRect,
                                     IDirect3DSurface9* destination, const RECT* destinationRect,
                                     D3DTEXTUREFILTERTYPE filter);
HRESULT VESK_STDCALL SkinSetRenderTarget(IDirect3DDevice9* device, DWORD index, IDirect3DSurface9* surface);
HRESULT VESK_STDCALL SkinSetDepthStencilSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface);
HRESULT VESK_STDCALL SkinSetTexture(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture);
HRESULT VESK_STDCALL SkinDrawIndexedPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex,
                                              UINT minIndex, UINT vertices, UINT startIndex, UINT primitives);
HRESULT VESK_STDCALL SkinSetPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9* shader);
HRESULT VESK_STDCALL SkinSetPixelShaderConstantF(IDirect3DDevice9* device, UINT start, const float* data, UINT count);

// The slot hooks of one method; Previous() is the method the hook calls.
DeviceSlotHooks& SlotHooks(Hook hook);

// One line of the module's log (the tests' observer sees it too).
void SkinLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fills the three extra targets that exist with 0 and clears skin drawn.
void ClearSssTargets();

// While a one-frame trace runs and fewer than 3,001 lines were written in it, one
// "TRACE" line.
void SkinTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The toggle key acts on the press (down now, up at the previous Present), and only
// while the game's window is in front.
inline bool TogglePressed(bool down, bool wasDown, bool foregroundOurs) { return down && !wasDown && foregroundOurs; }

// The object at GameRendererPtrB and the device it holds, each readable; null otherwise.
IDirect3DDevice9* ReachableDevice(uintptr_t hostBase);

// Up to ten attempts, 20 ms apart, to point the host's call at SkinPassStub; true when
// written. Each attempt that finds another call logs it; one that cannot hold every
// other thread outside the call writes nothing.
bool RedirectSceneCall(uintptr_t hostBase);

// The closing line of the install.
void FormatInstalledLine(const void* device, bool enabled, bool redirected, char* out, size_t capacity);

// What the tests put in place of the clock, the key, the window test, the kernel
// builder, and where they read the module's lines (unmasked).
struct TestSeams {
  DWORD (*clock)() = nullptr;
  bool (*keyDown)(int key) = nullptr;
  bool (*foregroundOurs)() = nullptr;
  void (*buildKernel)(int taps) = nullptr;
  void (*observer)(const char* line) = nullptr;
};
void SetTestSeams(const TestSeams& seams);

// The trace request file: the settings path with its extension replaced by ".trace"
// (empty when it does not fit).
void TraceRequestPath(const char* ini, char* out, size_t capacity);

// The starter's work with a settings path of the caller's.
void Start(const char* ini);
// The worker has ended (installed or not); Installed: the hooks are in place.
bool WorkerEnded();
bool Installed();
IDirect3DDevice9* Device();
// The settings the hooks use now.
const SkinSettings& CurrentSettings();
// The device and settings the hooks work with: the install sets them; tests that enter
// the hooks without an install set them here.
void UseDevice(IDirect3DDevice9* device, const SkinSettings& settings);

}  // namespace vesk::extra::VoriZUR
