// VeskExtra's reset observer entry, built by the product's byte builder and entered as
// the host enters its reset function: the plug-in is told the call site before the
// reset runs and again after it returned; the reset runs on the caller's registers and
// stack arguments, and its result comes back unchanged.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

class EventStubTest : public X86Test {
 protected:
  // cdecl: stores its one argument at slot, then scratches what a callee may.
  uint64_t Recorder(uint64_t slot) {
    return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3})
                         .U32(slot)  // mov eax, [esp+4]; mov [slot], eax
                         .Append(Scratch())({0xC3})
                         .bytes());
  }
  // The host's reset: records ECX, EDX, its first, second and fourth stack words and
  // what the two recorders held when it ran, then returns EDX:EAX with ECX scratched.
  uint64_t HostReset() {
    return m.PutCode(Code()({0x89, 0x0D})
                         .U32(seen_)  // mov [seen], ecx
                     ({0x89, 0x15})
                         .U32(seen_ + 4)  // mov [seen+4], edx
                     ({0x8B, 0x44, 0x24, 0x04})({0xA3})
                         .U32(seen_ + 8)  // mov eax, [esp+4]; mov [seen+8], eax
                     ({0x8B, 0x44, 0x24, 0x08})({0xA3})
                         .U32(seen_ + 12)  // mov eax, [esp+8]; mov [seen+12], eax
                     ({0x8B, 0x44, 0x24, 0x10})({0xA3})
                         .U32(seen_ + 16)  // mov eax, [esp+16]; mov [seen+16], eax
                     ({0xA1})
                         .U32(before_)({0xA3})
                         .U32(seen_ + 20)  // mov eax, [before]; mov [seen+20], eax
                     ({0xA1})
                         .U32(after_)({0xA3})
                         .U32(seen_ + 24)  // mov eax, [after]; mov [seen+24], eax
                     ({0xB8})
                         .U32(0x11112222)({0xBA})
                         .U32(0x33334444)({0xB9})
                         .U32(0x5A5A5A5A)({0xC3})  // mov eax; mov edx; mov ecx; ret
                         .bytes());
  }

  const uint64_t seen_ = m.Alloc(28);
  const uint64_t before_ = m.Alloc(4);
  const uint64_t after_ = m.Alloc(4);
};

TEST_F(EventStubTest, TheResetEntryTellsTheSiteAroundTheHostsResetAndReturnsItsResult) {
  const uint64_t thunk =
      BuildStub(m, "BuildResetObserverThunk", {Recorder(before_), HostReset(), Recorder(after_)});
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(thunk, {0x1111, 0x2222, 0x3333, 0x4444}), 0x11112222u);

  const uint32_t site = m.Load<uint32_t>(m.EntryStackPointer());
  EXPECT_EQ(m.Load<uint32_t>(before_), site);
  EXPECT_EQ(m.Load<uint32_t>(after_), site);
  EXPECT_EQ(m.Load<uint32_t>(seen_), kMarkers.ecx);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 4), kMarkers.edx);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 8), 0x1111u);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 12), 0x2222u);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 16), 0x4444u);
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 20), site);  // told before the reset
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 24), 0u);    // and after it only once it returned
  EXPECT_EQ(m.Get(UC_X86_REG_EDX), 0x33334444u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

}  // namespace
}  // namespace emu
