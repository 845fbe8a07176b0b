#include "common/graphics/device_slot_hooks.h"

#include <windows.h>

#include "common/graphics/direct3d_creation.h"
#include "common/memory/process_lock.h"
#include "common/test_seams.h"

namespace vesk {

namespace {

bool Unprotect(uintptr_t* slot, DeviceSlotHooks::Access access, DWORD* old) {
  return access == DeviceSlotHooks::Access::Open ||
         VirtualProtect(slot, sizeof *slot, PAGE_EXECUTE_READWRITE, old) != 0;
}

void Reprotect(uintptr_t* slot, DeviceSlotHooks::Access access, DWORD old) {
  if (access == DeviceSlotHooks::Access::Protect) VirtualProtect(slot, sizeof *slot, old, &old);
}

}  // namespace

MethodTableLock::MethodTableLock() : mutex_(TakeProcessLock(L"VeskMethodTables")) {}

MethodTableLock::~MethodTableLock() { GiveProcessLock(mutex_); }

// The process lock is taken before the list's flag: a caller holding a table open
// (Access::Open) holds the lock already, so both orders agree.
DeviceSlotHooks::Outcome DeviceSlotHooks::Hook(const void* device, Access access) {
  const MethodTableLock lock;
  while (spin_.exchange(1, std::memory_order_acquire) == 1) Sleep(0);
  const Outcome outcome = Place(MethodTableOf(device), access);
  spin_.store(0, std::memory_order_release);
  return outcome;
}

DeviceSlotHooks::Outcome DeviceSlotHooks::HookAgain(const void* device, Access access) {
  const MethodTableLock lock;
  while (spin_.exchange(1, std::memory_order_acquire) == 1) Sleep(0);
  const Outcome outcome = PlaceAgain(MethodTableOf(device), access);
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
DeviceSlotHooks::Outcome DeviceSlotHooks::Place(uintptr_t table, Access access) {
  const int32_t index = Count();
  if (Recorded(table)) return Outcome::AlreadyHooked;
  if (index >= kMaxTables) return Outcome::TableLimit;
  auto* slot = reinterpret_cast<uintptr_t*>(table) + slot_;
  if (__atomic_load_n(slot, __ATOMIC_ACQUIRE) == replacement_) return Outcome::HoldsHook;
  DWORD old = 0;
  if (!Unprotect(slot, access, &old)) return Outcome::NoAccess;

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
  Reprotect(slot, access, old);
  return Outcome::Placed;
}

// One compare-exchange from the recorded method to the replacement: a slot changed by
// anyone in between keeps what they put there.
DeviceSlotHooks::Outcome DeviceSlotHooks::PlaceAgain(uintptr_t table, Access access) {
  if (!Recorded(table)) return Outcome::NotHooked;
  uintptr_t recorded = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    if (pairs_[i].table.load(std::memory_order_relaxed) == table) recorded = pairs_[i].previous.load();
  }
  auto* slot = reinterpret_cast<uintptr_t*>(table) + slot_;
  uintptr_t current = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (current == replacement_) return Outcome::HoldsHook;
  if (current != recorded) return Outcome::Replaced;
  DWORD old = 0;
  if (!Unprotect(slot, access, &old)) return Outcome::NoAccess;
  const bool exchanged =
      __atomic_compare_exchange_n(slot, &current, replacement_, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  Reprotect(slot, access, old);
  return exchanged ? Outcome::Placed : Outcome::Replaced;
}

bool ExchangeMethodSlot(uintptr_t* slot, uintptr_t hook, std::atomic<uintptr_t>* previous) {
  const MethodTableLock lock;
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_EXECUTE_READWRITE, &old)) return false;
  // Another plug-in may replace the slot at the same moment: keep what was really there.
  uintptr_t current = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  while (current != hook) {
    previous->store(current);
    if (__atomic_compare_exchange_n(slot, &current, hook, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) break;
  }
  VirtualProtect(slot, sizeof *slot, old, &old);
  return true;
}

bool HookCreateDevice(uintptr_t createDevice, std::atomic<uintptr_t>* previous, DeviceFinder finder) {
  const Direct3DCreation creation;
  using Direct3DCreate9Fn = void*(__stdcall*)(UINT);
  using ReleaseFn = ULONG(__stdcall*)(void*);
  HMODULE d3d9 = LoadLibraryW(L"d3d9.dll");
  const auto create =
      d3d9 != nullptr ? reinterpret_cast<Direct3DCreate9Fn>(GetProcAddress(d3d9, "Direct3DCreate9")) : nullptr;
  void* direct3d = create != nullptr ? create(kDirect3DSdkVersion) : nullptr;
  if (direct3d == nullptr) return false;
  auto* methods = reinterpret_cast<uintptr_t*>(MethodTableOf(direct3d));
  ExchangeMethodSlot(methods + kDirect3DCreateDeviceSlot, createDevice, previous);
  reinterpret_cast<ReleaseFn>(methods[kDirect3DReleaseSlot])(direct3d);
  HANDLE thread = CreateThread(nullptr, 0, finder, methods, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
  return true;
}

void* WaitForDevice(DeviceLook look, uintptr_t direct3dMethodTable, int attempts, uint32_t pollMs) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (void* device = look(direct3dMethodTable)) return device;
    Attendre(pollMs);
  }
  return nullptr;
}

}  // namespace vesk
