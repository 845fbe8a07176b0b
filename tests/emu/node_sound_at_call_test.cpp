// Tarn-Maps' one call of the host's positional node sound at 0x63C7C0, in 32-bit code:
// cdecl (event, node, position, flag a, flag b), the caller removing its five words. The
// two flags are bytes for the product; the host reads each as the whole stack word, so
// the word must hold the flag alone whatever the product's caller left above it.
#include <cstdint>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint32_t GameNodeSoundAt = 0x63C7C0;

class NodeSoundAtCallTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
  }
};

TEST_F(NodeSoundAtCallTest, TheHostGetsFiveWordsTheFlagsAloneAndTheCallerRemovesThem) {
  struct Case {
    uint32_t a, b;  // as the product's caller pushes them, upper bytes dirty
    uint32_t wantA, wantB;
  };
  const std::vector<Case> cases = {{0x5A5A5A01, 0x5A5A5A00, 1, 0}, {0xFFFFFF00, 0xFFFFFF01, 0, 1}};
  const StandIn routine = HostStandIn(m, GameNodeSoundAt, 5, 0);
  for (const Case& c : cases) {
    routine.Reset(m);
    WriteRegisters(m, kMarkers);
    m.Call(m.Function("PlayNodeSoundAt"), {0x40120009, 0x0303A000, 0x0304B000, c.a, c.b});
    ASSERT_EQ(routine.Calls(m), 1u);
    const std::vector<uint32_t> want = {0x40120009, 0x0303A000, 0x0304B000, c.wantA, c.wantB};
    for (uint32_t i = 0; i < want.size(); ++i) EXPECT_EQ(routine.Word(m, i), want[i]) << "word " << i;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

}  // namespace
}  // namespace emu
