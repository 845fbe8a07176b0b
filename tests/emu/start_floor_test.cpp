// The console start-position lookup and the AZUCHI2 floor host, run as the host runs
// them: the lookup through the install's jump over the host's own at 0x135000 (this-call,
// ECX the lookup's table, the requested id removed by the callee), the floor copy's
// slot 9 answering in ST0 with its 12 bytes removed, and the floor host's factory called
// cdecl as the host calls a stage factory.
#include <cstring>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }
constexpr uint32_t kStartLookup = 0x135000;
constexpr uint32_t kCurrentStage = 0x5964E0;
constexpr uint32_t kStageInterfaceTable = 0x9AF4BC;
constexpr uint32_t kAzuchi1 = 1;  // the console stages' order: FIREWORKS, AZUCHI1, ...
constexpr uint32_t kAzuchi1Id = 40;
constexpr uint32_t kFileAttributeNormal = 0x80;

class StartPositionTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    // The settings as the code gives them by default ([Gimmicks] CONSOLE_StartPositions on).
    m.Provide("GetFileAttributesA", 4, [](Machine&, const Args&) -> uint64_t { return kFileAttributeNormal; });
    m.Provide("GetPrivateProfileIntA", 16, [](Machine&, const Args& a) -> uint64_t { return a[2] & 0xFFFFFFFF; });
    // The host's lookup: its stock first bytes, then an answer no case expects.
    m.Write(At(kStartLookup), Code()({0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x4C, 0x8B, 0x49, 0x50})
                                  ({0xB8}).U32(0x5A5A5A5A)({0x5D})({0xC2, 0x04, 0x00})
                                  .bytes());
    const uint64_t patch = m.Alloc(16);
    ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {At(kStartLookup), m.Symbol("ConsoleStartPosition"), 5, patch})));
    m.Write(At(kStartLookup), m.Read(patch, 5));
    m.Write(At(kCurrentStage), Code()({0xB8}).U32(kAzuchi1Id)({0xC3}).bytes());
    // The lookup's table: three 18-byte records of ids 5, 9 and 0 from +0x4C to +0x50.
    table_ = m.Alloc(0x100);
    records_ = m.Alloc(3 * 18);
    const uint32_t ids[3] = {5, 9, 0};
    for (uint32_t k = 0; k < 3; ++k) m.Store<uint32_t>(records_ + 18 * k, ids[k]);
    m.Store<uint32_t>(table_ + 0x4C, static_cast<uint32_t>(records_));
    m.Store<uint32_t>(table_ + 0x50, static_cast<uint32_t>(records_ + 3 * 18));
  }

  // As the host calls it: ECX the table, the id pushed, the callee removing it.
  uint64_t Lookup(uint32_t id) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, table_);
    const uint64_t answer = m.Call(At(kStartLookup), {id});
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8);
    EXPECT_TRUE(m.faults().empty());
    return answer;
  }

  uint64_t table_ = 0, records_ = 0;
};

TEST_F(StartPositionTest, IdZeroOnTheReadyStageGetsTheConsoleRecord) {
  const uint64_t console = m.Call("BeginStartPositionScenario", {kAzuchi1, kAzuchi1Id});
  EXPECT_EQ(Lookup(0), console);
  EXPECT_EQ(m.Load<uint32_t>(console), 0x7F01u);
  EXPECT_EQ(m.Load<uint16_t>(console + 16), 0x4000u);
}

TEST_F(StartPositionTest, OtherIdsAndStagesGetTheTablesOwnRecord) {
  EXPECT_EQ(Lookup(0), records_ + 36);  // no stage ready
  m.Call("BeginStartPositionScenario", {kAzuchi1, kAzuchi1Id});
  EXPECT_EQ(Lookup(9), records_ + 18);
  EXPECT_EQ(Lookup(4), 0u);
}

class FloorHostTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
  }
};

TEST_F(FloorHostTest, SlotNineAnswersInST0AndRemovesTwelveBytes) {
  m.Call("SetAzuchi2Floor", {Bits(1.25f), 0});
  const uint64_t out = m.Alloc(16);
  const uint64_t iface = m.Alloc(16);
  const uint64_t slot = m.Alloc(4);  // the floor copy's slot 9
  m.Store<uint32_t>(slot, static_cast<uint32_t>(m.Symbol("FloorHeightSlot")));
  const uint64_t caller = m.PutCode(Code()({0x89, 0x25}).U32(out + 4)         // mov [before], esp
                                        ({0x6A, 0x01})                         // push 1
                                        ({0x68}).U32(Bits(3.0f))               // push z
                                        ({0x68}).U32(Bits(2.0f))               // push x
                                        ({0xB9}).U32(iface)                    // mov ecx, interface
                                        ({0xFF, 0x15}).U32(slot)               // call [slot 9]
                                        ({0xD9, 0x1D}).U32(out)                // fstp dword [out]
                                        ({0x89, 0x25}).U32(out + 8)            // mov [after], esp
                                        ({0xC3})
                                        .bytes());
  WriteRegisters(m, kMarkers);
  m.Call(caller, {});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_TRUE(m.faults().empty());
  EXPECT_EQ(m.Load<uint32_t>(out), Bits(1.25f));
  EXPECT_EQ(m.Load<uint32_t>(out + 8), m.Load<uint32_t>(out + 4));
}

TEST_F(FloorHostTest, TheFactoryIsCalledCdeclAndGivesTheNativeInterfaceTheFloorCopy) {
  // The plain factory: notes its four arguments and answers a stage object whose
  // interface class is the host's native table.
  const uint64_t stage = m.Alloc(0x80);
  m.Store<uint32_t>(stage + 0x64, static_cast<uint32_t>(At(kStageInterfaceTable)));
  const uint64_t journal = m.Alloc(16);
  Code factory;
  for (uint8_t i = 0; i < 4; ++i) factory({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})({0xA3}).U32(journal + 4 * i);
  factory.Append(Scratch())({0xB8}).U32(stage)({0xC3});
  const uint64_t plain = m.PutCode(factory.bytes());
  const uint64_t copy = m.Call("SetAzuchi2Floor", {Bits(1.25f), plain});
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call("FloorDojoFactory", {0xA1, 0xB2, 0xC3, 0xD4}), stage);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);  // the caller removes the arguments
  EXPECT_TRUE(m.faults().empty());
  const uint32_t seen[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.Load<uint32_t>(journal + 4 * i), seen[i]) << i;
  EXPECT_EQ(m.Load<uint32_t>(stage + 0x64), copy);
}

}  // namespace
}  // namespace emu
