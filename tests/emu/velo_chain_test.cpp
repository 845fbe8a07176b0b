// The Velo engine chained behind VeskRollback on the host's actor update: the host
// enters 0xC64D0, where our jump to ActorUpdateWrapper stands over VeskRollback's own
// (E9 rel32 + 90); the wrapper continues into the stub VeskRollback's builder makes,
// which records the object, replays the prologue and goes on at 0xC64D6.
#include <cstring>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kUpdateEntry = kHostBase + 0xC64D0;
constexpr uint64_t kModeWord = kHostBase + 0xCBDFF0;
constexpr uint32_t kFrames = 0x3FC00000;  // 1.5f
constexpr uint32_t kBones = 0x00B0E500;

// E9 rel32 to target, then one 90: the shape both plug-ins put over the six bytes.
std::vector<uint8_t> JumpAndNop(uint64_t site, uint64_t target) {
  const auto rel = static_cast<uint32_t>(target - (site + 5));
  return {0xE9, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8), static_cast<uint8_t>(rel >> 16),
          static_cast<uint8_t>(rel >> 24), 0x90};
}

class VeloChainTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen = m.Alloc(64);
    actor = m.Alloc(0x100);
    object = m.Alloc(0x400);
    m.Store<uint32_t>(object, 1);  // live
    m.Store<uint32_t>(object + 4, static_cast<uint32_t>(actor));
    m.Store<uint32_t>(object + 76, 3);
    m.Store<uint32_t>(actor, 2);  // character 2: no fiche
    m.Store<uint32_t>(kModeWord, 1);
    const std::vector<uint8_t> prologue = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1};
    m.Write(kUpdateEntry, prologue);
    // The host function after its prologue: what it finds, then its own end.
    m.Write(kUpdateEntry + 6, Code()({0x89, 0x0D}).U32(seen)                     // mov [seen], ecx
                                  ({0x89, 0x35}).U32(seen + 4)                   // mov [seen+4], esi
                                  ({0xA1}).U32(kModeWord)({0xA3}).U32(seen + 8)  // the mode word
                                  ({0x8B, 0x45, 0x08})({0xA3}).U32(seen + 12)    // mov eax, [ebp+8]
                                  ({0x8B, 0x45, 0x0C})({0xA3}).U32(seen + 16)    // mov eax, [ebp+12]
                                  ({0x8B, 0x45, 0x04})({0xA3}).U32(seen + 20)    // the return address
                                  ({0x89, 0x2D}).U32(seen + 24)                  // mov [seen+24], ebp
                                  ({0x5E, 0x5D, 0xC2, 0x08, 0x00})               // pop esi; pop ebp; ret 8
                                  .bytes());
    // VeskRollback's recording callee (cdecl: object) scratches every register.
    const uint64_t record =
        m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen + 32).Append(Scratch(true))({0xC3}).bytes());
    rollbackStub = BuildStub(m, "BuildObjectRecordStub", {record, m.Put(prologue), 6, kUpdateEntry + 6});
    m.Write(kUpdateEntry, JumpAndNop(kUpdateEntry, rollbackStub));
    // The installer's change 7, queued over VeskRollback's six bytes as found.
    m.Write(kUpdateEntry, JumpAndNop(kUpdateEntry, m.Symbol("ActorUpdateWrapper")));
  }

  uint32_t Seen(uint32_t offset) { return m.Load<uint32_t>(seen + offset); }

  uint64_t seen = 0, actor = 0, object = 0, rollbackStub = 0;
};

TEST_F(VeloChainTest, TheHostsEntryRunsTheWrapperThenRollbacksStubIntoTheHostFunction) {
  for (const bool velo : {false, true}) {
    SCOPED_TRACE(velo);
    m.Store<uint32_t>(seen + 32, 0);
    m.Call("SetVeloLinks", {0, 0, rollbackStub, velo ? 1u : 0u, 0});
    X86Registers registers = kMarkers;
    registers.ecx = static_cast<uint32_t>(object);
    WriteRegisters(m, registers);
    const uint64_t stack = kStackBase - 0x200;
    m.SetStackPointer(stack);
    m.Push(kBones);
    m.Push(kFrames);
    const uint64_t pad = m.ReturnPad();
    m.Push(pad);

    ASSERT_EQ(m.Run(kUpdateEntry, pad), "");

    EXPECT_EQ(Seen(32), object) << "recorded by VeskRollback's stub";
    EXPECT_EQ(Seen(0), object) << "ECX as the host entered";
    EXPECT_EQ(Seen(4), object) << "the replayed prologue's mov esi, ecx";
    EXPECT_EQ(Seen(8), velo ? 2u : 1u) << "inside the wrapper's scope with Velo on";
    EXPECT_EQ(Seen(12), kFrames);
    EXPECT_EQ(Seen(16), kBones);
    if (!velo) {
      // Velo and the bounce off: the wrapper is a plain jump, so the host function sees
      // the stack as its caller left it, under the frame the replayed push ebp made.
      EXPECT_EQ(Seen(20), pad);
      EXPECT_EQ(Seen(24), stack - 16);
    }
    EXPECT_EQ(m.Load<uint32_t>(kModeWord), 1u);
    EXPECT_EQ(m.StackPointer(), stack) << "both arguments removed";
    ExpectCalleeSavedKept(m, registers);
  }
}

}  // namespace
}  // namespace emu
