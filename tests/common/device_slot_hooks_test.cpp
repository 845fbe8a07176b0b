// Putting a method hook back into a device's method table: only over the very method it
// replaced, never over what another module placed there since.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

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
  uintptr_t* Slots() const { return table_; }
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

// Two plug-ins' threads exchanging slots of one read-only page at once: neither may give
// the page its protection back while the other is about to write, or the write faults.
// One thread goes through this module's copy of the exchange, the other through a second
// module's, as two plug-ins would.
TEST(ExchangeMethodSlot, TwoModulesExchangingSlotsOfOnePageAtOnceNeverFault) {
  HMODULE peer = LoadLibraryW(L"toolkit_peer.dll");
  ASSERT_NE(peer, nullptr);
  using Exchange = bool (*)(uintptr_t*, uintptr_t, std::atomic<uintptr_t>*);
  const auto peerExchange = reinterpret_cast<Exchange>(GetProcAddress(peer, "PeerExchangeMethodSlot"));
  ASSERT_NE(peerExchange, nullptr);
  FakeTable table;
  uintptr_t* slots = table.Slots();
  constexpr int kRounds = 20000;
  auto hammer = [](Exchange exchange, uintptr_t* slot, uintptr_t* failures) {
    std::atomic<uintptr_t> previous{0};
    for (int round = 0; round < kRounds; ++round) {
      if (!exchange(slot, round % 2 == 0 ? kHook : kLater, &previous)) ++*failures;
    }
  };
  uintptr_t ours = 0, theirs = 0;
  std::thread other(hammer, peerExchange, slots + kSlot + 1, &theirs);
  hammer(&ExchangeMethodSlot, slots + kSlot, &ours);
  other.join();
  EXPECT_EQ(ours, 0u);
  EXPECT_EQ(theirs, 0u);
  // The last round of each wrote kLater, and the page is read-only again.
  EXPECT_EQ(slots[kSlot], kLater);
  EXPECT_EQ(slots[kSlot + 1], kLater);
  MEMORY_BASIC_INFORMATION region{};
  ASSERT_NE(VirtualQuery(slots, &region, sizeof region), 0u);
  EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_READONLY));
}

}  // namespace
}  // namespace vesk
