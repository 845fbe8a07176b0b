// VeskRollback's allocation and object-update stubs, built by the product's byte
// builders and entered as the host enters them: through the jump written over the host
// function's first bytes, with the host's own registers and stack.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kAllocEntry = kHostBase + 0x7CBB80;
// push ebp; mov ebp, esp; add ecx, 4; mov eax, [ecx]; mov eax, [eax+14]; pop ebp; jmp eax
const std::vector<uint8_t> kAllocEntryBytes = {0x55, 0x8B, 0xEC, 0x83, 0xC1, 0x04, 0x8B,
                                               0x01, 0x8B, 0x40, 0x14, 0x5D, 0xFF, 0xE0};
constexpr uint32_t kSize = 0x48;
constexpr uint32_t kBlock = 0x5B10C000;
constexpr uint32_t kAllocatorEdx = 0x0EDC0EDC;

// What the emulated callees saw, at these offsets of one block.
enum Seen : uint64_t {
  kAllocatorEcx = 0,
  kAllocatorSize = 4,
  kEnterSize = 8,
  kEnterReturn = 12,
  kLeaveBlock = 16,
  kEnterResult = 20,  // what the hook's callee answers
};

void JumpOver(Machine& m, uint64_t site, uint64_t stub, uint64_t n) {
  const uint64_t jump = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildJumpPatch", {site, stub, n, jump})));
  m.Write(site, m.Read(jump, n));
}

class AllocationStubTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen_ = m.Alloc(32);
    // The allocator behind slot 5 of the table at [allocator + 4] (thiscall, one
    // argument): notes ECX and the size, answers the block with EDX set.
    const uint64_t allocate = m.PutCode(Code()({0x89, 0x0D}).U32(seen_ + kAllocatorEcx)  // mov [..], ecx
                                        ({0x8B, 0x44, 0x24, 0x04})                        // mov eax, [esp+4]
                                        ({0xA3}).U32(seen_ + kAllocatorSize)              // mov [..], eax
                                        ({0xB8}).U32(kBlock)                              // mov eax, block
                                        ({0xBA}).U32(kAllocatorEdx)                       // mov edx, ...
                                        ({0xC2, 0x04, 0x00})                              // ret 4
                                        .bytes());
    const uint64_t table = m.Alloc(0x20);
    m.Store<uint32_t>(table + 0x14, static_cast<uint32_t>(allocate));
    allocator_ = m.Alloc(8);
    m.Store<uint32_t>(allocator_ + 4, static_cast<uint32_t>(table));
    m.Write(kAllocEntry, kAllocEntryBytes);
  }

  // The hook's callee (cdecl: size, return address): notes both, scratches what a cdecl
  // function may, and answers with answer.
  uint64_t Enter(const Code& answer) {
    return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_ + kEnterSize)    // the size
                     ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(seen_ + kEnterReturn)        // the return address
                     .Append(Scratch())({0xFC})                                           // ...; cld
                     .Append(answer)({0xC3})
                     .bytes());
  }
  // The post-allocation stub's callee (cdecl: block): notes it, answers the noted
  // return address.
  uint64_t Leave() {
    return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_ + kLeaveBlock)
                     .Append(Scratch())({0xFC})
                     ({0xA1}).U32(seen_ + kEnterReturn)({0xC3})  // mov eax, [the return address]
                     .bytes());
  }
  void PlaceHook(uint64_t enter) { JumpOver(m, kAllocEntry, BuildStub(m, "BuildAllocationHookStub", {enter}), 6); }

  // The host's call of its allocator entry: ECX the allocator, the size on the stack.
  void Allocate() {
    X86Registers registers = kMarkers;
    registers.ecx = static_cast<uint32_t>(allocator_);
    WriteRegisters(m, registers);
    const uint64_t stack = kStackBase - 0x200;
    m.SetStackPointer(stack);
    m.Push(kSize);
    pad_ = m.ReturnPad();
    m.Push(pad_);
    ASSERT_EQ(m.Run(kAllocEntry, pad_), "");
    EXPECT_EQ(m.StackPointer(), stack);  // the allocator removed its argument
  }
  uint32_t Noted(Seen what) { return m.Load<uint32_t>(seen_ + what); }

  uint64_t seen_ = 0;
  uint64_t allocator_ = 0;
  uint64_t pad_ = 0;
};

TEST_F(AllocationStubTest, TheAllocationComesBackThroughThePostStubToItsCaller) {
  const uint64_t post = BuildStub(m, "BuildPostAllocationStub", {Leave()});
  m.Store<uint32_t>(seen_ + kEnterResult, static_cast<uint32_t>(post));
  PlaceHook(Enter(Code()({0xA1}).U32(seen_ + kEnterResult)));  // mov eax, [the answer]

  Allocate();

  // The allocator ran as the host entry runs it, on the caller's argument.
  EXPECT_EQ(Noted(kAllocatorEcx), allocator_ + 4);
  EXPECT_EQ(Noted(kAllocatorSize), kSize);
  EXPECT_EQ(Noted(kEnterSize), kSize);
  EXPECT_EQ(Noted(kEnterReturn), pad_);
  EXPECT_EQ(Noted(kLeaveBlock), kBlock);
  // The caller finds the allocator's EAX and EDX and its own callee-saved registers.
  EXPECT_EQ(m.Get(UC_X86_REG_EAX), kBlock);
  EXPECT_EQ(m.Get(UC_X86_REG_EDX), kAllocatorEdx);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(AllocationStubTest, WithoutRoomTheAllocationReturnsStraightToItsCaller) {
  PlaceHook(Enter(Code()({0x8B, 0x44, 0x24, 0x08})));  // mov eax, [esp+8]: the caller's own address

  Allocate();

  EXPECT_EQ(Noted(kEnterReturn), pad_);
  EXPECT_EQ(Noted(kLeaveBlock), 0u);
  EXPECT_EQ(m.Get(UC_X86_REG_EAX), kBlock);
  EXPECT_EQ(m.Get(UC_X86_REG_EDX), kAllocatorEdx);
  ExpectCalleeSavedKept(m, kMarkers);
}

constexpr uint64_t kUpdateEntry = kHostBase + 0xC64D0;
constexpr uint32_t kObject = 0x5C0B1E00;
constexpr uint32_t kArgument = 0x0A46A46;

// The recording callee (cdecl: object): notes it and scratches every register, which
// the stub must keep for the host.
uint64_t Record(Machine& m, uint64_t noted) {
  return m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(noted).Append(Scratch(true))({0xC3}).bytes());
}

// The actor update: the stub records ECX, then the host function goes on at +6 with the
// prologue done (EBP frame, ESI = ECX) and every register and flag as its caller left
// them.
TEST_F(X86Test, TheActorUpdateStubRecordsTheObjectAndReplaysThePrologue) {
  const std::vector<uint8_t> prologue = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1};
  const uint64_t seen = m.Alloc(64);
  // What the host's code after its prologue finds: flags, registers, its argument.
  m.Write(kUpdateEntry, prologue);
  m.Write(kUpdateEntry + 6, Code()({0x9C})({0x8F, 0x05}).U32(seen)          // pushfd; pop [seen]
                                ({0xA3}).U32(seen + 4)                       // mov [..], eax
                                ({0x89, 0x1D}).U32(seen + 8)                 // mov [..], ebx
                                ({0x89, 0x0D}).U32(seen + 12)                // mov [..], ecx
                                ({0x89, 0x15}).U32(seen + 16)                // mov [..], edx
                                ({0x89, 0x35}).U32(seen + 20)                // mov [..], esi
                                ({0x89, 0x3D}).U32(seen + 24)                // mov [..], edi
                                ({0x8B, 0x45, 0x08})({0xA3}).U32(seen + 28)  // mov eax, [ebp+8]; mov [..], eax
                                ({0x5E, 0x5D, 0xC2, 0x04, 0x00})             // pop esi; pop ebp; ret 4
                                .bytes());
  const uint64_t stub =
      BuildStub(m, "BuildObjectRecordStub", {Record(m, seen + 32), m.Put(prologue), 6, kUpdateEntry + 6});
  JumpOver(m, kUpdateEntry, stub, 6);
  X86Registers registers = kMarkers;
  registers.ecx = kObject;
  WriteRegisters(m, registers);
  const uint64_t stack = kStackBase - 0x200;
  m.SetStackPointer(stack);
  m.Push(kArgument);
  const uint64_t pad = m.ReturnPad();
  m.Push(pad);

  ASSERT_EQ(m.Run(kUpdateEntry, pad), "");

  EXPECT_EQ(m.Load<uint32_t>(seen + 32), kObject);
  EXPECT_EQ(m.Load<uint32_t>(seen), kMarkers.eflags);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), kMarkers.eax);
  EXPECT_EQ(m.Load<uint32_t>(seen + 8), kMarkers.ebx);
  EXPECT_EQ(m.Load<uint32_t>(seen + 12), kObject);
  EXPECT_EQ(m.Load<uint32_t>(seen + 16), kMarkers.edx);
  EXPECT_EQ(m.Load<uint32_t>(seen + 20), kObject);  // mov esi, ecx
  EXPECT_EQ(m.Load<uint32_t>(seen + 24), kMarkers.edi);
  EXPECT_EQ(m.Load<uint32_t>(seen + 28), kArgument);
  EXPECT_EQ(m.StackPointer(), stack);
  registers.eax = kArgument;
  EXPECT_EQ(ReadRegisters(m), registers);
}

// A streaming entry: the stub records ECX, then the host goes on at +5 with its frame
// and the -1 it pushes first.
TEST_F(X86Test, TheStreamedObjectStubRecordsTheObjectAndReplaysThePrologue) {
  constexpr uint64_t kStreamEntry = kHostBase + 0x59EC00;
  const std::vector<uint8_t> prologue = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
  const uint64_t seen = m.Alloc(16);
  m.Write(kStreamEntry, prologue);
  m.Write(kStreamEntry + 5, Code()({0x58})({0xA3}).U32(seen)  // pop eax (the -1); mov [seen], eax
                                ({0x89, 0x2D}).U32(seen + 4)  // mov [..], ebp
                                ({0x5D, 0xC3})                // pop ebp; ret
                                .bytes());
  const uint64_t stub =
      BuildStub(m, "BuildObjectRecordStub", {Record(m, seen + 8), m.Put(prologue), 5, kStreamEntry + 5});
  JumpOver(m, kStreamEntry, stub, 5);
  X86Registers registers = kMarkers;
  registers.ecx = kObject;
  WriteRegisters(m, registers);
  const uint64_t stack = kStackBase - 0x200;
  m.SetStackPointer(stack);
  const uint64_t pad = m.ReturnPad();
  m.Push(pad);

  ASSERT_EQ(m.Run(kStreamEntry, pad), "");

  EXPECT_EQ(m.Load<uint32_t>(seen + 8), kObject);
  EXPECT_EQ(m.Load<uint32_t>(seen), 0xFFFFFFFFu);
  EXPECT_EQ(m.Load<uint32_t>(seen + 4), stack - 8);  // the frame: below the return address
  registers.eax = 0xFFFFFFFF;
  EXPECT_EQ(ReadRegisters(m), registers);
  EXPECT_EQ(m.StackPointer(), stack);
}

}  // namespace
}  // namespace emu
