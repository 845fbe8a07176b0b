// SoftBody's bounce entry, reached as the host reaches it: the host's own call at
// 0x58221B, redirected by the module's install, inside a caller that pushes the two
// arguments and expects them removed by the callee.
#include <cstring>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kCaller = kHostBase + 0x582213;  // 8 bytes of pushes, then the call
constexpr uint64_t kCallSite = kHostBase + 0x58221B;
constexpr uint64_t kActorUpdate = kHostBase + 0xC64D0;

class SoftBodyEntryTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen = m.Alloc(64);
    object = m.Alloc(0x400);
    // The host's caller: push [esp+8] twice (the second argument, then the first), the
    // stock call of GameActorUpdate, ret.
    m.Write(kCaller, Code()({0xFF, 0x74, 0x24, 0x08})({0xFF, 0x74, 0x24, 0x08})({0xE8}).U32(0xFFB442B0)({0xC3})
                         .bytes());
  }

  // GameActorUpdate: records ECX, its two stack words and (when it reads the object) the
  // swing index it finds, scratches what a member function may and removes its two
  // arguments.
  void PutUpdate(bool readsObject) {
    Code update;
    update({0x89, 0x0D}).U32(static_cast<uint32_t>(seen));  // mov [seen], ecx
    update({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(static_cast<uint32_t>(seen + 4));  // first argument
    update({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(static_cast<uint32_t>(seen + 8));  // second argument
    if (readsObject) update({0x8B, 0x41, 0x4C})({0xA3}).U32(static_cast<uint32_t>(seen + 12));  // mov eax,[ecx+76]
    update.Append(Scratch());
    update({0xC2, 0x08, 0x00});  // ret 8
    m.Write(kActorUpdate, update.bytes());
  }

  uint32_t Seen(uint32_t offset) { return m.Load<uint32_t>(seen + offset); }

  uint64_t seen = 0;
  uint64_t object = 0;
};

TEST_F(SoftBodyEntryTest, TheRedirectedCallRunsTheHostUpdateWithTheObjectAndBothArguments) {
  PutUpdate(true);
  ASSERT_TRUE(ReturnedTrue(m.Call("SoftBodyRedirect", {kCallSite, kActorUpdate, 1})));
  EXPECT_EQ(m.Load<uint8_t>(kCallSite), 0xE8);
  m.Store<uint32_t>(object + 76, 2);
  X86Registers r = kMarkers;
  r.ecx = static_cast<uint32_t>(object);
  WriteRegisters(m, r);
  m.Call(kCaller, {Bits(0.016f), 0x5000});
  EXPECT_EQ(Seen(0), object);
  EXPECT_EQ(Seen(4), Bits(0.016f));
  EXPECT_EQ(Seen(8), 0x5000u);
  EXPECT_EQ(Seen(12), 7u) << "the console swing record from the first update";
  ExpectCalleeSavedKept(m, r);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "the hook removed its 8 bytes";
  EXPECT_TRUE(m.faults().empty());
}

TEST_F(SoftBodyEntryTest, AnUnreadableObjectStillReachesTheHostUpdate) {
  PutUpdate(false);
  ASSERT_TRUE(ReturnedTrue(m.Call("SoftBodyRedirect", {kCallSite, kActorUpdate, 1})));
  X86Registers r = kMarkers;
  r.ecx = static_cast<uint32_t>(kFreeBase);
  WriteRegisters(m, r);
  m.Call(kCaller, {Bits(1.0f), 0});
  EXPECT_EQ(Seen(0), kFreeBase);
  EXPECT_EQ(Seen(4), Bits(1.0f));
  ExpectCalleeSavedKept(m, r);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

}  // namespace
}  // namespace emu
