// VeskTools' Rematch entry at a host call it may skip, built by the product's byte
// builder and entered as the host's call enters its routine: the decision (cdecl, the
// call's identifier as its argument) says skip or continue.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kIdentifiant = 3;
constexpr uint32_t kArgument = 0x0BADF00D;
constexpr uint32_t kHostResult = 0x600D;

class RematchSkipTest : public X86Test {
 protected:
  // The decision: keeps its argument, answers `sauter`, scratches what cdecl allows.
  uint64_t Decision(uint32_t sauter) {
    return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                         ({0xA3}).U32(received)       // mov [received], eax
                         .Append(Scratch())
                         ({0xB8}).U32(sauter)({0xC3})  // mov eax, sauter; ret
                         .bytes());
  }

  // The host routine: every register, ESP and its first argument as it finds them.
  uint64_t HostRoutine() {
    return m.PutCode(Code()({0xA3}).U32(seen)                   // mov [seen], eax
                         ({0x89, 0x1D}).U32(seen + 4)          // mov [seen+4], ebx
                         ({0x89, 0x0D}).U32(seen + 8)          // mov [seen+8], ecx
                         ({0x89, 0x15}).U32(seen + 12)         // mov [seen+12], edx
                         ({0x89, 0x35}).U32(seen + 16)         // mov [seen+16], esi
                         ({0x89, 0x3D}).U32(seen + 20)         // mov [seen+20], edi
                         ({0x89, 0x2D}).U32(seen + 24)         // mov [seen+24], ebp
                         ({0x89, 0x25}).U32(seen + 28)         // mov [seen+28], esp
                         ({0x8B, 0x44, 0x24, 0x04})            // mov eax, [esp+4]
                         ({0xA3}).U32(seen + 32)               // mov [seen+32], eax
                         ({0xFF, 0x05}).U32(seen + 36)         // inc dword [seen+36]
                         ({0xB8}).U32(kHostResult)({0xC3})     // mov eax, result; ret
                         .bytes());
  }

  uint64_t Entry(uint32_t sauter) {
    const uint64_t cell = m.Alloc(4);
    m.Store<uint32_t>(cell, static_cast<uint32_t>(HostRoutine()));
    return BuildStub(m, "BuildRematchSkipEntry", {Decision(sauter), kIdentifiant, cell});
  }

  void SetUp() override {
    X86Test::SetUp();
    received = m.Alloc(4);
    seen = m.Alloc(40);
  }

  uint64_t received = 0;
  uint64_t seen = 0;
};

TEST_F(RematchSkipTest, ASkippedCallReturnsAtOnceWithEveryRegisterAndTheStackAsAReturningCallLeavesThem) {
  const uint64_t entry = Entry(1);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(entry, {kArgument}), kMarkers.eax) << "no result is provided";
  EXPECT_EQ(m.Load<uint32_t>(received), kIdentifiant);
  EXPECT_EQ(m.Load<uint32_t>(seen + 36), 0u) << "the host routine did not run";
  EXPECT_EQ(ReadRegisters(m), kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(RematchSkipTest, AContinuedCallReachesTheHostRoutineWithTheCallersRegistersAndStack) {
  const uint64_t entry = Entry(0);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(entry, {kArgument}), kHostResult);
  EXPECT_EQ(m.Load<uint32_t>(received), kIdentifiant);
  EXPECT_EQ(m.Load<uint32_t>(seen + 36), 1u);
  const uint32_t attendus[] = {kMarkers.eax, kMarkers.ebx, kMarkers.ecx, kMarkers.edx,
                               kMarkers.esi, kMarkers.edi, kMarkers.ebp};
  for (size_t i = 0; i < std::size(attendus); ++i) EXPECT_EQ(m.Load<uint32_t>(seen + 4 * i), attendus[i]) << i;
  EXPECT_EQ(m.Load<uint32_t>(seen + 28), m.EntryStackPointer());
  EXPECT_EQ(m.Load<uint32_t>(seen + 32), kArgument);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
