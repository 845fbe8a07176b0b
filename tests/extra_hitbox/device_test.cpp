// The hitbox viewer's Present hook on real Direct3D 9 devices (wine's, under Xvfb), with
// Vozoro Zudozivu's hook on the same device class and another plug-in's hook placed
// before both, which copies the back buffer it is handed and counts the presents. The
// fake host holds the camera (V identity, P giving w = z) and the collision tables.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "extra/training/hitbox/hitbox.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "common/host/host_address.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::Hitbox {
namespace {

using vesk::test::ReadBackBuffer;
using vesk::test::TestDevice;
using vesk::test::WaitUntil;
using vesk::HostAt;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;
namespace Vozoro = vesk::extra::VozoroZudozivu;

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;
constexpr uint32_t kMapOffset = 0x2100000;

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

DWORD g_now = 100000;
DWORD TestClock() { return g_now; }

std::mutex g_linesLock;
std::vector<std::string> g_lines;
struct Line {
  std::string event;
  long a, b, c, d;
};
std::vector<Line> g_logged;
void Observe(const char* event, long a, long b, long c, long d) {
  std::lock_guard<std::mutex> lock(g_linesLock);
  g_logged.push_back({event, a, b, c, d});
}
bool Logged(const std::string& event) {
  std::lock_guard<std::mutex> lock(g_linesLock);
  for (const Line& line : g_logged) {
    if (line.event == event) return true;
  }
  return false;
}
std::vector<Line> LinesOf(const std::string& event) {
  std::lock_guard<std::mutex> lock(g_linesLock);
  std::vector<Line> out;
  for (const Line& line : g_logged) {
    if (line.event == event) out.push_back(line);
  }
  return out;
}

void WriteF32(uint32_t offset, float v) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &v, 4);
  WriteHost(offset, bytes);
}
void WritePoint(uint32_t offset, float x, float y, float z) {
  WriteF32(offset, x);
  WriteF32(offset + 4, y);
  WriteF32(offset + 8, z);
}

void WriteCamera() {
  for (int i = 0; i < 16; ++i) {
    WriteF32(GameCameraMatrices + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    WriteF32(kProjectionMatrix + 4 * i, (i == 0 || i == 5 || i == 11) ? 1.0f : 0.0f);
  }
}

void SetTraining(bool on) {
  WriteHostU32(Vozoro::GameTrainingWordA, 0);
  WriteHostU32(Vozoro::GameTrainingWordB, 0);
  WriteHostU32(Vozoro::GameModeWord, on ? Vozoro::kTrainingMode : 0);
  WriteHostU32(Vozoro::GameTrainingWordC, Vozoro::kTrainingMode);
}

// Both shape maps empty and both fighters' attacks active.
void ClearShapes() {
  for (int side = 0; side < 2; ++side) {
    const uint32_t map = kMapOffset + 16 * side;
    WriteHost(map, std::vector<uint8_t>(16, 0xFF));
    WriteHostU32(GamePlayerBlock + kPlayerBlockSize * side + kShapeMapPointer, static_cast<uint32_t>(HostAt(map)));
    WriteHost(GamePlayerBlock + kPlayerBlockSize * side + kAttackActive, {1});
  }
  WriteHost(GameCollisionShapes, std::vector<uint8_t>(60, 0));
  WriteHost(kBodyKinds, std::vector<uint8_t>(64, 0));
}

// Side 0 slot 0: an attack sphere at (0, 0, 2) of radius 0.5: centre (320, 240), 80
// pixels across and 60 down.
void AttackSphere() {
  WriteHost(kMapOffset, {0});
  WriteHost(GameCollisionShapes, {kKindSphere});
  WriteF32(kAttackSphereRadius, 0.5f);
  WritePoint(kAttackSphereCentre, 0, 0, 2);
}

// The shape map's slot 0 in each test decides what of it is drawn; the old trail's
// afterimages are long gone at each test's fresh clock.
std::unique_ptr<TestDevice> g_device;
void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_device = std::make_unique<TestDevice>(kWidth, kHeight);
    ASSERT_NE(g_device->device, nullptr);
    ASSERT_EQ(g_foreign.Hook(g_device->device), DeviceSlotHooks::Outcome::Placed);
    vesk::test::WriteStockIdentity();
    for (const CodeProbe& probe : kCodeProbes)
      WriteHost(probe.offset, std::vector<uint8_t>(probe.bytes, probe.bytes + kProbeBytes));
    WriteCamera();
    SetClockForTests(&TestClock);
    Vozoro::SetClockForTests(&TestClock);
    SetJournalObserverForTests(&Observe);
    Punish_Demarrer(GetModuleHandleW(nullptr));
    Hitbox_Demarrer();
    ASSERT_TRUE(WaitUntil([] { return Vozoro::Ready() && Logged(kStartEvent); }, vesk::test::kGenerousWaitMs));
    Punish_HookDevice(g_device->device);
    Hitbox_HookDevice(g_device->device);
  });
}

class HitboxDevice : public ::testing::Test {
 protected:
  // The device goes before the process ends, Vozoro Zudozivu's banner texture on it
  // first: a device still alive at the exit has Wine cut its render thread off with its
  // GL context current, after which the GL library's exit may find its heap broken.
  static void TearDownTestSuite() {
    Vozoro::ReleaseOverlayTexturesForTests();
    g_device.reset();
  }
  void SetUp() override {
    Start();
    ASSERT_NE(g_device, nullptr);
    SetSettingsForTests({kDefaultTouche, true, true});
    SetModeForTests(kModeBodies);
    SetTraining(true);
    ClearShapes();
    g_now += 10000;
  }
  static HRESULT Present() {
    g_capture = {};
    g_device->device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    return g_device->device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  static uint32_t At(int x, int y) { return g_capture.back.pixels[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF; }
  static int R(uint32_t p) { return (p >> 16) & 0xFF; }
  static int G(uint32_t p) { return (p >> 8) & 0xFF; }
  static bool Red(uint32_t p) { return R(p) > 90 && G(p) < 40; }
  // Orange's green is 0x96 / 0xFF of its red, red's 0x2D / 0xFF, however many fills overlap.
  static bool Orange(uint32_t p) { return R(p) > 90 && G(p) * 100 > R(p) * 45 && G(p) * 100 < R(p) * 75; }
  // Every pixel outside the ellipse of half-axes (ax, ay) around (cx, cy) is black.
  static int LitOutside(float cx, float cy, float ax, float ay) {
    int lit = 0;
    for (UINT y = 0; y < kHeight; ++y) {
      for (UINT x = 0; x < kWidth; ++x) {
        const float dx = (static_cast<float>(x) - cx) / ax;
        const float dy = (static_cast<float>(y) - cy) / ay;
        if (dx * dx + dy * dy > 1.0f && At(x, y) != 0) ++lit;
      }
    }
    return lit;
  }
  static int Lit() { return LitOutside(0, 0, 1e-6f, 1e-6f); }
};

TEST_F(HitboxDevice, TheHookIsPlacedOnceAndChainsBehindVozoroZudozivusOnTheSameClass) {
  EXPECT_EQ(BuildState(), 0) << "compared on the first present only";
  EXPECT_EQ(PresentHooks().Count(), 1);
  EXPECT_EQ(PresentHooks().Previous(g_device->device), reinterpret_cast<uintptr_t>(&Punish_Present));
  EXPECT_EQ(Vozoro::PresentHooks().Previous(g_device->device), reinterpret_cast<uintptr_t>(&ForeignPresent));
  TestDevice second(320, 240);  // through both CreateDevice hooks
  ASSERT_NE(second.device, nullptr);
  EXPECT_EQ(PresentHooks().Count(), 1);
  ASSERT_EQ(LinesOf("affichage_accroche").size(), 1u);
  EXPECT_EQ(LinesOf("affichage_accroche")[0].a, 1);
}

TEST_F(HitboxDevice, AnAttackSphereShowsRedAtItsCentreAndNothingBeyondItsHalo) {
  AttackSphere();
  ASSERT_EQ(Present(), D3D_OK);
  ASSERT_EQ(g_capture.presents, 1);
  ASSERT_EQ(BuildState(), 1);
  EXPECT_TRUE(Logged("version_ok"));
  ASSERT_EQ(g_capture.back.width, kWidth);
  EXPECT_TRUE(Red(At(323, 243))) << std::hex << At(323, 243);
  EXPECT_TRUE(Red(At(320 + 70, 240))) << "inside the disc near its edge";
  // The halo: 1.12 r, its copies one pixel right and down.
  EXPECT_EQ(LitOutside(320, 240, 80 * 1.12f + 3, 60 * 1.12f + 3), 0);

  SetSettingsForTests({kDefaultTouche, false, true});  // plain outlines at the radius
  ASSERT_EQ(Present(), D3D_OK);
  EXPECT_EQ(At(323, 243), 0u) << "no fill without Style";
  EXPECT_EQ(LitOutside(320, 240, 80 + 2.5f, 60 + 2.5f), 0) << "nothing beyond its radius";
  EXPECT_GT(Lit(), 0);
}

// Side 1 slot 0: a capsule (-1, 0, 3) to (1, 0, 3) of 0.3: x 213..427 at row 240, 24
// pixels up and down.
TEST_F(HitboxDevice, ACapsuleShowsOrangeAlongItsLength) {
  WriteHost(kMapOffset + 16, {0});
  WriteHost(GameCollisionShapes + 30, {kKindCapsule});
  WriteF32(kAttackCapsuleRadius + 60, 0.3f);
  WritePoint(kAttackCapsuleEnds + 32 * 15, -1, 0, 3);
  WritePoint(kAttackCapsuleEnds + 32 * 15 + kSecondEnd, 1, 0, 3);
  ASSERT_EQ(Present(), D3D_OK);
  for (const int x : {215, 267, 322, 373, 425}) EXPECT_TRUE(Orange(At(x, 243))) << x << " " << std::hex << At(x, 243);
  for (const int x : {267, 322, 373}) {
    EXPECT_EQ(At(x, 240 - 33), 0u) << x;
    EXPECT_EQ(At(x, 240 + 34), 0u) << x;
  }
  EXPECT_EQ(At(180, 243), 0u) << "beyond end 1's disc";
}

// Side 0 slot 2: a body sphere at (0, 1, 4) of 0.4 (centre (320, 180)); attacks off.
TEST_F(HitboxDevice, BodiesShowInModeOneOnlyAndTheStatisticsLineCountsThem) {
  WriteHost(kMapOffset + 2, {2});
  WriteHost(kBodyKinds + 4, {kKindSphere});
  WriteF32(kBodySphereRadius + 8, 0.4f);
  WritePoint(kBodySphereCentre + 32, 0, 1, 4);
  WritePoint(kBodySphereCentre, 0, 0, 0);  // slot 0's centre: behind the camera
  WriteHost(GamePlayerBlock + kAttackActive, {0});
  ASSERT_EQ(Present(), D3D_OK);
  EXPECT_GT(Lit(), 0);
  EXPECT_EQ(LitOutside(320, 180, 32 + 3, 24 + 3), 0);
  auto releve = LinesOf(kStatisticsEvent);
  ASSERT_FALSE(releve.empty());
  EXPECT_EQ(releve.back().a, 0);
  EXPECT_EQ(releve.back().b, 0);
  EXPECT_EQ(releve.back().c, 1);
  EXPECT_EQ(releve.back().d, -10001);

  SetModeForTests(kModeAttacks);
  g_now += 3000;
  WritePoint(kBodySphereCentre, 1, 0.5f, 2);  // (480, 180)
  ASSERT_EQ(Present(), D3D_OK);
  EXPECT_EQ(Lit(), 0) << "no bodies in mode 2";
  releve = LinesOf(kStatisticsEvent);
  EXPECT_EQ(releve.back().c, 0);
  EXPECT_EQ(releve.back().d, 480L * 10000 + 180);
  g_now += 2999;
  const size_t lines = releve.size();
  ASSERT_EQ(Present(), D3D_OK);
  EXPECT_EQ(LinesOf(kStatisticsEvent).size(), lines) << "one line every 3000 ms";
}

TEST_F(HitboxDevice, NothingIsDrawnOutsideTrainingOrInModeZeroButEachImageIsPresentedOnce) {
  AttackSphere();
  SetTraining(false);
  ASSERT_EQ(Present(), D3D_OK);
  EXPECT_EQ(g_capture.presents, 1);
  EXPECT_EQ(Lit(), 0);
  SetTraining(true);
  SetModeForTests(kModeOff);
  ASSERT_EQ(Present(), D3D_OK);
  EXPECT_EQ(g_capture.presents, 1);
  EXPECT_EQ(Lit(), 0);
}

// Vozoro Zudozivu's banner (960 x 540 back buffers give it columns 75..394 and rows
// 191..223; here 640 x 480) and the sphere, both on the one image presented.
TEST_F(HitboxDevice, VozoroZudozivusBannerAndTheShapesShowOnTheSameImage) {
  AttackSphere();
  Punish_Banner(1, L"CHALLENGE CLEARED", L"");
  g_now += 500;
  ASSERT_EQ(Present(), D3D_OK);
  ASSERT_EQ(g_capture.presents, 1);
  int green = 0;
  for (uint32_t p : g_capture.back.pixels) {
    const int r = R(p & 0xFFFFFF), g = G(p & 0xFFFFFF), b = static_cast<int>(p & 0xFF);
    green += g > r + 40 && g > b + 40;
  }
  EXPECT_GT(green, 0) << "the banner's title in the green of kind 1";
  EXPECT_TRUE(Red(At(323, 243))) << std::hex << At(323, 243);
}

// A device class the hook was never placed on has no Present to call: the image is not
// presented and the caller is told so.
TEST_F(HitboxDevice, WithoutARecordedPresentTheHookAnswersInvalidCall) {
  SetModeForTests(kModeOff);
  uintptr_t table[18] = {};
  struct {
    uintptr_t* methods;
  } unknown{table};
  EXPECT_EQ(Hitbox_Present(reinterpret_cast<IDirect3DDevice9*>(&unknown), nullptr, nullptr, nullptr, nullptr),
            D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace vesk::extra::Hitbox
