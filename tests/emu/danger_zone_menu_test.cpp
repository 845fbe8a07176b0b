// Danger Zone in the stage select, run as 32-bit code: DNZ-Name's stub entered through
// its jump as the host calls the name function, and DNZ-Preview's hook entered through
// the redirected call as the host's stage select calls the preview function, with a
// cdecl and a stdcall stand-in for that function.
#include "tests/emu/emu_test.h"
#include "tests/native/kvsd/kvsd_builder.h"

namespace emu {
namespace {

namespace kvsd = vesk::kvsdtest;

// ---- the name stub

constexpr uint64_t kNameSite = kHostBase + 0x7250F0;
constexpr uint32_t kOtherName = 0x100;  // the stand-in's answer: the id plus this

using DnzNameTest = X86Test;

// The host's name function: its stock prologue, then at +6 a stand-in that notes the
// stack pointer it arrives with and answers from EAX (the id the prologue loaded).
void WriteNameFunction(Machine& m, uint64_t arrival) {
  m.Write(kNameSite, Code()({0x55})                      // push ebp
                         ({0x8B, 0xEC})                  // mov ebp, esp
                         ({0x8B, 0x45, 0x08})            // mov eax, [ebp+8]
                         ({0x89, 0x25}).U32(arrival)     // mov [arrival], esp
                         ({0x8D, 0x80}).U32(kOtherName)  // lea eax, [eax + 0x100]
                         ({0x5D})                        // pop ebp
                         ({0xC3})                        // ret
                         .bytes());
}

TEST_F(DnzNameTest, Stage43GetsTheTextAndEveryOtherIdTheHostFunctionsAnswer) {
  const uint64_t arrival = m.Alloc(4);
  const uint64_t text = m.PutWide(u"THE DANGER ZONE");
  WriteNameFunction(m, arrival);
  const uint64_t stub = BuildStub(m, "BuildDnzNameStub", {kNameSite, text});
  const uint64_t jump = m.Alloc(16);
  ASSERT_TRUE(ReturnedTrue(m.Call("BuildDnzNameSiteJump", {kNameSite, stub, jump})));
  m.Write(kNameSite, m.Read(jump, 6));

  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(kNameSite, {43}), text);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  EXPECT_EQ(m.Load<uint32_t>(arrival), 0u) << "43 never reaches the host function";

  // 0x12B and 0xFFFFFF2B share 43's low byte: the whole argument is compared.
  for (uint32_t id : {0u, 1u, 42u, 44u, 0x12Bu, 0xFFFFFF2Bu}) {
    m.Store<uint32_t>(arrival, 0);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kNameSite, {id}), static_cast<uint32_t>(id + kOtherName)) << id;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << id;
    // Behind the prologue's push, as if the host function had been called itself.
    EXPECT_EQ(m.Load<uint32_t>(arrival), m.EntryStackPointer() - 4) << id;
  }
}

// ---- the preview hook

constexpr uint64_t kCallSite = kHostBase + 0x31602C;
constexpr uint64_t kCaller = kCallSite - 10;  // two pushes, then the call
constexpr uint64_t kPreviewFunction = kHostBase + 0x2C60C0;
constexpr uint64_t kSideQuery = kHostBase + 0x5964C0;
constexpr uint64_t kAssetRows = kHostBase + 0x2054558;
constexpr uint64_t kBlock2 = kHostBase + 0xFB9DC8 + 2 * 4528;
constexpr uint64_t kHostSequence = kHostBase + 0x1F06000;
constexpr uint64_t kHostTracks = kHostBase + 0x1F06100;
constexpr uint32_t kIndex = 2;
constexpr uint32_t kArgument = 0x0BADF00D;
constexpr uint32_t kResultLow = 0x5A17C0DE;
constexpr uint32_t kResultHigh = 0x0000E0E0;

std::vector<uint8_t> TrackBytes(uint32_t group, uint32_t track) {
  return kvsd::Bytes(4 * (group + track + 1), static_cast<uint8_t>(16 * group + 8 * track));
}

std::vector<uint8_t> PreviewFile() {
  std::vector<kvsd::Block> blocks;
  for (uint32_t group = 0; group < 5; ++group) {
    for (uint32_t track = 0; track < 2; ++track) {
      blocks.push_back(
          {"Group" + std::to_string(group) + "Track" + std::to_string(track), 4, TrackBytes(group, track)});
    }
  }
  return kvsd::File(blocks);
}

enum class Cleanup { Cdecl, Stdcall };

// One machine per convention: the emulator may keep running code it has translated
// before, so a test never rewrites code it has already run.
class DnzPreviewTest : public X86Test, public ::testing::WithParamInterface<Cleanup> {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Provide("VirtualAlloc", 16, [](Machine& m, const Args& a) { return m.Alloc(a[1], kPage); });
    arguments = m.Alloc(8);
    // Danger Zone's preview on side 0, block 2 with the host's own sequence.
    m.Store<uint8_t>(kAssetRows, 43);
    for (uint32_t group = 0; group < 5; ++group) {
      m.Store<uint32_t>(kHostSequence + 8 * group, 1);
      m.Store<uint32_t>(kHostSequence + 8 * group + 4, kHostTracks + 4 * group);
    }
    m.Store<uint32_t>(kBlock2, 2);
    m.Store<uint32_t>(kBlock2 + 0x28, 3);
    m.Store<uint8_t>(kBlock2 + 0x2C, 1);
    m.Store<uint8_t>(kBlock2 + 0x16C, 1);
    // The stage select: push argument; push index; call the preview function.
    m.Write(kCaller, Code()({0x68}).U32(kArgument)({0x68}).U32(kIndex)({0xE8, 0x8F, 0x00, 0xFB, 0xFF}).bytes());
    const std::vector<uint8_t> file = PreviewFile();
    ASSERT_TRUE(ReturnedTrue(m.Call("LoadDnzPreviewTracks", {m.Put(file), file.size()})));
    ASSERT_TRUE(ReturnedTrue(m.Call("InstallDnzPreview", {})));
  }

  // The host function: notes its two arguments, sets block 2 up with the host's own
  // sequence as for a Danger Zone preview, scratches what a callee may, answers EDX:EAX
  // and returns by the convention.
  void WritePreviewFunction(Cleanup cleanup) {
    Code code;
    code({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(arguments);      // mov eax, [esp+4]; mov [arguments], eax
    code({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(arguments + 4);  // mov eax, [esp+8]; mov [arguments+4], eax
    code({0xC7, 0x05}).U32(kBlock2 + 0x10).U32(kHostSequence);  // mov dword [block's sequence], own
    code.Append(Scratch());
    code({0xB8}).U32(kResultLow)({0xBA}).U32(kResultHigh);  // mov eax, low; mov edx, high
    if (cleanup == Cleanup::Cdecl) {
      code({0xC3});  // ret
    } else {
      code({0xC2, 0x08, 0x00});  // ret 8
    }
    m.Write(kPreviewFunction, code.bytes());
  }

  // The code after the call: the caller removes the arguments of a cdecl function.
  void WriteCallerTail(Cleanup cleanup) {
    if (cleanup == Cleanup::Cdecl) {
      m.Write(kCallSite + 5, Code()({0x83, 0xC4, 0x08})({0xC3}).bytes());  // add esp, 8; ret
    } else {
      m.Write(kCallSite + 5, Code()({0xC3}).bytes());  // ret
    }
  }

  // mov al, side; ret
  void WriteSideQuery(uint8_t side) { m.Write(kSideQuery, Code()({0xB0, side})({0xC3}).bytes()); }

  // One preview from the stage select; the stack and registers as the caller sees them.
  void Preview() {
    WritePreviewFunction(GetParam());
    WriteCallerTail(GetParam());
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(kCaller, {}), kResultLow);
    EXPECT_EQ(m.Get(UC_X86_REG_EDX), kResultHigh);
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "the caller's stack as after the host function";
    EXPECT_EQ(m.Load<uint32_t>(arguments), kIndex);
    EXPECT_EQ(m.Load<uint32_t>(arguments + 4), kArgument);
  }

  uint64_t arguments = 0;
};

TEST_P(DnzPreviewTest, TheCallReachesTheHookEntry) {
  const std::vector<uint8_t> call = m.Read(kCallSite, 5);
  ASSERT_EQ(call[0], 0xE8);
  int32_t rel = 0;
  std::memcpy(&rel, call.data() + 1, 4);
  EXPECT_EQ(static_cast<uint32_t>(kCallSite + 5 + rel), m.Symbol("tarn_DnzPreviewHook"));
}

TEST_P(DnzPreviewTest, TheStackAndRegistersAreRightWhenNothingIsReplaced) {
  WriteSideQuery(1);  // the Dojo's side
  Preview();
  EXPECT_EQ(m.Load<uint32_t>(kBlock2 + 0x10), kHostSequence);
}

TEST_P(DnzPreviewTest, TheStackAndRegistersAreRightWhenTheSequenceIsReplaced) {
  WriteSideQuery(0);
  Preview();
  const uint32_t sequence = m.Load<uint32_t>(kBlock2 + 0x10);
  ASSERT_NE(sequence, kHostSequence);
  for (uint32_t group = 0; group < 5; ++group) {
    EXPECT_EQ(m.Load<uint32_t>(sequence + 8 * group), 2u);
    const uint32_t pair = m.Load<uint32_t>(sequence + 8 * group + 4);
    for (uint32_t track = 0; track < 2; ++track) {
      const std::vector<uint8_t> expected = TrackBytes(group, track);
      EXPECT_EQ(m.Read(m.Load<uint32_t>(pair + 4 * track), expected.size()), expected) << group << " " << track;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostFunctionCleanup, DnzPreviewTest, ::testing::Values(Cleanup::Cdecl, Cleanup::Stdcall),
                         [](const ::testing::TestParamInfo<Cleanup>& info) {
                           return info.param == Cleanup::Cdecl ? "Cdecl" : "Stdcall";
                         });

}  // namespace
}  // namespace emu
