// VeskRollback's online rows, installed by the product on the host's stock call sites and
// entered as the host enters them. The two pad-copy calls lead through a stub that runs
// the pad feed (the product's, which calls the host's pad write on the fighters' pad
// records) and then goes on into the call's former target with the caller's registers,
// flags, floating-point state and stack as they came; the netcode call leads into the
// netcode step, entered as the host's thiscall with one stack argument. The pad records
// the i686 build writes are worked out from the phase's rules, and equal the ones the
// x86_64 build writes from the same phase. The host calls run inside the guarded call,
// which would abandon a faulting one quietly: no fault may happen.
#include <vector>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

// Host places (offsets from the image base).
constexpr uint32_t kPadCopyCall = 0x3F6829;
constexpr uint32_t kPadRead = 0x3F52B0;
constexpr uint32_t kPadFiberCall = 0x3F4B1A;
constexpr uint32_t kPadFiber = 0x423690;
constexpr uint32_t kNetcodeCall = 0x3F7E97;
constexpr uint32_t kNetcode = 0x52ABC0;
constexpr uint32_t kPadWrite = 0x43B180;
constexpr uint32_t kPadRecords = 0x2057928;
constexpr uint32_t kPadRecordSize = 0x2C;
constexpr uint32_t kGameState = 0xF818A0;
constexpr uint32_t kGameMode = 0x1087A4C;
constexpr uint32_t kRecorderPtr = 0xFCE790;
constexpr uint32_t kRecorderMode = 8;
constexpr uint32_t kMembersPresent = 0xF7A23C;
constexpr uint32_t kGamePhase = 0xDD94D4;
constexpr uint32_t kPlayerSlots = 0x10877B8;
constexpr uint32_t kPlayerSlotBytes = 0x10877C0;
constexpr uint32_t kNetWaitByte = 0xF7A264;
constexpr uint32_t kManager = 0x2000000;  // a free place of the host image: the replay manager

// This player at slot 0 (source pad record 0) against the fighter at slot 1; the
// fighters' pad records are 5 and 6.
constexpr uint32_t kLocalPad = 5;
constexpr uint32_t kRemotePad = 6;
constexpr uint64_t kOpponent = 0x0110000100000B02ull;
constexpr uint32_t kStart = 400;
constexpr uint32_t kCurrent = 402;  // the step about to run is frame 403

// The phase's inputs of frames 401 and 402, and what arrived for 403.
struct FrameInputs {
  uint32_t frame, local, received, used;
};
constexpr FrameInputs kInputs[] = {{401, 0x0F0, 0x8001, 0x8001}, {402, 0x13C, 0x0003, 0x0003}, {403, 0, 0x0444, 0}};
constexpr uint32_t kHeldButtons = 0x80000777;  // source pad record 0: bit 31 is not an input

// A pad record as the host's pad write leaves it (the fake's reading of its three
// words): held, previous, and pressed since the previous input.
struct PadRecord {
  uint32_t held, previous, pressed;
  bool operator==(const PadRecord&) const = default;
};
constexpr PadRecord Record(uint32_t current, uint32_t previous) { return {current, previous, current & ~previous}; }

PadRecord ReadRecord(Machine& m, uint32_t pad) {
  const uint64_t at = At(kPadRecords + kPadRecordSize * pad);
  return {m.Load<uint32_t>(at), m.Load<uint32_t>(at + 4), m.Load<uint32_t>(at + 8)};
}

// GamePadWrite: thiscall on a pad record (current, previous, 0, 0), in each build's
// convention for the product's declaration (x86: ECX, four stack words removed; x64:
// RCX, R8, R9).
std::vector<uint8_t> PadWriteCode(Arch arch) {
  if (arch == Arch::X64) {
    return Code()({0x44, 0x89, 0x01})        // mov [rcx], r8d
        ({0x44, 0x89, 0x49, 0x04})           // mov [rcx+4], r9d
        ({0x44, 0x89, 0xC8})                 // mov eax, r9d
        ({0xF7, 0xD0})                       // not eax
        ({0x44, 0x21, 0xC0})                 // and eax, r8d
        ({0x89, 0x41, 0x08})                 // mov [rcx+8], eax
        ({0xC3})                             // ret
        .bytes();
  }
  return ScratchFloatingPoint()({0x8B, 0x44, 0x24, 0x04})  // ...; mov eax, [esp+4]
      ({0x89, 0x01})                                       // mov [ecx], eax
      ({0x8B, 0x44, 0x24, 0x08})           // mov eax, [esp+8]
      ({0x89, 0x41, 0x04})                 // mov [ecx+4], eax
      ({0xF7, 0xD0})                       // not eax
      ({0x23, 0x44, 0x24, 0x04})           // and eax, [esp+4]
      ({0x89, 0x41, 0x08})                 // mov [ecx+8], eax
      .Append(Scratch())({0xFC})({0xC2, 0x10, 0x00})  // ...; cld; ret 16
      .bytes();
}

// A host function that only counts its calls: inc dword [count], then (x86) scratch what
// a callee may, cld, and return removing `pops` bytes of arguments.
std::vector<uint8_t> CounterCode(Arch arch, uint64_t count, uint8_t pops = 0) {
  if (arch == Arch::X64) return Code()({0x48, 0xB8}).U32(count).U32(0)({0xFF, 0x00})({0xC3}).bytes();
  Code code = Code()({0xFF, 0x05}).U32(count).Append(Scratch())({0xFC});
  return (pops == 0 ? code({0xC3}) : code({0xC2, pops, 0x00})).bytes();
}

// The host of an online match in its fight phase (as the two-peer match test's fake game
// has it), the fighters' pad write, the phase begun at 400 and its inputs up to 403.
void BeginPhase(Machine& m) {
  WriteHostHeaders(m);
  m.Store<uint32_t>(At(kGameState), 3);
  m.Store<uint32_t>(At(kGameMode), 4);
  m.Store<uint32_t>(At(kManager + kRecorderMode), 1);
  m.Store<uint32_t>(At(kRecorderPtr), static_cast<uint32_t>(At(kManager)));
  m.Store<uint32_t>(At(kMembersPresent), 1);
  m.Store<uint32_t>(At(kGamePhase), 2);
  m.Write(At(kPlayerSlots), {0, 255, 255, 255});
  m.Write(At(kPlayerSlotBytes), {kLocalPad, kRemotePad, 0, 0});
  m.Store<uint32_t>(At(kPadRecords), kHeldButtons);
  m.Write(At(kPadWrite), PadWriteCode(m.arch()));
  m.Call("SetHostBase", {kHostBase});
  m.Call("BeginOnlineScenario", {kOpponent & 0xFFFFFFFF, kOpponent >> 32, kStart, kCurrent});
  for (const FrameInputs& in : kInputs) m.Call("SetOnlineInputs", {in.frame, in.local, in.received, in.used});
  m.Call("SetOnlineProgress", {kCurrent, kCurrent + 1});
}

struct PadCall {
  const char* install;
  uint32_t site;
  uint32_t target;
};
constexpr PadCall kPadCalls[] = {{"InstallPadCopyStub", kPadCopyCall, kPadRead},
                                 {"InstallPadFiberStub", kPadFiberCall, kPadFiber}};

// Flags with DF set among them: the hook runs with DF clear, the target gets it back.
constexpr uint32_t kFlagsWithDirection = kMarkers.eflags | 0x400;

// Each pad-copy call: the pad feed writes frame 402 over 401 into both fighters' records,
// then the call's former target runs with everything as the host's call left it and its
// result comes back to the caller.
TEST(OnlineStubs, ThePadCopyCallsFeedThePadsThenRunTheirTargetAsTheHostCalledIt) {
  for (const PadCall& c : kPadCalls) {
    SCOPED_TRACE(c.install);
    Machine m{Arch::X86};
    m.LoadLibrary(LibraryPath(Arch::X86));
    BeginPhase(m);
    // The target: records every general register, the flags, ESP and its return address.
    const uint64_t seen = m.Alloc(48);
    Code target;
    const int registers[] = {0x05, 0x0D, 0x15, 0x1D, 0x35, 0x3D, 0x2D};  // mov [abs], eax ecx edx ebx esi edi ebp
    for (int i = 0; i < 7; ++i) target({0x89, static_cast<uint8_t>(registers[i])}).U32(seen + 4 * i);
    target({0x9C})({0x8F, 0x05}).U32(seen + 28)              // pushfd; pop dword [seen+28]
        ({0x89, 0x25}).U32(seen + 32)                       // mov [seen+32], esp
        ({0x8B, 0x04, 0x24})({0xA3}).U32(seen + 36)         // mov eax, [esp]; mov [seen+36], eax
        ({0xB8}).U32(0x600D)({0xC3});                       // mov eax, 0x600D; ret
    m.Write(At(c.target), target.bytes());
    WriteHostCall(m, At(c.site), At(c.target));
    m.Write(At(c.site + 5), {0xC3});
    ASSERT_TRUE(ReturnedTrue(m.Call(c.install, {kHostBase})));
    ASSERT_NE(m.Load<uint32_t>(At(c.site + 1)), static_cast<uint32_t>(At(c.target) - At(c.site + 5)));

    X86Registers markers = kMarkers;
    markers.eflags = kFlagsWithDirection;
    WriteRegisters(m, markers);
    m.Set(UC_X86_REG_FPCW, 0x027F);
    m.Set(UC_X86_REG_MXCSR, 0x3F80);
    const auto xmm = FillXmm(m, 0x20);

    EXPECT_EQ(m.Call(At(c.site), {}), 0x600Du);

    EXPECT_EQ(ReadRecord(m, kLocalPad), Record(0x13C, 0x0F0));
    EXPECT_EQ(ReadRecord(m, kRemotePad), Record(0x0003, 0x8001));
    const X86Registers atTarget = {m.Load<uint32_t>(seen),      m.Load<uint32_t>(seen + 12), m.Load<uint32_t>(seen + 4),
                                   m.Load<uint32_t>(seen + 8),  m.Load<uint32_t>(seen + 16), m.Load<uint32_t>(seen + 20),
                                   m.Load<uint32_t>(seen + 24), m.Load<uint32_t>(seen + 28)};
    EXPECT_EQ(atTarget, markers);
    EXPECT_EQ(m.Load<uint32_t>(seen + 32), m.EntryStackPointer() - 4);
    EXPECT_EQ(m.Load<uint32_t>(seen + 36), At(c.site + 5));
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
    ExpectCalleeSavedKept(m, markers);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Xmm(m, i), xmm[i]) << "xmm" << i;
    EXPECT_EQ(m.Get(UC_X86_REG_FPCW) & 0xFFFF, 0x027Fu);
    EXPECT_EQ(m.Get(UC_X86_REG_MXCSR), 0x3F80u);
    ExpectNoFault(m);
  }
}

// The pad feed of the x86_64 build, called directly on the same phase, writes the same
// records.
TEST(OnlineStubs, ThePadFeedWritesTheSameRecordsInBothBuilds) {
  Machine x86{Arch::X86};
  x86.LoadLibrary(LibraryPath(Arch::X86));
  BeginPhase(x86);
  x86.Write(At(kPadRead), {0xC3});
  WriteHostCall(x86, At(kPadCopyCall), At(kPadRead));
  x86.Write(At(kPadCopyCall + 5), {0xC3});
  ASSERT_TRUE(ReturnedTrue(x86.Call("InstallPadCopyStub", {kHostBase})));
  x86.Call(At(kPadCopyCall), {});

  Machine x64{Arch::X64};
  x64.LoadLibrary(LibraryPath(Arch::X64));
  BeginPhase(x64);
  x64.Call("PadFeedHook", {});

  for (const uint32_t pad : {kLocalPad, kRemotePad}) EXPECT_EQ(ReadRecord(x86, pad), ReadRecord(x64, pad)) << pad;
  ExpectNoFault(x86);
  ExpectNoFault(x64);
}

// The host's netcode call, redirected to the netcode step: inside the phase the step
// takes frame 403's local input from the source pad, feeds both fighters' records with
// (403, 402), reads the pads once, and leaves the host's netcode function alone; the
// caller gets its stack back without the argument, in both builds alike.
TEST(OnlineStubs, TheNetcodeCallStepsThePhaseInsteadOfTheHostsNetcode) {
  constexpr uint32_t kSelf = 0x00C0FFEE;
  constexpr uint32_t kArgument = 7;
  const auto prepare = [](Machine& m, uint64_t* reads, uint64_t* netcodeRuns) {
    BeginPhase(m);
    *reads = m.Alloc(4);
    *netcodeRuns = m.Alloc(4);
    m.Write(At(kPadRead), CounterCode(m.arch(), *reads));
    m.Write(At(kNetcode), CounterCode(m.arch(), *netcodeRuns, 4));
    m.Store<uint8_t>(At(kNetWaitByte), 0);
  };
  Machine x86{Arch::X86};
  x86.LoadLibrary(LibraryPath(Arch::X86));
  uint64_t reads = 0, netcodeRuns = 0;
  prepare(x86, &reads, &netcodeRuns);
  // The caller: push argument; call netcode (ECX: the object); ret.
  x86.Write(At(kNetcodeCall - 5), Code()({0x68}).U32(kArgument).bytes());
  WriteHostCall(x86, At(kNetcodeCall), At(kNetcode));
  x86.Write(At(kNetcodeCall + 5), {0xC3});
  ASSERT_TRUE(ReturnedTrue(x86.Call("InstallNetcodeCall", {kHostBase})));
  WriteRegisters(x86, kMarkers);
  x86.Set(UC_X86_REG_ECX, kSelf);

  x86.Call(At(kNetcodeCall - 5), {});

  EXPECT_EQ(x86.StackPointer(), x86.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(x86, kMarkers);
  EXPECT_EQ(ReadRecord(x86, kLocalPad), Record(kHeldButtons & 0x7FFFFFFF, 0x13C));
  EXPECT_EQ(ReadRecord(x86, kRemotePad), Record(0x0444, 0x0003));
  EXPECT_EQ(x86.Load<uint32_t>(reads), 1u);
  EXPECT_EQ(x86.Load<uint32_t>(netcodeRuns), 0u);
  EXPECT_EQ(x86.Load<uint8_t>(At(kNetWaitByte)), 0);
  ExpectNoFault(x86);

  Machine x64{Arch::X64};
  x64.LoadLibrary(LibraryPath(Arch::X64));
  prepare(x64, &reads, &netcodeRuns);
  x64.Call("NetcodeStepFrom", {kSelf, kArgument});
  for (const uint32_t pad : {kLocalPad, kRemotePad}) EXPECT_EQ(ReadRecord(x86, pad), ReadRecord(x64, pad)) << pad;
  EXPECT_EQ(x64.Load<uint32_t>(reads), 1u);
  ExpectNoFault(x64);
}

}  // namespace
}  // namespace emu
