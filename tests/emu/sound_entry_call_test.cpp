// VeskExtra's one call of the host's sound entry, as the transformation sound makes it:
// cdecl with two arguments, so the caller removes them, and whatever the entry (or a
// hook in front of it) scratches, the caller's callee-saved registers and stack come
// back as they were.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kSoundEntry = kHostBase + 0x557C40;

TEST_F(X86Test, TheSoundEntryIsCalledCdeclWithTheEventAndZeroAndItsHandleComesBack) {
  m.Call("SetCostumeHostBase", {kHostBase});
  const uint64_t seen = m.Alloc(8);
  m.Write(kSoundEntry, Code()({0x8B, 0x44, 0x24, 0x04})({0xA3})
                           .U32(seen)  // mov eax, [esp+4]; mov [seen], eax
                       ({0x8B, 0x44, 0x24, 0x08})({0xA3})
                           .U32(seen + 4)  // mov eax, [esp+8]; mov [seen+4], eax
                           .Append(Scratch())({0xB8})
                           .U32(0x0BADC0DE)({0xC3})  // mov eax, handle; ret
                           .bytes());
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call("HostSoundEntry", {0x117, 0}), 0x0BADC0DEu);

  EXPECT_EQ(m.Load<uint32_t>(seen), 0x117u);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), 0u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

}  // namespace
}  // namespace emu
