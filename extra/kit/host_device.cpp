/*
 * Finds the host's Direct3D 9 device by following the host's renderer to its device and Direct3D
 * objects, testing each region before each read. The Direct3D object's method table must equal the
 * one the caller gives, which ties the find to an object of that class. The device counts only
 * when its Present slot is readable. WaitForHostDevice repeats the look through WaitForDevice
 * until one succeeds or the attempts run out.
 */
#include "extra/kit/host_device.h"

#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/memory/memory_region.h"

namespace vesk::extra {
namespace {

// Each read is preceded by a look at its region: the host may hold anything there.
bool ReadU32(uintptr_t address, uint32_t* value) {
  if (!RangeReadable(address, sizeof *value)) return false;
  *value = LoadHostU32(address);
  return true;
}

bool ReadPointer(uintptr_t address, uintptr_t* value) {
  if (!RangeReadable(address, sizeof *value)) return false;
  *value = *reinterpret_cast<const uintptr_t*>(address);
  return true;
}

}  // namespace

IDirect3DDevice9* FindHostDevice(uintptr_t direct3dMethodTable) {
  uint32_t renderer = 0;
  // A zero renderer means the host has not made one yet, so the look fails instead of following a
  // null pointer.
  if (!ReadU32(HostAt(game::GameRendererPtr), &renderer) || renderer == 0) return nullptr;
  uint32_t device = 0;
  uint32_t direct3d = 0;
  if (!ReadU32(HostPointer(renderer) + game::kRendererDevice, &device) ||
      !ReadU32(HostPointer(renderer) + game::kRendererDirect3D, &direct3d) || device == 0 || direct3d == 0)
    return nullptr;
  uintptr_t deviceTable = 0;
  uintptr_t direct3dTable = 0;
  // A table mismatch rejects whatever sits at the Direct3D offset if it is not an object of the
  // expected class.
  if (!ReadPointer(HostPointer(direct3d), &direct3dTable) || direct3dTable != direct3dMethodTable) return nullptr;
  // Only the readability of the Present slot is tested here; its value is not read.
  if (!ReadPointer(HostPointer(device), &deviceTable) ||
      !RangeReadable(deviceTable + kPresentSlot * sizeof(uintptr_t), sizeof(uintptr_t)))
    return nullptr;
  return reinterpret_cast<IDirect3DDevice9*>(HostPointer(device));
}

IDirect3DDevice9* WaitForHostDevice(uintptr_t direct3dMethodTable) {
  const auto look = [](uintptr_t table) -> void* { return FindHostDevice(table); };
  return static_cast<IDirect3DDevice9*>(
      WaitForDevice(look, direct3dMethodTable, kDeviceFinderAttempts, kDeviceFinderPollMs));
}

}  // namespace vesk::extra
