/*
 * Puts the takeover's Present relay into a Direct3D 9 device method table, either by relying on
 * the indicator's hook or by making a throwaway device whose class table it patches.
 * PlaceTakeoverDisplay picks between the two. HostDeviceMethodTable follows the host's renderer to
 * the live device's table, and KeepRelayPlaced uses it to hook that table again when its Present
 * slot no longer holds the relay.
 */
#include "rollback/takeover/install/own_device.h"

#include <windows.h>

#include <atomic>

#include "common/graphics/direct3d_creation.h"
#include "common/host/host_call.h"
#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_game.h"
#include "rollback/indicator/indicator_present.h"
#include "rollback/indicator/present_images.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

constexpr int kHiddenSize = 8;
// Slot indices into the IDirect3D9 method table: Release is the third IUnknown entry and
// CreateDevice the seventeenth.
constexpr size_t kCreateDeviceSlot3D = 16;
constexpr size_t kReleaseSlot3D = 2;
constexpr unsigned kDefaultAdapter = 0;
constexpr int kHalDevice = 1;  // D3DDEVTYPE_HAL
constexpr DWORD kDeviceFlags = 0x20 | 0x4;  // D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED
constexpr uint32_t kSwapDiscard = 1;        // D3DSWAPEFFECT_DISCARD

using Direct3DCreate9Fn = void*(VESK_STDCALL*)(unsigned sdkVersion);
using CreateDeviceFn = long(VESK_STDCALL*)(void* direct3d, unsigned adapter, int type, HWND focus, DWORD flags,
                                           void* parameters, void** device);
using ReleaseFn = unsigned long(VESK_STDCALL*)(void* object);

// D3DPRESENT_PARAMETERS as the device creation reads it.
struct PresentParameters {
  uint32_t backBufferWidth;
  uint32_t backBufferHeight;
  uint32_t backBufferFormat;
  uint32_t backBufferCount;
  uint32_t multiSampleType;
  uint32_t multiSampleQuality;
  uint32_t swapEffect;
  HWND deviceWindow;
  BOOL windowed;
  BOOL enableAutoDepthStencil;
  uint32_t autoDepthStencilFormat;
  uint32_t flags;
  uint32_t fullScreenRefreshRate;
  uint32_t presentationInterval;
};

// A COM object's first word points at its method table, so indexing the result gives a slot's
// function address.
uintptr_t* MethodTable(void* object) { return *static_cast<uintptr_t**>(object); }

void Release(void* object) { reinterpret_cast<ReleaseFn>(MethodTable(object)[kReleaseSlot3D])(object); }

// The relay into the table of a device made on window.
bool RelayThroughDevice(void* direct3d, HWND window) {
  // In a windowed device, zero width and height take the window's client size, so only the swap
  // effect, the window and the windowed flag are set.
  PresentParameters parameters{};
  parameters.swapEffect = kSwapDiscard;
  parameters.deviceWindow = window;
  parameters.windowed = TRUE;
  void* device = nullptr;
  const auto create = reinterpret_cast<CreateDeviceFn>(MethodTable(direct3d)[kCreateDeviceSlot3D]);
  // A failed HRESULT is negative, and a success that still leaves device null is treated as a
  // failure too.
  if (create(direct3d, kDefaultAdapter, kHalDevice, window, kDeviceFlags, &parameters, &device) < 0 ||
      device == nullptr)
    return false;
  const bool placed = HookPresentSlot(MethodTable(device));
  // The device can go right after hooking, because the patched table belongs to the device class,
  // not to this object.
  Release(device);
  return placed;
}

}  // namespace

bool PlaceOwnPresentRelay() {
  const Direct3DCreation creation;
  // GetModuleHandleA only finds a d3d9.dll that is already loaded; nothing is loaded here.
  HMODULE d3d9 = GetModuleHandleA("d3d9.dll");
  const auto create =
      d3d9 != nullptr ? reinterpret_cast<Direct3DCreate9Fn>(GetProcAddress(d3d9, "Direct3DCreate9")) : nullptr;
  if (create == nullptr) return false;
  // Without WS_VISIBLE the popup never shows; it serves only as the device's focus and target
  // window.
  HWND window = CreateWindowExA(0, "STATIC", "rt", WS_POPUP, 0, 0, kHiddenSize, kHiddenSize, nullptr, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) return false;
  void* direct3d = create(kDirect3DSdkVersion);
  const bool placed = direct3d != nullptr && RelayThroughDevice(direct3d, window);
  if (direct3d != nullptr) Release(direct3d);
  DestroyWindow(window);
  return placed;
}

TakeoverDisplay PlaceTakeoverDisplay() {
  // An indicator hook already on a device class wins, and no device of our own is made then.
  if (PresentTable().Count() > 0) return TakeoverDisplay::Indicator;
  return PlaceOwnPresentRelay() ? TakeoverDisplay::OwnRelay : TakeoverDisplay::None;
}

const char* DisplayWord(TakeoverDisplay display) {
  switch (display) {
    case TakeoverDisplay::OwnRelay:
      return "accroche";
    case TakeoverDisplay::Indicator:
      return "par l'indicateur";
    default:
      return "non";
  }
}

uintptr_t HostDeviceMethodTable() {
  const uint32_t renderer = PeekU32(TakeoverHostBase() + game::GameRendererPtr);
  // A zero renderer skips the second read, so either missing pointer yields 0.
  const uint32_t device = renderer != 0 ? PeekU32(renderer + game::kRendererDevice) : 0;
  // The object's first word is a pointer of the process, not a host field.
  uintptr_t table = 0;
  if (device == 0 || !SafeRead(&table, device, sizeof table)) return 0;
  return table;
}

void KeepRelayPlaced() {
  const uintptr_t table = HostDeviceMethodTable();
  uintptr_t present = 0;
  if (table == 0 || !SafeRead(&present, table + kPresentSlot * sizeof present, sizeof present)) return;
  // Only a slot that no longer holds the relay is hooked again, so repeated calls on an unchanged
  // table write nothing.
  if (present != reinterpret_cast<uintptr_t>(&TakeoverPresentRelay))
    HookPresentSlot(reinterpret_cast<uintptr_t*>(table));
}

}  // namespace vesk::rollback
