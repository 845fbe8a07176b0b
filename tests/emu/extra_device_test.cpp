// VeskExtra's Direct3D 9 replacements in 32-bit code, the three modules that hook the
// same Present together with their default settings: the hitbox viewer's and Vozoro
// Zudozivu's CreateDevice hooks, put into IDirect3D9's slot 16 by their own workers,
// entered as the host creates its device; their Present hooks, placed by those, and
// VoriZUR's nine device methods, exchanged by its own code, entered through the
// device's method table as the host calls them. Every method behind them is a stand-in
// that removes its arguments as the interface declares (stdcall, `this` included).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/host/host_game.h"
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint32_t kDeviceHal = 1;
constexpr uint32_t kAnswer = 0x00C0FFEE;
constexpr uint64_t kD3d9Module = 0x7E000000;
constexpr uint64_t kVoriZurHooks = 9;
constexpr uint64_t kProtect = 0;  // DeviceSlotHooks::Access::Protect

class ExtraDeviceTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    m.Write(kHostBase + vesk::game::GameVersionProbe,
            std::vector<uint8_t>(std::begin(vesk::game::kGameVersionProbeBytes),
                                 std::end(vesk::game::kGameVersionProbeBytes)));
    // d3d9.dll: Direct3DCreate9 through GetProcAddress answers the fake IDirect3D9.
    const uint64_t direct3dObject = direct3d.object();
    m.Provide("Direct3DCreate9", 4, [direct3dObject](Machine&, const Args&) { return direct3dObject; });
    m.Provide("LoadLibraryW", 4, [](Machine&, const Args&) -> uint64_t { return kD3d9Module; });
    m.Provide("GetProcAddress", 8, [](Machine& machine, const Args& a) -> uint64_t {
      return a[0] == kD3d9Module && machine.ReadString(a[1]) == "Direct3DCreate9" ? machine.Thunk("Direct3DCreate9")
                                                                                   : 0;
    });
    // A thread is started by the test, when it chooses: its procedure and parameter kept.
    m.Provide("CreateThread", 24, [this](Machine&, const Args& a) -> uint64_t {
      threads.push_back({a[2], a[3]});
      return 0x7700 + 4 * threads.size();
    });
    // No key down, another program's window in front.
    m.Provide("GetAsyncKeyState", 4, [](Machine&, const Args&) -> uint64_t { return 0; });
    m.Provide("GetForegroundWindow", 0, [](Machine&, const Args&) -> uint64_t { return 0; });
  }

  // The stock method behind a hooked slot got the call once, with the caller's arguments.
  void ExpectReachedStock(const FakeCom& object, size_t slot, const std::vector<uint64_t>& arguments) {
    const StandIn& stock = object.method(slot);
    EXPECT_EQ(stock.Calls(m), 1u) << "slot " << slot;
    EXPECT_EQ(stock.Word(m, 0), object.object()) << "slot " << slot;
    for (size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(stock.Word(m, i + 1), arguments[i]) << "slot " << slot;
  }

  // The game creates its device: CreateDevice through IDirect3D9's slot 16, the stock
  // method handing out the fake device.
  void CreateTheDevice() {
    const std::vector<uint64_t> arguments = {0, kDeviceHal, 0x10010, 0x40, m.Alloc(64), m.Alloc(4)};
    direct3d.method(device_slot::kCreateDevice).Out(m, 6, static_cast<uint32_t>(device.object()));
    EXPECT_EQ(CallInterfaceMethod(m, direct3d.object(), "IDirect3D9::CreateDevice", arguments), 0u);
    ExpectReachedStock(direct3d, device_slot::kCreateDevice, arguments);
    EXPECT_EQ(m.Load<uint32_t>(arguments[5]), device.object());
  }

  struct Thread {
    uint64_t procedure, parameter;
  };
  std::vector<Thread> threads;
  FakeCom direct3d{m, kDirect3DArguments};
  FakeCom device{m, kDeviceArguments};
  FakeCom shader{m, {2, 0, 0, 1, 2}};  // IDirect3DPixelShader9: ..., GetDevice, GetFunction
};

TEST_F(ExtraDeviceTest, TheCreateDeviceHooksChainAndHookTheNewDevicesPresentWhichReachesTheStockOne) {
  ASSERT_EQ(RunUntilPolling(m, m.Function("Hitbox_Worker")), "");
  m.Call(m.Function("Punish_Worker"), {0});
  ASSERT_NE(direct3d.SlotValue(m, device_slot::kCreateDevice), direct3d.method(device_slot::kCreateDevice).code);

  CreateTheDevice();
  ASSERT_NE(device.SlotValue(m, device_slot::kPresent), device.method(device_slot::kPresent).code);

  device.method(device_slot::kPresent).Answer(m, kAnswer);
  const std::vector<uint64_t> present = {m.Alloc(16), m.Alloc(16), 0x30030, 0};
  EXPECT_EQ(CallInterfaceMethod(m, device.object(), "IDirect3DDevice9::Present", present), kAnswer);
  ExpectReachedStock(device, device_slot::kPresent, present);
  EXPECT_TRUE(m.faults().empty());
}

// The device finders the CreateDevice hooks start, run as Windows runs a thread
// procedure (stdcall, the IDirect3D9 method table as parameter): with no device in the
// host's renderer they give up after their looks and end, their parameter removed.
TEST_F(ExtraDeviceTest, TheDeviceFindersRunAsThreadProceduresAndEndWithoutADevice) {
  ASSERT_EQ(RunUntilPolling(m, m.Function("Hitbox_Worker")), "");
  m.Call(m.Function("Punish_Worker"), {0});
  ASSERT_EQ(threads.size(), 2u);
  for (const Thread& thread : threads) {
    EXPECT_EQ(thread.parameter, direct3d.table());
    EXPECT_EQ(CallInterfaceMethod(m, thread.procedure, "ThreadProc", std::vector<uint64_t>{thread.parameter}) &
                  0xFFFFFFFF,
              0u);
  }
  EXPECT_EQ(device.SlotValue(m, device_slot::kPresent), device.method(device_slot::kPresent).code);
}

TEST_F(ExtraDeviceTest, VoriZursNineMethodsReachTheStockOnesWithTheCallersArgumentsAndAnswer) {
  ASSERT_EQ(RunUntilPolling(m, m.Function("Hitbox_Worker")), "");
  m.Call(m.Function("Punish_Worker"), {0});
  CreateTheDevice();
  // VoriZUR's own slot lists, as its installation walks them: each Hook (this-call on the
  // list; the device and the protection mode on the stack) puts its method into the slot.
  for (uint64_t hook = 0; hook < kVoriZurHooks; ++hook) {
    m.Set(UC_X86_REG_ECX, m.Call(m.Function("VoriZUR::SlotHooks"), {hook}));
    m.Call(m.Function("DeviceSlotHooks::Hook"), {device.object(), kProtect});
  }

  const float constants[8] = {0.25f, 0.5f, 0.75f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const uint64_t data = m.Alloc(sizeof constants);
  m.Write(data, constants, sizeof constants);
  struct Case {
    size_t slot;
    const char* method;
    std::vector<uint64_t> arguments;
  };
  const std::vector<Case> cases = {
      {device_slot::kReset, "IDirect3DDevice9::Reset", {m.Alloc(64)}},
      {device_slot::kPresent, "IDirect3DDevice9::Present", {0, 0, 0x30030, 0}},
      {device_slot::kStretchRect, "IDirect3DDevice9::StretchRect", {0x5150, m.Alloc(16), 0x5160, m.Alloc(16), 2}},
      {device_slot::kSetRenderTarget, "IDirect3DDevice9::SetRenderTarget", {0, 0x5170}},
      {device_slot::kSetDepthStencilSurface, "IDirect3DDevice9::SetDepthStencilSurface", {0x5180}},
      {device_slot::kSetTexture, "IDirect3DDevice9::SetTexture", {3, 0x5190}},
      {device_slot::kDrawIndexedPrimitive, "IDirect3DDevice9::DrawIndexedPrimitive", {4, 0, 0, 300, 0, 100}},
      {device_slot::kSetPixelShader, "IDirect3DDevice9::SetPixelShader", {shader.object()}},
      {device_slot::kSetPixelShaderConstantF, "IDirect3DDevice9::SetPixelShaderConstantF", {0, data, 2}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(device.SlotValue(m, c.slot), device.method(c.slot).code) << "slot " << c.slot << " not exchanged";
    device.method(c.slot).Reset(m);
    device.method(c.slot).Answer(m, kAnswer + c.slot);
    EXPECT_EQ(CallInterfaceMethod(m, device.object(), c.method, c.arguments), kAnswer + c.slot) << "slot " << c.slot;
    ExpectReachedStock(device, c.slot, c.arguments);
  }
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
