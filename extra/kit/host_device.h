// The device the host made before a module's CreateDevice hook was in place, found
// through the host's renderer: the modules that draw on the host's device share it.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstddef>
#include <cstdint>

namespace vesk::extra {

// IDirect3DDevice9's Present slot.
inline constexpr size_t kPresentSlot = 17;

// The finder's looks: 100 ms apart, for three minutes.
inline constexpr DWORD kDeviceFinderPollMs = 100;
inline constexpr int kDeviceFinderAttempts = 1800;

// One look: the renderer at GameRendererPtr holds a device and a real IDirect3D9 of the
// class given, and the device's Present slot is readable.
IDirect3DDevice9* FindHostDevice(uintptr_t direct3dMethodTable);

// Looks until the device is there or the looks run out (null then).
IDirect3DDevice9* WaitForHostDevice(uintptr_t direct3dMethodTable);

}  // namespace vesk::extra
