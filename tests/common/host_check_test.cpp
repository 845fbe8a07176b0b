// The host-build check on the fake host image.
#include <gtest/gtest.h>
#include <windows.h>

#include "common/host/host_address.h"
#include "common/host/host_check.h"
#include "common/host/host_game.h"
#include "testsupport/fake_host.h"

namespace {

// The kernel32 image loaded in this process gives a real PE header with a nonzero image size. Both
// address 0x10 and a fake-host offset where no header was written are expected to be refused.
TEST(HostCheck, ReadsThePeHeaderOfLoadedImages) {
  vesk::PeIdentity identity;
  ASSERT_TRUE(vesk::ReadPeIdentity(reinterpret_cast<uintptr_t>(GetModuleHandleW(L"kernel32.dll")), &identity));
  EXPECT_NE(identity.sizeOfImage, 0u);
  EXPECT_FALSE(vesk::ReadPeIdentity(0x10, &identity));
  EXPECT_FALSE(vesk::ReadPeIdentity(vesk::HostAt(0x3C0000), &identity));
}

// Probe bytes that differ from the stock ones fail the probe check until WriteStockIdentity lays
// the stock header and probe. A real system module's header is not taken as a supported host.
TEST(HostCheck, SupportedHostHeaderAndProbe) {
  vesk::test::WriteHost(vesk::game::GameVersionProbe, {0x55, 0x8B, 0xEC, 0x81, 0xEC, 0x04, 0x02, 0x00, 0x01});
  EXPECT_FALSE(vesk::HostVersionProbeMatches(vesk::HostBase()));
  vesk::test::WriteStockIdentity();
  EXPECT_TRUE(vesk::IsSupportedHostHeader(vesk::HostBase()));
  EXPECT_TRUE(vesk::HostVersionProbeMatches(vesk::HostBase()));
  EXPECT_FALSE(vesk::IsSupportedHostHeader(reinterpret_cast<uintptr_t>(GetModuleHandleW(L"kernel32.dll"))));
}

}  // namespace
