// The FIREWORKS ball's redirected routine copy run as the host's module code runs it:
// a fake 210-byte host routine (this-call, one stack argument) with its three calls at
// their stock bytes and emulated callees; the copy's first call reaches the new target,
// the other two their own callees, with their arguments and the stack balanced. And the
// ball's contact test on a node matrix and bones laid in the host's memory.
#include <cstring>
#include <vector>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t kRoutine = 0x569A0;
constexpr uint32_t kFirstCallee = 0x43600;
constexpr uint32_t kSecondCallee = 0x23ED0;
constexpr uint32_t kThirdCallee = 0x85B156;
constexpr uint32_t kNewTarget = 0x4CC30;
constexpr uint32_t kClassTable = 0x96DE98;
constexpr uint32_t kModule = 0x00AB0000;
constexpr uint32_t kArgument = 0x0A0A0A0A;
constexpr uint32_t kThirdConstant = 0x11;

enum Id : uint32_t { kNew = 1, kSecond, kThird, kOriginal };

// The fake routine: save ESI := ECX; jump over filler to the call block; the first
// call takes (module, argument) and the caller cleans; the second (module), caller
// cleans; the third (module, 0x11) cleans its own; restore ESI; ret 4.
std::vector<uint8_t> FakeRoutine() {
  std::vector<uint8_t> r(210, 0xCC);
  auto put = [&r](size_t at, std::initializer_list<uint8_t> bytes) { std::copy(bytes.begin(), bytes.end(), r.begin() + at); };
  put(0x00, {0x56, 0x8B, 0xF1});              // push esi; mov esi, ecx
  put(0x03, {0xE9, 0x98, 0x00, 0x00, 0x00});  // jmp 0xA0
  put(0xA0, {0xFF, 0x74, 0x24, 0x08, 0x56});  // push dword [esp+8]; push esi
  for (size_t at = 0xA5; at < 0xAE; ++at) r[at] = 0x90;
  put(0xB3, {0x83, 0xC4, 0x08, 0x56});        // add esp, 8; push esi
  put(0xBC, {0x83, 0xC4, 0x04, 0x6A, kThirdConstant, 0x56});  // add esp, 4; push 0x11; push esi
  for (size_t at = 0xC2; at < 0xC7; ++at) r[at] = 0x90;
  put(0xCC, {0x5E, 0xC2, 0x04, 0x00});        // pop esi; ret 4
  return r;
}

class RedirectedClassTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    journal_ = m.Alloc(16 * 16);
    cursor_ = m.Alloc(4);
    m.Store<uint32_t>(cursor_, static_cast<uint32_t>(journal_));
    m.Write(At(kRoutine), FakeRoutine());
    WriteHostCall(m, At(kRoutine + 0xAE), At(kFirstCallee));
    WriteHostCall(m, At(kRoutine + 0xB7), At(kSecondCallee));
    WriteHostCall(m, At(kRoutine + 0xC7), At(kThirdCallee));
    Callee(kOriginal, 0, At(kFirstCallee));
    Callee(kNew, 0, At(kNewTarget));
    Callee(kSecond, 0, At(kSecondCallee));
    Callee(kThird, 8, At(kThirdCallee));
    m.Store<uint32_t>(At(kClassTable), 0x11110000);
    m.Store<uint32_t>(At(kClassTable + 4), 0x22220000);
    record_ = m.Alloc(12);
  }

  // Writes {id, ECX, two stack arguments} to the journal, scratches EAX, ECX, EDX and
  // removes `pops` bytes.
  void Callee(uint32_t id, uint8_t pops, uint64_t at) {
    Code code;
    code({0x53})({0x8B, 0x1D}).U32(cursor_)      // push ebx; mov ebx, [cursor]
        ({0xC7, 0x03}).U32(id)                    // mov dword [ebx], id
        ({0x89, 0x4B, 0x04})                      // mov [ebx+4], ecx
        ({0x8B, 0x44, 0x24, 0x08})({0x89, 0x43, 0x08})  // arg 1
        ({0x8B, 0x44, 0x24, 0x0C})({0x89, 0x43, 0x0C})  // arg 2
        ({0x83, 0xC3, 0x10})({0x89, 0x1D}).U32(cursor_)({0x5B})  // add ebx, 16; store; pop ebx
        ({0xB8}).U32(0xDEAD)({0xB9}).U32(0xDEAD)({0xBA}).U32(0xDEAD);
    if (pops == 0) {
      code({0xC3});
    } else {
      code({0xC2, pops, 0x00});
    }
    const uint64_t routine = m.PutCode(code.bytes());
    m.Write(at, Code()({0xE9}).U32(routine - (at + 5)).bytes());
  }
  std::vector<std::vector<uint32_t>> Journal() {
    std::vector<std::vector<uint32_t>> entries;
    for (uint64_t at = journal_; at < m.Load<uint32_t>(cursor_); at += 16) {
      entries.push_back({m.Load<uint32_t>(at), m.Load<uint32_t>(at + 4), m.Load<uint32_t>(at + 8),
                         m.Load<uint32_t>(at + 12)});
    }
    return entries;
  }
  uint64_t journal_ = 0, cursor_ = 0, record_ = 0;
};

TEST_F(RedirectedClassTest, TheCopyReachesTheNewTargetAndBothOriginalCallees) {
  const std::vector<uint8_t> host = m.Read(At(kRoutine), 210);
  ASSERT_EQ(m.Call("BuildRedirectedClass", {record_, kNewTarget}) & 0xFF, 1u);
  EXPECT_EQ(m.Read(At(kRoutine), 210), host) << "host code untouched";
  EXPECT_EQ(m.Load<uint32_t>(record_), 0x11110000u);
  EXPECT_EQ(m.Load<uint32_t>(record_ + 4), 0x22220000u);
  const uint64_t copy = m.Load<uint32_t>(record_ + 8);
  ASSERT_NE(copy, 0u);
  ASSERT_FALSE(m.InImage(copy) && m.ImageBase(copy) == kHostBase);

  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, kModule);
  m.Call(copy, {kArgument});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8);  // return address and the argument
  const std::vector<std::vector<uint32_t>> calls = Journal();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0][0], kNew);
  EXPECT_EQ(calls[0][2], kModule);
  EXPECT_EQ(calls[0][3], kArgument);
  EXPECT_EQ(calls[1][0], kSecond);
  EXPECT_EQ(calls[1][2], kModule);
  EXPECT_EQ(calls[2][0], kThird);
  EXPECT_EQ(calls[2][2], kModule);
  EXPECT_EQ(calls[2][3], kThirdConstant);

  // Built: kept as it is.
  ASSERT_EQ(m.Call("BuildRedirectedClass", {record_, kFirstCallee}) & 0xFF, 1u);
  EXPECT_EQ(m.Load<uint32_t>(record_ + 8), copy);
}

TEST_F(RedirectedClassTest, OneChangedByteAtACallSiteRefusesAndALaterCallRetries) {
  for (const uint32_t site : {0xAEu, 0xB2u, 0xB7u, 0xC9u}) {
    const uint8_t stock = m.Load<uint8_t>(At(kRoutine + site));
    m.Store<uint8_t>(At(kRoutine + site), static_cast<uint8_t>(stock ^ 0x01));
    EXPECT_EQ(m.Call("BuildRedirectedClass", {record_, kNewTarget}) & 0xFF, 0u) << site;
    EXPECT_EQ(m.Read(record_, 12), std::vector<uint8_t>(12, 0)) << site;
    m.Store<uint8_t>(At(kRoutine + site), stock);
  }
  EXPECT_EQ(m.Call("BuildRedirectedClass", {record_, kNewTarget}) & 0xFF, 1u);
  EXPECT_NE(m.Load<uint32_t>(record_ + 8), 0u);
}

// The contact test as the contact slot calls it (cdecl: host, player, armed byte) on a
// tagged stage-18 host whose node 102 is the identity moved to (1, 2, 3).
TEST_F(X86Test, BallContactTestReadsNode102AndThePlayersBones) {
  m.Call("SetExtraStagesHostBase", {kHostBase});
  const uint64_t host = m.Alloc(0x180);
  const uint64_t nodes = m.Alloc(4 * 103);
  const uint64_t node = m.Alloc(0x100);
  m.Store<uint32_t>(host + 0x08, 18);
  m.Store<uint32_t>(host + 0x2C, static_cast<uint32_t>(nodes));
  m.Store<uint32_t>(host + 0x30, 103);
  m.Store<uint32_t>(host + 0x14C, 0x54495441);
  m.Store<uint32_t>(nodes + 4 * 102, static_cast<uint32_t>(node));
  const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  for (uint32_t i = 0; i < 16; ++i) m.Store<float>(node + 0x6C + 4 * i, matrix[i]);
  const uint64_t bone = At(0xFCAEB0 + 0x300 + 0x20);  // player 1's first bone read
  const float inside[3] = {1.29f, 2.0f, 2.71f};
  for (uint32_t i = 0; i < 3; ++i) m.Store<float>(bone + 4 * i, inside[i]);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call("BallContactTest", {host, 1, 1}), 19u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.Call("BallContactTest", {host, 1, 0}), 0u);
  m.Store<float>(bone, 1.31f);
  EXPECT_EQ(m.Call("BallContactTest", {host, 1, 1}), 0u);
}

}  // namespace
}  // namespace emu
