// The TITAN spectator-sync callbacks called as the host's sync machinery calls them
// (cdecl: record, bit object) on an emulated byte stream whose class slots 1 (write one
// byte) and 2 (read one byte into an address) are this-call routines of the host's kind.
#include "tests/emu/emu_test.h"
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

// The record of the golden case and its eight bytes (the last one flushed by hand).
const std::vector<uint8_t> kGolden = {0x00, 0x00, 0xC0, 0x3F, 0xF2, 0x56, 0x02, 0x10};

class TitanSyncEmuTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    record_ = m.Call("TitanSyncRecordAddress", {});
    const uint64_t host = m.Alloc(0x180);
    const uint64_t slot = m.Alloc(4);
    m.Call("SetTitanHostWord", {host});
    m.Store<uint32_t>(slot, static_cast<uint32_t>(record_ + 0x5C));
    m.Store<uint32_t>(record_ + 0x68, static_cast<uint32_t>(host));
    m.Store<uint32_t>(record_ + 0x6C, static_cast<uint32_t>(slot));
    const ByteStream stream = MakeByteStream(m);
    stream_ = stream.object;
    buffer_ = stream.buffer;
    bits_ = m.Alloc(8);
    m.Store<uint32_t>(bits_, static_cast<uint32_t>(stream_));
    m.Store<uint8_t>(bits_ + 6, 1);
  }
  void Golden() {
    m.Store<uint32_t>(record_ + 0x28, 0x3FC00000);  // 1.5
    m.Store<uint32_t>(record_ + 0x30, 2);
    m.Store<uint8_t>(record_ + 0x0C, 1);
    m.Store<uint32_t>(record_ + 0x08, 0x0B);
    for (uint32_t at : {0x0Du, 0x0Fu, 0x10u, 0x12u, 0x14u, 0x17u, 0x22u}) m.Store<uint8_t>(record_ + at, 1);
  }
  uint64_t record_ = 0, stream_ = 0, buffer_ = 0, bits_ = 0;
};

TEST_F(TitanSyncEmuTest, WriteSendsTheGoldenBytesAndReadTakesTheStateBack) {
  Golden();
  WriteRegisters(m, kMarkers);
  m.Call("TitanSyncWrite", {record_, bits_});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  EXPECT_EQ(m.Read(buffer_, 7), std::vector<uint8_t>(kGolden.begin(), kGolden.begin() + 7));
  EXPECT_EQ(m.Load<uint32_t>(stream_ + 4), buffer_ + 7);
  EXPECT_EQ(m.Load<uint8_t>(bits_ + 5), 0x10);
  EXPECT_EQ(m.Load<uint8_t>(bits_ + 6), 0x20);

  m.Write(record_, std::vector<uint8_t>(0x34, 0));
  m.Write(buffer_, kGolden);
  m.Store<uint8_t>(bits_ + 5, 0);
  m.Store<uint8_t>(bits_ + 6, 1);
  WriteRegisters(m, kMarkers);
  m.Call("TitanSyncRead", {record_, bits_});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.Load<uint32_t>(stream_ + 8), buffer_ + 8);
  EXPECT_EQ(m.Load<uint32_t>(record_ + 0x00), 0x3FC00000u);
  EXPECT_EQ(m.Load<uint32_t>(record_ + 0x28), 0x3FC00000u);
  EXPECT_EQ(m.Load<uint32_t>(record_ + 0x30), 2u);
  EXPECT_EQ(m.Load<uint32_t>(record_ + 0x08), 3u);
  std::vector<uint8_t> flags(0x23 - 0x0C, 0);
  for (uint32_t at : {0x0Cu, 0x0Du, 0x0Fu, 0x10u, 0x12u, 0x14u, 0x17u, 0x22u}) flags[at - 0x0C] = 1;
  EXPECT_EQ(m.Read(record_ + 0x0C, flags.size()), flags);
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
