// The indicator's Present replacement on the host's device class: found through
// CreateDevice or by the device finder thread, drawn on the back buffer with ColorFill.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_call.h"
#include "rollback/indicator/indicator_layout.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {

inline constexpr uint32_t kDeviceFinderTries = 1800;
inline constexpr DWORD kDeviceFinderWaitMs = 100;

// Method tables whose slot 17 leads to PresentHook, and the Present each held before.
DeviceSlotHooks& PresentTable();

// Puts PresentHook into slot 17 of device's method table (once per table, 4 at most);
// logs the placing.
DeviceSlotHooks::Outcome HookDevicePresent(void* device);

// IDirect3DDevice9::Present: the catch-up's skipping, the indicator, the takeover's
// panel (skipping and panel left out when the image passed the takeover's relay first),
// then the Present it replaced.
long VESK_STDCALL PresentHook(void* device, const void* sourceRect, const void* destRect, void* window,
                              const void* dirtyRegion);

// The session and settings as the indicator shows them now.
IndicatorState ReadIndicatorState();

// The host's device behind GameRendererPtr when its Direct3D object belongs to the
// class of expectedDirect3DTable and its slot 17 is readable; null otherwise. Every
// cell is checked with VirtualQuery before it is read.
void* FindHostDevice(uintptr_t hostBase, uintptr_t expectedDirect3DTable);

// The device finder: every 100 ms, 1800 times at most, until the host's device is hooked.
bool StartIndicatorDeviceThread(uintptr_t direct3DMethodTable);

}  // namespace vesk::rollback
