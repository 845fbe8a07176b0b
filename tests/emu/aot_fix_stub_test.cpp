// The power-blow fix's entries, built by the product's byte builders and reached as the
// host reaches them: through the chained entry jump the product writes over the host
// function's stock start (its continuation block runs the displaced bytes), or through
// the host's redirected call; and AoTFix_Coup through the hit slot the product took.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kSceneSkip = kHostBase + 0x3654A0;
constexpr uint64_t kFollowUpCall = kHostBase + 0x40D235;
constexpr uint64_t kFollowUpReturn = kHostBase + 0x40D23A;
constexpr uint64_t kCinematicUpdate = kHostBase + 0x335870;
constexpr uint64_t kLockWord = kHostBase + 0xFCE5E8;
constexpr uint64_t kStageStep = kHostBase + 0x3662E0;
constexpr uint64_t kHitCall = kHostBase + 0x31D6B9;
constexpr uint64_t kHitCallTarget = kHostBase + 0x31B820;
constexpr uint64_t kHitSlot = kHostBase + 0xD0E51C;
constexpr uint64_t kHitRoutine = kHostBase + 0x32F050;

constexpr uint32_t kHostResult = 0x5CE1;

// Stores every general register and the flags into the 40-byte record at r: EAX, ECX,
// EDX, EBX, ESI, EDI, EBP, ESP, EFLAGS.
Code Record(uint64_t r) {
  return Code()({0xA3}).U32(r)                // mov [r], eax
      ({0x89, 0x0D}).U32(r + 4)               // mov [r+4], ecx
      ({0x89, 0x15}).U32(r + 8)               // mov [r+8], edx
      ({0x89, 0x1D}).U32(r + 12)              // mov [r+12], ebx
      ({0x89, 0x35}).U32(r + 16)              // mov [r+16], esi
      ({0x89, 0x3D}).U32(r + 20)              // mov [r+20], edi
      ({0x89, 0x2D}).U32(r + 24)              // mov [r+24], ebp
      ({0x89, 0x25}).U32(r + 28)              // mov [r+28], esp
      ({0x9C})                                // pushfd
      ({0x8F, 0x05}).U32(r + 32);             // pop dword [r+32]
}

std::vector<uint8_t> Join(std::vector<uint8_t> head, const Code& tail) {
  head.insert(head.end(), tail.bytes().begin(), tail.bytes().end());
  return head;
}

// A cdecl body: notes its first stack argument and its call, scratches what a cdecl
// callee may, and answers `answer`.
uint64_t Body(Machine& m, uint64_t seen, uint32_t answer) {
  return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
                       ({0xA3}).U32(seen)            // mov [seen], eax
                       ({0xFF, 0x05}).U32(seen + 4)  // inc dword [seen+4]
                       .Append(Scratch())
                       ({0xB8}).U32(answer)({0xC3})  // mov eax, answer; ret
                       .bytes());
}

class AoTFixEntryTest : public X86Test {
 protected:
  // The product's chained entry jump over the host function's stock start.
  void Chain(uint64_t site, const std::vector<uint8_t>& stock, uint64_t entry, uint64_t cell) {
    const uint64_t expected = m.Put(stock);
    ASSERT_NE(m.Call("ChainEntryJump", {kHostBase, site, expected, stock.size(), entry, cell}), 0u);
    ASSERT_EQ(m.Load<uint8_t>(site), 0xE9);
  }
  uint64_t Regs() { return m.Alloc(40); }
  uint32_t Reg(uint64_t r, int i) { return m.Load<uint32_t>(r + 4 * i); }
  // The caller's registers as the host function saw them, but for ESP and those its own
  // prologue changed.
  void ExpectSeen(uint64_t r, std::initializer_list<int> which) {
    const uint32_t markers[9] = {kMarkers.eax, kMarkers.ecx, kMarkers.edx, kMarkers.ebx, kMarkers.esi,
                                 kMarkers.edi, kMarkers.ebp, 0,            kMarkers.eflags};
    for (int i : which) EXPECT_EQ(Reg(r, i), markers[i]) << "register " << i;
  }
};

// GameSceneSkip's stand-in: its stock start, then it notes the registers and answers.
void LaySceneSkip(Machine& m, uint64_t r) {
  m.Write(kSceneSkip, Code()({0x55, 0x8B, 0xEC, 0x51, 0x53})  // push ebp; mov ebp, esp; push ecx; push ebx
                          .Append(Record(r))
                          ({0xB8}).U32(kHostResult)           // mov eax, 0x5CE1
                          ({0x5B, 0x59, 0x5D, 0xC3})          // pop ebx; pop ecx; pop ebp; ret
                          .bytes());
  // The host's follow-up call, and its caller's return.
  m.Write(kFollowUpCall, std::vector<uint8_t>{0xE8, 0x66, 0x82, 0xF5, 0xFF, 0xC3});
}

TEST_F(AoTFixEntryTest, ARefusedSkipReturnsZeroToTheCallerWithItsStackAndRegisters) {
  const uint64_t r = Regs();
  LaySceneSkip(m, r);
  const uint64_t seen = m.Alloc(8);
  const uint64_t cell = m.Alloc(4);
  const uint64_t entry = BuildStub(m, "BuildSceneSkipEntry", {Body(m, seen, 1), cell});
  Chain(kSceneSkip, {0x55, 0x8B, 0xEC, 0x51, 0x53}, entry, cell);
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(kFollowUpCall, {}), 0u);
  EXPECT_EQ(m.Load<uint32_t>(seen), kFollowUpReturn) << "the body gets the caller's return address";
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), 1u);
  EXPECT_EQ(Reg(r, 7), 0u) << "GameSceneSkip did not run";
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(AoTFixEntryTest, ASkipLeftToTheHostRunsGameSceneSkipWithTheSameStackAndRegisters) {
  const uint64_t r = Regs();
  LaySceneSkip(m, r);
  const uint64_t seen = m.Alloc(8);
  const uint64_t cell = m.Alloc(4);
  const uint64_t entry = BuildStub(m, "BuildSceneSkipEntry", {Body(m, seen, 0), cell});
  Chain(kSceneSkip, {0x55, 0x8B, 0xEC, 0x51, 0x53}, entry, cell);
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(kFollowUpCall, {}), kHostResult);
  EXPECT_EQ(m.Load<uint32_t>(seen), kFollowUpReturn);
  // At its start the host function had the follow-up call's return address on top of
  // the caller's stack; its prologue pushed three registers.
  EXPECT_EQ(Reg(r, 7), m.EntryStackPointer() - 4 - 12);
  ExpectSeen(r, {0, 1, 2, 3, 4, 5, 8});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(AoTFixEntryTest, TheRenderLockEntryCallsItsBodyThenTheHostsUpdateUntouched) {
  const uint64_t r = Regs();
  std::vector<uint8_t> stock = {0x8B, 0x0D};  // mov ecx, [GameRenderLock area]
  for (int i = 0; i < 4; ++i) stock.push_back(static_cast<uint8_t>(kLockWord >> (8 * i)));
  m.Store<uint32_t>(kLockWord, 0x1234);
  m.Write(kCinematicUpdate, Join(stock, Code().Append(Record(r))({0xC3})));
  const uint64_t seen = m.Alloc(8);
  const uint64_t cell = m.Alloc(4);
  const uint64_t entry = BuildStub(m, "BuildCinematicEntry", {Body(m, seen, 0), cell});
  Chain(kCinematicUpdate, stock, entry, cell);
  WriteRegisters(m, kMarkers);

  m.Call(kCinematicUpdate, {});
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), 1u);
  EXPECT_EQ(Reg(r, 1), 0x1234u) << "the displaced instruction ran";
  EXPECT_EQ(Reg(r, 7), m.EntryStackPointer());
  ExpectSeen(r, {0, 2, 3, 4, 5, 6, 8});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(AoTFixEntryTest, TheWallEntryHandsTheStepsFloatToItsBodyAndTheStepRunsAsCalled) {
  const uint64_t r = Regs();
  const uint64_t x = m.Alloc(4);
  const std::vector<uint8_t> stock = {0x55, 0x8B, 0xEC, 0xF3, 0x0F, 0x10, 0x45, 0x08};  // movss xmm0, [ebp+8]
  m.Write(kStageStep, Join(stock, Code()({0xF3, 0x0F, 0x11, 0x05}).U32(x)  // movss [x], xmm0
                                          .Append(Record(r))({0x5D, 0xC3})));  // pop ebp; ret
  const uint64_t seen = m.Alloc(8);
  const uint64_t cell = m.Alloc(4);
  const uint64_t entry = BuildStub(m, "BuildStageStepEntry", {Body(m, seen, 0), cell});
  Chain(kStageStep, stock, entry, cell);
  WriteRegisters(m, kMarkers);

  constexpr uint32_t kTwoAndAHalf = 0x40200000;
  m.Call(kStageStep, {kTwoAndAHalf});
  EXPECT_EQ(m.Load<uint32_t>(seen), kTwoAndAHalf);
  EXPECT_EQ(m.Load<uint32_t>(x), kTwoAndAHalf);
  EXPECT_EQ(Reg(r, 7), m.EntryStackPointer() - 4);
  ExpectSeen(r, {0, 1, 2, 3, 4, 5, 8});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(AoTFixEntryTest, TheDamageCallEntryCallsItsBodyThenTheKeptTargetAsTheHostCalledIt) {
  const uint64_t r = Regs();
  m.Write(kHitCallTarget, Code().Append(Record(r))({0xB8}).U32(kHostResult)({0xC3}).bytes());
  const uint64_t seen = m.Alloc(8);
  const uint64_t cell = m.Alloc(4);
  m.Store<uint32_t>(cell, static_cast<uint32_t>(kHitCallTarget));
  const uint64_t entry = BuildStub(m, "BuildHitCallEntry", {Body(m, seen, 0), cell});
  WriteHostCall(m, kHitCall, entry);
  m.Write(kHitCall + 5, std::vector<uint8_t>{0xC3});
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(kHitCall, {}), kHostResult);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), 1u);
  EXPECT_EQ(Reg(r, 7), m.EntryStackPointer() - 4) << "the host call's return address on top";
  ExpectSeen(r, {0, 1, 2, 3, 4, 5, 6, 8});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(X86Test, TheHitHookGetsItsObjectInEcxAndHandsItToTheKeptRoutine) {
  WriteHostHeaders(m);
  const uint64_t r = m.Alloc(40);
  m.Write(kHitRoutine, Code().Append(Record(r))({0xB8}).U32(0x4177)({0xC3}).bytes());
  m.Store<uint32_t>(kHitSlot, static_cast<uint32_t>(kHitRoutine));
  EXPECT_EQ(m.Call("InstallAoTFixHooks", {kHostBase}), 8u) << "only the hit slot holds its stock value here";
  const uint32_t hook = m.Load<uint32_t>(kHitSlot);
  ASSERT_NE(hook, kHitRoutine);

  // The host's thiscall through its slot; the fix is idle until the stages plug-in's
  // scene table is found, so the kept routine gets the object as it came.
  constexpr uint32_t kObject = 0x00C0FFEE;
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, kObject);
  EXPECT_EQ(m.Call(hook, {}), 0x4177u);
  EXPECT_EQ(m.Load<uint32_t>(r + 4), kObject);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
