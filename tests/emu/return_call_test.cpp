// The instant return's host calls as the host's code receives them: the tank's
// functions are this-calls with the tank in ECX and 0 in EDX; the zone switch takes its
// zone on the stack, which the caller removes, then the zone apply runs; a fault in
// either ends the call with failure.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kTankSites[] = {0x5C9630, 0x5B2170, 0x5B2450, 0x5ABC00};
constexpr uint64_t kZoneSwitch = kHostBase + 0x597AF0;
constexpr uint64_t kZoneApply = kHostBase + 0x597B10;
constexpr uint64_t kAssetRows = kHostBase + 0x2054558;
constexpr uint32_t kAssetRowBytes = 168;
constexpr uint32_t kTank = 0x00C04400;

class ReturnCallTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetHostBase", {kHostBase});
    m.Call("BeginTakeoverSceneScenario", {kHostBase});
  }
  uint64_t Cells() {
    const uint64_t at = m.Alloc(16);
    m.Write(at, std::vector<uint8_t>(16, 0xEE));
    return at;
  }
};

TEST_F(ReturnCallTest, TheTankFunctionsGetTheTankInEcxAndZeroInEdx) {
  for (const uint32_t site : kTankSites) {
    const uint64_t cells = Cells();
    m.Write(kHostBase + site, Code()({0x89, 0x0D}).U32(cells)      // mov [cells], ecx
                                  ({0x89, 0x15}).U32(cells + 4)    // mov [cells+4], edx
                                  ({0xC3})                         // ret
                                  .bytes());
    WriteRegisters(m, kMarkers);
    EXPECT_TRUE(ReturnedTrue(m.Call("CallTank", {site, kTank}))) << std::hex << site;
    EXPECT_EQ(m.Load<uint32_t>(cells), kTank) << std::hex << site;
    EXPECT_EQ(m.Load<uint32_t>(cells + 4), 0u) << std::hex << site;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
  ExpectNoFault(m);
}

TEST_F(ReturnCallTest, ATankFunctionThatFaultsFailsTheCall) {
  m.Write(kHostBase + kTankSites[1], Code()({0xA1}).U32(kFreeBase)({0xC3}).bytes());  // mov eax, [kFreeBase]; ret
  WriteRegisters(m, kMarkers);
  EXPECT_FALSE(ReturnedTrue(m.Call("CallTank", {kTankSites[1], kTank})));
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

TEST_F(ReturnCallTest, TheZoneSwitchGetsItsZoneOnTheStackThenTheApplyRuns) {
  const uint64_t cells = Cells();
  m.Write(kZoneSwitch, Code()({0x8B, 0x44, 0x24, 0x04})      // mov eax, [esp+4]
                           ({0xA3}).U32(cells)               // mov [cells], eax
                           ({0xC3})                          // ret: the caller removes the zone
                           .bytes());
  m.Write(kZoneApply, Code()({0xFF, 0x05}).U32(cells + 4)  // inc dword [cells+4]
                          ({0xC3})                         // ret
                          .bytes());
  for (const uint32_t zone : {0u, 1u}) {
    m.Store<uint32_t>(cells, 0xEEEEEEEE);
    m.Store<uint32_t>(cells + 4, 0);
    m.Store<uint32_t>(kAssetRows + kAssetRowBytes * zone, 0);
    WriteRegisters(m, kMarkers);
    EXPECT_TRUE(ReturnedTrue(m.Call("RebuildScene", {zone}))) << zone;
    EXPECT_EQ(m.Load<uint32_t>(cells), zone);
    EXPECT_EQ(m.Load<uint32_t>(cells + 4), 1u);
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  }
  ExpectNoFault(m);
}

// A zone without its asset row, or zone 2, calls nothing; a faulting apply fails.
TEST_F(ReturnCallTest, NoSwitchWithoutTheZonesAssetRowAndAFaultFails) {
  const uint64_t cells = Cells();
  m.Write(kZoneSwitch, Code()({0xC7, 0x05}).U32(cells).U32(1)({0xC3}).bytes());  // mov dword [cells], 1; ret
  m.Store<uint32_t>(kAssetRows + kAssetRowBytes, 0xFFFFFFFF);
  EXPECT_FALSE(ReturnedTrue(m.Call("RebuildScene", {1})));
  EXPECT_FALSE(ReturnedTrue(m.Call("RebuildScene", {2})));
  EXPECT_EQ(m.Load<uint32_t>(cells), 0xEEEEEEEEu);
  m.Store<uint32_t>(kAssetRows, 0);
  m.Write(kZoneApply, Code()({0xA1}).U32(kFreeBase)({0xC3}).bytes());  // mov eax, [kFreeBase]; ret
  WriteRegisters(m, kMarkers);
  EXPECT_FALSE(ReturnedTrue(m.Call("RebuildScene", {0})));
  EXPECT_EQ(m.Load<uint32_t>(cells), 1u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
}

}  // namespace
}  // namespace emu
