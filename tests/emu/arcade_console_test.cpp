// VeskTools' ArcadeConsole module in 32-bit code: installed on the host by its own
// worker, its three replacements entered through the redirected calls as the host
// calls them. Tarn-Maps is not loaded here, so each hands the call on and returns the
// host routine's answer: the route fetch as a thiscall, the availability (AL) and the
// survival pick removing their one argument.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kRouteGet = 0x428EC0, kRouteSite = 0x400E76;
constexpr uint32_t kDispo = 0x41AC60, kDispoSite = 0x400F3D;
constexpr uint32_t kSurvie = 0x401A50, kSurvieSite = 0x40BA0E;
constexpr uint32_t kCourseEntry = 0x42B020;
constexpr uint32_t kObjet = 0x0BB0B000;

class ArcadeConsoleEntryTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    seen = m.Alloc(16);
    WriteHostHeaders(m);
    m.Write(kHostBase + kRouteGet, std::vector<uint8_t>{0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x6C, 0x8B, 0x49, 0x70});
    m.Write(kHostBase + kDispo, std::vector<uint8_t>{0x55, 0x8B, 0xEC, 0x68, 0x80, 0x00, 0x00, 0x00});
    m.Write(kHostBase + kSurvie, std::vector<uint8_t>{0x55, 0x8B, 0xEC, 0x6A, 0xFF});
    m.Write(kHostBase + kCourseEntry, std::vector<uint8_t>{0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x4C, 0x8B, 0x49, 0x50});
    WriteHostCall(m, kHostBase + kRouteSite, kHostBase + kRouteGet);
    m.Write(kHostBase + kRouteSite + 5, std::vector<uint8_t>{0x8B, 0xD8, 0x8B, 0x4B, 0x04, 0x8B, 0x43, 0x08});
    WriteHostCall(m, kHostBase + kDispoSite, kHostBase + kDispo);
    WriteHostCall(m, kHostBase + kSurvieSite, kHostBase + kSurvie);
    m.Write(kHostBase + kSurvieSite + 5, std::vector<uint8_t>{0x50, 0xB9});
    m.Call("ArcadeConsoleInstaller", {kHostBase});
    for (const uint32_t routine : {kRouteGet, kDispo, kSurvie}) Plant(routine);
  }

  uint64_t Target(uint32_t site) {
    return kHostBase + site + 5 + static_cast<int32_t>(m.Load<uint32_t>(kHostBase + site + 1));
  }

  // A host routine at offset (one stack argument, removed by it): ECX, the argument and
  // a call count kept, the result read from seen + 12 answered (the code stays as
  // written, the answer changes).
  void Plant(uint32_t offset) {
    m.Write(kHostBase + offset, Code()({0x89, 0x0D}).U32(seen)        // mov [seen], ecx
                                    ({0x8B, 0x44, 0x24, 0x04})         // mov eax, [esp+4]
                                    ({0xA3}).U32(seen + 4)             // mov [seen+4], eax
                                    ({0xFF, 0x05}).U32(seen + 8)       // inc dword [seen+8]
                                    .Append(Scratch())
                                    ({0xA1}).U32(seen + 12)            // mov eax, [seen+12]
                                    ({0xC2, 0x04, 0x00})               // ret 4
                                    .bytes());
  }

  uint64_t seen = 0;
};

TEST_F(ArcadeConsoleEntryTest, EachReplacementHandsTheHostsEcxAndArgumentOnAndRemovesItsFourBytes) {
  struct Cas {
    uint32_t site;
    uint32_t routine;
    uint32_t argument;
    uint32_t result;
  };
  for (const Cas& c : {Cas{kRouteSite, kRouteGet, 3, 0x00C0FFEE}, Cas{kRouteSite, kRouteGet, 40, 0},
                       Cas{kDispoSite, kDispo, 43, 0xFFFFFF01}, Cas{kDispoSite, kDispo, 43, 0xFFFFFF00},
                       Cas{kSurvieSite, kSurvie, 7, 0x77}, Cas{kSurvieSite, kSurvie, 32, 0x21}}) {
    ASSERT_NE(Target(c.site), kHostBase + c.routine) << std::hex << c.site;
    m.Store<uint32_t>(seen + 8, 0);
    m.Store<uint32_t>(seen + 12, c.result);
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, kObjet);
    const uint64_t eax = m.Call(Target(c.site), {c.argument});
    if (c.site == kDispoSite) {
      EXPECT_EQ(ReturnedTrue(eax), ReturnedTrue(c.result)) << "AL " << c.argument;
    } else {
      EXPECT_EQ(eax, c.result) << std::hex << c.site << " " << c.argument;
    }
    EXPECT_EQ(m.Load<uint32_t>(seen), kObjet) << std::hex << c.site;
    EXPECT_EQ(m.Load<uint32_t>(seen + 4), c.argument) << std::hex << c.site;
    EXPECT_EQ(m.Load<uint32_t>(seen + 8), 1u) << std::hex << c.site;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4) << "its argument removed " << std::hex << c.site;
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

}  // namespace
}  // namespace emu
