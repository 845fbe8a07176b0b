// VeskTools' other Direct3D 9 and DirectInput 8 replacements in 32-bit code, placed by
// their modules' own workers and entered as the game, Direct3D and DirectInput enter
// them, through each method's own declaration in its SDK's header: the lobby chat's, the
// room name's and the intro and outro skip's CreateDevice hooks (stdcall, the IDirect3D9 and six
// arguments removed), the Present hooks they put into the new device's table (the device
// and four arguments), and the lobby chat's keyboard reads put into a DirectInput
// keyboard's table (GetDeviceState, GetDeviceData). Every method behind them is a
// stand-in that removes its arguments as the interface declares them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint32_t kDeviceHal = 1;
constexpr uint32_t kStockAnswer = 0x00C0FFEE;
constexpr uint64_t kDirectInputModule = 0x7E100000;

// IDirectInput8W: IUnknown, then CreateDevice (guid, out device, outer).
const std::vector<uint8_t> kDirectInputArguments = {2, 0, 0, 3};
// IDirectInputDevice8W: IUnknown, GetCapabilities, EnumObjects, GetProperty, SetProperty,
// Acquire, Unacquire, GetDeviceState (size, data), GetDeviceData (size, objects, count,
// flags).
const std::vector<uint8_t> kKeyboardArguments = {2, 0, 0, 1, 3, 2, 2, 0, 0, 2, 4};
constexpr size_t kGetDeviceState = 9, kGetDeviceData = 10;

class VeskToolsDeviceTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    m.Call("UseDirect3DMethods", {direct3d.table()});
  }

  // The game creates its device: IDirect3D9's CreateDevice through its declaration, the
  // stock method handing out the fake device; then its Present through IDirect3DDevice9's
  // declaration, which must reach the stock Present with the game's arguments.
  void CreateTheDeviceAndPresent() {
    ASSERT_NE(direct3d.SlotValue(m, device_slot::kCreateDevice), direct3d.method(device_slot::kCreateDevice).code)
        << "CreateDevice taken over";
    const std::vector<uint64_t> create = {0, kDeviceHal, 0x10010, 0x40, m.Alloc(64), m.Alloc(4)};
    direct3d.method(device_slot::kCreateDevice).Out(m, 6, static_cast<uint32_t>(device.object()));
    EXPECT_EQ(CallInterfaceMethod(m, direct3d.object(), "IDirect3D9::CreateDevice", create) & 0xFFFFFFFF, 0u);
    EXPECT_EQ(direct3d.method(device_slot::kCreateDevice).Calls(m), 1u);
    EXPECT_EQ(m.Load<uint32_t>(create[5]), device.object());

    ASSERT_NE(device.SlotValue(m, device_slot::kPresent), device.method(device_slot::kPresent).code)
        << "the new device's Present taken over";
    const StandIn& stock = device.method(device_slot::kPresent);
    stock.Answer(m, kStockAnswer);
    const std::vector<uint64_t> present = {m.Alloc(16), m.Alloc(16), 0x30030, 0};
    EXPECT_EQ(CallInterfaceMethod(m, device.object(), "IDirect3DDevice9::Present", present) & 0xFFFFFFFF,
              kStockAnswer);
    EXPECT_EQ(stock.Calls(m), 1u);
    for (size_t i = 0; i < present.size(); ++i) EXPECT_EQ(stock.Word(m, i + 1), present[i]) << i;
  }

  FakeCom direct3d{m, kDirect3DArguments};
  FakeCom device{m, kDeviceArguments};
};

// The chat and name boxes also hook the keyboard messages of the device window's thread:
// none here.
TEST_F(VeskToolsDeviceTest, TheLobbyChatsDeviceHooksAreEnteredAsDirect3DDeclaresThem) {
  m.Provide("GetWindowThreadProcessId", 8, [](Machine&, const Args&) -> uint64_t { return 0; });
  ASSERT_EQ(RunUntilPolling(m, m.Function("LobbyChat_Poser")), "");
  CreateTheDeviceAndPresent();
}

TEST_F(VeskToolsDeviceTest, TheRoomNamesDeviceHooksAreEnteredAsDirect3DDeclaresThem) {
  m.Provide("GetWindowThreadProcessId", 8, [](Machine&, const Args&) -> uint64_t { return 0; });
  ASSERT_EQ(RunUntilPolling(m, m.Function("LobbyName_Poser")), "");
  CreateTheDeviceAndPresent();
}

TEST_F(VeskToolsDeviceTest, TheIntroAndOutroSkipsDeviceHooksAreEnteredAsDirect3DDeclaresThem) {
  const std::string outcome = RunUntilPolling(m, m.Function("IntroOutroSkip_Poser"));
  ASSERT_TRUE(outcome.empty() || outcome == "the worker returned") << outcome;
  CreateTheDeviceAndPresent();
}

// DirectInput8Create hands out a fake IDirectInput8W whose CreateDevice hands out a fake
// keyboard; the module swaps the keyboard class's GetDeviceState and GetDeviceData, which
// the game then calls through IDirectInputDevice8W's declaration. With the chat box shut
// each hands the game's call to the stock method and its answer back.
TEST_F(VeskToolsDeviceTest, TheLobbyChatsKeyboardReadsAreEnteredAsDirectInputDeclaresThem) {
  FakeCom directInput{m, kDirectInputArguments};
  FakeCom keyboard{m, kKeyboardArguments};
  directInput.method(3).Out(m, 2, static_cast<uint32_t>(keyboard.object()));
  const uint64_t directInputObject = directInput.object();
  m.Provide("DirectInput8Create", 20, [directInputObject](Machine& machine, const Args& a) -> uint64_t {
    machine.Store<uint32_t>(a[3], static_cast<uint32_t>(directInputObject));
    return 0;
  });
  m.Provide("GetModuleHandleA", 4, [](Machine& machine, const Args& a) -> uint64_t {
    return a[0] != 0 && machine.ReadString(a[0]) == "dinput8.dll" ? kDirectInputModule : 0;
  });
  m.Provide("GetProcAddress", 8, [](Machine& machine, const Args& a) -> uint64_t {
    return a[0] == kDirectInputModule && machine.ReadString(a[1]) == "DirectInput8Create"
               ? machine.Thunk("DirectInput8Create")
               : 0;
  });
  EXPECT_GE(m.Call(m.Function("LobbyChat_PoserDirectInput"), {kHostBase}), 1u);

  const struct {
    size_t slot;
    const char* method;
    std::vector<uint64_t> arguments;
  } reads[] = {{kGetDeviceState, "IDirectInputDevice8W::GetDeviceState", {256, m.Alloc(256)}},
               {kGetDeviceData, "IDirectInputDevice8W::GetDeviceData", {16, m.Alloc(256), m.Alloc(4), 0}}};
  for (const auto& read : reads) {
    ASSERT_NE(keyboard.SlotValue(m, read.slot), keyboard.method(read.slot).code) << read.method << " taken over";
    keyboard.method(read.slot).Answer(m, kStockAnswer);
    EXPECT_EQ(CallInterfaceMethod(m, keyboard.object(), read.method, read.arguments) & 0xFFFFFFFF, kStockAnswer);
    const StandIn& stock = keyboard.method(read.slot);
    EXPECT_EQ(stock.Calls(m), 1u) << read.method;
    EXPECT_EQ(stock.Word(m, 0), keyboard.object()) << read.method;
    for (size_t i = 0; i < read.arguments.size(); ++i)
      EXPECT_EQ(stock.Word(m, i + 1), read.arguments[i]) << read.method << " " << i;
  }
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
