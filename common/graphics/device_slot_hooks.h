// Replacement of one method slot in the method tables of the host's Direct3D 9 devices.
//
// The slot belongs to the device's class, shared by every device of that class, and
// other plug-ins replace the same slot: each hook keeps what it replaced and calls it,
// so hooks chain in the order they were placed. One list of pairs {method table,
// replaced method} per hooking module, filled under a spin flag and read without it by
// the hook itself on the render thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vesk {

class DeviceSlotHooks {
 public:
  static constexpr int32_t kMaxTables = 4;

  enum class Outcome : uint8_t {
    Placed,          // the slot now holds the replacement
    AlreadyHooked,   // the table was hooked before
    TableLimit,      // kMaxTables tables are hooked already
    HoldsHook,       // the slot holds the replacement already (placed by another list)
    NoAccess,        // the slot's protection could not be changed
    NotHooked,       // the table was never hooked
    Replaced,        // the slot holds neither the replacement nor the method it replaced
  };

  // Protect: the slot is made writable for the exchange and given its protection back.
  // Open: the caller has made the slot's range writable already.
  enum class Access : uint8_t { Protect, Open };

  constexpr DeviceSlotHooks(size_t slot, uintptr_t replacement) : slot_(slot), replacement_(replacement) {}

  // Puts the replacement into the slot of device's method table.
  Outcome Hook(const void* device, Access access = Access::Protect);

  // Puts the replacement back into a hooked table's slot only while the slot holds again
  // the very method the replacement took the place of (something put the class's methods
  // back). Any other value is left alone: above all a hook another module placed after
  // ours, which calls ours and would drop out of the chain if it were overwritten.
  Outcome HookAgain(const void* device, Access access = Access::Protect);

  // What the slot of device's method table held before the replacement (the last pair
  // recorded for that table); 0 when the table was never hooked.
  uintptr_t Previous(const void* device) const;

  int32_t Count() const { return count_.load(std::memory_order_acquire); }

 private:
  struct Pair {
    std::atomic<uintptr_t> table{0};
    std::atomic<uintptr_t> previous{0};
  };

  bool Recorded(uintptr_t table) const;
  Outcome Place(uintptr_t table, Access access);
  Outcome PlaceAgain(uintptr_t table, Access access);

  size_t slot_;
  uintptr_t replacement_;
  Pair pairs_[kMaxTables];
  std::atomic<int32_t> count_{0};
  std::atomic<uint32_t> spin_{0};
};

// Held around every change of a Direct3D method table's protection and the writes it
// opens. Several threads of each plug-in hook the same tables, and every plug-in carries
// this code: one lock for the whole process, so no thread gives a page back its read-only
// protection while another one is about to write into it. The owner may take it again.
class MethodTableLock {
 public:
  MethodTableLock();
  ~MethodTableLock();
  MethodTableLock(const MethodTableLock&) = delete;
  MethodTableLock& operator=(const MethodTableLock&) = delete;

 private:
  void* mutex_;
};

// The method table of a COM object: its first pointer-sized word.
inline uintptr_t MethodTableOf(const void* object) { return *static_cast<const uintptr_t*>(object); }

// Puts hook into a class-wide method slot (IDirect3D9's CreateDevice) unless it holds it
// already; *previous receives what the slot held before, set before the slot leads to
// the hook. The slot is left alone, and false answered, when its protection cannot be
// changed.
bool ExchangeMethodSlot(uintptr_t* slot, uintptr_t hook, std::atomic<uintptr_t>* previous);

// IDirect3D9's slots as the CreateDevice hooks use them, and the SDK version a fresh
// IDirect3D9 is asked for.
inline constexpr size_t kDirect3DReleaseSlot = 2;
inline constexpr size_t kDirect3DCreateDeviceSlot = 16;
inline constexpr uint32_t kDirect3DSdkVersion = 32;

// A thread procedure handed the method table of IDirect3D9's class (LPTHREAD_START_ROUTINE).
using DeviceFinder = unsigned long(__stdcall*)(void* direct3dMethodTable);

// A fresh IDirect3D9 from d3d9.dll names the class whose CreateDevice the host will
// call: createDevice goes into its slot (ExchangeMethodSlot), then finder runs on a
// thread of its own to catch a device made before the hook. False, with nothing
// changed, when d3d9.dll gives no IDirect3D9.
bool HookCreateDevice(uintptr_t createDevice, std::atomic<uintptr_t>* previous, DeviceFinder finder);

// A look for a device the host created before any CreateDevice hook was in place; null
// while there is none.
using DeviceLook = void* (*)(uintptr_t direct3dMethodTable);

// Looks at once and then after each wait of pollMs, attempts times at most; the device
// found, or null when every look failed.
void* WaitForDevice(DeviceLook look, uintptr_t direct3dMethodTable, int attempts, uint32_t pollMs);

}  // namespace vesk
