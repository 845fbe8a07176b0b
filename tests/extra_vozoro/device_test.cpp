// The Present hook on real Direct3D 9 devices (wine's, under Xvfb), with the module
// started as the frame starts it: one pair per method table, a fifth table refused,
// chaining behind a hook that was there first, and the banner and the challenge
// elements read back from the back buffer that the earlier hook is handed.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "extra/training/vozoro_zudozivu/logic/challenge_frame.h"
#include "extra/training/vozoro_zudozivu/logic/exercise_driver.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "testsupport/fake_host.h"
#include "testsupport/tests_end.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

using vesk::test::ReadBackBuffer;
using vesk::test::TestDevice;
using vesk::test::WaitUntil;
using vesk::test::WriteHostU32;

constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);


// Another plug-in's Present hook, placed before the module's: it copies the back buffer
// it is handed, then presents.
struct Capture {
  vesk::test::BackBuffer back;
  int presents = 0;
};
Capture g_capture;
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
DeviceSlotHooks g_foreign(kPresentSlot, reinterpret_cast<uintptr_t>(&ForeignPresent));

HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  ++g_capture.presents;
  ReadBackBuffer(device, &g_capture.back);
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

std::unique_ptr<TestDevice> g_wide;  // the challenge elements' 1920 x 1080 device

// The overlay's textures hold the devices, so they go first.
const auto* const g_devicesGo = vesk::test::AtTheTestsEnd([] {
  ReleaseOverlayTexturesForTests();
  g_wide.reset();
  g_first.reset();
});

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
  ASSERT_EQ(g_capture.back.width, 960u);
  auto at = [](int x, int y) { return Rgb(g_capture.back.pixels[y * 960 + x]); };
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
    for (int x = 0; x < 187; ++x) ASSERT_EQ(Rgb(g_capture.back.pixels[y * 960 + x]), Rgb(kClear)) << x << "," << y;
  }
  SetTraining(false);
  ASSERT_EQ(ClearAndPresent(g_first->device), D3D_OK);
  for (uint32_t p : g_capture.back.pixels) ASSERT_EQ(Rgb(p), Rgb(kClear));
  SetTraining(true);
  const uint32_t stamp = 30000 | 1;
  for (const uint32_t age : {kBannerLifeMs, kBannerLifeMs + 1}) {
    g_now = stamp + age;
    ASSERT_EQ(ClearAndPresent(g_first->device), D3D_OK);
    size_t changed = 0;
    for (uint32_t p : g_capture.back.pixels) changed += Rgb(p) != Rgb(kClear);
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
  for (uint32_t p : g_capture.back.pixels) {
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
    for (uint32_t p : g_capture.back.pixels) changed += Rgb(p) != Rgb(kClear);
    if (height == 261) EXPECT_EQ(changed, 0u);
    else EXPECT_GT(changed, 0u);
  }
}


// --- the challenge elements on a 1920 x 1080 back buffer (scale 1) ---

bool Near(uint32_t pixel, int r, int g, int b, int tolerance = 3) {
  return std::abs(static_cast<int>((pixel >> 16) & 0xFF) - r) <= tolerance &&
         std::abs(static_cast<int>((pixel >> 8) & 0xFF) - g) <= tolerance &&
         std::abs(static_cast<int>(pixel & 0xFF) - b) <= tolerance;
}

// Solid colours of the discs and the cleared rows, as drawn at full alpha.
bool Orange(uint32_t p) { return Near(p, 0xEC, 0x96, 0x28, 12); }
bool Red(uint32_t p) { return Near(p, 0xD2, 0x2D, 0x3C, 12); }
bool Gold(uint32_t p) { return Near(p, 0xEB, 0xBE, 0x32, 12); }

Candidate Named(const char* notation) {
  Candidate candidate;
  std::memcpy(candidate.notation, notation, std::min(std::strlen(notation), sizeof candidate.notation));
  candidate.compacted = notation;
  return candidate;
}

PunishChallenge Row(uint32_t candidate, uint32_t cleared) {
  PunishChallenge challenge;
  challenge.candidate = candidate;
  challenge.blockValue = 12;
  challenge.cleared = cleared;
  return challenge;
}

class ChallengeDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    Start();
    SetTraining(true);
    g_now = 500000;  // long after every banner of the tests before
    if (g_wide == nullptr) g_wide = std::make_unique<TestDevice>(1920, 1080);
    device_ = g_wide->device;
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    Arm(false);
    ResetLogicForTests();
  }

  static void Arm(bool armed) {
    EnterCriticalSection(&ExerciseLock());
    Program().armed = armed ? 1 : 0;
    LeaveCriticalSection(&ExerciseLock());
  }
  static uint32_t At(int x, int y) { return Rgb(g_capture.back.pixels[static_cast<size_t>(y) * 1920 + x]); }
  template <typename Colour>
  static int Count(Colour colour, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) count += colour(At(x, y));
    return count;
  }

  IDirect3DDevice9* device_ = nullptr;
};

// The panel: 620 x 170 at (1250, 150) for three rows of 34 under a header of 34 and over
// the footer; margins of 11, row boxes of 17 at x = 11. Over the clear colour (0, 0, 64):
// header (0, 0, 0) at 208 gives (0, 0, 12); plain rows (14, 16, 22) at 168 give
// (9, 11, 36); the selected row (90, 72, 18) at 224 gives (79, 63, 24).
TEST_F(ChallengeDevice, TheOpenListShowsItsRowsOnTheirBackgroundsAndAClearedRowInGold) {
  SetChallengesForTests({Named("236P"), Named("2K"), Named("6P")}, {Row(0, 1), Row(1, 0), Row(2, 0)}, 0, 1, true);
  ASSERT_EQ(ClearAndPresent(device_), D3D_OK);
  ASSERT_EQ(g_capture.back.width, 1920u);
  auto panel = [](int x, int y) { return At(1250 + x, 150 + y); };
  EXPECT_EQ(At(1249, 200), Rgb(kClear));
  EXPECT_EQ(At(1870, 200), Rgb(kClear));
  EXPECT_EQ(At(1300, 149), Rgb(kClear));
  EXPECT_EQ(At(1300, 320), Rgb(kClear));
  EXPECT_TRUE(Near(panel(2, 17), 0, 0, 12)) << std::hex << panel(2, 17);
  EXPECT_TRUE(Near(panel(2, 50), 9, 11, 36)) << std::hex << panel(2, 50);
  EXPECT_TRUE(Near(panel(19, 50), 0xEB, 0xBE, 0x32)) << "the cleared row's filled box, gold";
  EXPECT_TRUE(Near(panel(2, 85), 79, 63, 24)) << std::hex << panel(2, 85);
  EXPECT_TRUE(Near(panel(11, 85), 0xEB, 0xEB, 0xEB)) << "the open box's frame";
  EXPECT_TRUE(Near(panel(19, 85), 79, 63, 24)) << "inside the open box";
  EXPECT_TRUE(Near(panel(2, 119), 9, 11, 36)) << std::hex << panel(2, 119);
  EXPECT_TRUE(Near(panel(2, 153), 9, 11, 36)) << "the footer";

  EXPECT_GE(Count(Gold, 1250, 184, 1870, 218), 17 * 17) << "the cleared row";
  EXPECT_EQ(Count(Gold, 1250, 218, 1870, 286), 0) << "the other rows";
  EXPECT_GT(Count(Orange, 1250, 184, 1870, 218), 0) << "the P disc of 236P";
  EXPECT_GT(Count(Red, 1250, 218, 1870, 252), 0) << "the K disc of 2K";
  EXPECT_EQ(Count(Red, 1250, 184, 1870, 218), 0);
}

// The strip: 1920 x 58 from row 872, a band of alpha 156 over the clear colour giving
// (0, 0, 25), its box of 30 framed at (693, 886). The exercise box: 600 x 108 at
// (143, 470); its edge rows grey 120 at 112 give (53, 53, 89), its other rows grey 10
// at 192 - 144 x / 600 give (8, 8, 23) on the left and (2, 2, 54) at x = 597; with no
// best punish its second line is transparent.
TEST_F(ChallengeDevice, AnArmedExerciseShowsTheStripAndTheBoxAtTheirPlaces) {
  SetChallengesForTests({Named("236P")}, {Row(0, 0)}, 0, 0, false);
  Arm(true);
  ASSERT_EQ(ClearAndPresent(device_), D3D_OK);
  ASSERT_EQ(g_capture.back.width, 1920u);
  EXPECT_EQ(At(5, 871), Rgb(kClear));
  EXPECT_EQ(At(5, 930), Rgb(kClear));
  for (int y = 872; y <= 929; ++y) ASSERT_TRUE(Near(At(5, y), 0, 0, 25)) << y << " " << std::hex << At(5, y);
  EXPECT_TRUE(Near(At(1915, 900), 0, 0, 25)) << "across the whole width";
  EXPECT_TRUE(Near(At(693, 900), 250, 250, 250)) << "the strip box's frame";
  EXPECT_TRUE(Near(At(700, 900), 0, 0, 25)) << "inside it";
  EXPECT_GT(Count(Orange, 128, 872, 700, 930), 0) << "the strip's P disc";

  EXPECT_EQ(At(142, 490), Rgb(kClear));
  EXPECT_EQ(At(145, 469), Rgb(kClear));
  EXPECT_EQ(At(743, 490), Rgb(kClear));
  EXPECT_TRUE(Near(At(145, 470), 53, 53, 89)) << std::hex << At(145, 470);
  EXPECT_TRUE(Near(At(145, 490), 8, 8, 23)) << std::hex << At(145, 490);
  EXPECT_TRUE(Near(At(740, 490), 2, 2, 54)) << std::hex << At(740, 490);
  EXPECT_TRUE(Near(At(145, 523), 53, 53, 89)) << "line 1's last row";
  for (int y = 524; y < 578; ++y) ASSERT_EQ(At(145, y), Rgb(kClear)) << y;
  EXPECT_GT(Count(Orange, 143, 470, 743, 524), 0) << "the box's P disc";
}

TEST_F(ChallengeDevice, TheBoxShowsItsSecondLineForAKnownBestPunish) {
  PunishChallenge safe = Row(0, 0);
  safe.learnedDelay = 0;
  safe.bestPunish = 0;
  SetChallengesForTests({Named("6K")}, {safe}, 0, 0, false);
  Arm(true);
  ASSERT_EQ(ClearAndPresent(device_), D3D_OK);
  EXPECT_TRUE(Near(At(145, 524), 53, 53, 89)) << "line 2's first row";
  EXPECT_TRUE(Near(At(145, 540), 8, 8, 23)) << std::hex << At(145, 540);
  EXPECT_TRUE(Near(At(145, 577), 53, 53, 89)) << "line 2's last row";
  EXPECT_GT(Count(Red, 143, 470, 743, 524), 0) << "the box's K disc";
}

// A clearing 200 ms ago: the flash, 640 x 170 centred on (960, 540), white letters with
// a dark outline and nothing where neither is; the strip says "cleared" with its box
// ticked in red and its message in near white.
TEST_F(ChallengeDevice, AFreshClearingFlashesAndTheStripSaysCleared) {
  PunishChallenge cleared = Row(0, 1);
  SetChallengesForTests({Named("6P")}, {cleared}, 0, 0, false);
  SetClearedTimeForTests((g_now - 200) | 1);
  ASSERT_EQ(ClearAndPresent(device_), D3D_OK);
  ASSERT_EQ(g_capture.back.width, 1920u);
  auto white = [](uint32_t p) { return Near(p, 255, 255, 255); };
  auto outline = [](uint32_t p) { return Near(p, 20, 20, 20); };
  EXPECT_GT(Count(white, 760, 455, 1280, 625), 0) << "the letters";
  EXPECT_GT(Count(outline, 760, 455, 1280, 625), 0) << "their outline";
  EXPECT_EQ(Count(white, 0, 0, 1920, 454) + Count(white, 0, 626, 1920, 872), 0) << "nothing above or below";
  EXPECT_EQ(At(1275, 460), Rgb(kClear)) << "the flash's empty corner";

  auto nearWhite = [](uint32_t p) { return Near(p, 250, 250, 250); };
  auto tick = [](uint32_t p) { return Near(p, 0xDC, 0x1E, 0x28, 12); };
  auto green = [](uint32_t p) { return Near(p, 0x6E, 0xD2, 0x50, 12); };
  EXPECT_GT(Count(tick, 693, 886, 723, 916), 0) << "the tick";
  const int messageX = 693 + 30 + 29;
  EXPECT_GT(Count(nearWhite, messageX, 872, 1920, 930), 0) << "the message in near white";
  EXPECT_EQ(Count(green, messageX, 872, 1920, 930), 0);
  EXPECT_GT(Count(green, 0, 872, 693, 930), 0) << "the notation stays green";
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
