// VeskExtra's one call of the host's native transition burst: stdcall with three
// arguments (the result pair, the three input words, the effect list), so the callee
// removes them; the input words are the actor, the clock and the position's address,
// and the caller's callee-saved registers and stack come back as they were.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kTransitionBurst = kHostBase + 0x4A6F00;
constexpr uint32_t kActor = 0x01234560;
constexpr uint32_t kClock = 0x0000C10C;
constexpr uint32_t kList = 0x0246C510;

TEST_F(X86Test, TheNativeBurstIsCalledStdcallWithItsThreeArgumentsInOrder) {
  m.Call("SetCostumeHostBase", {kHostBase});
  const uint64_t seen = m.Alloc(24);
  const uint64_t result = m.Alloc(8);
  const uint64_t position = m.Alloc(16);
  Code code;
  for (const uint8_t at : {0x04, 0x08, 0x0C}) {  // the three stack arguments, first to last
    code({0x8B, 0x44, 0x24, at})({0xA3}).U32(seen + at - 4);  // mov eax, [esp+at]; mov [seen+..], eax
  }
  code({0x8B, 0x4C, 0x24, 0x08});  // mov ecx, [esp+8]: the input words
  for (const uint8_t word : {0x00, 0x04, 0x08}) {
    code({0x8B, 0x41, word})({0xA3}).U32(seen + 12 + word);  // mov eax, [ecx+word]; mov [seen+..], eax
  }
  code({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]: the result pair
      ({0xC7, 0x00}).U32(0x1111)({0xC7, 0x40, 0x04}).U32(0x2222)  // mov [eax], ..; mov [eax+4], ..
      .Append(Scratch())({0xC2, 0x0C, 0x00});  // ret 12
  m.Write(kTransitionBurst, code.bytes());
  WriteRegisters(m, kMarkers);

  m.Call("HostTransitionBurst", {result, kActor, kClock, position, kList});

  EXPECT_EQ(m.Load<uint32_t>(seen), result);
  EXPECT_EQ(m.Load<uint32_t>(seen + 8), kList);
  EXPECT_EQ(m.Load<uint32_t>(seen + 12), kActor);
  EXPECT_EQ(m.Load<uint32_t>(seen + 16), kClock);
  EXPECT_EQ(m.Load<uint32_t>(seen + 20), position);
  EXPECT_EQ(m.Load<uint32_t>(result), 0x1111u);
  EXPECT_EQ(m.Load<uint32_t>(result + 4), 0x2222u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

}  // namespace
}  // namespace emu
