// VoriZUR installed on a real Direct3D 9 device published in the fake host, with a
// Present hook another module places after it: a device reset keeps that hook in the
// chain, puts VoriZUR's hook back into a slot that holds the original method again, and
// makes the scene target be noted anew.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_address.h"
#include "extra/skin/skin_resources.h"
#include "extra/skin/vori_zur.h"
#include "tests/extra_skin/skin_install.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::VoriZUR {
namespace {

using test::WaitUntil;

int gClockReads = 0;
DWORD Clock() {
  ++gClockReads;  // SkinPresent reads the clock once a call
  return 100000;
}
std::mutex gLinesLock;
std::vector<std::string> gLines;
void Collect(const char* line) {
  const std::lock_guard<std::mutex> hold(gLinesLock);
  gLines.push_back(line);
}
size_t CountStarting(const std::string& head) {
  const std::lock_guard<std::mutex> hold(gLinesLock);
  return static_cast<size_t>(
      std::count_if(gLines.begin(), gLines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; }));
}

int gLaterCalls = 0;
HRESULT STDMETHODCALLTYPE LaterPresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
DeviceSlotHooks gLater(kHookSlots[static_cast<size_t>(Hook::Present)], reinterpret_cast<uintptr_t>(&LaterPresent));
HRESULT STDMETHODCALLTYPE LaterPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                       HWND window, const RGNDATA* region) {
  ++gLaterCalls;
  using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
  return reinterpret_cast<PresentFn>(gLater.Previous(device))(device, source, destination, window, region);
}

uintptr_t* Slot(IDirect3DDevice9* device, Hook hook) {
  return reinterpret_cast<uintptr_t*>(MethodTableOf(device)) + kHookSlots[static_cast<size_t>(hook)];
}

void Put(uintptr_t* slot, uintptr_t value) {
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_EXECUTE_READWRITE, &old));
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

using skintest::ParametersOf;

TEST(SkinReset, KeepsALaterPresentHookAndPutsItsOwnBackOnlyWhereTheOriginalStandsAgain) {
  test::GameFolder game;
  test::HostDevice host;
  ASSERT_TRUE(host.Create());
  IDirect3DDevice9* device = host.Device();
  const uintptr_t originalPresent = *Slot(device, Hook::Present);
  host.Publish();
  TestSeams seams;
  seams.clock = Clock;
  seams.observer = Collect;
  SetTestSeams(seams);
  Start((game.Path() / "scripts" / "VeskExtra.ini").string().c_str());
  ASSERT_TRUE(WaitUntil([] { return WorkerEnded(); }, test::kGenerousWaitMs));
  ASSERT_TRUE(Installed());
  ASSERT_EQ(SlotHooks(Hook::Present).Previous(device), originalPresent);

  // The scene target is noted once, and again after a reset.
  SkinPasses();
  SkinPasses();
  EXPECT_EQ(CountStarting("Cible de la scene avant 0x77D4D0 : "), 1u);

  ASSERT_EQ(gLater.Hook(device), DeviceSlotHooks::Outcome::Placed);
  ASSERT_EQ(gLater.Previous(device), reinterpret_cast<uintptr_t>(&SkinPresent));
  D3DPRESENT_PARAMETERS parameters = ParametersOf(device);
  ASSERT_EQ(device->Reset(&parameters), D3D_OK);
  EXPECT_EQ(CountStarting("Reset 00000000 : ressources SSS recreees au besoin"), 1u);
  EXPECT_EQ(*Slot(device, Hook::Present), reinterpret_cast<uintptr_t>(&LaterPresent));
  EXPECT_EQ(*Slot(device, Hook::Reset), reinterpret_cast<uintptr_t>(&SkinReset));
  const int clockReads = gClockReads;
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(gLaterCalls, 1);
  EXPECT_EQ(gClockReads, clockReads + 1);  // through the later hook into VoriZUR's

  SkinPasses();
  EXPECT_EQ(CountStarting("Cible de la scene avant 0x77D4D0 : "), 2u);

  // Something puts the class's own Present back: the next reset hooks it again.
  Put(Slot(device, Hook::Present), originalPresent);
  parameters = ParametersOf(device);
  ASSERT_EQ(device->Reset(&parameters), D3D_OK);
  EXPECT_EQ(*Slot(device, Hook::Present), reinterpret_cast<uintptr_t>(&SkinPresent));
  EXPECT_EQ(SlotHooks(Hook::Present).Previous(device), originalPresent);
  EXPECT_EQ(CountStarting("Reset 00000000 : ressources SSS recreees au besoin"), 2u);

  // The scattering's targets live in the default pool: a reset succeeds only once the
  // hook has released them, and the next skin draw makes them again.
  D3DSURFACE_DESC scene{};
  scene.Width = 64;
  scene.Height = 32;
  scene.Format = D3DFMT_X8R8G8B8;
  ASSERT_TRUE(CreateSssResources(scene));
  ASSERT_NE(TheSssResources().blur.texture, nullptr);
  parameters = ParametersOf(device);
  EXPECT_EQ(device->Reset(&parameters), D3D_OK);
  const SssResources& r = TheSssResources();
  EXPECT_EQ(r.diffuse.texture, nullptr);
  EXPECT_EQ(r.sceneCopy.surface, nullptr);
  EXPECT_EQ(r.blurShader, nullptr);
  EXPECT_EQ(r.quadShader, nullptr);
  EXPECT_EQ(r.stateBlock, nullptr);
  EXPECT_EQ(r.width + r.height + r.format, 0u);
  EXPECT_TRUE(CreateSssResources(scene));

  // The targets hold the device: a last reset hands them back so that the device goes
  // with `host` (a device alive at the exit has Wine cut its render thread off).
  parameters = ParametersOf(device);
  device->Reset(&parameters);
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
