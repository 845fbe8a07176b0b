// The interface-slot trace as the host enters it: the host calls through a slot of the
// Dojo host's interface table, the slot now leads to that slot's stub (push the slot
// number; jmp VtTraceStub), and the traced function is reached with every register
// (XMM0-XMM7 too), the flags, the stack and the arguments exactly as the caller left
// them; its answer and its removal of the arguments come back to the caller, and the
// slot's call is counted.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kInterfaceTable = kHostBase + 0xBFEAD4;
constexpr uint32_t kSlot = 74;
constexpr uint32_t kArgument = 0x12345678;

class VtTraceEmuTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    m.Call("ResetDiagnosticTraces", {});
    seen_ = m.Alloc(0xC0);
  }
  void TearDown() override { m.Call("ResetDiagnosticTraces", {}); }

  // The traced function: notes the flags, every general register, its first argument
  // and ESP as it found them, scratches the flags and EAX, answers 0x77 and removes its
  // one argument (this-call, as the interface slots are).
  uint64_t PlantTraced() {
    Code traced;
    traced({0x9C})({0x8F, 0x05}).U32(seen_ + 28);  // pushfd; pop [seen+28]
    traced({0xA3}).U32(seen_ + 0);                 // mov [seen], eax
    const uint8_t modrm[] = {0x1D, 0x0D, 0x15, 0x35, 0x3D, 0x2D, 0x25};  // ebx ecx edx esi edi ebp esp
    const uint32_t at[] = {4, 8, 12, 16, 20, 24, 36};
    for (size_t i = 0; i < 7; ++i) traced({0x89, modrm[i]}).U32(seen_ + at[i]);
    traced({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_ + 32);  // the argument
    for (uint8_t i = 0; i < 8; ++i) {
      traced({0xF3, 0x0F, 0x7F, static_cast<uint8_t>(0x05 | i << 3)}).U32(seen_ + 0x40 + 16 * i);  // movdqu [..], xmm_i
    }
    traced({0x68, 0xD5, 0x0C, 0x00, 0x00, 0x9D});                // push 0xCD5; popfd
    traced({0xB8}).U32(0x77)({0xC2, 0x04, 0x00});                // mov eax, 0x77; ret 4
    return m.PutCode(traced.bytes());
  }

  // The host's caller: pushes one argument and calls through the table's slot.
  uint64_t PlantCaller() {
    return m.PutCode(Code()({0x68}).U32(kArgument)({0xFF, 0x15}).U32(kInterfaceTable + 4 * kSlot)({0xC3}).bytes());
  }

  uint32_t Seen(uint32_t at) { return m.Load<uint32_t>(seen_ + at); }
  uint64_t seen_ = 0;
};

TEST_F(VtTraceEmuTest, ACallThroughATraceStubReachesTheTracedSlotWithEverythingAsTheCallerSetIt) {
  const uint64_t stub = BuildStub(m, "BuildVtSlotStub", {kSlot, m.Symbol("VtTraceStub")});
  m.Store<uint32_t>(kInterfaceTable + 4 * kSlot, static_cast<uint32_t>(stub));
  m.Call("SetVtTraceTarget", {kSlot, PlantTraced()});
  const uint64_t caller = PlantCaller();

  WriteRegisters(m, kMarkers);
  const std::vector<std::vector<uint8_t>> xmm = FillXmm(m, 0x40);
  EXPECT_EQ(m.Call(caller, {}), 0x77u);

  const X86Registers seen = {Seen(0), Seen(4), Seen(8), Seen(12), Seen(16), Seen(20), Seen(24), Seen(28)};
  EXPECT_EQ(seen.eax, kMarkers.eax);
  EXPECT_EQ(seen.ebx, kMarkers.ebx);
  EXPECT_EQ(seen.ecx, kMarkers.ecx);
  EXPECT_EQ(seen.edx, kMarkers.edx);
  EXPECT_EQ(seen.esi, kMarkers.esi);
  EXPECT_EQ(seen.edi, kMarkers.edi);
  EXPECT_EQ(seen.ebp, kMarkers.ebp);
  EXPECT_EQ(seen.eflags & 0xFFF, kMarkers.eflags);
  EXPECT_EQ(Seen(32), kArgument);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.Read(seen_ + 0x40 + 16 * i, 16), xmm[i]) << "xmm" << i;
  // Below the caller's return address: its pushed argument and its call's return.
  EXPECT_EQ(Seen(36), static_cast<uint32_t>(m.EntryStackPointer() - 8));
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.Call("VtTraceCalls", {kSlot}), 1u);
  EXPECT_TRUE(m.faults().empty());
}

TEST_F(VtTraceEmuTest, EachCallThroughTheStubIsCountedForItsSlotAlone) {
  const uint64_t stub = BuildStub(m, "BuildVtSlotStub", {kSlot, m.Symbol("VtTraceStub")});
  m.Store<uint32_t>(kInterfaceTable + 4 * kSlot, static_cast<uint32_t>(stub));
  m.Call("SetVtTraceTarget", {kSlot, PlantTraced()});
  const uint64_t caller = PlantCaller();
  for (int call = 0; call < 3; ++call) EXPECT_EQ(m.Call(caller, {}), 0x77u);
  EXPECT_EQ(m.Call("VtTraceCalls", {kSlot}), 3u);
  EXPECT_EQ(m.Call("VtTraceCalls", {kSlot - 1}), 0u);
}

}  // namespace
}  // namespace emu
