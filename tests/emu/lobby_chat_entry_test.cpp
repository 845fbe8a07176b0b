// VeskTools' LobbyChat entries in 32-bit code, built by the product's byte builder and
// entered as the host enters its class-table routines: the note runs (with the lobby
// screen object for the screen's entry), then the host routine starts with every
// register, the flags and the stack as the host gave them.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kScreen = 0x0AB0C000;
constexpr uint32_t kDirectionFlag = 0x400;

class LobbyChatEntryTest : public X86Test {};

TEST_F(LobbyChatEntryTest, EachEntryNotesTheCallThenEntersTheHostRoutineWithEveryRegisterTheFlagsAndTheStack) {
  for (const bool passEcx : {false, true}) {
    const uint64_t seen = m.Alloc(16);
    // The cdecl note: its first stack word, a call count and the flags it was entered with.
    const uint64_t note = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                                        ({0xA3}).U32(seen)             // mov [seen], eax
                                        ({0xFF, 0x05}).U32(seen + 4)   // inc dword [seen+4]
                                        ({0x9C, 0x58})                 // pushfd; pop eax
                                        ({0xA3}).U32(seen + 8)         // mov [seen+8], eax
                                        .Append(Scratch())({0xC3})     // ...; ret
                                        .bytes());
    const uint64_t host = m.PutCode({0x90, 0xCC});
    const uint64_t cell = m.Alloc(4);
    m.Store<uint32_t>(cell, static_cast<uint32_t>(host));
    const uint64_t entry = BuildStub(m, "BuildLobbyChatEntry", {note, cell, passEcx ? 1u : 0u});
    X86Registers r = kMarkers;
    r.ecx = kScreen;
    r.eflags |= kDirectionFlag;  // the host may leave DF set; the note must not see it
    WriteRegisters(m, r);
    const uint64_t sp = m.Alloc(64) + 32;
    m.SetStackPointer(sp);

    EXPECT_EQ(m.Run(entry, host), "") << passEcx;

    EXPECT_EQ(ReadRegisters(m), r) << passEcx;
    EXPECT_EQ(m.StackPointer(), sp) << passEcx;
    EXPECT_EQ(m.Load<uint32_t>(seen + 4), 1u) << passEcx;
    EXPECT_EQ(m.Load<uint32_t>(seen + 8) & kDirectionFlag, 0u) << passEcx;
    if (passEcx) EXPECT_EQ(m.Load<uint32_t>(seen), kScreen);
  }
}

}  // namespace
}  // namespace emu
