// VeskTools' HighFps entries, built by the product's byte builders and entered as the
// host enters them once HighFps has rewritten its call sites: the per-image input call
// and the camera call forward the caller's registers and stack into the host function
// the install stored, unless the replacement in front answers for it; the step-count
// call keeps the EDX its caller holds across the call. The replacements are cdecl
// routines here that scratch everything a cdecl function may (HighFps' own run only
// inside an installed VeskTools, whose install thread sets their state).
#include <vector>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

// The rows: call site and the host function it called.
constexpr uint32_t kInputCall = 0x3F4AA7;
constexpr uint32_t kInputUpdate = 0x43B7F0;
constexpr uint32_t kCameraCall = 0x36C105;
constexpr uint32_t kCameraProbe = 0x37B1B0;
constexpr uint32_t kStepCountCall = 0x3F4AF7;

constexpr uint32_t kFirst = 0x1111;
constexpr uint32_t kSecond = 0x2222;
constexpr uint32_t kHostResult = 0x600D;

class HighFpsEntryTest : public X86Test {
 protected:
  // A cdecl replacement: counts its runs, scratches EAX, ECX, EDX, XMM0-XMM7 and the
  // flags, and answers the word at `answer`.
  uint64_t Replacement(uint64_t runs, uint64_t answer) {
    return m.PutCode(Code()({0xFF, 0x05}).U32(runs).Append(Scratch())({0xFC})({0xA1}).U32(answer)({0xC3}).bytes());
  }

  // The host's caller at the site: push second; push first; call; add esp, 8; ret.
  uint64_t Caller(uint32_t site, uint64_t entry) {
    m.Write(At(site - 10), Code()({0x68}).U32(kSecond)({0x68}).U32(kFirst).bytes());
    WriteHostCall(m, At(site), entry);
    m.Write(At(site + 5), {0x83, 0xC4, 0x08, 0xC3});
    return At(site - 10);
  }
};

// The input and camera calls: with the replacement answering 0 the host function runs
// with ECX, EDX, both arguments and the return address the caller gave; answering
// otherwise, the caller gets 0 and the host function does not run.
TEST_F(HighFpsEntryTest, TheForwardingEntriesHandTheCallOnUnlessTheReplacementAnswersForIt) {
  struct Row {
    uint32_t site, target;
  };
  for (const Row row : {Row{kInputCall, kInputUpdate}, Row{kCameraCall, kCameraProbe}}) {
    const uint64_t seen = m.Alloc(24);
    m.Write(At(row.target), Code()({0x89, 0x0D}).U32(seen)                         // mov [seen], ecx
                                ({0x89, 0x15}).U32(seen + 4)                       // mov [seen+4], edx
                                ({0x8B, 0x04, 0x24})({0xA3}).U32(seen + 8)         // mov eax, [esp]; mov [seen+8], eax
                                ({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen + 12)  // mov eax, [esp+4]; ...
                                ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(seen + 16)  // mov eax, [esp+8]; ...
                                ({0xFF, 0x05}).U32(seen + 20)                      // inc dword [seen+20]
                                ({0xB8}).U32(kHostResult)({0xC3})                  // mov eax, result; ret
                                .bytes());
    const uint64_t cell = m.Alloc(4);
    m.Store<uint32_t>(cell, static_cast<uint32_t>(At(row.target)));
    const uint64_t runs = m.Alloc(4);
    const uint64_t answer = m.Alloc(4);
    const uint64_t entry = BuildStub(m, "BuildHighFpsForwardEntry", {Replacement(runs, answer), cell});
    const uint64_t caller = Caller(row.site, entry);
    for (const uint32_t answered : {0u, 1u}) {
      SCOPED_TRACE(Hex(row.site) + " answer " + std::to_string(answered));
      m.Store<uint32_t>(answer, answered);
      m.Write(seen, std::vector<uint8_t>(24, 0));
      m.Store<uint32_t>(runs, 0);
      WriteRegisters(m, kMarkers);

      const uint64_t eax = m.Call(caller, {});

      EXPECT_EQ(m.Load<uint32_t>(runs), 1u);
      EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
      ExpectCalleeSavedKept(m, kMarkers);
      if (answered != 0) {
        EXPECT_EQ(eax, 0u);
        EXPECT_EQ(m.Load<uint32_t>(seen + 20), 0u);
        continue;
      }
      EXPECT_EQ(eax, kHostResult);
      EXPECT_EQ(m.Load<uint32_t>(seen), kMarkers.ecx);
      EXPECT_EQ(m.Load<uint32_t>(seen + 4), kMarkers.edx);
      EXPECT_EQ(m.Load<uint32_t>(seen + 8), At(row.site + 5));
      EXPECT_EQ(m.Load<uint32_t>(seen + 12), kFirst);
      EXPECT_EQ(m.Load<uint32_t>(seen + 16), kSecond);
      EXPECT_EQ(m.Load<uint32_t>(seen + 20), 1u);
    }
  }
}

// The step-count call: the replacement's count comes back, and EDX is the caller's.
TEST_F(HighFpsEntryTest, TheStepEntryReturnsTheCountWithTheCallersEdx) {
  const uint64_t runs = m.Alloc(4);
  const uint64_t count = m.Put({3, 0, 0, 0});
  const uint64_t entry = BuildStub(m, "BuildHighFpsEdxEntry", {Replacement(runs, count)});
  WriteHostCall(m, At(kStepCountCall), entry);
  m.Write(At(kStepCountCall + 5), {0xC3});
  WriteRegisters(m, kMarkers);

  EXPECT_EQ(m.Call(At(kStepCountCall), {}), 3u);

  EXPECT_EQ(m.Load<uint32_t>(runs), 1u);
  EXPECT_EQ(m.Get(UC_X86_REG_EDX), kMarkers.edx);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
