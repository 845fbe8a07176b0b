// The TITAN barrel reaction's two hooks, reached through the host's calls at 0x342601
// (reaction kind) and 0x33E554 (reaction motion) once they lead to the hooks, over
// emulated host functions of two shapes: one that leaves its two stack words to the
// caller, and one that reads ECX and removes them itself. Player 0 was hit into barrel
// node 44 of the live TITAN host (stage 28); player 1's record is empty.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kKindSite = kHostBase + 0x342601;
constexpr uint64_t kKindFunction = kHostBase + 0x342200;
constexpr uint64_t kMotionSite = kHostBase + 0x33E554;
constexpr uint64_t kMotionFunction = kHostBase + 0x33B9F0;
constexpr uint64_t kCurrentStage = kHostBase + 0x5964E0;
constexpr uint64_t kRecords = kHostBase + 0xFCF040;
constexpr uint64_t kFirstBlock = kHostBase + 0xFD0540;
constexpr uint32_t kTitan = 28;
constexpr uint32_t kHostsLastError = 0x5150;
constexpr uint32_t kHostsEcx = 0x11111111, kHostsEdx = 0x22222222;

enum class Shape { CallerCleans, CalleeRemovesEight };

class BarrelHookTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    m.Write(kCurrentStage, Code()({0xB8}).U32(kTitan)({0xC3}).bytes());  // mov eax, 28; ret
    const uint64_t host = m.Alloc(0x180);
    const uint64_t nodes = m.Alloc(4 * 64);
    const uint64_t barrel = m.Alloc(16);
    const uint64_t contact = m.Alloc(24);
    m.Store<uint32_t>(host + 0x08, kTitan);
    m.Store<uint32_t>(host + 0x2C, static_cast<uint32_t>(nodes));
    m.Store<uint32_t>(host + 0x30, 64);
    m.Store<uint32_t>(host + 0x14C, 0x54495441);
    m.Store<uint32_t>(nodes + 4 * 44, static_cast<uint32_t>(barrel));
    m.Store<uint32_t>(barrel, 0x0BD4002C);
    m.Store<uint32_t>(kRecords, 38);
    m.Store<int32_t>(kRecords + 0x0C, -1);
    m.Store<uint32_t>(kRecords + 0x18, static_cast<uint32_t>(contact));
    m.Store<uint32_t>(contact, static_cast<uint32_t>(barrel));
    m.Store<uint32_t>(contact + 0x10, 0x08000000);
    m.Store<uint8_t>(contact + 0x14, 0x80);
    m.Call("SetTitanBarrelScenario", {kTitan, host});
    WriteHostCall(m, kKindSite, m.Symbol("tarn_BarrelKindHook"));
    WriteHostCall(m, kMotionSite, m.Symbol("tarn_BarrelMotionHook"));
    seen_ = m.Alloc(16);
    shape_ = m.Alloc(4);
    result_ = m.Alloc(4);
    PlantHostFunction(kKindFunction);
    PlantHostFunction(kMotionFunction);
    stackTop_ = m.Alloc(0x10000) + 0x10000 - 64;
  }

  // The host function: notes its two stack words and ECX, leaves its last error, ECX and
  // EDX of its own, answers the result cell and returns in the shape cell's shape
  // (written once: the emulator keeps code it has run).
  void PlantHostFunction(uint64_t at) {
    m.Write(at, Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_)   // mov eax, [esp+4]; mov [seen], eax
                ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(seen_ + 4)        // mov eax, [esp+8]; mov [seen+4], eax
                ({0x89, 0x0D}).U32(seen_ + 8)                             // mov [seen+8], ecx
                ({0x64, 0xC7, 0x05}).U32(m.TebFields().lastError).U32(kHostsLastError)  // mov fs:[..], value
                ({0xB9}).U32(kHostsEcx)({0xBA}).U32(kHostsEdx)             // mov ecx, ..; mov edx, ..
                ({0xA1}).U32(result_)                                       // mov eax, [result]
                ({0x83, 0x3D}).U32(shape_)({0x00})                          // cmp dword [shape], 0
                ({0x75, 0x01})                                              // jne +1
                ({0xC3})                                                    // ret
                ({0xC2, 0x08, 0x00})                                        // ret 8
                .bytes());
  }
  void Answer(Shape shape, uint32_t result) {
    m.Store<uint32_t>(shape_, shape == Shape::CallerCleans ? 0 : 1);
    m.Store<uint32_t>(result_, result);
  }

  // The host's call at site with its two words pushed and ECX set: EAX back.
  uint64_t CallAt(uint64_t site, Shape shape, uint32_t first, uint32_t second) {
    m.SetStackPointer(stackTop_);
    m.Push(second);
    m.Push(first);
    const uint64_t pushed = m.StackPointer();
    WriteRegisters(m, kMarkers);
    m.Store<uint32_t>(m.Teb() + m.TebFields().lastError, 0);
    EXPECT_EQ(m.Run(site, site + 5), "");
    EXPECT_EQ(m.StackPointer(), pushed + (shape == Shape::CallerCleans ? 0 : 8));
    EXPECT_EQ(m.Load<uint32_t>(seen_), first);
    EXPECT_EQ(m.Load<uint32_t>(seen_ + 4), second);
    EXPECT_EQ(m.Load<uint32_t>(seen_ + 8), kMarkers.ecx);
    EXPECT_EQ(static_cast<uint32_t>(m.Get(UC_X86_REG_ECX)), kHostsEcx);
    EXPECT_EQ(static_cast<uint32_t>(m.Get(UC_X86_REG_EDX)), kHostsEdx);
    EXPECT_EQ(m.Load<uint32_t>(m.Teb() + m.TebFields().lastError), kHostsLastError);
    ExpectCalleeSavedKept(m, kMarkers);
    return m.Get(UC_X86_REG_EAX) & 0xFFFFFFFF;
  }

  uint64_t seen_ = 0;
  uint64_t shape_ = 0;
  uint64_t result_ = 0;
  uint64_t stackTop_ = 0;  // a stack of the test's own for each call
};

TEST_F(BarrelHookTest, TheKindHookMapsNineToElevenForTheBarrelHitAndKeepsTheHostsState) {
  for (const Shape shape : {Shape::CallerCleans, Shape::CalleeRemovesEight}) {
    Answer(shape, 9);
    EXPECT_EQ(CallAt(kKindSite, shape, 0, 0xABCD), 11u);
    EXPECT_EQ(CallAt(kKindSite, shape, 1, 0xABCD), 9u);
    Answer(shape, 10);
    EXPECT_EQ(CallAt(kKindSite, shape, 0, 0xABCD), 10u);
  }
  EXPECT_TRUE(m.faults().empty());
}

TEST_F(BarrelHookTest, TheMotionHookAddsThreeHundredThirtyForTheBarrelHitAndKeepsTheHostsState) {
  for (const Shape shape : {Shape::CallerCleans, Shape::CalleeRemovesEight}) {
    Answer(shape, 25360);
    EXPECT_EQ(CallAt(kMotionSite, shape, kFirstBlock, 10), 25690u);
    EXPECT_EQ(CallAt(kMotionSite, shape, kFirstBlock, 9), 25360u);
    EXPECT_EQ(CallAt(kMotionSite, shape, kFirstBlock + 0x6C8, 10), 25360u);
  }
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
