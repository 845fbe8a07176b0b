// The x86-32 stubs of the step loop, byte for byte (encodings from the processor
// manual, displacements worked out by hand), and their refusals.
#include "rollback/loop/hooks/loop_stubs.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(LoopStubs, StepCountKeepsEdxAroundTheHook) {
  // push edx; call +0x3FA; pop edx; ret
  EXPECT_EQ(BuildStepCountStub(0x12000000, 0x12000400), (Bytes{0x52, 0xE8, 0xFA, 0x03, 0x00, 0x00, 0x5A, 0xC3}));
}

TEST(LoopStubs, FightStepGateReturnsWhileHeldElseReplaysTheMove) {
  const uint8_t head[kFightStepHeadLength] = {0xA0, 0x09, 0x7A, 0x48, 0x01};  // mov al, [0x1487A09]
  const Bytes expected = {
      0x83, 0x3D, 0x00, 0x30, 0x00, 0x12, 0x00,  // cmp dword [0x12003000], 0
      0x74, 0x01,                                // je +1
      0xC3,                                      // ret
      0xA0, 0x09, 0x7A, 0x48, 0x01,              // mov al, [0x1487A09]
      0xE9, 0xE1, 0x67, 0x7F, 0xEE,              // jmp 0x7F6815
  };
  EXPECT_EQ(BuildFightStepGate(0x12000020, 0x12003000, head, 0x7F6815), expected);
}

TEST(LoopStubs, FightStepCallSavesEverythingAroundTheHook) {
  const Bytes expected = {
      0xE8, 0xCB, 0x79, 0x73, 0xEE,        // call 0x737A10 (the replaced target)
      0x9C, 0x60, 0xFC,                    // pushfd; pushad; cld
      0x8B, 0xEC,                          // mov ebp, esp
      0x81, 0xEC, 0x00, 0x02, 0x00, 0x00,  // sub esp, 512
      0x83, 0xE4, 0xF0,                    // and esp, -16
      0x0F, 0xAE, 0x04, 0x24,              // fxsave [esp]
      0xE8, 0xA4, 0x07, 0x00, 0x00,        // call 0x12000800 (the hook)
      0x0F, 0xAE, 0x0C, 0x24,              // fxrstor [esp]
      0x8B, 0xE5,                          // mov esp, ebp
      0x61, 0x9D, 0xC3,                    // popad; popfd; ret
  };
  EXPECT_EQ(BuildFightStepCallStub(0x12000040, 0x737A10, 0x12000800), expected);
}

TEST(LoopStubs, RefuseWhatAnX86InstructionCannotReach) {
  const uint8_t head[kFightStepHeadLength] = {0xA0, 0x09, 0x7A, 0x48, 0x01};
  EXPECT_TRUE(BuildStepCountStub(0x1000, 0x80001006).empty());
  EXPECT_FALSE(BuildStepCountStub(0x1000, 0x80001005).empty());
  EXPECT_TRUE(BuildFightStepGate(0x12000020, uintptr_t{1} << 32, head, 0x7F6815).empty());
  EXPECT_TRUE(BuildFightStepCallStub(0x12000040, 0x737A10, uintptr_t{0x12000040} + 0x9000000Cu).empty());
}

}  // namespace
}  // namespace vesk::rollback
