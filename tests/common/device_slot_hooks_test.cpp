// Putting a method hook back into a device's method table: only over the very method it
// replaced, never over what another module placed there since.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/graphics/device_slot_hooks.h"

namespace vesk {
namespace {

constexpr size_t kSlot = 17;
constexpr uintptr_t kOriginal = 0x10001000;
constexpr uintptr_t kHook = 0x10002000;
constexpr uintptr_t kLater = 0x10003000;

// A method table on a read-only page, as a class's table stands, and an object using it.
class FakeTable {
 public:
  FakeTable() {
    table_ = static_cast<uintptr_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    table_[kSlot] = kOriginal;
    DWORD old = 0;
    VirtualProtect(table_, 4096, PAGE_READONLY, &old);
    object_ = reinterpret_cast<uintptr_t>(table_);
  }
  ~FakeTable() { VirtualFree(table_, 0, MEM_RELEASE); }
  const void* Object() const { return &object_; }
  uintptr_t Slot() const { return table_[kSlot]; }
  void Put(uintptr_t value) {
    DWORD old = 0;
    VirtualProtect(table_, 4096, PAGE_READWRITE, &old);
    table_[kSlot] = value;
    VirtualProtect(table_, 4096, old, &old);
  }

 private:
  uintptr_t* table_;
  uintptr_t object_;
};

TEST(DeviceSlotHooks, AHookGoesBackOnlyOverTheMethodItReplaced) {
  FakeTable table;
  DeviceSlotHooks hooks(kSlot, kHook);
  EXPECT_EQ(hooks.HookAgain(table.Object()), DeviceSlotHooks::Outcome::NotHooked);
  EXPECT_EQ(table.Slot(), kOriginal);

  ASSERT_EQ(hooks.Hook(table.Object()), DeviceSlotHooks::Outcome::Placed);
  EXPECT_EQ(hooks.Previous(table.Object()), kOriginal);
  EXPECT_EQ(hooks.HookAgain(table.Object()), DeviceSlotHooks::Outcome::HoldsHook);

  table.Put(kLater);  // another module's hook, which calls ours
  EXPECT_EQ(hooks.HookAgain(table.Object()), DeviceSlotHooks::Outcome::Replaced);
  EXPECT_EQ(table.Slot(), kLater);

  table.Put(kOriginal);  // the class's own method again
  EXPECT_EQ(hooks.HookAgain(table.Object()), DeviceSlotHooks::Outcome::Placed);
  EXPECT_EQ(table.Slot(), kHook);
  EXPECT_EQ(hooks.Previous(table.Object()), kOriginal);
}

}  // namespace
}  // namespace vesk
