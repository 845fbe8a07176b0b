// The takeover's own Present relay on a real Direct3D 9 device (wine's, under Xvfb):
// placed through a hidden device of the same class, it presents the host device's
// image once per Present, and a hook another tool puts over it stays when the keyboard
// thread looks at the host device again.
#include <gtest/gtest.h>

#include <d3d9.h>

#include "common/host/host_address.h"
#include "rollback/indicator/present_images.h"
#include "rollback/memory/host_memory.h"
#include "rollback/takeover/install/own_device.h"
#include "rollback/takeover/install/takeover_thread.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);

// Present as the device's class had it, counted: what reaches the device.
PresentFn g_devicePresent = nullptr;
int g_presented = 0;
HRESULT STDMETHODCALLTYPE DevicePresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                        HWND window, const RGNDATA* dirty) {
  ++g_presented;
  return g_devicePresent(device, source, destination, window, dirty);
}

// Another tool's hook, put over the relay later; it calls what it replaced.
PresentFn g_beforeOther = nullptr;
int g_otherCalls = 0;
HRESULT STDMETHODCALLTYPE OtherPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                       HWND window, const RGNDATA* dirty) {
  ++g_otherCalls;
  return g_beforeOther(device, source, destination, window, dirty);
}

uintptr_t* Slot(IDirect3DDevice9* device) { return *reinterpret_cast<uintptr_t**>(device) + kPresentSlot; }

// Writes the slot as another tool does, keeping what was there.
uintptr_t Replace(uintptr_t* slot, uintptr_t value) {
  DWORD old = 0;
  EXPECT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old));
  const uintptr_t before = *slot;
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
  return before;
}

HRESULT ClearAndPresent(IDirect3DDevice9* device) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 64, 0), 1.0f, 0);
  return device->Present(nullptr, nullptr, nullptr, nullptr);
}

TEST(TakeoverDevice, TheOwnRelayPresentsOnceAnImageAndAHookPutOverItStays) {
  test::HostDevice host;
  ASSERT_TRUE(host.Create());
  host.Publish();
  SetTakeoverHostBase(HostBase());
  IDirect3DDevice9* device = host.Device();
  uintptr_t* slot = Slot(device);
  g_devicePresent = reinterpret_cast<PresentFn>(Replace(slot, reinterpret_cast<uintptr_t>(&DevicePresent)));

  ASSERT_TRUE(PlaceOwnPresentRelay());
  const auto relay = reinterpret_cast<uintptr_t>(&TakeoverPresentRelay);
  ASSERT_EQ(*slot, relay);  // the hidden device's class is the host device's
  EXPECT_EQ(HostDeviceMethodTable(), reinterpret_cast<uintptr_t>(slot - kPresentSlot));
  for (int image = 1; image <= 3; ++image) {
    EXPECT_EQ(ClearAndPresent(device), D3D_OK);
    EXPECT_EQ(g_presented, image);
  }

  g_beforeOther = reinterpret_cast<PresentFn>(Replace(slot, reinterpret_cast<uintptr_t>(&OtherPresent)));
  ASSERT_EQ(reinterpret_cast<uintptr_t>(g_beforeOther), relay);
  TakeoverOwnRelay.store(1);
  KeepRelayPlaced();
  TakeoverThreadPass();
  EXPECT_EQ(*slot, reinterpret_cast<uintptr_t>(&OtherPresent));
  for (int image = 4; image <= 5; ++image) {
    EXPECT_EQ(ClearAndPresent(device), D3D_OK);
    EXPECT_EQ(g_otherCalls, image - 3);
    EXPECT_EQ(g_presented, image);
  }
  Replace(slot, reinterpret_cast<uintptr_t>(g_devicePresent));
}

}  // namespace
}  // namespace vesk::rollback
