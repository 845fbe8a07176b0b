// The FIREWORKS spectator-sync callbacks as the host's sync machinery calls them: the
// module registers its component in the host's sync slot, and the host reaches the read
// and write callbacks through the component's callback table, cdecl (record, bit object),
// removing the two words itself; the bit object reads and writes over an emulated byte
// stream whose class slots 1 (write one byte) and 2 (read one byte into an address) are
// this-call routines of the host's kind.
#include <cstdint>
#include <vector>

#include "tests/emu/emu_test.h"
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint32_t GameSyncSlot = 0xF8E634;  // the index of the sync slot in a host's components
constexpr uint32_t kHostComponentsBegin = 0x10, kHostComponentsEnd = 0x14;
constexpr uint32_t kSyncIndex = 1;
constexpr uint32_t kReadCallback = 0, kWriteCallback = 1;


class FireworksSyncEmuTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    const uint64_t host = m.Alloc(0x400);
    const uint64_t components = m.Alloc(4 * (kSyncIndex + 1));
    m.Store<uint32_t>(host + kHostComponentsBegin, static_cast<uint32_t>(components));
    m.Store<uint32_t>(host + kHostComponentsEnd, static_cast<uint32_t>(components + 4 * (kSyncIndex + 1)));
    m.Store<uint32_t>(kHostBase + GameSyncSlot, kSyncIndex);
    ASSERT_TRUE(ReturnedTrue(m.Call("InstallFireworksSync", {host})));
    const uint64_t component = m.Load<uint32_t>(components + 4 * kSyncIndex);
    ASSERT_NE(component, 0u) << "the component registered in the sync slot";
    data_ = m.Load<uint32_t>(component);
    callbacks_ = m.Load<uint32_t>(component + 4);

    const ByteStream stream = MakeByteStream(m);
    stream_ = stream.object;
    buffer_ = stream.buffer;
    bits_ = m.Alloc(8);  // +0 the stream, +5 the current byte, +6 its bit mask (1: the first)
    m.Store<uint32_t>(bits_, static_cast<uint32_t>(stream_));
    m.Store<uint8_t>(bits_ + 6, 1);
  }

  // The host's sync machinery: push the bit object and the component's record, call the
  // callback from the table, remove the two words; the stack pointer kept around it.
  void HostCalls(uint32_t callback) {
    const uint64_t out = m.Alloc(8);
    const uint64_t target = m.Load<uint32_t>(callbacks_ + 4 * callback);
    Code code;
    code({0x89, 0x25}).U32(out)                               // mov [before], esp
        ({0x68}).U32(bits_)                                   // push bits
        ({0x68}).U32(data_)                                   // push record
        ({0xB8}).U32(target)                                  // mov eax, callback
        ({0xFF, 0xD0})                                        // call eax
        ({0x83, 0xC4, 0x08})                                  // add esp, 8
        ({0x89, 0x25}).U32(out + 4)                           // mov [after], esp
        ({0xC3});                                             // ret
    WriteRegisters(m, kMarkers);
    m.Call(m.PutCode(code.bytes()), {});
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.Load<uint32_t>(out + 4), m.Load<uint32_t>(out)) << "the callback leaves its two words to the host";
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    EXPECT_TRUE(m.faults().empty());
  }

  uint64_t data_ = 0, callbacks_ = 0, stream_ = 0, buffer_ = 0, bits_ = 0;
};

// 35 bits, low bit first: the marker 0xA7; body count 3, player 1, launches 5, finishes 2
// (four bits each but the player's one); the delay 10 travelling as 11 (nine bits); the
// row bytes 1, 0, 1, 1 and finish by contact 1 (a bit each).
TEST_F(FireworksSyncEmuTest, TheReadCallbackIsCalledCdeclAndTakesTheRecordFromTheStream) {
  m.Write(buffer_, {0xA7, 0xB3, 0x64, 0x41, 0x07});
  HostCalls(kReadCallback);
  EXPECT_EQ(m.Load<uint32_t>(stream_ + 8), buffer_ + 5) << "five bytes read";
  const uint64_t decoded = m.Alloc(32);
  m.Call("FireworksSyncDecoded", {decoded});
  const std::vector<uint32_t> expected = {3, 1, 5, 2, 10, 0x01010001, 1, 1};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(m.Load<uint32_t>(decoded + 4 * i), expected[i]) << i;
}

// The host's record of a fresh stage: no bodies, no counts, no ball row: the marker and
// 27 zero bits, of which the stream receives the four full bytes.
TEST_F(FireworksSyncEmuTest, TheWriteCallbackIsCalledCdeclAndSendsTheRecord) {
  HostCalls(kWriteCallback);
  EXPECT_EQ(m.Load<uint32_t>(stream_ + 4), buffer_ + 4);
  EXPECT_EQ(m.Read(buffer_, 4), (std::vector<uint8_t>{0xA7, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace emu
