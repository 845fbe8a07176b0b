// The console audio's shared fall-row hook, reached as the host reaches it: a cdecl call
// of the host function at 0x434F30, whose first five bytes the install replaced by its
// jump to the hook.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kFallRowSound = kHostBase + 0x434F30;
constexpr uint64_t kWallIndex = kHostBase + 0xEA22A0;
constexpr uint64_t kFallEntries = kHostBase + 0x2054290;

class FallRowHookTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    // The host's own function: an answer no case expects, so that reaching it shows.
    m.Write(kFallRowSound, Code()({0x55})                // push ebp
                               ({0x8B, 0xEC})            // mov ebp, esp
                               ({0xB8}).U32(0x5A5A5A5A)  // mov eax, 0x5A5A5A5A
                               ({0x5D})                  // pop ebp
                               ({0xC3})                  // ret
                               .bytes());
    const uint64_t patch = m.Alloc(16);
    ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {kFallRowSound, m.Symbol("SharedFallRowHook"), 5, patch})));
    m.Write(kFallRowSound, m.Read(patch, 5));
  }

  // Entry index with kind 6 at +2 and its sound at +0x40.
  void Entry(uint8_t index, uint16_t sound) {
    m.Store<uint8_t>(kWallIndex, index);
    m.Store<uint8_t>(kFallEntries + 88 * index + 2, 6);
    m.Store<uint16_t>(kFallEntries + 88 * index + 0x40, sound);
  }
};

// The u16 is the low half of the pushed word: the upper half is what the caller left.
TEST_F(FallRowHookTest, TheHooksAnswerComesBackWithTheCallersStackAndRegisters) {
  Entry(3, 37);
  const struct {
    uint32_t pushed;
    uint32_t answer;
  } cases[] = {{0xABCD0025, 1}, {0x00000026, 0}, {0x0025FFFF, 0}};
  for (const auto& c : cases) {
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kFallRowSound, {c.pushed}) & 0xFF, c.answer) << std::hex << c.pushed;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);  // the caller removes the sound
  }
}

TEST_F(FallRowHookTest, AnIndexAbove7AnswersFalse) {
  Entry(3, 37);
  m.Store<uint8_t>(kWallIndex, 8);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(kFallRowSound, {37}) & 0xFF, 0u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
