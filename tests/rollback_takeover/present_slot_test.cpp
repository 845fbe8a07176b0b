// The takeover's relay put into a device class's Present slot while another module
// hooks the same slot of the same read-only table: both hooks end in the chain, in
// either order, and neither thread faults on the page the other opens and closes. The
// other module is a second DLL with its own copy of the shared slot exchange, as each
// plug-in carries one.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "common/host/host_call.h"
#include "rollback/indicator/present_images.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

constexpr uintptr_t kClassPresent = 0x10001000;  // the class's own Present
constexpr uintptr_t kTheirHook = 0x10002000;     // the other module's hook
constexpr size_t kNeighbourSlot = kPresentSlot + 1;
constexpr int kRounds = 600;
constexpr int kNeighbourExchanges = 1;

using Exchange = bool (*)(uintptr_t*, uintptr_t, std::atomic<uintptr_t>*);

// A method table on a read-only page, as a device class's table stands.
class ReadOnlyTable {
 public:
  ReadOnlyTable() {
    slots_ = static_cast<uintptr_t*>(VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY));
  }
  ~ReadOnlyTable() { VirtualFree(slots_, 0, MEM_RELEASE); }
  ReadOnlyTable(const ReadOnlyTable&) = delete;
  ReadOnlyTable& operator=(const ReadOnlyTable&) = delete;

  uintptr_t* Slots() const { return slots_; }
  uintptr_t Present() const { return slots_[kPresentSlot]; }
  // The class's own methods again (a fresh class for the next round).
  void Reset() {
    DWORD old = 0;
    VirtualProtect(slots_, kPage, PAGE_READWRITE, &old);
    slots_[kPresentSlot] = kClassPresent;
    slots_[kNeighbourSlot] = 0;
    VirtualProtect(slots_, kPage, PAGE_READONLY, &old);
  }
  DWORD Protection() const {
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(slots_, &region, sizeof region);
    return region.Protect;
  }

 private:
  static constexpr size_t kPage = 4096;
  uintptr_t* slots_;
};

TEST(PresentSlot, TheRelayAndAnotherModulesHookPlacedAtOnceBothStayInTheChain) {
  HMODULE peer = LoadLibraryW(test::WindowsPath(TOOLKIT_PEER_DLL).c_str());
  ASSERT_NE(peer, nullptr);
  const auto theirExchange = reinterpret_cast<Exchange>(GetProcAddress(peer, "PeerExchangeMethodSlot"));
  ASSERT_NE(theirExchange, nullptr);
  ReadOnlyTable table;
  ASSERT_NE(table.Slots(), nullptr);
  const auto relay = reinterpret_cast<uintptr_t>(&TakeoverPresentRelay);
  const auto methodTable = reinterpret_cast<uintptr_t>(table.Slots());
  for (int round = 0; round < kRounds; ++round) {
    table.Reset();
    ForgetPresentTablesForTests();
    std::atomic<uintptr_t> theirPrevious{0};
    std::atomic<int> arrived{0};
    // Both threads start together; the other module also opens and closes the page for
    // the slot beside Present around its hook.
    std::thread other([&] {
      std::atomic<uintptr_t> neighbourPrevious{0};
      arrived.fetch_add(1);
      while (arrived.load() < 2) {
      }
      for (int i = 0; i < kNeighbourExchanges; ++i)
        theirExchange(table.Slots() + kNeighbourSlot, kTheirHook + i, &neighbourPrevious);
      theirExchange(table.Slots() + kPresentSlot, kTheirHook, &theirPrevious);
      for (int i = 0; i < kNeighbourExchanges; ++i)
        theirExchange(table.Slots() + kNeighbourSlot, kTheirHook + i, &neighbourPrevious);
    });
    arrived.fetch_add(1);
    while (arrived.load() < 2) {
    }
    const bool placed = HookPresentSlot(table.Slots());
    other.join();
    ASSERT_TRUE(placed) << round;
    // Either order: the hook placed last holds the slot and calls the other, which calls
    // the class's own Present.
    if (table.Present() == relay) {
      ASSERT_EQ(PreviousPresent(methodTable), kTheirHook) << round;
      ASSERT_EQ(theirPrevious.load(), kClassPresent) << round;
    } else {
      ASSERT_EQ(table.Present(), kTheirHook) << round;
      ASSERT_EQ(theirPrevious.load(), relay) << round;
      ASSERT_EQ(PreviousPresent(methodTable), kClassPresent) << round;
    }
    ASSERT_EQ(table.Protection(), static_cast<DWORD>(PAGE_READONLY)) << round;
  }
}

}  // namespace
}  // namespace vesk::rollback
