// The takeover's catch-up skipping and panels with the indicator on (its default) on
// a real Direct3D 9 device (wine's, under Xvfb): the indicator's Present hook and the
// takeover's relay on one device class in either order, or the takeover relying on the
// indicator's hook alone. Whichever the chain, 2 images of 16 of a catch-up reach the
// device, the image counter moves once an image, and the control bar is blended once.
// Another module's hook, placed on the class first, reads back what reaches the device.
// The hook lists live as long as the process: one CTest entry per scenario.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstdlib>

#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_address.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/indicator/indicator_present.h"
#include "rollback/indicator/present_images.h"
#include "rollback/indicator/takeover_overlay.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_state.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/install/own_device.h"
#include "rollback/takeover/takeover_sites.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

using test::BackBuffer;
using test::WriteHostU32;

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 360;
constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(0xC8, 0x64, 0x32);
constexpr uint32_t kManager = 0x2000000;  // a free place of the host image
// 640 x 360: the control bar is 23 rows from 275 (0.765 x 360 = 275.4, drawn from
// 274.5); left of its rule (3 %) and label (4 %) only its black of alpha 215.
constexpr int kBarTop = 275;
constexpr int kBarBottom = 298;
constexpr int kBarLeftX = 2;
constexpr int kBlackAlpha = 215;
constexpr int kCatchUpImages = 16;

using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);

struct Capture {
  BackBuffer back;
  int presents = 0;
};
Capture g_capture;
HRESULT STDMETHODCALLTYPE CapturePresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
DeviceSlotHooks g_captureHook(kPresentSlot, reinterpret_cast<uintptr_t>(&CapturePresent));

HRESULT STDMETHODCALLTYPE CapturePresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  ++g_capture.presents;
  test::ReadBackBuffer(device, &g_capture.back);
  return reinterpret_cast<PresentFn>(g_captureHook.Previous(device))(device, source, destination, window, dirty);
}

uintptr_t* SlotOf(IDirect3DDevice9* device) { return *reinterpret_cast<uintptr_t**>(device) + kPresentSlot; }

class DisplayChain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Create());
    host_.Publish();
    ASSERT_NE(images_.device, nullptr);
    // One class: the host's device and the one the images are presented on.
    ASSERT_EQ(SlotOf(images_.device), SlotOf(host_.Device()));
    ASSERT_EQ(g_captureHook.Hook(images_.device), DeviceSlotHooks::Outcome::Placed);
    SetHostBase(HostBase());
    SetTakeoverHostBase(HostBase());
    ResetTakeoverState();
    PhaseActive.store(0);
    NetcodeDriving.store(0);
    IndicatorWanted.store(1);
    for (const uint32_t word : {kAsleepWordA, kAsleepWordB}) WriteHostU32(word, 0);
    WriteHostU32(kManager + kRecorderMode, kReplayPlayingState);
    WriteHostU32(kGameRecorderPtr, static_cast<uint32_t>(HostAt(kManager)));
    TakeoverActive.store(1);
  }
  // The devices go before the process ends: the control bar's texture holds the images'
  // device, and a device still alive at the exit has Wine cut its render thread off with
  // its GL context current, after which the GL library's exit may find its heap broken.
  void TearDown() override { ResetOverlayCanvas(); }

  uintptr_t* Slot() { return SlotOf(images_.device); }
  uintptr_t Table() { return reinterpret_cast<uintptr_t>(Slot() - kPresentSlot); }
  static uintptr_t Address(auto* function) { return reinterpret_cast<uintptr_t>(function); }

  HRESULT ClearAndPresent() {
    images_.device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    return images_.device->Present(nullptr, nullptr, nullptr, nullptr);
  }

  // A catch-up with SkipPresent on: the images counted from a multiple of 8 on, one of
  // eight reaches the device. Then in control: the control bar darkens its rows to the
  // blend of its black once.
  void ExpectOneDecisionAndOnePanelAnImage() {
    CatchUpTarget.store(500);
    RestartPending.store(0);
    while (ImageCounter() % kShownImageEvery != 0) SkipCatchUpImage();
    const uint32_t counted = ImageCounter();
    g_capture.presents = 0;
    for (int image = 0; image < kCatchUpImages; ++image) EXPECT_EQ(ClearAndPresent(), D3D_OK);
    EXPECT_EQ(g_capture.presents, kCatchUpImages / static_cast<int>(kShownImageEvery));
    EXPECT_EQ(ImageCounter() - counted, static_cast<uint32_t>(kCatchUpImages));

    CatchUpTarget.store(kNoTarget);
    TakeoverPlayer.store(0);
    const uint32_t uploads = OverlayUploadCount();
    g_capture = {};
    ASSERT_EQ(ClearAndPresent(), D3D_OK);
    ASSERT_EQ(g_capture.presents, 1);
    ASSERT_EQ(g_capture.back.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    EXPECT_EQ(OverlayUploadCount(), uploads + 1);
    int blendedOnce = 0;
    uint32_t other = 0;
    for (int y = kBarTop; y < kBarBottom; ++y) {
      const uint32_t pixel = g_capture.back.pixels[static_cast<size_t>(y) * kWidth + kBarLeftX] & 0xFFFFFF;
      bool once = true;
      for (const int shift : {16, 8, 0}) {
        const int expected = static_cast<int>((kClear >> shift) & 0xFF) * (255 - kBlackAlpha) / 255;
        once = once && std::abs(static_cast<int>((pixel >> shift) & 0xFF) - expected) <= 1;
      }
      blendedOnce += once ? 1 : 0;
      if (!once) other = pixel;
    }
    EXPECT_EQ(blendedOnce, kBarBottom - kBarTop) << "a bar pixel " << std::hex << other;
    // Above the bar the image is as cleared.
    EXPECT_EQ(g_capture.back.pixels[static_cast<size_t>(kBarTop - 2) * kWidth + kBarLeftX] & 0xFFFFFF,
              kClear & 0xFFFFFF);
  }

  test::HostDevice host_;
  test::TestDevice images_{kWidth, kHeight};
};

// The takeover placed its relay before the indicator found the host's device; the
// indicator's hook then goes over it and calls it.
TEST_F(DisplayChain, TheIndicatorsHookOverTheTakeoversRelay) {
  ASSERT_EQ(PlaceTakeoverDisplay(), TakeoverDisplay::OwnRelay);
  ASSERT_EQ(*Slot(), Address(&TakeoverPresentRelay));
  ASSERT_EQ(HookDevicePresent(images_.device), DeviceSlotHooks::Outcome::Placed);
  ASSERT_EQ(*Slot(), Address(&PresentHook));
  ASSERT_EQ(PresentTable().Previous(images_.device), Address(&TakeoverPresentRelay));
  KeepRelayPlaced();  // the keyboard thread leaves the hook over its relay
  ASSERT_EQ(*Slot(), Address(&PresentHook));
  ExpectOneDecisionAndOnePanelAnImage();
}

// The indicator hooked the class first; the takeover's relay is put over it (the
// keyboard thread keeping its relay on the host device's table).
TEST_F(DisplayChain, TheTakeoversRelayOverTheIndicatorsHook) {
  ASSERT_EQ(HookDevicePresent(images_.device), DeviceSlotHooks::Outcome::Placed);
  KeepRelayPlaced();
  ASSERT_EQ(*Slot(), Address(&TakeoverPresentRelay));
  ASSERT_EQ(PreviousPresent(Table()), Address(&PresentHook));
  ExpectOneDecisionAndOnePanelAnImage();
}

// The indicator had hooked the class when the takeover installed: no relay of its own.
TEST_F(DisplayChain, TheTakeoverReliesOnTheIndicatorsHookAlone) {
  ASSERT_EQ(HookDevicePresent(images_.device), DeviceSlotHooks::Outcome::Placed);
  ASSERT_EQ(PlaceTakeoverDisplay(), TakeoverDisplay::Indicator);
  EXPECT_STREQ(DisplayWord(TakeoverDisplay::Indicator), "par l'indicateur");
  EXPECT_EQ(*Slot(), Address(&PresentHook));
  EXPECT_FALSE(PresentTableRecorded(Table()));
  ExpectOneDecisionAndOnePanelAnImage();
}

}  // namespace
}  // namespace vesk::rollback
