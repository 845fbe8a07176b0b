#include "common/graphics/device_slot_hooks.h"

#include <windows.h>

namespace vesk {

DeviceSlotHooks::Outcome DeviceSlotHooks::Hook(const void* device) {
  while (spin_.exchange(1, std::memory_order_acquire) == 1) Sleep(0);
  const Outcome outcome = Place(MethodTableOf(device));
  spin_.store(0, std::memory_order_release);
  return outcome;
}

uintptr_t DeviceSlotHooks::Previous(const void* device) const {
  const uintptr_t table = MethodTableOf(device);
  const int32_t count = Count();
  uintptr_t previous = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (pairs_[i].table.load(std::memory_order_acquire) == table)
      previous = pairs_[i].previous.load(std::memory_order_acquire);
  }
  return previous;
}

bool DeviceSlotHooks::Recorded(uintptr_t table) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    if (pairs_[i].table.load(std::memory_order_relaxed) == table) return true;
  }
  return false;
}

// The pair is published (count included) before the slot is exchanged: from the moment
// the slot leads to the replacement, the replacement finds what it must call, so it
// never has to answer for a frame it cannot present.
DeviceSlotHooks::Outcome DeviceSlotHooks::Place(uintptr_t table) {
  const int32_t index = Count();
  if (Recorded(table)) return Outcome::AlreadyHooked;
  if (index >= kMaxTables) return Outcome::TableLimit;
  auto* slot = reinterpret_cast<uintptr_t*>(table) + slot_;
  if (__atomic_load_n(slot, __ATOMIC_ACQUIRE) == replacement_) return Outcome::HoldsHook;
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_EXECUTE_READWRITE, &old)) return Outcome::NoAccess;

  Pair& pair = pairs_[index];
  uintptr_t current = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  pair.previous.store(current, std::memory_order_release);
  pair.table.store(table, std::memory_order_release);
  count_.store(index + 1, std::memory_order_release);
  // Another plug-in may replace the slot at the same moment: what it put there becomes
  // the method this hook calls.
  while (!__atomic_compare_exchange_n(slot, &current, replacement_, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    pair.previous.store(current, std::memory_order_release);
  }
  VirtualProtect(slot, sizeof *slot, old, &old);
  return Outcome::Placed;
}

}  // namespace vesk
