// VeskTools' Lobby entry stub, built by the product's byte builder, in front of the
// host's join routine at its real address: the site's six stock bytes replaced by the
// untorn write with E9 rel32 to the stub and 90, and the routine entered by a call as
// the host calls it, with its first argument on the stack.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kJoin = kHostBase + 0x8C2B90;
const std::vector<uint8_t> kStock = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};  // push ebp; mov ebp, esp; sub esp, 8
constexpr uint32_t kArgument = 0x0BADF00D;
constexpr uint32_t kRewritten = 0x00C0FFEE;
constexpr uint32_t kRoutineResult = 0x600D;
// pushad, pushfd, lea, push, call, add, popfd, popad: the stub's bytes before the stock ones.
constexpr uint64_t kBeforeStock = 17;

class LobbyEntryTest : public X86Test {
 protected:
  // The rest of the join routine after its stock bytes: what it sees of its first
  // argument and its return address, then a result for its caller.
  void WriteHostRoutine() {
    std::vector<uint8_t> routine = kStock;
    const std::vector<uint8_t> rest = Code()({0x8B, 0x45, 0x08})({0xA3})
                                          .U32(routine_)  // mov eax, [ebp+8]; mov [routine], eax
                                      ({0x8B, 0x45, 0x04})({0xA3})
                                          .U32(routine_ + 4)        // mov eax, [ebp+4]; mov [routine+4], eax
                                      ({0xB8}).U32(kRoutineResult)  // mov eax, 0x600D
                                      ({0x8B, 0xE5, 0x5D, 0xC3})    // mov esp, ebp; pop ebp; ret
                                      .bytes();
    routine.insert(routine.end(), rest.begin(), rest.end());
    m.Write(kJoin, routine);
  }

  // The handler (cdecl, the saved registers as its argument): records the return
  // address (+32), the first argument (+36) and the saved EAX (+28) and ECX (+24),
  // rewrites the argument when asked, then scratches every register and the flags.
  uint64_t Handler(bool rewrite) {
    Code code;
    code({0x8B, 0x44, 0x24, 0x04});                             // mov eax, [esp+4]
    for (uint8_t i = 0; i < 4; ++i) {
      const uint8_t at[] = {0x20, 0x24, 0x1C, 0x18};
      code({0x8B, 0x48, at[i]})({0x89, 0x0D}).U32(handler_ + 4 * i);  // mov ecx, [eax+at]; mov [handler+4i], ecx
    }
    if (rewrite) code({0xC7, 0x40, 0x24}).U32(kRewritten);  // mov dword [eax+36], 0x00C0FFEE
    return m.PutCode(code.Append(Scratch(true))({0xC3}).bytes());
  }

  // The stub for the handler, and the site's jump to it written as the module writes it.
  uint64_t Hook(bool rewrite) {
    WriteHostRoutine();
    const uint64_t stub = BuildStub(m, "BuildLobbyEntry", {Handler(rewrite), m.Put(kStock), kJoin + 6});
    const std::vector<uint8_t> jump = Code()({0xE9}).U32(stub - (kJoin + 5))({0x90}).bytes();
    EXPECT_TRUE(ReturnedTrue(m.Call("WriteCodeUntorn", {kJoin, m.Put(kStock), m.Put(jump), 6})));
    EXPECT_EQ(m.Read(kJoin, 6), jump);
    return stub;
  }

  uint32_t Routine(int word) { return m.Load<uint32_t>(routine_ + 4 * word); }
  uint32_t Seen(int word) { return m.Load<uint32_t>(handler_ + 4 * word); }

  const uint64_t routine_ = m.Alloc(8);
  const uint64_t handler_ = m.Alloc(16);
};

TEST_F(LobbyEntryTest, EveryRegisterAndTheFlagsReachTheStockBytesAsTheHostLeftThem) {
  const uint64_t stub = Hook(false);
  WriteRegisters(m, kMarkers);
  const uint64_t stack = kStackBase - 0x200;
  m.SetStackPointer(stack);
  m.Push(kArgument);
  const uint64_t pad = m.ReturnPad();
  m.Push(pad);
  const uint64_t entry = m.StackPointer();

  ASSERT_EQ(m.Run(kJoin, stub + kBeforeStock), "");
  EXPECT_EQ(ReadRegisters(m), kMarkers);
  EXPECT_EQ(m.StackPointer(), entry);
  EXPECT_EQ(Seen(2), kMarkers.eax);
  EXPECT_EQ(Seen(3), kMarkers.ecx);

  ASSERT_EQ(m.Run(stub + kBeforeStock, pad), "");
  EXPECT_EQ(m.Get(UC_X86_REG_EAX), kRoutineResult);
  EXPECT_EQ(m.StackPointer(), entry + 4);
  EXPECT_EQ(Routine(0), kArgument);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(LobbyEntryTest, TheHandlerSeesTheReturnAddressAndArgumentAndItsRewriteReachesTheRoutine) {
  Hook(true);
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(kJoin, {kArgument}), kRoutineResult);

  const uint32_t returnAddress = m.Load<uint32_t>(m.EntryStackPointer());
  EXPECT_EQ(Seen(0), returnAddress);
  EXPECT_EQ(Seen(1), kArgument);
  EXPECT_EQ(Routine(0), kRewritten);
  EXPECT_EQ(Routine(1), returnAddress) << "the routine returns to the host's caller";
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
