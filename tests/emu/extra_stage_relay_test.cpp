// The relays the extra-stage installer emits in front of host functions, run as the host
// enters them: through the jump patch written over the function's first bytes.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kLevelCount = kHostBase + 0x724C60;
constexpr uint64_t kGeneralCleanup = kHostBase + 0x3F3620;

class RelayTest : public X86Test {
 protected:
  // The host function with its first n bytes replaced by the product's jump to relay.
  void Patch(uint64_t site, size_t n, uint64_t relay) {
    const uint64_t patch = m.Alloc(16);
    ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {site, relay, n, patch})));
    m.Write(site, m.Read(patch, n));
  }
};

// The level-count function's own prologue runs in the relay, its compare included: the
// code behind the jump back sees the flags it set.
TEST_F(RelayTest, TheLevelCountRelayRunsTheDisplacedPrologueAndReturnsBehindIt) {
  m.Write(kLevelCount, Code()({0x55})                    // push ebp
                           ({0x8B, 0xEC})                // mov ebp, esp
                           ({0x80, 0x7D, 0x0C, 0x00})    // cmp byte [ebp+0xC], 0
                           ({0x0F, 0x94, 0xC0})          // sete al
                           ({0x5D})                      // pop ebp
                           ({0xC3})                      // ret
                           .bytes());
  Patch(kLevelCount, 7, BuildStub(m, "BuildLevelCountRelay", {kHostBase}));
  for (const auto& [second, answer] : {std::pair{0u, 1u}, std::pair{1u, 0u}}) {
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kLevelCount, {43, second}) & 0xFF, answer) << second;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
}

// The cleanup relay calls its body with every register saved, then runs the displaced
// load: whatever the body does to the registers, the host's cleanup goes on with its own.
TEST_F(RelayTest, ThePetalRelayCallsItsBodyAndLeavesTheCleanupItsRegisters) {
  const uint64_t loaded = m.Alloc(4);
  m.Store<uint32_t>(loaded, 0x600DF00D);
  const Code load = Code()({0x8B, 0x15}).U32(loaded);  // mov edx, [loaded]
  m.Write(kGeneralCleanup, Code()
                               .Append(load)
                               ({0x03, 0xD1})  // add edx, ecx
                               ({0x8B, 0xC2})  // mov eax, edx
                               ({0xC3})        // ret
                               .bytes());
  const uint64_t seen = m.Alloc(4);
  const uint64_t body = m.PutCode(Code()({0xC7, 0x05}).U32(seen).U32(1)  // mov dword [seen], 1
                                      .Append(Scratch(true))
                                      ({0xFC})  // cld, as a cdecl callee returns
                                      ({0xC3})  // ret
                                      .bytes());
  Patch(kGeneralCleanup, 6, BuildStub(m, "BuildPetalRelay", {body, m.Put(load.bytes()), kHostBase}));

  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(kGeneralCleanup, {}), 0x600DF00Du + kMarkers.ecx);
  EXPECT_EQ(m.Load<uint32_t>(seen), 1u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

}  // namespace
}  // namespace emu
