// VeskTools' member-card entry, built by the product's byte builder and entered as the
// host enters its class-table routine: a thiscall with the card in ECX.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kCard = 0x00C0FFEE;
constexpr uint32_t kHostResult = 0x600D;

TEST_F(X86Test, TheCardEntryHandsTheCardOnAndTailJumpsWithEcxAndTheStackUntouched) {
  const uint64_t received = m.Alloc(4);
  const uint64_t seen = m.Alloc(8);
  // cdecl: the card is its one argument; it may change EAX, ECX, EDX and the flags.
  const uint64_t envoi = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                                       ({0xA3}).U32(received)        // mov [received], eax
                                       .Append(Scratch())({0xC3})    // ...; ret
                                       .bytes());
  // The host routine: what it sees of ECX and the stack, and a result for its caller.
  const uint64_t host = m.PutCode(Code()({0x89, 0x0D}).U32(seen)       // mov [seen], ecx
                                      ({0x89, 0x25}).U32(seen + 4)     // mov [seen+4], esp
                                      ({0xB8}).U32(kHostResult)({0xC3})  // mov eax, 0x600D; ret
                                      .bytes());
  const uint64_t cell = m.Alloc(4);
  m.Store<uint32_t>(cell, static_cast<uint32_t>(host));
  const uint64_t entry = BuildStub(m, "BuildCardEntry", {envoi, cell});
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, kCard);

  EXPECT_EQ(m.Call(entry, {}), kHostResult);

  EXPECT_EQ(m.Load<uint32_t>(received), kCard);
  EXPECT_EQ(m.Load<uint32_t>(seen), kCard);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), m.EntryStackPointer());
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
