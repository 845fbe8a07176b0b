// VeskTools loaded with HighFps into a host whose device it never sees: after its wait
// HighFps makes a device of its own, and since every device of the driver shares one
// method table, the host's device is hooked through it.
#include <gtest/gtest.h>

#include <d3d9.h>

#include "tests/core_highfps/highfps_host.h"

namespace vesk::test::highfps {
namespace {

TEST(HighFpsOwnDevice, HooksTheDriversDeviceMethodsThroughADeviceOfItsOwn) {
  WriteStockSites();
  HostDevice device;
  ASSERT_TRUE(device.Create());
  GameFolder game;
  HMODULE plugin = LoadWithHighFps(game);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "HighFps affichage_accroche"); }, 60000)) << Log(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ HighFps affichage_accroche source 2 0 0\r?\n)")) << Log(game);
  const auto* methods = *reinterpret_cast<uintptr_t* const*>(device.Device());
  for (size_t slot : {17, 23, 81, 82, 92, 94}) EXPECT_TRUE(InModule(plugin, methods[slot])) << slot;
  ASSERT_EQ(device.Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device.Device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

}  // namespace
}  // namespace vesk::test::highfps
