// VeskExtra loads into a host of another build: after the last build check the module
// refuses with one line and changes nothing: the dummy's AI call and the device class's
// methods stay as they were, and the save file is not read.
#include <gtest/gtest.h>

#include <d3d9.h>

#include "common/memory/memory_region.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "tests/extra_vozoro/vozoro_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::extra::VozoroZudozivu;

TEST(VozoroRefuse, AnotherBuildIsRefusedAndNothingChanges) {
  const std::vector<uint8_t> stock(std::begin(kDummyAiCallStock), std::end(kDummyAiCallStock));
  vesk::test::WriteHost(GameDummyAiCall, stock);
  vesk::test::HostDevice device;
  ASSERT_TRUE(device.Create());
  device.Publish();
  const uintptr_t* deviceMethods = *reinterpret_cast<uintptr_t* const*>(device.Device());
  const uintptr_t* direct3dMethods = *reinterpret_cast<uintptr_t* const*>(device.Direct3D());
  const uintptr_t present = deviceMethods[kPresentSlot];
  const uintptr_t createDevice = direct3dMethods[vesk::kDirect3DCreateDeviceSlot];

  VozoroInstall install("1 2 3\n");
  ASSERT_NE(install.Load(), nullptr);
  ASSERT_TRUE(install.WaitForLine("refus_version_game_exe 0 0 0"));
  Sleep(200);
  EXPECT_EQ(install.Lines(), (std::vector<std::string>{"debut 0.67-test 0 0 0", "refus_version_game_exe 0 0 0"}));
  EXPECT_EQ(vesk::test::ReadHost(GameDummyAiCall, 5), stock);
  EXPECT_EQ(deviceMethods[kPresentSlot], present);
  EXPECT_EQ(direct3dMethods[vesk::kDirect3DCreateDeviceSlot], createDevice);
}

}  // namespace
}  // namespace vesk::extra::test
