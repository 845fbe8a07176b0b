// The indicator's Present hook on real Direct3D 9 devices (wine's, under Xvfb). Another
// module's Present hook sits on the device class first, so the indicator's hook calls it
// and it reads back the back buffer the indicator drew on.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/indicator/indicator_present.h"
#include "rollback/indicator/present_images.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/desync/desync.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/session/lobby_session.h"
#include "rollback/plugin/device_hook.h"
#include "rollback/takeover/control/takeover_state.h"
#include "testsupport/fake_host.h"
#include "testsupport/tests_end.h"

namespace vesk::rollback {
namespace {

using test::BackBuffer;
using test::ReadBackBuffer;
using test::TestDevice;

constexpr uint32_t kManager = 0x2000000;  // a free place of the host image
constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);
constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;

using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);

struct Capture {
  BackBuffer back;
  int presents = 0;
};
Capture g_capture;
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
DeviceSlotHooks g_foreign(kPresentSlot, reinterpret_cast<uintptr_t>(&ForeignPresent));

HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  ++g_capture.presents;
  ReadBackBuffer(device, &g_capture.back);
  return reinterpret_cast<PresentFn>(g_foreign.Previous(device))(device, source, destination, window, dirty);
}


// The first device takes the foreign hook; the second is made after the plug-in's
// CreateDevice replacement is on the class, which hooks its Present.
TestDevice* g_first = nullptr;
TestDevice* g_device = nullptr;
void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetHostBase(HostBase());
    g_first = new TestDevice(kWidth, kHeight);
    ASSERT_NE(g_first->device, nullptr);
    ASSERT_EQ(g_foreign.Hook(g_first->device), DeviceSlotHooks::Outcome::Placed);
    ASSERT_TRUE(PlaceCreateDeviceHook(*reinterpret_cast<uintptr_t**>(g_first->direct3d)));
    g_device = new TestDevice(kWidth, kHeight);
    ASSERT_NE(g_device->device, nullptr);
  });
}

// The indicator draws straight on the back buffer and keeps nothing on the devices.
const auto* const g_releaseDevices = test::AtTheTestsEnd([] {
  delete g_device;
  g_device = nullptr;
  delete g_first;
  g_first = nullptr;
});

// An online match the netcode step drives, in a phase with delay 3 and a fresh ping.
void WriteMatch() {
  test::WriteHostU32(kGameState, kOnlineLobbyState);
  test::WriteHostU32(kGameMode, kOnlineGameMode);
  test::WriteHostU32(kManager + kRecorderMode, kRecorderReadingMode);
  test::WriteHostU32(kGameRecorderPtr, static_cast<uint32_t>(HostAt(kManager)));
  test::WriteHostU32(kGameMembersPresent, 1);
  test::WriteHostU32(kGamePhase, kFightPhase);
  IndicatorWanted.store(1);
  NetcodeDriving.store(1);
  PhaseActive.store(1);
  DesyncCount.store(0);
  PeerSettingsMismatch.store(0);
  PingMeasured.store(1);
  SmoothedPing.store(0.0f);  // no ping text
  LastInputPacketTick.store(GetTickCount());
  PredictionBarredNow.store(0);
  CurrentDelay = 3;
  IndicatorPosition = 1;
  IndicatorHeight = kDefaultIndicatorHeight;
  IndicatorText = 1;
  IndicatorPing = 1;
  IndicatorFrench = 0;
}

HRESULT ClearAndPresent(IDirect3DDevice9* device) {
  g_capture = {};
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
  return device->Present(nullptr, nullptr, nullptr, nullptr);
}

uint32_t At(int x, int y) { return g_capture.back.pixels[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF; }
constexpr uint32_t kGreenRgb = kIndicatorGreen & 0xFFFFFF;
constexpr uint32_t kWhiteRgb = 0xFFFFFF;
constexpr uint32_t kClearRgb = kClear & 0xFFFFFF;

TEST(IndicatorDevice, TheHostDeviceMadeThroughCreateDeviceIsHookedBehindTheForeignHook) {
  Start();
  EXPECT_EQ(PresentTable().Count(), 1);
  EXPECT_EQ(PresentTable().Previous(g_device->device), reinterpret_cast<uintptr_t>(&ForeignPresent));
  EXPECT_EQ(HookDevicePresent(g_device->device), DeviceSlotHooks::Outcome::AlreadyHooked);
}

struct PixelCase {
  int32_t scale;
  int x;  // the square's corner: centred at 62/1080 of 480 = 27
  int y;
};

// Delay 3 and "FRAMES" on 640 x 480: total = 16S + (10S + 70S) + (6S + 10S) = 112S.
TEST(IndicatorDevice, SquareDigitAndLetterLandOnTheirPixelsAtSizes1And3) {
  Start();
  for (const PixelCase& c : {PixelCase{1, 264, 27}, PixelCase{3, 152, 27}}) {
    SCOPED_TRACE(c.scale);
    WriteMatch();
    IndicatorSize = static_cast<uint32_t>(c.scale);
    const int s = c.scale;
    ASSERT_EQ(ClearAndPresent(g_device->device), D3D_OK);
    ASSERT_EQ(g_capture.presents, 1);
    ASSERT_EQ(g_capture.back.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    // The square [x, x + 16S).
    EXPECT_EQ(At(c.x, c.y), kGreenRgb);
    EXPECT_EQ(At(c.x + 16 * s - 1, c.y + 16 * s - 1), kGreenRgb);
    EXPECT_EQ(At(c.x + 16 * s, c.y), kClearRgb);
    EXPECT_EQ(At(c.x - 1, c.y), kClearRgb);
    EXPECT_EQ(At(c.x, c.y - 1), kClearRgb);
    // "3" (mask 4F: top, both right, bottom, middle) at (x + 22S, y - S).
    const int dx = c.x + 22 * s, dy = c.y - s;
    EXPECT_EQ(At(dx + 5 * s, dy), kWhiteRgb);                // top
    EXPECT_EQ(At(dx + 9 * s, dy + 12 * s), kWhiteRgb);       // lower right
    EXPECT_EQ(At(dx, dy + 4 * s), kClearRgb);                // no upper left
    EXPECT_EQ(At(dx + 5 * s, dy + 9 * s - 2), kClearRgb);    // above the middle bar
    EXPECT_EQ(At(dx + 5 * s, dy + 9 * s - 1), kWhiteRgb);    // the middle bar: 2 pixels
    EXPECT_EQ(At(dx + 5 * s, dy + 9 * s), kWhiteRgb);
    EXPECT_EQ(At(dx + 5 * s, dy + 9 * s + 1), kClearRgb);
    // "F" at (x + 42S, y + S): row 0 is 1F, row 1 is 10.
    const int wx = c.x + 42 * s, wy = c.y + s;
    EXPECT_EQ(At(wx, wy), kWhiteRgb);
    EXPECT_EQ(At(wx + 10 * s - 1, wy + 2 * s - 1), kWhiteRgb);
    EXPECT_EQ(At(wx + 10 * s, wy), kClearRgb);
    EXPECT_EQ(At(wx + 2 * s - 1, wy + 2 * s), kWhiteRgb);
    EXPECT_EQ(At(wx + 2 * s, wy + 2 * s), kClearRgb);
    // "R" 12S further: row 0 is 1E.
    EXPECT_EQ(At(wx + 12 * s, wy), kWhiteRgb);
    EXPECT_EQ(At(wx + 20 * s, wy), kClearRgb);
  }
  IndicatorSize = 1;
}

TEST(IndicatorDevice, ASize4IndicatorInTheCornerOfASmallBufferIsClipped) {
  Start();
  WriteMatch();
  IndicatorPosition = 0;
  IndicatorSize = 4;
  CurrentDelay = 88;
  SmoothedPing.store(123.0f);  // its text reaches past the 640-pixel edge
  ASSERT_EQ(ClearAndPresent(g_device->device), D3D_OK);
  EXPECT_EQ(g_capture.presents, 1);
  EXPECT_EQ(At(8, 8), kGreenRgb);
  EXPECT_EQ(At(8 + 64, 8), kClearRgb);
  IndicatorSize = 1;
  IndicatorPosition = 1;
}

TEST(IndicatorDevice, NothingIsDrawnOutsideAMatch) {
  Start();
  struct Outside {
    const char* name;
    void (*change)();
  };
  const Outside cases[] = {
      {"netcode not driving", [] { NetcodeDriving.store(0); }},
      {"indicator off", [] { IndicatorWanted.store(0); }},
      {"not an online lobby", [] { test::WriteHostU32(kGameState, 0); }},
      {"no phase and no fight", [] {
         PhaseActive.store(0);
         test::WriteHostU32(kGamePhase, 1);
       }},
  };
  for (const Outside& c : cases) {
    SCOPED_TRACE(c.name);
    WriteMatch();
    c.change();
    ASSERT_EQ(ClearAndPresent(g_device->device), D3D_OK);
    ASSERT_EQ(g_capture.presents, 1);
    for (uint32_t pixel : g_capture.back.pixels) ASSERT_EQ(pixel & 0xFFFFFF, kClearRgb);
  }
  test::WriteHostU32(kGameState, 0);
}

// Stand-ins for other device classes: method tables in writable memory.
uintptr_t g_fakeTables[5][kPresentSlot + 1];
struct FakeDevice {
  uintptr_t* table;
};

TEST(IndicatorDevice, ATableIsHookedOnceAndAFifthIsRefused) {
  Start();
  FakeDevice fakes[5];
  for (int i = 0; i < 5; ++i) {
    g_fakeTables[i][kPresentSlot] = 0x1000 + i;
    fakes[i].table = g_fakeTables[i];
  }
  const int32_t before = PresentTable().Count();
  ASSERT_EQ(before, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HookDevicePresent(&fakes[i]), DeviceSlotHooks::Outcome::Placed);
  EXPECT_EQ(HookDevicePresent(&fakes[1]), DeviceSlotHooks::Outcome::AlreadyHooked);
  EXPECT_EQ(PresentTable().Count(), DeviceSlotHooks::kMaxTables);
  EXPECT_EQ(g_fakeTables[1][kPresentSlot], reinterpret_cast<uintptr_t>(&PresentHook));
  EXPECT_EQ(PresentTable().Previous(&fakes[1]), 0x1001u);
  EXPECT_EQ(HookDevicePresent(&fakes[3]), DeviceSlotHooks::Outcome::TableLimit);
  EXPECT_EQ(g_fakeTables[3][kPresentSlot], 0x1003u) << "a fifth method table is not hooked";
  // A device of a class never hooked: no Present to call, and no success claimed.
  EXPECT_EQ(PresentHook(&fakes[4], nullptr, nullptr, nullptr, nullptr), kInvalidCall);
}

// Present as the relay's device class had it, counted.
int g_relayed = 0;
long VESK_STDCALL RelayedPresent(void*, const void*, const void*, void*, const void*) {
  ++g_relayed;
  return D3D_OK;
}
uintptr_t g_relayTable[kPresentSlot + 1];

TEST(IndicatorDevice, DuringACatchUpOneImageOfEightIsPresentedAcrossBothReplacements) {
  Start();
  WriteMatch();
  NetcodeDriving.store(0);
  TakeoverActive.store(1);
  Takeover.skipPresent = 1;
  CatchUpTarget.store(500);
  RestartPending.store(0);
  // The images counted from the next multiple of 8 on.
  while (ImageCounter() % kShownImageEvery != 0) SkipCatchUpImage();
  int shown = 0;
  for (int image = 0; image < 16; ++image) {
    ASSERT_EQ(ClearAndPresent(g_device->device), D3D_OK);
    shown += g_capture.presents;
  }
  EXPECT_EQ(shown, 2);

  // The takeover's relay counts with the same counter: alternating, 2 of 16 get through.
  g_relayTable[kPresentSlot] = reinterpret_cast<uintptr_t>(&RelayedPresent);
  ASSERT_TRUE(HookPresentSlot(g_relayTable));
  FakeDevice relayDevice{g_relayTable};
  shown = 0;
  g_relayed = 0;
  for (int image = 0; image < 16; ++image) {
    if (image % 2 == 0) {
      ClearAndPresent(g_device->device);
      shown += g_capture.presents;
    } else {
      EXPECT_EQ(TakeoverPresentRelay(&relayDevice, nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
  }
  EXPECT_EQ(shown + g_relayed, 2);

  // No restart pending is a condition: with one pending every image is shown.
  RestartPending.store(1);
  g_relayed = 0;
  for (int image = 0; image < 8; ++image) TakeoverPresentRelay(&relayDevice, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(g_relayed, 8);
  RestartPending.store(0);
  Takeover.skipPresent = 0;
  g_relayed = 0;
  for (int image = 0; image < 8; ++image) TakeoverPresentRelay(&relayDevice, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(g_relayed, 8);
  Takeover.skipPresent = 1;
  CatchUpTarget.store(kNoTarget);
  TakeoverActive.store(0);
}

TEST(IndicatorDevice, TheFinderTakesTheHostDeviceOnlyOfTheExpectedClass) {
  Start();
  test::HostDevice host;
  ASSERT_TRUE(host.Create());
  host.Publish();
  const uintptr_t direct3dTable = *reinterpret_cast<uintptr_t*>(g_first->direct3d);
  EXPECT_EQ(FindHostDevice(HostBase(), direct3dTable), static_cast<void*>(host.Device()));
  EXPECT_EQ(FindHostDevice(HostBase(), direct3dTable + 4), nullptr);
  test::WriteHostU32(game::GameRendererPtr, 0);
  EXPECT_EQ(FindHostDevice(HostBase(), direct3dTable), nullptr);
  test::WriteHostU32(game::GameRendererPtr, 0x10);  // a renderer pointer into no memory
  EXPECT_EQ(FindHostDevice(HostBase(), direct3dTable), nullptr);
  test::WriteHostU32(game::GameRendererPtr, 0);
}

}  // namespace
}  // namespace vesk::rollback
