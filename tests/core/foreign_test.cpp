// A host whose IDirect3D9 object is not of d3d9's own class (a wrapper with a method
// table of its own): the device finder never accepts its device and says so at the end.
#include <d3d9.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "tests/core/vesktools_host.h"

namespace vesk::test {
namespace {

constexpr size_t kDirect3DMethods = 17;

// The renderer object and the wrapper, in this image below 4 GiB as host records are.
alignas(16) uint8_t g_renderer[0x200];
void* g_wrapperMethods[kDirect3DMethods];
struct Wrapper {
  void** methods;
} g_wrapper{g_wrapperMethods};

uint32_t Narrow(const void* pointer) {
  uint32_t value = 0;
  EXPECT_TRUE(ToHostPointer(reinterpret_cast<uintptr_t>(pointer), &value));
  return value;
}

std::atomic<int> g_runs{0};

TEST(VeskToolsForeignDirect3D, ADeviceBehindAnotherClassIsNeverAccepted) {
  HostDevice device;
  ASSERT_TRUE(device.Create());
  // The wrapper answers with d3d9's own methods, only its table is another one.
  std::memcpy(g_wrapperMethods, *reinterpret_cast<void***>(device.Direct3D()), sizeof g_wrapperMethods);
  const uint32_t deviceAddress = Narrow(device.Device());
  const uint32_t wrapperAddress = Narrow(&g_wrapper);
  std::memcpy(g_renderer + game::kRendererDevice, &deviceAddress, sizeof deviceAddress);
  std::memcpy(g_renderer + game::kRendererDirect3D, &wrapperAddress, sizeof wrapperAddress);
  WriteHostU32(game::GameRendererPtr, Narrow(g_renderer));

  GameFolder game;
  // The finder's 1800 looks follow one another without a pause.
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "1000");
  game.Write("VeskTools.ini", "[VeskTools]\r\nLog=1\r\n");
  HMODULE plugin = LoadPlugin(game.Copy(WindowsPath(VESKTOOLS_ASI), "VeskTools.asi"));
  ASSERT_NE(plugin, nullptr);
  Export<void (*)(void (*)(void*))>(plugin, "D3D9_SurDevice")([](void*) { g_runs++; });
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, R"(VeskTools device_du_jeu_absent 0 0 0)"); }, 60000))
      << VeskToolsLog(game);
  EXPECT_EQ(g_runs.load(), 0);
  EXPECT_FALSE(LogHas(game, "device_du_jeu ms/modules")) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(VeskTools d3d9 table/ms_depuis_debut/ms_appel 1 \d+ \d+)")) << VeskToolsLog(game);
}

}  // namespace
}  // namespace vesk::test
