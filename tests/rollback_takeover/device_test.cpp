// The takeover's own Present relay on a real Direct3D 9 device (wine's, under Xvfb):
// placed through a hidden device of the same class, it presents the host device's
// image once per Present, and a hook another tool puts over it stays when the keyboard
// thread looks at the host device again. A class whose Present slot cannot be made
// writable is not taken for hooked: once it can be, the keyboard thread places the
// relay and the panel shows.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>

#include "common/host/host_address.h"
#include "rollback/indicator/present_images.h"
#include "rollback/indicator/takeover_overlay.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/install/own_device.h"
#include "rollback/takeover/install/takeover_thread.h"
#include "rollback/takeover/takeover_sites.h"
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

constexpr size_t kDeviceMethods = 119;  // IDirect3DDevice9's methods, IUnknown's three included
constexpr size_t kTablePage = 4096;
constexpr uint32_t kManager = 0x2000000;  // a free place of the host image
constexpr D3DCOLOR kCleared = D3DCOLOR_XRGB(0, 64, 0);

// Present of the device class the fake makes: reads back the image that reaches it.
PresentFn g_classPresent = nullptr;
test::BackBuffer g_reached;
HRESULT STDMETHODCALLTYPE ReadingPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  test::ReadBackBuffer(device, &g_reached);
  return g_classPresent(device, source, destination, window, dirty);
}

// A device class of the fake's: the real class's methods, Present the reading one, in a
// section seen through a read-only view, so that the slot cannot be made writable. Later
// the section is seen writable at the same place: the same table, now open to a hook.
class ReadOnlyClass {
 public:
  explicit ReadOnlyClass(const uintptr_t* methods) {
    section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, 0, kTablePage, nullptr);
    if (section_ == nullptr) return;
    void* writable = MapViewOfFile(section_, FILE_MAP_WRITE | FILE_MAP_EXECUTE, 0, 0, kTablePage);
    if (writable == nullptr) return;
    auto* slots = static_cast<uintptr_t*>(writable);
    std::memcpy(slots, methods, kDeviceMethods * sizeof *slots);
    slots[kPresentSlot] = reinterpret_cast<uintptr_t>(&ReadingPresent);
    UnmapViewOfFile(writable);
    view_ = MapViewOfFile(section_, FILE_MAP_READ, 0, 0, kTablePage);
  }
  ~ReadOnlyClass() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (section_ != nullptr) CloseHandle(section_);
  }
  ReadOnlyClass(const ReadOnlyClass&) = delete;
  ReadOnlyClass& operator=(const ReadOnlyClass&) = delete;

  uintptr_t* Slots() const { return static_cast<uintptr_t*>(view_); }
  uintptr_t Table() const { return reinterpret_cast<uintptr_t>(view_); }
  bool MakeWritable() {
    UnmapViewOfFile(view_);
    void* again = MapViewOfFileEx(section_, FILE_MAP_WRITE | FILE_MAP_EXECUTE, 0, 0, kTablePage, view_);
    const bool same = again == view_;
    if (!same && again != nullptr) UnmapViewOfFile(again);
    view_ = again;
    return same;
  }

 private:
  HANDLE section_ = nullptr;
  void* view_ = nullptr;
};

// The device made of the fake's class for the test's time; before it goes, the panel's
// texture, which holds the device, and then its own class back.
class OfTheFakesClass {
 public:
  OfTheFakesClass(IDirect3DDevice9* device, const ReadOnlyClass& fake)
      : table_(reinterpret_cast<uintptr_t**>(device)), own_(*table_) {
    *table_ = fake.Slots();
  }
  ~OfTheFakesClass() {
    ResetOverlayCanvas();
    *table_ = own_;
  }
  OfTheFakesClass(const OfTheFakesClass&) = delete;
  OfTheFakesClass& operator=(const OfTheFakesClass&) = delete;

 private:
  uintptr_t** table_;
  uintptr_t* own_;
};

// What reached the class's Present: false when no pixel differs from the cleared image.
bool ReachedImageHasAPanel() {
  for (const uint32_t pixel : g_reached.pixels) {
    if ((pixel & 0xFFFFFF) != (kCleared & 0xFFFFFF)) return true;
  }
  return false;
}

HRESULT ClearAndPresentCleared(IDirect3DDevice9* device) {
  g_reached = {};
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kCleared, 1.0f, 0);
  return device->Present(nullptr, nullptr, nullptr, nullptr);
}

TEST(TakeoverDevice, ASlotThatCannotBeMadeWritableIsNotTakenForHookedAndALaterPassPlacesTheRelay) {
  test::HostDevice host;
  ASSERT_TRUE(host.Create());
  host.Publish();
  SetHostBase(HostBase());
  SetTakeoverHostBase(HostBase());
  IDirect3DDevice9* device = host.Device();
  const uintptr_t* realTable = *reinterpret_cast<uintptr_t**>(device);
  g_classPresent = reinterpret_cast<PresentFn>(realTable[kPresentSlot]);
  ReadOnlyClass fake(realTable);
  ASSERT_NE(fake.Slots(), nullptr);
  const OfTheFakesClass ofTheFakes(device, fake);
  // In control of a playing replay: the control bar shows wherever the relay is placed.
  ResetTakeoverState();
  for (const uint32_t word : {kAsleepWordA, kAsleepWordB}) test::WriteHostU32(word, 0);
  test::WriteHostU32(kManager + kRecorderMode, kReplayPlayingState);
  test::WriteHostU32(kGameRecorderPtr, static_cast<uint32_t>(HostAt(kManager)));
  TakeoverActive.store(1);
  TakeoverPlayer.store(0);
  TakeoverOwnRelay.store(1);
  const auto reading = reinterpret_cast<uintptr_t>(&ReadingPresent);
  const auto relay = reinterpret_cast<uintptr_t>(&TakeoverPresentRelay);

  TakeoverThreadPass();
  EXPECT_EQ(fake.Slots()[kPresentSlot], reading);
  EXPECT_FALSE(PresentTableRecorded(fake.Table()));
  const uint32_t uploads = OverlayUploadCount();
  EXPECT_EQ(ClearAndPresentCleared(device), D3D_OK);
  ASSERT_FALSE(g_reached.pixels.empty());
  EXPECT_FALSE(ReachedImageHasAPanel());
  EXPECT_EQ(OverlayUploadCount(), uploads);

  ASSERT_TRUE(fake.MakeWritable());
  TakeoverThreadPass();
  EXPECT_EQ(fake.Slots()[kPresentSlot], relay);
  EXPECT_TRUE(PresentTableRecorded(fake.Table()));
  EXPECT_EQ(PreviousPresent(fake.Table()), reading);
  EXPECT_EQ(ClearAndPresentCleared(device), D3D_OK);
  EXPECT_TRUE(ReachedImageHasAPanel());
  EXPECT_EQ(OverlayUploadCount(), uploads + 1);
  ResetTakeoverState();
  TakeoverOwnRelay.store(0);
}

}  // namespace
}  // namespace vesk::rollback
