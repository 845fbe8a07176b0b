// IDirect3D9::CreateDevice (slot 16 of the class's method table), replaced at start-up
// while the indicator is wanted so that devices the host creates later are seen.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vesk::rollback {

inline constexpr size_t kCreateDeviceSlot = 16;
inline constexpr size_t kReleaseSlot = 2;
inline constexpr unsigned kDirect3DSdkVersion = 32;

// The CreateDevice that slot 16 held before, called by the replacement.
extern std::atomic<uintptr_t> ReplacedCreateDevice;

// Puts the replacement into slot 16 of methodTable unless it is already there; false
// when the slot's protection cannot be changed.
bool PlaceCreateDeviceHook(uintptr_t* methodTable);
uintptr_t CreateDeviceHookAddress();

// Step 6 of the start-up: d3d9.dll, Direct3DCreate9(32), the hook on its class, the
// object released, then the device finder started with the class's method table.
// False when the library, its export or the object is missing.
bool HookDirect3DCreateDevice();

}  // namespace vesk::rollback
