// The replay panel's Direct3D 9 replacements in 32-bit code, entered as the game and
// Direct3D enter them, through each method's own declaration in d3d9.h: its CreateDevice
// hook, put into IDirect3D9's method table by the module's own placement, reached by the
// game's CreateDevice (stdcall, the IDirect3D9 and six arguments removed); and the
// Present replacement it puts into the new device's table, reached by the game's Present
// (stdcall, the device and four arguments removed). Every method behind them is a
// stand-in that removes its arguments as the interface declares them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint32_t kDeviceHal = 1;
constexpr uint32_t kStockAnswer = 0x00C0FFEE;
constexpr uint32_t kDeviceLost = 0x88760868;  // D3DERR_DEVICELOST, a failed Present

class ReplayPanelTest : public X86Test {
 protected:
  // The game creates its device: IDirect3D9's CreateDevice through its declaration, the
  // stock method handing out the fake device.
  void CreateTheDevice() {
    ASSERT_TRUE(ReturnedTrue(m.Call(m.Function("ReplayMenu_PoserCreerDevice"), {direct3d.table()})));
    ASSERT_NE(direct3d.SlotValue(m, device_slot::kCreateDevice), direct3d.method(device_slot::kCreateDevice).code);
    const std::vector<uint64_t> arguments = {0, kDeviceHal, 0x10010, 0x40, m.Alloc(64), m.Alloc(4)};
    direct3d.method(device_slot::kCreateDevice).Out(m, 6, static_cast<uint32_t>(device.object()));
    EXPECT_EQ(CallInterfaceMethod(m, direct3d.object(), "IDirect3D9::CreateDevice", arguments) & 0xFFFFFFFF, 0u);
    const StandIn& stock = direct3d.method(device_slot::kCreateDevice);
    EXPECT_EQ(stock.Calls(m), 1u);
    EXPECT_EQ(stock.Word(m, 0), direct3d.object());
    for (size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(stock.Word(m, i + 1), arguments[i]) << i;
    EXPECT_EQ(m.Load<uint32_t>(arguments[5]), device.object());
  }

  FakeCom direct3d{m, kDirect3DArguments};
  FakeCom device{m, kDeviceArguments};
};

TEST_F(ReplayPanelTest, ThePresentReplacementIsEnteredAsDirect3DDeclaresPresentAndAnswersWhatTheStockOneAnswered) {
  CreateTheDevice();
  ASSERT_NE(device.SlotValue(m, device_slot::kPresent), device.method(device_slot::kPresent).code)
      << "the new device's Present taken over";
  const StandIn& stock = device.method(device_slot::kPresent);
  for (const uint32_t answer : {kStockAnswer, kDeviceLost}) {
    stock.Reset(m);
    stock.Answer(m, answer);
    const std::vector<uint64_t> present = {m.Alloc(16), m.Alloc(16), 0x30030, 0};
    EXPECT_EQ(CallInterfaceMethod(m, device.object(), "IDirect3DDevice9::Present", present) & 0xFFFFFFFF, answer);
    EXPECT_EQ(stock.Calls(m), 1u);
    EXPECT_EQ(stock.Word(m, 0), device.object());
    for (size_t i = 0; i < present.size(); ++i) EXPECT_EQ(stock.Word(m, i + 1), present[i]) << i;
  }
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
