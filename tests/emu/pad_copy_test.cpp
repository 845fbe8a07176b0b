// Vozoro Zudozivu's hold of the host's pads, as the product places it: the host's
// pad-copy call re-pointed to the thunk, which calls the call's former target (the
// host's pad read, or another module's hook before it) with the host's ECX and, while
// the pads are held, clears the host's slot block after it; released, the call leads to
// that target again.
#include <vector>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t kPadCopyCall = 0x3F6829;
constexpr uint32_t kPadRead = 0x3F52B0;
constexpr uint32_t kOtherHostFunction = 0x3F5400;
constexpr uint32_t kSlotBlock = 0x10878F8;
constexpr uint32_t kSlotBlockSize = 0xB0;
constexpr uint8_t kReadByte = 0x11;  // what the pad read leaves in the slot block
constexpr uint32_t kReadResult = 0x600D;

// TakePads' answers.
constexpr uint32_t kHeld = 0;
constexpr uint32_t kRefused = 1;

class PadCopyTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Write(At(kPadCopyCall + 5), {0xC3});  // the caller: call; ret
    seen_ = m.Alloc(8);
  }

  // A pad read: notes ECX and its runs, fills the slot block, scratches EAX, ECX, EDX and
  // the flags, and answers kReadResult (EDI kept, as a callee must).
  std::vector<uint8_t> PadRead() {
    return Code()({0x89, 0x0D}).U32(seen_)                 // mov [seen], ecx
        ({0xFF, 0x05}).U32(seen_ + 4)                      // inc dword [seen+4]
        ({0x57})                                           // push edi
        ({0xBF}).U32(At(kSlotBlock))                       // mov edi, slot block
        ({0xB9}).U32(kSlotBlockSize)                       // mov ecx, 0xB0
        ({0xB0, kReadByte})                                // mov al, 0x11
        ({0xF3, 0xAA})                                     // rep stosb
        ({0x5F})                                           // pop edi
        .Append(Scratch())({0xFC})                         // ...; cld
        ({0xB8}).U32(kReadResult)({0xC3})                  // mov eax, result; ret
        .bytes();
  }

  // The host's pad copy with the pad object in ECX; the slot block as it came back.
  std::vector<uint8_t> CopyPads() {
    m.Write(At(kSlotBlock - 4), std::vector<uint8_t>(kSlotBlockSize + 8, 0xEE));
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(At(kPadCopyCall), {}), kReadResult);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.Load<uint32_t>(seen_), kMarkers.ecx);
    EXPECT_EQ(m.Load<uint32_t>(At(kSlotBlock - 4)), 0xEEEEEEEEu);
    EXPECT_EQ(m.Load<uint32_t>(At(kSlotBlock + kSlotBlockSize)), 0xEEEEEEEEu);
    return m.Read(At(kSlotBlock), kSlotBlockSize);
  }

  uint64_t CallTarget() {
    return At(kPadCopyCall + 5) + static_cast<int32_t>(m.Load<uint32_t>(At(kPadCopyCall + 1)));
  }

  uint64_t seen_ = 0;
};

// The call holds the host's pad read or another module's hook: both are taken and run
// under the thunk; held, the slot block reads as no input, else as the read left it.
TEST_F(PadCopyTest, TheThunkRunsTheFormerTargetAndClearsTheSlotsOnlyWhileHeld) {
  const std::vector<uint8_t> read(kSlotBlockSize, kReadByte);
  const std::vector<uint8_t> cleared(kSlotBlockSize, 0);
  m.Write(At(kPadRead), PadRead());
  const uint64_t hook = m.PutCode(PadRead());
  for (const uint64_t former : {At(kPadRead), hook}) {
    SCOPED_TRACE(Hex(former));
    WriteHostCall(m, At(kPadCopyCall), former);
    ASSERT_EQ(m.Call("TakePads", {}), kHeld);
    EXPECT_EQ(CallTarget(), m.Call("PadCopyHookAddress", {}));

    m.Call("SetPadsHeld", {1});
    EXPECT_EQ(CopyPads(), cleared);
    m.Call("SetPadsHeld", {0});
    EXPECT_EQ(CopyPads(), read);

    m.Call("ReleasePads", {});
    EXPECT_EQ(CallTarget(), former);
    m.Call("SetPadsHeld", {1});
    EXPECT_EQ(CopyPads(), read);
    m.Call("SetPadsHeld", {0});
  }
  EXPECT_EQ(m.Load<uint32_t>(seen_ + 4), 6u);
}

// A call that leads to other host code is not taken: the site stays as it was.
TEST_F(PadCopyTest, ACallToOtherHostCodeIsRefusedAndLeftAsItWas) {
  WriteHostCall(m, At(kPadCopyCall), At(kOtherHostFunction));
  const std::vector<uint8_t> before = m.Read(At(kPadCopyCall), 5);

  EXPECT_EQ(m.Call("TakePads", {}), kRefused);

  EXPECT_EQ(m.Read(At(kPadCopyCall), 5), before);
}

}  // namespace
}  // namespace emu
