// VeskTools' replay-menu hooks, built by the product's byte builders, placed by its own
// installer where it places them, and entered as the host enters them: the update and
// watch slots with the menu record in ECX, the text lookup and the sound entry as cdecl
// calls of their host functions.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kSoundEntry = kHostBase + 0x557C40;
constexpr uint64_t kTextLookup = kHostBase + 0x745BA0;
const std::vector<uint8_t> kSoundStock = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C};
const std::vector<uint8_t> kTextStock = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
constexpr uint32_t kRecord = 0x00C0FFEE;
constexpr uint32_t kHostResult = 0x600D;
constexpr uint32_t kFlagsCompared = 0xCD5;  // CF, PF, AF, ZF, SF, DF, OF

class ReplayStubTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    // What the installer calls besides the default stand-ins: reads of its own process
    // and the trampoline's block.
    m.Provide("ReadProcessMemory", 20, [](Machine& m, const Args& a) -> uint64_t {
      m.Write(a[2], m.Read(a[1], a[3]));
      if (a[4] != 0) m.Store<uint32_t>(a[4], static_cast<uint32_t>(a[3]));
      return 1;
    });
    m.Provide("VirtualAlloc", 16,
              [](Machine& m, const Args& a) { return m.PutCode(std::vector<uint8_t>(a[1], 0)); });
    m.Provide("VirtualFree", 12, [](Machine&, const Args&) { return 1; });
    seen_ = m.Put(std::vector<uint8_t>(64, 0xFF));
  }

  uint32_t Seen(int i) { return m.Load<uint32_t>(seen_ + 4 * i); }
  void Unseen() { m.Write(seen_, std::vector<uint8_t>(64, 0xFF)); }

  // mov eax, [esp+offset]; mov [seen+4i], eax
  Code NoteArgument(uint8_t offset, int i) { return Code()({0x8B, 0x44, 0x24, offset})({0xA3}).U32(seen_ + 4 * i); }

  uint64_t Rel32Target(uint64_t site) { return site + 5 + static_cast<int32_t>(m.Load<uint32_t>(site + 1)); }

  uint64_t seen_ = 0;
};

TEST_F(ReplayStubTest, UpdateStubRunsItsFunctionsAroundTheHostsUpdateWithTheRecord) {
  const uint64_t before = m.PutCode(NoteArgument(4, 0).Append(Scratch())({0xC3}).bytes());
  const uint64_t after = m.PutCode(NoteArgument(4, 5).Append(Scratch())({0xC3}).bytes());
  const uint64_t host = m.PutCode(Code()({0x89, 0x0D}).U32(seen_ + 4)  // mov [seen+4], ecx
                                      .Append(NoteArgument(4, 2))       // the pushed word
                                      ({0x89, 0x15}).U32(seen_ + 12)   // mov [seen+12], edx
                                      ({0x9C, 0x58, 0xA3}).U32(seen_ + 16)  // pushfd; pop eax; mov [seen+16], eax
                                      .Append(Scratch())({0xB8}).U32(kHostResult)({0xC3})
                                      .bytes());
  const uint64_t cell = m.Alloc(4);
  m.Store<uint32_t>(cell, static_cast<uint32_t>(host));
  const uint64_t stub = BuildStub(m, "BuildReplayUpdateStub", {before, cell, after});
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, kRecord);

  EXPECT_EQ(m.Call(stub, {}), kHostResult);

  EXPECT_EQ(Seen(0), kRecord) << "before the update";
  EXPECT_EQ(Seen(1), kRecord) << "ECX of the host's update";
  EXPECT_EQ(Seen(2), kRecord);
  EXPECT_EQ(Seen(3), kMarkers.edx) << "the host's update sees the caller's registers";
  EXPECT_EQ(Seen(4) & kFlagsCompared, kMarkers.eflags & kFlagsCompared);
  EXPECT_EQ(Seen(5), kRecord) << "after the update";
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(ReplayStubTest, WatchStubRunsItsFunctionThenEntersTheHostsStepAsCalled) {
  const uint64_t before = m.PutCode(NoteArgument(4, 0).Append(Scratch(true))({0xC3}).bytes());
  const uint64_t host = m.PutCode(Code()({0x89, 0x0D}).U32(seen_ + 4)    // mov [seen+4], ecx
                                      ({0x89, 0x25}).U32(seen_ + 8)      // mov [seen+8], esp
                                      ({0x89, 0x15}).U32(seen_ + 12)     // mov [seen+12], edx
                                      ({0xA3}).U32(seen_ + 16)           // mov [seen+16], eax
                                      ({0x89, 0x35}).U32(seen_ + 20)     // mov [seen+20], esi
                                      ({0x9C, 0x58, 0xA3}).U32(seen_ + 24)
                                      .Append(NoteArgument(4, 7))({0xB8}).U32(0x77)({0xC3})
                                      .bytes());
  const uint64_t cell = m.Alloc(4);
  m.Store<uint32_t>(cell, static_cast<uint32_t>(host));
  const uint64_t stub = BuildStub(m, "BuildReplayWatchStub", {before, cell});
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, kRecord);

  EXPECT_EQ(m.Call(stub, {0xAB}), 0x77u);

  EXPECT_EQ(Seen(0), kRecord);
  EXPECT_EQ(Seen(1), kRecord);
  EXPECT_EQ(Seen(2), m.EntryStackPointer()) << "the stack as the host made it";
  EXPECT_EQ(Seen(3), kMarkers.edx);
  EXPECT_EQ(Seen(4), kMarkers.eax);
  EXPECT_EQ(Seen(5), kMarkers.esi);
  EXPECT_EQ(Seen(6) & kFlagsCompared, kMarkers.eflags & kFlagsCompared);
  EXPECT_EQ(Seen(7), 0xABu);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

// The hook's C function in the stand's place: notes its three arguments and that it ran,
// then calls the continuation in the cell with them, and leaves ECX and EDX scratched.
Code TextFunction(uint64_t seen, uint64_t cell) {
  Code code;
  for (int i = 0; i < 3; ++i) {
    code({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})({0xA3}).U32(seen + 4 * i);  // the arguments
  }
  return code({0xC7, 0x05}).U32(seen + 12).U32(1)                       // mov dword [seen+12], 1
      ({0xFF, 0x74, 0x24, 0x0C})({0xFF, 0x74, 0x24, 0x0C})({0xFF, 0x74, 0x24, 0x0C})  // the same three
      ({0xFF, 0x15}).U32(cell)                                             // call [cell]
      ({0x83, 0xC4, 0x0C})                                                 // add esp, 12
      ({0xB9, 0x5A, 0x5A, 0x5A, 0x5A, 0xBA, 0x5A, 0x5A, 0x5A, 0x5A})       // scratch ECX, EDX
      ({0xC3});
}

TEST_F(ReplayStubTest, TextHookOnTheStockStartCallsItsFunctionThenTheHostThroughTheTrampoline) {
  // The host's lookup: the stock start, then a + id + c.
  m.Write(kTextLookup, kTextStock);
  m.Write(kTextLookup + 5, Code()({0x8B, 0x45, 0x08, 0x03, 0x45, 0x0C, 0x03, 0x45, 0x10, 0xC9, 0xC3}).bytes());
  const uint64_t cell = m.Alloc(4);
  const uint64_t stub = BuildStub(m, "BuildReplayTextStub", {m.PutCode(TextFunction(seen_, cell).bytes())});
  const uint64_t trampoline = m.Call("ReplayMenuPoserSaut", {kTextLookup, m.Put(kTextStock), 5, stub, cell});
  ASSERT_NE(trampoline, 0u);
  EXPECT_EQ(m.Load<uint32_t>(cell), trampoline);
  EXPECT_EQ(m.Read(kTextLookup, 1), std::vector<uint8_t>{0xE9});
  EXPECT_EQ(Rel32Target(kTextLookup), stub);
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(kTextLookup, {3, 0x1A0013, 5}), 3u + 0x1A0013u + 5u);

  EXPECT_EQ(Seen(0), 3u);
  EXPECT_EQ(Seen(1), 0x1A0013u);
  EXPECT_EQ(Seen(2), 5u);
  EXPECT_EQ(m.Get(UC_X86_REG_ECX), kMarkers.ecx);
  EXPECT_EQ(m.Get(UC_X86_REG_EDX), kMarkers.edx);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(ReplayStubTest, TextHookInFrontOfAnotherModulesJumpRunsFirst) {
  // The other module's hook: notes whether ours ran before it, answers 0x777.
  const uint64_t foreign = m.PutCode(Code()({0xA1}).U32(seen_ + 12)  // mov eax, [seen+12]
                                         ({0xA3}).U32(seen_ + 16)    // mov [seen+16], eax
                                         ({0xB8}).U32(0x777)({0xC3})
                                         .bytes());
  const uint64_t patch = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {kTextLookup, foreign, 5, patch})));
  m.Write(kTextLookup, m.Read(patch, 5));
  const uint64_t cell = m.Alloc(4);
  const uint64_t stub = BuildStub(m, "BuildReplayTextStub", {m.PutCode(TextFunction(seen_, cell).bytes())});
  EXPECT_EQ(m.Call("ReplayMenuPoserSaut", {kTextLookup, m.Put(kTextStock), 5, stub, cell}), 0u);
  EXPECT_EQ(m.Load<uint32_t>(cell), 0u);
  ASSERT_EQ(m.Call("ReplayMenuDevantSaut", {kTextLookup, stub, cell}), foreign);
  EXPECT_EQ(m.Load<uint32_t>(cell), foreign);
  EXPECT_EQ(Rel32Target(kTextLookup), stub);
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(kTextLookup, {1, 2, 3}), 0x777u);

  EXPECT_EQ(Seen(4), 1u) << "ours ran before the other module's";
  EXPECT_EQ(Seen(1), 2u);
  EXPECT_EQ(m.Get(UC_X86_REG_ECX), kMarkers.ecx);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(ReplayStubTest, MutedCursorSoundsReturnZeroAndEveryOtherRequestReachesTheHostEntry) {
  // The host's sound entry: the stock prologue, then a body that notes the request, the
  // address of the caller's return address and the second argument, and answers 0x1234.
  m.Write(kSoundEntry, kSoundStock);
  m.Write(kSoundEntry + 6, Code()({0x8B, 0x45, 0x08})({0xA3}).U32(seen_)          // the sound id
                               ({0x8D, 0x45, 0x04})({0xA3}).U32(seen_ + 4)          // lea eax, [ebp+4]
                               ({0x8B, 0x45, 0x0C})({0xA3}).U32(seen_ + 8)          // the second argument
                               ({0xB8}).U32(0x1234)({0xC9, 0xC3})                   // leave; ret
                               .bytes());
  const uint64_t mute = m.Alloc(4);
  const uint64_t cell = m.Alloc(4);
  const uint64_t filter = BuildStub(m, "BuildSoundFilterStub", {mute, cell});
  const uint64_t trampoline = m.Call("ReplayMenuPoserSaut", {kSoundEntry, m.Put(kSoundStock), 6, filter, cell});
  ASSERT_NE(trampoline, 0u);
  EXPECT_EQ(m.Load<uint32_t>(cell), trampoline);
  EXPECT_EQ(Rel32Target(kSoundEntry), filter);
  EXPECT_EQ(m.Read(kSoundEntry + 5, 1), std::vector<uint8_t>{0x90});

  for (const uint32_t muted : {1u, 0u}) {
    for (const uint32_t id : {0x10001u, 0x1001Du, 0x10000u, 0x1001Au}) {
      m.Store<uint32_t>(mute, muted);
      Unseen();
      WriteRegisters(m, kMarkers);
      const uint64_t result = m.Call(kSoundEntry, {id, 0});
      const bool swallowed = muted != 0 && (id == 0x10001 || id == 0x1001D);
      if (swallowed) {
        EXPECT_EQ(result, 0u) << muted << " " << id;
        EXPECT_EQ(Seen(0), 0xFFFFFFFFu) << "the host entry was reached: " << id;
      } else {
        EXPECT_EQ(result, 0x1234u) << muted << " " << id;
        EXPECT_EQ(Seen(0), id);
        EXPECT_EQ(Seen(1), m.EntryStackPointer()) << "the caller's stack";
        EXPECT_EQ(Seen(2), 0u);
      }
      EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
      ExpectCalleeSavedKept(m, kMarkers);
    }
  }
}

}  // namespace
}  // namespace emu
