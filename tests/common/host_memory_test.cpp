// VeskRollback's host-memory layer on the fake host image.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "rollback/indicator/present_images.h"
#include "rollback/memory/host_memory.h"
#include "testsupport/fake_host.h"

namespace {

namespace rb = vesk::rollback;
using Bytes = std::vector<uint8_t>;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// Points both the regular and the takeover host base at the fake image before each test. Tests
// that zero one of them therefore do not carry over to the next test.
class HostMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    rb::SetHostBase(vesk::HostBase());
    rb::SetTakeoverHostBase(vesk::HostBase());
  }
};

// Reserves two pages but commits only the first. The 8-byte read begins 4 bytes before the
// boundary and runs into the uncommitted page, so SafeRead fails and zero-fills all of out,
// overwriting the 0xEE fill. A 4-byte peek wholly inside the first page reads its 0x7E bytes; a
// peek on the second page gives 0.
TEST_F(HostMemory, SafeReadOfEightBytesEndingOnAnUnmappedPage) {
  auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE, PAGE_NOACCESS));
  VirtualAlloc(pages, 0x1000, MEM_COMMIT, PAGE_READWRITE);
  std::memset(pages, 0x7E, 0x1000);
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_FALSE(rb::SafeRead(out, reinterpret_cast<uintptr_t>(pages + 0x1000 - 4), 8));
  EXPECT_EQ(Bytes(out, out + 8), Bytes(8, 0));
  EXPECT_EQ(rb::PeekU32(reinterpret_cast<uintptr_t>(pages + 0x1000)), 0u);
  EXPECT_EQ(rb::PeekU32(reinterpret_cast<uintptr_t>(pages + 0x1000 - 4)), 0x7E7E7E7Eu);
  VirtualFree(pages, 0, MEM_RELEASE);
}

TEST_F(HostMemory, PeeksReadAtTheHostBase) {
  WriteHostU32(0x3A0000, 0xA1B2C3D4);
  EXPECT_EQ(rb::PeekHostU32(0x3A0000), 0xA1B2C3D4u);
  // The word is stored little-endian, so the byte at offset 1 of 0xA1B2C3D4 is 0xC3.
  EXPECT_EQ(rb::PeekHostU8(0x3A0001), 0xC3);
  rb::SetHostBase(0);
  // With the host base at 0, the peek has no image to read from and yields 0.
  EXPECT_EQ(rb::PeekHostU32(0x10), 0u);
}

TEST_F(HostMemory, CallTargetOnlyForE8) {
  // E8 is a relative call whose target is site + 5 + displacement: 0x3A1000 + 5 + 0xFB = 0x3A1100.
  WriteHost(0x3A1000, {0xE8, 0xFB, 0x00, 0x00, 0x00});
  EXPECT_EQ(rb::CallTarget(vesk::HostBase(), 0x3A1000), vesk::HostAt(0x3A1100));
  // E9 with the same displacement is a jump rather than a call, so no target is reported.
  WriteHost(0x3A1000, {0xE9, 0xFB, 0x00, 0x00, 0x00});
  EXPECT_EQ(rb::CallTarget(vesk::HostBase(), 0x3A1000), 0u);
}

TEST_F(HostMemory, RedirectCallByOffsets) {
  WriteHost(0x3A2000, {0xE8, 0xFB, 0x00, 0x00, 0x00});
  uintptr_t previous = 0;
  // The call is redirected only while it still reaches 0x3A2100. The new displacement is 0x3A2200
  // - (0x3A2000 + 5) = 0x1FB, written as FB 01 00 00, and the old target comes back through
  // previous.
  ASSERT_TRUE(rb::RedirectCall(vesk::HostBase(), 0x3A2000, 0x3A2100, vesk::HostAt(0x3A2200), &previous));
  EXPECT_EQ(previous, vesk::HostAt(0x3A2100));
  EXPECT_EQ(vesk::test::ReadHost(0x3A2000, 5), (Bytes{0xE8, 0xFB, 0x01, 0x00, 0x00}));
  // Now it targets another host function: refused even with a previous pointer.
  EXPECT_FALSE(rb::RedirectCall(vesk::HostBase(), 0x3A2000, 0x3A2100, vesk::HostAt(0x3A2300), &previous));
}

TEST_F(HostMemory, AddressListLiteralAndClassIdentity) {
  const uint32_t list[] = {0x00123456, 0x10C52F50};
  // A count of 0 searches no entries, so even a listed literal is not found.
  EXPECT_FALSE(rb::InAddressList(list, 0, 0x00123456));
  EXPECT_TRUE(rb::InAddressList(list, 2, 0x00123456));
  EXPECT_FALSE(rb::InAddressList(list, 2, 0x00123457));
  // A value below 0x2200000 is never read as an object.
  const uint32_t low = 0x00C52F50 + 4;
  // The word before low names the listed table, so only the address bound keeps it out.
  WriteHostU32(low - 4, static_cast<uint32_t>(vesk::HostBase() + 0xC52F50));
  EXPECT_FALSE(rb::InAddressList(list, 2, low));
  // An object whose class word names a host table at offset 0xC52F50.
  const uint32_t object = 0x2200010;
  // The class word at object - 4 is host base + 0xC52F50, which the list's 0x10C52F50 is expected
  // to match. Host base + 0x966000 has no entry in the list.
  WriteHostU32(object - 4, static_cast<uint32_t>(vesk::HostBase() + 0xC52F50));
  EXPECT_TRUE(rb::InAddressList(list, 2, object));
  WriteHostU32(object - 4, static_cast<uint32_t>(vesk::HostBase() + 0x966000));
  EXPECT_FALSE(rb::InAddressList(list, 2, object));
}

TEST_F(HostMemory, CodeAndDataRanges) {
  // Code begins at offset 0x1000 and ends before 0x966000, where the data range starts; data ends
  // before 0xCB3000.
  EXPECT_FALSE(rb::InHostCode(vesk::HostAt(0xFFF)));
  EXPECT_TRUE(rb::InHostCode(vesk::HostAt(0x1000)));
  EXPECT_FALSE(rb::InHostCode(vesk::HostAt(0x966000)));
  EXPECT_TRUE(rb::InHostDataRange(vesk::HostAt(0x966000)));
  EXPECT_FALSE(rb::InHostDataRange(vesk::HostAt(0xCB3000)));
  // Zeroing only the takeover base shows the two checks use separate bases. The regular check
  // still places 0x900000 in code; the takeover check no longer does.
  rb::SetTakeoverHostBase(0);
  EXPECT_TRUE(rb::InHostCode(vesk::HostAt(0x900000)));
  EXPECT_FALSE(rb::TakeoverInHostCode(vesk::HostAt(0x900000)));
}

TEST_F(HostMemory, SwapTableSlotGivesTheOldValue) {
  // Writable pointer into the fake image, used as a table of 32-bit slots.
  auto* table = reinterpret_cast<uint32_t*>(vesk::test::Host(0x3A3000));
  table[2] = 0x00512345;
  uint32_t old = 0;
  ASSERT_TRUE(rb::SwapTableSlot(table, 2, 0x10002000, &old));
  EXPECT_EQ(old, 0x00512345u);
  EXPECT_EQ(table[2], 0x10002000u);
}

// Present slot of fake device method tables.
int g_presentCalls[2] = {};
// Returns its window argument so a test can tell the relay forwarded the arguments. Each fake
// counts its calls in its own slot of g_presentCalls.
long VESK_STDCALL FakePresentA(void*, const void*, const void*, void* window, const void*) {
  ++g_presentCalls[0];
  return static_cast<long>(reinterpret_cast<uintptr_t>(window));
}
long VESK_STDCALL FakePresentB(void*, const void*, const void*, void*, const void*) {
  ++g_presentCalls[1];
  return 0;
}

// Five fake method tables all point at FakePresentB, except the first, which points at
// FakePresentA.
TEST_F(HostMemory, PresentSlotHookedOncePerTableAtMostFour) {
  static uintptr_t tables[5][20] = {};
  for (auto& table : tables) table[rb::kPresentSlot] = reinterpret_cast<uintptr_t>(&FakePresentB);
  tables[0][rb::kPresentSlot] = reinterpret_cast<uintptr_t>(&FakePresentA);
  const auto relay = reinterpret_cast<uintptr_t>(&rb::TakeoverPresentRelay);
  ASSERT_TRUE(rb::HookPresentSlot(tables[0]));
  EXPECT_EQ(tables[0][rb::kPresentSlot], relay);
  // Hooking the same table again succeeds, and the previous Present stays FakePresentA rather than
  // becoming the relay.
  ASSERT_TRUE(rb::HookPresentSlot(tables[0]));
  EXPECT_EQ(rb::PreviousPresent(reinterpret_cast<uintptr_t>(tables[0])), reinterpret_cast<uintptr_t>(&FakePresentA));
  // The relay finds the replaced Present by the device's method table.
  uintptr_t deviceA = reinterpret_cast<uintptr_t>(tables[0]);
  // The device's first word is its method table, so the relay reaches FakePresentA, and the window
  // value 42 comes back as its result.
  EXPECT_EQ(rb::TakeoverPresentRelay(&deviceA, nullptr, nullptr, reinterpret_cast<void*>(42), nullptr), 42);
  EXPECT_EQ(g_presentCalls[0], 1);
  // Tables 1 to 3 raise the number of hooked tables to four.
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(rb::HookPresentSlot(tables[i]));
  uintptr_t deviceB = reinterpret_cast<uintptr_t>(tables[2]);
  rb::TakeoverPresentRelay(&deviceB, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(g_presentCalls[1], 1);
  // The fifth table is refused and its Present slot keeps FakePresentB.
  EXPECT_FALSE(rb::HookPresentSlot(tables[4]));
  EXPECT_EQ(tables[4][rb::kPresentSlot], reinterpret_cast<uintptr_t>(&FakePresentB));
}

// Host objects streamed through their method tables.
struct StreamLog {
  // Call counts for each fake host method, plus the last object, stream and flags seen through a
  // wrapper.
  int reads = 0, writes = 0, finishes = 0, ends = 0;
  uintptr_t object = 0;
  uint32_t stream = 0, flags = 0;
} g_stream;

// The wrapper holds the stream in its first 32-bit word and the flags in its second.
void RecordWrapper(uintptr_t object, uintptr_t wrapper) {
  g_stream.object = object;
  std::memcpy(&g_stream.stream, reinterpret_cast<const void*>(wrapper), 4);
  std::memcpy(&g_stream.flags, reinterpret_cast<const void*>(wrapper + 4), 4);
}
void HostRead(uintptr_t object, uintptr_t wrapper) {
  ++g_stream.reads;
  RecordWrapper(object, wrapper);
}
void HostWrite(uintptr_t object, uintptr_t wrapper) {
  ++g_stream.writes;
  RecordWrapper(object, wrapper);
}
void HostEnd(uintptr_t) { ++g_stream.ends; }
// Counts only calls with a nonzero wrapper and a zero second argument.
void HostFinish(uintptr_t wrapper, uintptr_t zero) {
  if (zero == 0 && wrapper != 0) ++g_stream.finishes;
}
// The pointer is volatile, so the write to address 0x30 is not optimised away and HostFaults
// really faults.
int* volatile g_unmapped = reinterpret_cast<int*>(0x30);
void HostFaults(uintptr_t, uintptr_t) { *g_unmapped = 1; }

// Keeps only the low 32 bits of an address, to fill a 32-bit table slot.
uint32_t Narrow(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A stub in host code that jumps to a test function (jmp [rip+0]; absolute address).
uint32_t HostStub(uint32_t offset, const void* target) {
  // FF 25 with a zero displacement is jmp [rip+0], which jumps to the 8-byte address stored right
  // after the 6-byte instruction. That makes bytes 6 to 13 the target and 14 bytes in all.
  Bytes stub(14, 0);
  stub[0] = 0xFF;
  stub[1] = 0x25;
  const auto address = reinterpret_cast<uint64_t>(target);
  std::memcpy(stub.data() + 6, &address, sizeof address);
  WriteHost(offset, stub);
  DWORD old = 0;
  // The page is made executable and the instruction cache flushed so the stub can run. The stub's
  // host address is returned as a 32-bit slot value.
  VirtualProtect(vesk::test::Host(offset), stub.size(), PAGE_EXECUTE_READWRITE, &old);
  FlushInstructionCache(GetCurrentProcess(), vesk::test::Host(offset), stub.size());
  return static_cast<uint32_t>(vesk::HostAt(offset));
}

constexpr uint32_t kObject = 0x3B0000;
constexpr uint32_t kTable = 0x3B0100;
// The finishing call made by stream-out is stubbed at this host offset.
constexpr uint32_t kStreamFinish = 0x59EBC0;

#if defined(__x86_64__)
// Slots 0 and 1 point straight at HostRead and HostWrite. Slot 2 reaches HostEnd through a stub in
// host code, and the finishing function is reached through another stub.
TEST_F(HostMemory, ObjectStreamsCallTheMethodsWithTheWrapper) {
  g_stream = {};
  const uint32_t object = static_cast<uint32_t>(vesk::HostAt(kObject));
  const uint32_t table = static_cast<uint32_t>(vesk::HostAt(kTable));
  WriteHostU32(kTable, Narrow(reinterpret_cast<const void*>(&HostRead)));
  WriteHostU32(kTable + 4, Narrow(reinterpret_cast<const void*>(&HostWrite)));
  WriteHostU32(kTable + 8, HostStub(0x3B1000, reinterpret_cast<const void*>(&HostEnd)));
  HostStub(kStreamFinish, reinterpret_cast<const void*>(&HostFinish));

  ASSERT_TRUE(rb::ObjectStreamIn(object, table, 0x1234));
  EXPECT_EQ(g_stream.reads, 1);
  EXPECT_EQ(g_stream.ends, 1);
  EXPECT_EQ(g_stream.object, object);
  EXPECT_EQ(g_stream.stream, 0x1234u);
  // Stream-in is expected to put 0x10001 in the wrapper's flags word.
  EXPECT_EQ(g_stream.flags, 0x10001u);

  ASSERT_TRUE(rb::ObjectStreamOut(object, table, 0x5678));
  EXPECT_EQ(g_stream.writes, 1);
  EXPECT_EQ(g_stream.finishes, 1);
  EXPECT_EQ(g_stream.stream, 0x5678u);

  // The takeover leaves out the finishing call for the object it returns to.
  ASSERT_TRUE(rb::TakeoverObjectStreamIn(object, table, 1, object));
  EXPECT_EQ(g_stream.ends, 1);
  ASSERT_TRUE(rb::TakeoverObjectStreamIn(object, table, 1, 0));
  EXPECT_EQ(g_stream.ends, 2);

  // Slot 2 outside host code is not called.
  WriteHostU32(kTable + 8, Narrow(reinterpret_cast<const void*>(&HostEnd)));
  ASSERT_TRUE(rb::ObjectStreamIn(object, table, 1));
  EXPECT_EQ(g_stream.ends, 2);
}

// Both the read and write slots fault. Streaming is expected to report failure rather than crash,
// and HostEnd in slot 2 is never reached.
TEST_F(HostMemory, ObjectStreamFaultInTheHostMethodIsAFailure) {
  g_stream = {};
  const uint32_t object = static_cast<uint32_t>(vesk::HostAt(kObject));
  const uint32_t table = static_cast<uint32_t>(vesk::HostAt(kTable + 0x40));
  WriteHostU32(kTable + 0x40, Narrow(reinterpret_cast<const void*>(&HostFaults)));
  WriteHostU32(kTable + 0x44, Narrow(reinterpret_cast<const void*>(&HostFaults)));
  WriteHostU32(kTable + 0x48, HostStub(0x3B1100, reinterpret_cast<const void*>(&HostEnd)));
  EXPECT_FALSE(rb::ObjectStreamIn(object, table, 1));
  EXPECT_FALSE(rb::ObjectStreamOut(object, table, 1));
  EXPECT_EQ(g_stream.ends, 0);
  // A method table that cannot be read: slot 0 reads as 0, the call faults, failure.
  EXPECT_FALSE(rb::ObjectStreamIn(object, 0x10, 1));
  // The word laid at 0x3A0000 by the peek test is expected to read back unchanged after the
  // faults.
  EXPECT_EQ(rb::PeekHostU32(0x3A0000), 0xA1B2C3D4u);
}
#endif

}  // namespace
