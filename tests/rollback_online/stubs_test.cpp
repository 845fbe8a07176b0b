// The pad-copy stubs by their bytes, and the online phase's rows of the start-up table
// in the fake host: they install on the stock bytes (read back in the i686 encoding),
// chain another plug-in's target, and refuse other bytes without writing.
#include <gtest/gtest.h>

#include <cstring>

#include "common/code/x86_code.h"
#include "online_fixture.h"
#include "rollback/net/online/pad_stubs.h"
#include "tests/rollback/rollback_sites.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kPadCopyCall = 0x3F6829;
constexpr uint32_t kPadFiberCall = 0x3F4B1A;
constexpr uint32_t kNetcodeCall = 0x3F7E97;

uintptr_t Target(uint32_t site) { return DecodeRel32Target(HostAt(site), test::Host(site)); }
uintptr_t Address(auto* function) { return reinterpret_cast<uintptr_t>(function); }
Bytes Read(uintptr_t address, size_t n) {
  const auto* at = reinterpret_cast<const uint8_t*>(address);
  return Bytes(at, at + n);
}

TEST(PadStubs, SaveEverythingAroundTheHookThenJumpToTheFormerTarget) {
  EXPECT_EQ(BuildPadFeedStub(0x12000000, 0x12000400, 0x7F52B0),
            (Bytes{0x9C, 0x60, 0xFC,                    // pushfd; pushad; cld
                   0x8B, 0xEC,                          // mov ebp, esp
                   0x81, 0xEC, 0x00, 0x02, 0x00, 0x00,  // sub esp, 512
                   0x83, 0xE4, 0xF0,                    // and esp, -16
                   0x0F, 0xAE, 0x04, 0x24,              // fxsave [esp]
                   0xE8, 0xE9, 0x03, 0x00, 0x00,        // call hook: 0x400 - 23
                   0x0F, 0xAE, 0x0C, 0x24,              // fxrstor [esp]
                   0x8B, 0xE5,                          // mov esp, ebp
                   0x61, 0x9D,                          // popad; popfd
                   0xE9, 0x8C, 0x52, 0x7F, 0xEE}));     // jmp 0x7F52B0
  EXPECT_TRUE(BuildPadFeedStub(0x1000, 0x80001017, 0x2000).empty());  // the hook out of reach
  EXPECT_TRUE(BuildPadFeedStub(0x1000, 0x2000, 0x80001024).empty());  // the target out of reach
}

class OnlineRows : public OnlineHost {
 protected:
  void SetUp() override {
    OnlineHost::SetUp();
    WriteCoreSites();
  }
  void TearDown() override {
    WriteCoreSites();
    OnlineHost::TearDown();
  }
};

TEST_F(OnlineRows, InstallOnTheStockBytes) {
  const uintptr_t base = HostBase();
  const Bytes before = test::ReadHost(0, test::kHostImageSize);
  ASSERT_TRUE(InstallPadCopyStub(base));
  ASSERT_TRUE(InstallPadFiberStub(base));
  ASSERT_TRUE(InstallNetcodeCall(base));
  const uintptr_t copyStub = Target(kPadCopyCall);
  EXPECT_EQ(Read(copyStub, 36), BuildPadFeedStub(copyStub, Address(&PadFeedHook), base + 0x3F52B0));
  const uintptr_t fiberStub = Target(kPadFiberCall);
  EXPECT_EQ(Read(fiberStub, 36), BuildPadFeedStub(fiberStub, Address(&PadFeedHook), base + 0x423690));
  EXPECT_EQ(Target(kNetcodeCall), Address(&NetcodeStep));
  for (const uint32_t site : {kPadCopyCall, kPadFiberCall, kNetcodeCall}) EXPECT_EQ(*test::Host(site), 0xE8);
  Bytes after = test::ReadHost(0, test::kHostImageSize);
  for (const uint32_t site : {kPadCopyCall, kPadFiberCall, kNetcodeCall})
    std::copy(before.begin() + site, before.begin() + site + 5, after.begin() + site);
  EXPECT_TRUE(after == before);
}

TEST_F(OnlineRows, RefuseOtherBytesAndWriteNothing) {
  const struct {
    const char* name;
    bool (*install)(uintptr_t);
    uint32_t offset;
    uint8_t value;
  } cases[] = {
      {"pad copy to another host function", InstallPadCopyStub, kPadCopyCall + 1, 0x00},
      {"pad copy not a call", InstallPadCopyStub, kPadCopyCall, 0xE9},
      {"pad fibre to another host function", InstallPadFiberStub, kPadFiberCall + 1, 0x00},
      {"netcode call to another host function", InstallNetcodeCall, kNetcodeCall + 1, 0x00},
      {"netcode not a call", InstallNetcodeCall, kNetcodeCall, 0x90},
  };
  for (const auto& c : cases) {
    WriteCoreSites();
    test::WriteHost(c.offset, {c.value});
    const Bytes before = test::ReadHost(0, test::kHostImageSize);
    EXPECT_FALSE(c.install(HostBase())) << c.name;
    EXPECT_EQ(std::memcmp(test::Host(0), before.data(), before.size()), 0) << c.name;
  }
}

}  // namespace
}  // namespace vesk::rollback
