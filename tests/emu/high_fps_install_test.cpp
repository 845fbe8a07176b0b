// VeskTools' HighFps installed by its own worker with its default settings, then entered
// as the host and Direct3D enter it: the rewritten host call sites reach their cdecl
// replacements through the module's entries and hand the host functions their calls;
// the rate-mode setter's jump reaches HighFps_ModeRendu (cdecl); IDirect3D9::CreateDevice
// and the six device methods it then takes over, and the LockRect and UnlockRect of the
// textures it sees created, run stdcall with `this` and their arguments removed.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

// The host call sites and the functions they call.
struct Site {
  uint32_t call, target;
};
constexpr Site kInput = {0x3F4AA7, 0x43B7F0};       // GameInputUpdate
constexpr Site kStepCount = {0x3F4AF7, 0x423420};   // GameStepCount: cdecl () -> int
constexpr Site kDeltaA = {0x3F4BB5, 0x333750};      // GameEffectDelta: cdecl () -> double in ST0
constexpr Site kDeltaB = {0x3F4BDC, 0x333750};
constexpr Site kAdvance = {0x3F4CF4, 0x388870};     // GameEffectAdvance: cdecl (float, int) -> int
constexpr Site kCamera = {0x36C105, 0x37B1B0};      // GameCodeProbeC
constexpr uint32_t GameStepRateDivide = 0x823798, GameStepRateValue = 0xC231F0;
constexpr uint32_t GameRateModeSet = 0x423330, GameRateMode = 0x108B488;

// IDirect3DTexture9: ..., LockRect (19: level, locked rect*, rect*, flags), UnlockRect (20).
const std::vector<uint8_t> kTextureArguments = {2, 0, 0, 1, 4, 3, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 2, 2, 4, 1, 1};

uint64_t Target(Machine& m, uint32_t site) {
  return At(site) + 5 + static_cast<int32_t>(m.Load<uint32_t>(At(site) + 1));
}

class HighFpsInstallTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    for (const Site& site : {kInput, kStepCount, kDeltaA, kDeltaB, kAdvance, kCamera}) {
      WriteHostCall(m, At(site.call), At(site.target));
    }
    m.Write(At(GameStepRateDivide), Code()({0xDC, 0x35}).U32(At(GameStepRateValue)).bytes());
    m.Write(At(GameRateModeSet), Code()({0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0xA3}).U32(At(GameRateMode)).bytes());
    input = HostStandIn(m, kInput.target, 2, 0);
    stepCount = HostStandIn(m, kStepCount.target, 0, 0);
    advance = HostStandIn(m, kAdvance.target, 2, 0);
    camera = HostStandIn(m, kCamera.target, 2, 0);
    // GameEffectDelta: 0.5 in ST0.
    const uint64_t half = m.Alloc(8);
    m.Store<double>(half, 0.5);
    m.Write(At(kDeltaA.target), Code().Append(Scratch())({0xFC})({0xDD, 0x05}).U32(half)({0xC3}).bytes());
    direct3d.method(device_slot::kCreateDevice).Out(m, 6, static_cast<uint32_t>(device.object()));
    m.Call("UseDirect3DMethods", {direct3d.table()});
    // The worker parks in its key loop: its first wait ends the run.
    m.Provide("Sleep", 4, [](Machine& machine, const Args&) {
      machine.StopWith("polling");
      return 0;
    });
    m.Provide("GetForegroundWindow", 0, [](Machine&, const Args&) -> uint64_t { return 0; });
    m.Provide("GetAsyncKeyState", 4, [](Machine&, const Args&) -> uint64_t { return 0; });
    try {
      m.Call(m.Function("HighFps_Poser"), {0});
    } catch (const std::runtime_error& stopped) {
      parked = std::string(stopped.what()).find("polling") != std::string::npos;
    }
    m.Provide("Sleep", 4, [](Machine&, const Args&) { return 0; });
  }

  // The host's call at `site`, made as the host makes it: `arguments` pushed (cdecl, the
  // caller removes them after the call), the call run from the site to its next
  // instruction. EAX back.
  uint64_t HostCall(uint32_t site, const std::vector<uint32_t>& arguments) {
    m.SetStackPointer(kStackBase - 0x200);
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) m.Push(*it);
    const uint64_t before = m.StackPointer();
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Run(At(site), At(site) + 5), "") << Hex(site);
    EXPECT_EQ(m.StackPointer(), before) << Hex(site);
    ExpectCalleeSavedKept(m, kMarkers);
    return m.Get(UC_X86_REG_EAX);
  }

  bool parked = false;
  StandIn input, stepCount, advance, camera;
  FakeCom direct3d{m, kDirect3DArguments};
  FakeCom device{m, kDeviceArguments};
  FakeCom texture{m, kTextureArguments};
};

TEST_F(HighFpsInstallTest, TheRewrittenHostCallsReachTheirReplacementsAndTheHostFunctionsAsCalled) {
  ASSERT_TRUE(parked) << "installed, then in its key loop";
  for (const Site& site : {kInput, kStepCount, kDeltaA, kDeltaB, kAdvance, kCamera}) {
    ASSERT_NE(Target(m, site.call), At(site.target)) << Hex(site.call);
  }
  input.Answer(m, 0x600D);
  EXPECT_EQ(HostCall(kInput.call, {0x11, 0x22}) & 0xFFFFFFFF, 0x600Du);
  EXPECT_EQ(input.Calls(m), 1u);
  EXPECT_EQ(input.Word(m, 0), 0x11u);
  EXPECT_EQ(input.Word(m, 1), 0x22u);
  HostCall(kStepCount.call, {});
  HostCall(kDeltaA.call, {});
  HostCall(kDeltaB.call, {});
  advance.Answer(m, 3);
  EXPECT_EQ(HostCall(kAdvance.call, {0x3F800000, 9}) & 0xFFFFFFFF, 3u);
  EXPECT_EQ(advance.Calls(m), 1u);
  EXPECT_EQ(advance.Word(m, 1), 9u);
  camera.Answer(m, 0x7E);
  EXPECT_EQ(HostCall(kCamera.call, {0x33, 0x44}) & 0xFFFFFFFF, 0x7Eu);
  EXPECT_EQ(camera.Word(m, 0), 0x33u);

  // The rate-mode setter: its start jumps to HighFps_ModeRendu, cdecl (mode) -> int.
  ASSERT_EQ(m.Load<uint8_t>(At(GameRateModeSet)), 0xE9);
  WriteRegisters(m, kMarkers);
  m.Call(At(GameRateModeSet), {7});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(HighFpsInstallTest, TheDirect3DMethodsItTakesOverReachTheStockOnesWithTheCallersArguments) {
  ASSERT_TRUE(parked);
  const std::vector<uint64_t> create = {0, 1, 0x10010, 0x40, m.Alloc(64), m.Alloc(4)};
  EXPECT_EQ(CallInterfaceMethod(m, direct3d.object(), "IDirect3D9::CreateDevice", create), 0u);
  EXPECT_EQ(direct3d.method(device_slot::kCreateDevice).Calls(m), 1u);
  EXPECT_EQ(m.Load<uint32_t>(create[5]), device.object());

  const uint64_t out = m.Alloc(4);
  device.method(device_slot::kCreateTexture).Out(m, 7, static_cast<uint32_t>(texture.object()));
  struct Call {
    size_t slot;
    const char* method;
    std::vector<uint64_t> arguments;
  };
  const std::vector<Call> calls = {
      {device_slot::kCreateTexture, "IDirect3DDevice9::CreateTexture", {256, 256, 1, 0, 21, 0, out, 0}},
      {device_slot::kDrawPrimitive, "IDirect3DDevice9::DrawPrimitive", {4, 0, 10}},
      {device_slot::kDrawIndexedPrimitive, "IDirect3DDevice9::DrawIndexedPrimitive", {4, 0, 0, 30, 0, 10}},
      {device_slot::kSetVertexShader, "IDirect3DDevice9::SetVertexShader", {0}},
      {device_slot::kSetVertexShaderConstantF, "IDirect3DDevice9::SetVertexShaderConstantF", {0, m.Alloc(64), 4}},
      {device_slot::kPresent, "IDirect3DDevice9::Present", {0, 0, 0x30030, 0}},
  };
  for (const auto& [slot, method, arguments] : calls) {
    ASSERT_NE(device.SlotValue(m, slot), device.method(slot).code) << "slot " << slot << " taken over";
    device.method(slot).Answer(m, 0x100 + static_cast<uint32_t>(slot));
    EXPECT_EQ(CallInterfaceMethod(m, device.object(), method, arguments) & 0xFFFFFFFF, 0x100 + slot) << method;
    EXPECT_EQ(device.method(slot).Calls(m), 1u) << "slot " << slot;
  }
  EXPECT_EQ(m.Load<uint32_t>(out), texture.object());

  // The created texture's class: LockRect (19) and UnlockRect (20) taken over too.
  for (const auto& [slot, method, arguments] :
       std::vector<Call>{{19, "IDirect3DTexture9::LockRect", {0, m.Alloc(8), 0, 0}},
                         {20, "IDirect3DTexture9::UnlockRect", {0}}}) {
    ASSERT_NE(texture.SlotValue(m, slot), texture.method(slot).code) << "texture slot " << slot;
    EXPECT_EQ(CallInterfaceMethod(m, texture.object(), method, arguments) & 0xFFFFFFFF, 0u) << method;
    EXPECT_EQ(texture.method(slot).Calls(m), 1u) << "texture slot " << slot;
  }
}

}  // namespace
}  // namespace emu
