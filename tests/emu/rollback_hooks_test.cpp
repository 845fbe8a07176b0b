// VeskRollback's compiled hooks as the host, Direct3D and XAudio2 enter them, each placed
// by the plug-in's own placement: the per-image update in the host's update slot and the
// scene-step call (cdecl); IDirect3D9::CreateDevice and the indicator's Present it hooks
// on the new device (stdcall); the source voice's Start and SubmitSourceBuffer and the
// host's SetEvent import (stdcall). Each reaches what it replaced with the caller's
// arguments, the stack and the callee-saved registers as the caller left them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t kGameUpdateCallback = 0xF79E7C;  // the host's per-image update slot
constexpr uint32_t kStockUpdateFunction = 0x3F4DB0;
constexpr uint32_t kGameSceneUpdateCall = 0x3F4C35;  // E8 to the scene step
constexpr uint32_t kGameSceneUpdate = 0x597AA0;      // cdecl (f32 step)
constexpr size_t kVoiceStart = 19, kVoiceSubmit = 21;

class RollbackHooksTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    m.Call("SetHostBase", {kHostBase});
  }
};

TEST_F(RollbackHooksTest, TheUpdateAndSceneStepHooksRunTheHostsOwnAsTheHostCallsThem) {
  m.Store<uint32_t>(At(kGameUpdateCallback), static_cast<uint32_t>(At(kStockUpdateFunction)));
  const StandIn update = HostStandIn(m, kStockUpdateFunction, 0, 0);
  m.Call("PlaceRollbackUpdateHook", {});
  ASSERT_NE(m.Load<uint32_t>(At(kGameUpdateCallback)), At(kStockUpdateFunction));
  WriteRegisters(m, kMarkers);
  m.Call(m.Load<uint32_t>(At(kGameUpdateCallback)), {});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(update.Calls(m), 1u);

  WriteHostCall(m, At(kGameSceneUpdateCall), At(kGameSceneUpdate));
  // The scene step begins with its frame's push ebp (undone here) before its body.
  const StandIn scene = MakeStandIn(m, 1, 0);
  m.Write(At(kGameSceneUpdate), Code()({0x55, 0x5D})({0xE9}).U32(scene.code - At(kGameSceneUpdate + 7)).bytes());
  ASSERT_TRUE(ReturnedTrue(m.Call("InstallRollbackSceneUpdateHook", {kHostBase})));
  const float step = 1.5f;
  uint32_t bits = 0;
  std::memcpy(&bits, &step, sizeof bits);
  m.SetStackPointer(kStackBase - 0x200);
  m.Push(bits);
  const uint64_t before = m.StackPointer();
  WriteRegisters(m, kMarkers);
  ASSERT_EQ(m.Run(At(kGameSceneUpdateCall), At(kGameSceneUpdateCall) + 5), "");
  EXPECT_EQ(m.StackPointer(), before) << "the caller removes the step";
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(scene.Calls(m), 1u);
  EXPECT_EQ(scene.Word(m, 0), bits);
}

TEST_F(RollbackHooksTest, TheCreateDeviceHookAndTheIndicatorsPresentReachWhatTheyReplaced) {
  FakeCom direct3d{m, kDirect3DArguments};
  FakeCom device{m, kDeviceArguments};
  direct3d.method(device_slot::kCreateDevice).Out(m, 6, static_cast<uint32_t>(device.object()));
  m.Call(m.Function("rollback::PlaceCreateDeviceHook"), {direct3d.table()});
  const std::vector<uint64_t> create = {0, 1, 0x10010, 0x40, m.Alloc(64), m.Alloc(4)};
  EXPECT_EQ(CallInterfaceMethod(m, direct3d.object(), "IDirect3D9::CreateDevice", create), 0u);
  EXPECT_EQ(direct3d.method(device_slot::kCreateDevice).Calls(m), 1u);
  ASSERT_NE(device.SlotValue(m, device_slot::kPresent), device.method(device_slot::kPresent).code);
  device.method(device_slot::kPresent).Answer(m, 0x77);
  EXPECT_EQ(CallInterfaceMethod(m, device.object(), "IDirect3DDevice9::Present", std::vector<uint64_t>{0, 0, 0x30030, 0}) & 0xFFFFFFFF, 0x77u);
  EXPECT_EQ(device.method(device_slot::kPresent).Calls(m), 1u);
  EXPECT_EQ(device.method(device_slot::kPresent).Word(m, 3), 0x30030u);
}

TEST_F(RollbackHooksTest, TheVoiceAndSetEventHooksHandTheCallOnUnchanged) {
  // IXAudio2SourceVoice: the nineteen voice methods, then Start (flags, operation set),
  // Stop and SubmitSourceBuffer (buffer, WMA buffer); COM, `this` on the stack.
  std::vector<uint8_t> counts = {1, 1, 1, 2, 2, 2, 4, 3, 2, 1, 3, 2, 2, 1, 3, 2, 6, 4, 0, 2, 2, 2};
  FakeCom voice{m, counts};
  ASSERT_TRUE(ReturnedTrue(m.Call(m.Function("rollback::PlaceVoiceMethodHooks"), {voice.table()})));
  const std::pair<size_t, const char*> methods[] = {{kVoiceStart, "IXAudio2SourceVoice::Start"},
                                                    {kVoiceSubmit, "IXAudio2SourceVoice::SubmitSourceBuffer"}};
  for (const auto& [slot, method] : methods) {
    ASSERT_NE(voice.SlotValue(m, slot), voice.method(slot).code) << slot;
    voice.method(slot).Answer(m, 0x40 + static_cast<uint32_t>(slot));
    EXPECT_EQ(CallInterfaceMethod(m, voice.object(), method, std::vector<uint64_t>{0x11, 0x22}) & 0xFFFFFFFF,
              0x40 + slot);
    EXPECT_EQ(voice.method(slot).Calls(m), 1u);
    EXPECT_EQ(voice.method(slot).Word(m, 1), 0x11u);
    EXPECT_EQ(voice.method(slot).Word(m, 2), 0x22u);
  }

  // The host's SetEvent import slot, holding kernel32's SetEvent (stdcall, one handle).
  const StandIn setEvent = MakeStandIn(m, 1, 4);
  setEvent.Answer(m, 1);
  const uint64_t slot = m.Alloc(4);
  m.Store<uint32_t>(slot, static_cast<uint32_t>(setEvent.code));
  ASSERT_TRUE(ReturnedTrue(m.Call(m.Function("rollback::PlaceSetEventHook"), {slot, setEvent.code, 0})));
  ASSERT_NE(m.Load<uint32_t>(slot), setEvent.code);
  EXPECT_EQ(CallInterfaceMethod(m, m.Load<uint32_t>(slot), "SetEvent", std::vector<uint64_t>{0x1234}) & 0xFFFFFFFF, 1u);
  EXPECT_EQ(setEvent.Calls(m), 1u);
  EXPECT_EQ(setEvent.Word(m, 0), 0x1234u);
}

}  // namespace
}  // namespace emu
