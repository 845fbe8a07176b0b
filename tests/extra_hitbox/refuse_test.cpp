// A host of another build: the first presented frame logs the refusal once, and from
// then on the hook draws nothing and only passes Present through.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "extra/training/hitbox/hitbox.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "common/host/host_address.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::Hitbox {
namespace {

using vesk::HostAt;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;
namespace Vozoro = vesk::extra::VozoroZudozivu;

std::atomic<int> g_refusals{0};
std::atomic<int> g_starts{0};
std::atomic<int> g_accepted{0};
void Observe(const char* event, long, long, long, long) {
  const std::string e = event;
  if (e == "REFUS_version") ++g_refusals;
  if (e == "version_ok") ++g_accepted;
  if (e == kStartEvent) ++g_starts;
}

vesk::test::BackBuffer g_back;
int g_presents = 0;
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
DeviceSlotHooks g_foreign(kPresentSlot, reinterpret_cast<uintptr_t>(&ForeignPresent));

// Another plug-in's hook placed before the viewer's: it copies the back buffer it is
// handed, then presents.
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  ++g_presents;
  vesk::test::ReadBackBuffer(device, &g_back);
  using Present = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
  return reinterpret_cast<Present>(g_foreign.Previous(device))(device, source, destination, window, dirty);
}

void WriteF32(uint32_t offset, float v) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &v, 4);
  WriteHost(offset, bytes);
}

TEST(HitboxRefuse, AnotherBuildIsRefusedOnceAndNothingIsDrawn) {
  vesk::test::TestDevice device(320, 240);
  ASSERT_NE(device.device, nullptr);
  ASSERT_EQ(g_foreign.Hook(device.device), DeviceSlotHooks::Outcome::Placed);
  SetJournalObserverForTests(&Observe);
  Hitbox_Demarrer();
  ASSERT_TRUE(vesk::test::WaitUntil([] { return g_starts.load() == 1; }, vesk::test::kGenerousWaitMs));
  Hitbox_HookDevice(device.device);
  ASSERT_EQ(PresentHooks().Count(), 1);

  // A training fight with an attack sphere in front of the camera, in mode 1; the probes
  // hold another build's bytes but for the last one.
  for (const CodeProbe& probe : kCodeProbes)
    WriteHost(probe.offset, std::vector<uint8_t>(probe.bytes, probe.bytes + kProbeBytes));
  WriteHost(kCodeProbes[2].offset + kProbeBytes - 1, {0x05});
  for (int i = 0; i < 16; ++i) {
    WriteF32(GameCameraMatrices + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    WriteF32(kProjectionMatrix + 4 * i, (i == 0 || i == 5 || i == 11) ? 1.0f : 0.0f);
  }
  WriteHostU32(Vozoro::GameModeWord, Vozoro::kTrainingMode);
  WriteHostU32(Vozoro::GameTrainingWordC, Vozoro::kTrainingMode);
  constexpr uint32_t kMap = 0x2100000;
  WriteHost(kMap, {0});
  WriteHostU32(GamePlayerBlock + kShapeMapPointer, static_cast<uint32_t>(HostAt(kMap)));
  WriteHost(GamePlayerBlock + kAttackActive, {1});
  WriteHost(GameCollisionShapes, {kKindSphere});
  WriteF32(kAttackSphereRadius, 0.5f);
  WriteF32(kAttackSphereCentre + 8, 2.0f);
  SetModeForTests(kModeBodies);

  for (int frame = 0; frame < 2; ++frame) {
    device.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    g_presents = 0;
    g_back = {};
    ASSERT_EQ(device.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(g_presents, 1);
    ASSERT_EQ(g_back.width, 320u);
    for (uint32_t p : g_back.pixels) ASSERT_EQ(p & 0xFFFFFF, 0u) << frame;
  }
  EXPECT_EQ(BuildState(), -1);
  EXPECT_EQ(g_refusals.load(), 1);
  EXPECT_EQ(g_accepted.load(), 0);
}

}  // namespace
}  // namespace vesk::extra::Hitbox
