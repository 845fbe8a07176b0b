// The module's hooks in the fake host after its start: the bytes at the host's sound
// entry as VeskExtra must find them, the text hook placed in front of another module's
// jump, the update and watch slots called through as the host calls them, and the
// CreateDevice entry exchanged beside another plug-in that changes the same page.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "core/frame/frame.h"
#include "core/replay/replay_menu.h"
#include "extra/kit/audio_bridge.h"
#include "tests/core_replay/replay_host.h"
#include "testsupport/fake_host.h"

namespace replay_test {
namespace {

namespace bridge = vesk::extra::AudioBridgeValidation;

using Bytes = std::vector<uint8_t>;
using TextFn = const wchar_t* (*)(uintptr_t, uint32_t, uintptr_t);

Bytes Le32(uint64_t value) {
  Bytes bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
  return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes At(uintptr_t address, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(address);
  return Bytes(p, p + n);
}

uintptr_t Rel32Target(uintptr_t site) {
  int32_t rel = 0;
  std::memcpy(&rel, reinterpret_cast<const void*>(site + 1), sizeof rel);
  return site + 5 + static_cast<intptr_t>(rel);
}

class ReplayHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartOnce(); }
};

TEST_F(ReplayHooks, EveryHookIsInPlace) {
  EXPECT_TRUE(std::regex_search(Log(), std::regex(R"(t=\d+ ReplayMenu pret 1\.2\+menus 1 1 1\r?\n)"))) << Log();
  EXPECT_EQ(rm_update_original, HostAddress(kHostUpdate));
  EXPECT_EQ(rm_watch_original, HostAddress(kWatchStock));
  EXPECT_NE(vesk::test::ReadHostU32(kSlotA), HostAddress(kHostUpdate));
  EXPECT_NE(vesk::test::ReadHostU32(kSlotB), HostAddress(kWatchStock));
}

TEST_F(ReplayHooks, SoundEntryBytesAreTheShapesVeskExtraAccepts) {
  const uintptr_t site = Base() + kSoundEntry;
  const auto filter = reinterpret_cast<uintptr_t>(&ReplayMenu_FiltreSon);
  // At the entry: E9 to the filter, then 90.
  ASSERT_EQ(At(site, 1), Bytes{0xE9});
  EXPECT_EQ(Rel32Target(site), filter);
  EXPECT_EQ(At(site + 5, 1), Bytes{0x90});
  // The filter, byte for byte, with the mute word M and the trampoline's cell T.
  const Bytes m = Le32(reinterpret_cast<uintptr_t>(&rm_mute_moves));
  const Bytes t = Le32(reinterpret_cast<uintptr_t>(&rm_sound_original));
  const Bytes expected = Cat({{0x83, 0x3D}, m, {0x00, 0x74, 0x14},
                              {0x81, 0x7C, 0x24, 0x04, 0x01, 0x00, 0x01, 0x00, 0x74, 0x10},
                              {0x81, 0x7C, 0x24, 0x04, 0x1D, 0x00, 0x01, 0x00, 0x74, 0x06},
                              {0xFF, 0x25}, t, {0x31, 0xC0, 0xC3}});
  ASSERT_EQ(expected.size(), 38u);
  EXPECT_EQ(At(filter, 38), expected);
  EXPECT_EQ(bridge::Classify(reinterpret_cast<const uint8_t*>(filter), 38), bridge::kToolsMenuFilterShape);
  // The trampoline: the stock prologue, then E9 back to the entry + 6.
  const uintptr_t trampoline = vesk::HostPointer(rm_sound_original);
  ASSERT_NE(trampoline, 0u);
  EXPECT_EQ(At(trampoline, 6), Bytes(std::begin(kSoundStock), std::end(kSoundStock)));
  EXPECT_EQ(At(trampoline + 6, 1), Bytes{0xE9});
  EXPECT_EQ(Rel32Target(trampoline + 6), site + 6);
  EXPECT_TRUE(bridge::ToolsTrampoline(reinterpret_cast<const uint8_t*>(trampoline), 16, trampoline, site,
                                      kSoundStock, sizeof kSoundStock));
}

TEST_F(ReplayHooks, TheTextHookRunsBeforeTheModuleThatHookedTheLookupFirst) {
  const uintptr_t site = Base() + kTextLookup;
  EXPECT_EQ(vesk::HostPointer(rm_text_original), reinterpret_cast<uintptr_t>(&ForeignText));
  ASSERT_EQ(At(site, 1), Bytes{0xE9});
  EXPECT_NE(Rel32Target(site), reinterpret_cast<uintptr_t>(&ForeignText));
  const auto lookup = vesk::HostFunction<TextFn>(site);

  const int before = Calls().texts;
  const wchar_t* first = lookup(7, kHelpLine, 9);
  EXPECT_EQ(Calls().texts, before + 1);
  EXPECT_EQ(Calls().textArguments[0], 7u);
  EXPECT_EQ(Calls().textArguments[1], kHelpLine);
  EXPECT_EQ(Calls().textArguments[2], 9u);
  EXPECT_EQ(std::wstring(first), L"@[pad:Rl]Archive  @[pad:Ru]Delete  @[pad:A]Watch  @[pad:B]Back");

  // The next hint goes to the other buffer: the host may still hold the first.
  const wchar_t* second = lookup(8, kHelpLine, 9);
  EXPECT_NE(second, first);
  EXPECT_EQ(std::wstring(first), L"@[pad:Rl]Archive  @[pad:Ru]Delete  @[pad:A]Watch  @[pad:B]Back");
  EXPECT_EQ(std::wstring(second), std::wstring(first));

  // Other texts, and a help line that already holds the hint, pass as the other module gave them.
  EXPECT_EQ(std::wstring(lookup(7, kHelpLine + 1, 9)), L"Other text");
  EXPECT_EQ(std::wstring(lookup(1, kHelpLine, 9)), L"@[pad:Ru]Sort  @[pad:B]Back");
}

TEST_F(ReplayHooks, TheUpdateAndWatchSlotsCallTheHostsRoutinesWithTheirRecord) {
  alignas(16) uint8_t record[16] = {};
  const auto recordAddress = reinterpret_cast<uintptr_t>(record);
  vesk::HostFunction<void (*)(uintptr_t)>(vesk::test::ReadHostU32(kSlotA))(recordAddress);
  EXPECT_EQ(Calls().updates, 1);
  EXPECT_EQ(Calls().updateRecord, recordAddress);
  vesk::HostFunction<void (*)(uintptr_t)>(vesk::test::ReadHostU32(kSlotB))(recordAddress + 4);
  EXPECT_EQ(Calls().watches, 1);
  EXPECT_EQ(Calls().watchObject, recordAddress + 4);
}

TEST_F(ReplayHooks, CreateDeviceGoesThroughTheModulesHookAndStillCreatesTheDevice) {
  auto* table = static_cast<uintptr_t*>(D3D9_Methodes());
  ASSERT_NE(table, nullptr);
  const HMODULE d3d9 = GetModuleHandleA("d3d9.dll");
  MEMORY_BASIC_INFORMATION region{};
  ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(table[16]), &region, sizeof region), 0u);
  EXPECT_NE(region.AllocationBase, static_cast<void*>(d3d9)) << "entry 16 still leads into d3d9";
  vesk::test::HostDevice device;
  EXPECT_TRUE(device.Create());
}

// Another plug-in's thread changing a slot of the same read-only page under the
// process-wide lock, round after round: it makes the page writable, puts its own method
// into the CreateDevice entry, and makes the page read-only again. The module's exchange
// meanwhile never writes into the page while it is read-only (that would fault), always
// gets the entry, and keeps as its continuation what it replaced, never itself.
TEST_F(ReplayHooks, TheCreateDeviceExchangeWaitsForAnotherHolderOfThePagesLock) {
  constexpr uintptr_t kTheirs = 0x10003000;
  constexpr int kRounds = 8000;
  auto* table = static_cast<uintptr_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(table, nullptr);
  table[16] = kTheirs;
  DWORD old = 0;
  VirtualProtect(table, 4096, PAGE_READONLY, &old);
  std::atomic<uintptr_t>& continuation = ReplayMenu_SuiteCreerDevicePourTest();
  const uintptr_t kept = continuation.load();

  std::atomic<bool> done{false};
  std::thread other([&] {
    for (int round = 0; round < kRounds && !done.load(); ++round) {
      const vesk::MethodTableLock lock;
      DWORD before = 0;
      VirtualProtect(table, 4096, PAGE_READWRITE, &before);
      __atomic_store_n(&table[16], kTheirs, __ATOMIC_SEQ_CST);
      VirtualProtect(table, 4096, PAGE_READONLY, &before);
    }
  });
  int refused = 0;
  bool selfContinued = false;
  for (int round = 0; round < kRounds; ++round) {
    if (!ReplayMenu_PoserCreerDevice(table)) ++refused;
    selfContinued |= continuation.load() != kTheirs;
  }
  done = true;
  other.join();
  continuation = kept;

  EXPECT_EQ(refused, 0);
  EXPECT_FALSE(selfContinued) << "the hook's continuation is the other plug-in's method";
  MEMORY_BASIC_INFORMATION region{};
  ASSERT_NE(VirtualQuery(table, &region, sizeof region), 0u);
  EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_READONLY));
  VirtualFree(table, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace replay_test
