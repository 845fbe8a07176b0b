// The Present hook on real Direct3D 9 devices (wine's, under Xvfb), with the module
// started as the frame starts it: one pair per method table, a fifth table refused,
// chaining behind a hook that was there first, and the banner read back from the
// back buffer that the earlier hook is handed.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "extra/training/device_slot_hooks.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

using vesk::test::WaitUntil;
using vesk::test::WriteHostU32;

constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);

struct TestDevice {
  HWND window = nullptr;
  IDirect3D9* direct3d = nullptr;
  IDirect3DDevice9* device = nullptr;

  TestDevice(UINT width, UINT height) {
    window = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (window == nullptr || direct3d == nullptr) return;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                           D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &parameters, &device);
  }
  ~TestDevice() {
    if (device != nullptr) device->Release();
    if (direct3d != nullptr) direct3d->Release();
    if (window != nullptr) DestroyWindow(window);
  }
};

// Another plug-in's Present hook, placed before the module's: it copies the back buffer
// it is handed, then presents.
struct Capture {
  std::vector<uint32_t> pixels;
  UINT width = 0;
  UINT height = 0;
  int presents = 0;
};
Capture g_capture;
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
DeviceSlotHooks g_foreign(kPresentSlot, reinterpret_cast<uintptr_t>(&ForeignPresent));

void CopyBackBuffer(IDirect3DDevice9* device) {
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  D3DSURFACE_DESC description{};
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
  back->GetDesc(&description);
  if (SUCCEEDED(device->CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                                    D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
      SUCCEEDED(device->GetRenderTargetData(back, copy))) {
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      g_capture.width = description.Width;
      g_capture.height = description.Height;
      g_capture.pixels.resize(static_cast<size_t>(description.Width) * description.Height);
      for (UINT y = 0; y < description.Height; ++y)
        std::memcpy(&g_capture.pixels[y * description.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                    description.Width * 4);
      copy->UnlockRect();
    }
  }
  if (copy != nullptr) copy->Release();
  back->Release();
}

HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  ++g_capture.presents;
  CopyBackBuffer(device);
  using Present = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
  return reinterpret_cast<Present>(g_foreign.Previous(device))(device, source, destination, window, dirty);
}

DWORD g_now = 0;
DWORD TestClock() { return g_now; }

// The module started once per process, as the frame starts it, on a host of the
// supported build; the foreign hook is on the device class before the module's.
std::unique_ptr<TestDevice> g_first;
void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_first = std::make_unique<TestDevice>(960, 540);
    ASSERT_NE(g_first->device, nullptr);
    ASSERT_EQ(g_foreign.Hook(g_first->device), DeviceSlotHooks::Outcome::Placed);
    vesk::test::WriteStockIdentity();
    SetClockForTests(&TestClock);
    Punish_Demarrer(GetModuleHandleW(nullptr));
    ASSERT_TRUE(WaitUntil([] { return Ready(); }, vesk::test::kGenerousWaitMs));
  });
}

void SetTraining(bool on) {
  WriteHostU32(GameTrainingWordA, 0);
  WriteHostU32(GameTrainingWordB, 0);
  WriteHostU32(GameModeWord, on ? kTrainingMode : 0);
  WriteHostU32(GameTrainingWordC, kTrainingMode);
}

HRESULT ClearAndPresent(IDirect3DDevice9* device) {
  g_capture = {};
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
  return device->Present(nullptr, nullptr, nullptr, nullptr);
}

uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }
bool Greenish(uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return g > r + 40 && g > b + 40;
}

// Stand-ins for other device classes: a method table of 18 slots in writable memory.
struct FakeDevice {
  uintptr_t* table;
};
uintptr_t g_fakeTables[5][18];

TEST(VozoroDevice, OneMethodTableIsHookedOnceAFifthIsRefusedAndTheHookChainsBehindTheOneBefore) {
  Start();
  DeviceSlotHooks& hooks = PresentHooks();
  ASSERT_EQ(hooks.Count(), 0);
  Punish_HookDevice(g_first->device);
  ASSERT_EQ(hooks.Count(), 1);
  EXPECT_EQ(hooks.Previous(g_first->device), reinterpret_cast<uintptr_t>(&ForeignPresent));

  TestDevice second(640, 360);  // created through the module's CreateDevice hook
  ASSERT_NE(second.device, nullptr);
  Punish_HookDevice(second.device);
  EXPECT_EQ(hooks.Count(), 1);

  FakeDevice fakes[5];
  for (int i = 0; i < 5; ++i) {
    g_fakeTables[i][kPresentSlot] = 0x1000 + i;
    fakes[i].table = g_fakeTables[i];
    Punish_HookDevice(reinterpret_cast<IDirect3DDevice9*>(&fakes[i]));
  }
  EXPECT_EQ(hooks.Count(), DeviceSlotHooks::kMaxTables);
  EXPECT_EQ(g_fakeTables[2][kPresentSlot], reinterpret_cast<uintptr_t>(&Punish_Present));
  EXPECT_EQ(hooks.Previous(&fakes[2]), 0x1002u);
  EXPECT_EQ(g_fakeTables[3][kPresentSlot], 0x1003u) << "a fifth method table is not hooked";

  SetTraining(false);
  EXPECT_EQ(ClearAndPresent(second.device), D3D_OK);
  EXPECT_EQ(g_capture.presents, 1);
}

TEST(VozoroDevice, ASecondListFindsTheSlotHookedAndLeavesIt) {
  Start();
  DeviceSlotHooks again(kPresentSlot, reinterpret_cast<uintptr_t>(&Punish_Present));
  EXPECT_EQ(again.Hook(g_first->device), DeviceSlotHooks::Outcome::HoldsHook);
  EXPECT_EQ(again.Count(), 0);
}

// 960 x 540: scale 0.5, a 320 x 33 banner whose quad covers columns 75..394 and rows
// 191..223 once faded in; title rows 191..209.
TEST(VozoroDevice, TheBannerIsCompositedOverTheFrameAtItsPlace) {
  Start();
  SetTraining(true);
  g_now = 20000;
  Punish_Banner(1, L"CHALLENGE CLEARED", L"-12   frame trap: block");
  g_now = 20500;
  ASSERT_EQ(ClearAndPresent(g_first->device), D3D_OK);
  ASSERT_EQ(g_capture.presents, 1);
  ASSERT_EQ(g_capture.width, 960u);
  auto at = [](int x, int y) { return Rgb(g_capture.pixels[y * 960 + x]); };
  int green = 0;
  for (int y = 0; y < 540; ++y) {
    for (int x = 0; x < 960; ++x) {
      const bool inside = x >= 75 && x <= 394 && y >= 191 && y <= 223;
      if (!inside) {
        ASSERT_EQ(at(x, y), Rgb(kClear)) << x << "," << y;
      } else if (y <= 209 && Greenish(at(x, y))) {
        ++green;
      }
    }
  }
  EXPECT_GT(green, 0) << "the title in the green of kind 1";
  EXPECT_EQ(at(75, 191), Rgb(kClear)) << "the banner's corner holds no ink";
}

TEST(VozoroDevice, AFadingInBannerStartsFurtherRightAndNothingShowsOutsideTraining) {
  Start();
  SetTraining(true);
  g_now = 30000;
  Punish_Banner(3, L"MISSED", L"");
  ASSERT_EQ(ClearAndPresent(g_first->device), D3D_OK);  // age 0: left edge at column 187
  for (int y = 191; y <= 223; ++y) {
    for (int x = 0; x < 187; ++x) ASSERT_EQ(Rgb(g_capture.pixels[y * 960 + x]), Rgb(kClear)) << x << "," << y;
  }
  SetTraining(false);
  ASSERT_EQ(ClearAndPresent(g_first->device), D3D_OK);
  for (uint32_t p : g_capture.pixels) ASSERT_EQ(Rgb(p), Rgb(kClear));
  SetTraining(true);
  const uint32_t stamp = 30000 | 1;
  for (const uint32_t age : {kBannerLifeMs, kBannerLifeMs + 1}) {
    g_now = stamp + age;
    ASSERT_EQ(ClearAndPresent(g_first->device), D3D_OK);
    size_t changed = 0;
    for (uint32_t p : g_capture.pixels) changed += Rgb(p) != Rgb(kClear);
    if (age == kBannerLifeMs) EXPECT_GT(changed, 0u) << "the last millisecond still shows it";
    else EXPECT_EQ(changed, 0u) << "the banner has expired";
  }
}

bool Reddish(uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return r > g + 40 && r > b + 40;
}

// A banner posted over one that is showing starts its own 1.1 s and is drawn afresh.
TEST(VozoroDevice, ABannerPostedOverAnotherRestartsItsTimeAndIsRedrawn) {
  Start();
  SetTraining(true);
  g_now = 60000;
  Punish_Banner(1, L"FIRST", L"");
  g_now = 61000;
  ASSERT_EQ(ClearAndPresent(g_first->device), D3D_OK);
  Punish_Banner(3, L"SECOND", L"");
  g_now = 61000 + 600;  // 1600 ms after the first, 600 after the second
  ASSERT_EQ(ClearAndPresent(g_first->device), D3D_OK);
  size_t red = 0;
  size_t green = 0;
  for (uint32_t p : g_capture.pixels) {
    red += Reddish(Rgb(p));
    green += Greenish(Rgb(p));
  }
  EXPECT_GT(red, 0u) << "the second banner, in the red of kind 3";
  EXPECT_EQ(green, 0u) << "nothing left of the first";
}

TEST(VozoroDevice, ABannerOf15PixelsIsNotDrawnButTheFrameIsPresented) {
  Start();
  SetTraining(true);
  for (const UINT height : {261u, 262u}) {
    TestDevice small(height * 16 / 9 + 1, height);
    ASSERT_NE(small.device, nullptr);
    g_now = 40000;
    Punish_Banner(1, L"GOOD", L"");
    g_now = 40500;
    ASSERT_EQ(ClearAndPresent(small.device), D3D_OK) << height;
    EXPECT_EQ(g_capture.presents, 1) << height;
    size_t changed = 0;
    for (uint32_t p : g_capture.pixels) changed += Rgb(p) != Rgb(kClear);
    if (height == 261) EXPECT_EQ(changed, 0u);
    else EXPECT_GT(changed, 0u);
  }
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
