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
  };

  constexpr DeviceSlotHooks(size_t slot, uintptr_t replacement) : slot_(slot), replacement_(replacement) {}

  // Puts the replacement into the slot of device's method table.
  Outcome Hook(const void* device);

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
  Outcome Place(uintptr_t table);

  size_t slot_;
  uintptr_t replacement_;
  Pair pairs_[kMaxTables];
  std::atomic<int32_t> count_{0};
  std::atomic<uint32_t> spin_{0};
};

// The method table of a COM object: its first pointer-sized word.
inline uintptr_t MethodTableOf(const void* object) { return *static_cast<const uintptr_t*>(object); }

}  // namespace vesk
