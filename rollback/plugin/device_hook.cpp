#include "rollback/plugin/device_hook.h"

#include <windows.h>

#include "common/code/x86_code.h"
#include "common/graphics/direct3d_creation.h"
#include "common/host/host_call.h"
#include "rollback/indicator/indicator_present.h"

namespace vesk::rollback {

std::atomic<uintptr_t> ReplacedCreateDevice{0};

namespace {

using CreateDeviceFn = long(VESK_STDCALL*)(void* direct3d, unsigned adapter, int type, HWND focus, DWORD flags,
                                           void* parameters, void** device);
using Direct3DCreate9Fn = void*(VESK_STDCALL*)(unsigned sdkVersion);
using ReleaseFn = unsigned long(VESK_STDCALL*)(void* object);

constexpr int kHalDevice = 1;  // D3DDEVTYPE_HAL

// Calls the CreateDevice it replaced; a hardware device the host creates gets the
// indicator's Present.
long VESK_STDCALL CreateDeviceHook(void* direct3d, unsigned adapter, int type, HWND focus, DWORD flags,
                                   void* parameters, void** device) {
  const auto previous = reinterpret_cast<CreateDeviceFn>(ReplacedCreateDevice.load());
  const long result = previous(direct3d, adapter, type, focus, flags, parameters, device);
  if (result >= 0 && device != nullptr && *device != nullptr && type == kHalDevice) HookDevicePresent(*device);
  return result;
}

uintptr_t* MethodTable(void* object) { return *static_cast<uintptr_t**>(object); }

}  // namespace

uintptr_t CreateDeviceHookAddress() { return reinterpret_cast<uintptr_t>(&CreateDeviceHook); }

bool PlaceCreateDeviceHook(uintptr_t* methodTable) {
  uintptr_t* slot = methodTable + kCreateDeviceSlot;
  const uintptr_t hook = CreateDeviceHookAddress();
  // Another thread may replace the slot at the same moment: keep the value actually
  // replaced, retrying until the exchange takes.
  for (;;) {
    const uintptr_t current = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (current == hook) return true;
    ReplacedCreateDevice.store(current);
    bool exchanged = false;
    if (!CompareExchangeSlot(slot, current, hook, &exchanged)) return false;
    if (exchanged) return true;
  }
}

bool HookDirect3DCreateDevice() {
  const Direct3DCreation creation;
  HMODULE d3d9 = LoadLibraryA("d3d9.dll");
  if (d3d9 == nullptr) return false;
  const auto create = reinterpret_cast<Direct3DCreate9Fn>(GetProcAddress(d3d9, "Direct3DCreate9"));
  if (create == nullptr) return false;
  void* direct3d = create(kDirect3DSdkVersion);
  if (direct3d == nullptr) return false;
  uintptr_t* methods = MethodTable(direct3d);
  PlaceCreateDeviceHook(methods);
  reinterpret_cast<ReleaseFn>(methods[kReleaseSlot])(direct3d);
  // The host may have made its device before this plug-in came: the finder looks for it.
  StartIndicatorDeviceThread(reinterpret_cast<uintptr_t>(methods));
  return true;
}

}  // namespace vesk::rollback
