// The replay panel on a real Direct3D 9 device (wine's, under Xvfb): the back buffer is
// read by another plug-in's Present hook placed before the panel's, on a method table
// copied from the device's own so that the order holds whatever hooked the device class
// before; the list and the panel flag are set by the test as the menu logic sets them.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/graphics/device_slot_hooks.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_panneau.h"
#include "testsupport/fake_host.h"
#include "tests/core_replay/replay_host.h"

namespace replay_test {
namespace {

constexpr size_t kPresentSlot = 17;
constexpr size_t kDeviceMethods = 119;
constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);
constexpr uint32_t kClearRgb = 0x000040;

// 960 x 540: scale 0.5, the panel 860 x 350 at (50, 75); header 31, gap 2, rows 43.
constexpr UINT kW = 960;
constexpr UINT kH = 540;
constexpr int kLeft = 50;
constexpr int kTop = 75;
constexpr int kBackgroundX = kLeft + 1, kBackgroundY = kTop + 100;  // the gap left of the rows
constexpr int kHeaderX = kLeft + 5, kHeaderY = kTop + 5;            // before the header's labels
constexpr int kRowX = kLeft + 70, kRowY = kTop + 36;                // row 1, left of its right-aligned name

struct Capture {
  vesk::test::BackBuffer back;
  int presents = 0;
};
Capture g_capture;
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
vesk::DeviceSlotHooks g_foreign(kPresentSlot, reinterpret_cast<uintptr_t>(&ForeignPresent));

HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  ++g_capture.presents;
  vesk::test::ReadBackBuffer(device, &g_capture.back);
  using Present = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
  return reinterpret_cast<Present>(g_foreign.Previous(device))(device, source, destination, window, dirty);
}

DWORD g_now = 100000;
vesk::test::TestDevice* g_device = nullptr;
uintptr_t g_own = 0;
uintptr_t g_tableA[kDeviceMethods];
uintptr_t g_tableB[kDeviceMethods];
bool g_foreignPlaced = false;
uintptr_t g_stock = 0;  // the device class's own Present
DWORD TestClock() { return g_now; }

uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }

uint32_t Pixel(int x, int y) {
  return g_capture.back.pixels[static_cast<size_t>(y) * g_capture.back.width + x] & 0xFFFFFFu;
}

void Entry(ReplayEntry& e, uint32_t ordinal, const wchar_t* a, const wchar_t* b) {
  std::memset(&e, 0, sizeof e);
  e.ordinal = ordinal;
  e.valid = 1;
  e.char1 = 1;
  e.char2 = 2;
  wcscpy(e.name1, a);
  wcscpy(e.name2, b);
  wcscpy(e.stageName, L"Stage");
}

class ReplayPanelDevice : public ::testing::Test {
 protected:
  // One device and one copied method table for the process: every hook list keeps a
  // table for the life of the process.
  static void SetUpTestSuite() {
    StartOnce();
    g_device = new vesk::test::TestDevice(kW, kH);
    IDirect3DDevice9* d = g_device->device;
    if (d == nullptr) return;
    g_own = vesk::MethodTableOf(d);
    std::memcpy(g_tableA, reinterpret_cast<const void*>(g_own), sizeof g_tableA);
    // The module may have hooked the device class when the device was made: the copy
    // starts from what the class's hook continues with.
    if (g_tableA[kPresentSlot] == reinterpret_cast<uintptr_t>(&ReplayMenu_Present))
      g_tableA[kPresentSlot] = ReplayMenu_SuitePresentPourTest(d);
    g_stock = g_tableA[kPresentSlot];
    *reinterpret_cast<uintptr_t*>(d) = reinterpret_cast<uintptr_t>(g_tableA);
    g_foreignPlaced = g_foreign.Hook(d) == vesk::DeviceSlotHooks::Outcome::Placed;
    ReplayMenu_SurDevice(d);
  }

  // The device goes with the suite, its texture first: nothing of it is left for the
  // process's exit. Its method tables stay, as the hooks keep them.
  static void TearDownTestSuite() {
    ReplayMenu_LibererTexturePourTest();
    if (g_device->device != nullptr) *reinterpret_cast<uintptr_t*>(g_device->device) = g_own;
    delete g_device;
    g_device = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(g_device->device, nullptr);
    ASSERT_TRUE(g_foreignPlaced);
    ASSERT_EQ(g_tableA[kPresentSlot], reinterpret_cast<uintptr_t>(&ReplayMenu_Present));
    *reinterpret_cast<uintptr_t*>(g_device->device) = reinterpret_cast<uintptr_t>(g_tableA);
    ReplayMenu_HorlogePourTest(&TestClock);

    EtatReplayMenu& e = g_replayMenu;
    EnterCriticalSection(&e.section);
    savedCount_ = e.liste.nombre;
    for (uint32_t i = 0; i < 3; ++i) {
      Entry(e.liste.entrees[i], i + 1, L"Alpha", L"Beta");
      e.filtree.indices[i] = i;
    }
    InterlockedExchange(&e.liste.nombre, 3);
    InterlockedExchange(&e.filtree.nombre, 3);
    LeaveCriticalSection(&e.section);
    InterlockedExchange(&e.selectionPubliee, 0);
    InterlockedExchange(&e.confirmation, -1);
    InterlockedExchange(&e.ouvert, -1);
    e.fenetre.mode = 0;
    e.tickMenu = g_now;
    InterlockedExchange(&e.panneau, 1);
    ReplayMenu_NouvelleVersion();
  }

  void TearDown() override {
    EtatReplayMenu& e = g_replayMenu;
    InterlockedExchange(&e.panneau, 0);
    InterlockedExchange(&e.confirmation, -1);
    InterlockedExchange(&e.liste.nombre, savedCount_);
    InterlockedExchange(&e.filtree.nombre, 0);
    ReplayMenu_NouvelleVersion();
    ReplayMenu_HorlogePourTest(nullptr);
  }

  HRESULT Frame() {
    g_capture = {};
    g_device->device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    return g_device->device->Present(nullptr, nullptr, nullptr, nullptr);
  }

  LONG savedCount_ = 0;
};

TEST_F(ReplayPanelDevice, DrawsTheListOverTheBackBufferOnceAndOnlyRendersAgainOnAChange) {
  const size_t from = Log().size();
  ASSERT_EQ(Frame(), D3D_OK);
  ASSERT_EQ(g_capture.presents, 1);
  ASSERT_EQ(g_capture.back.width, kW);
  EXPECT_EQ(Pixel(kBackgroundX, kBackgroundY), Rgb(16, 10, 12));
  EXPECT_EQ(Pixel(kHeaderX, kHeaderY), Rgb(34, 28, 30));
  EXPECT_EQ(Pixel(kRowX, kRowY), Rgb(200, 150, 30));
  EXPECT_EQ(Pixel(kLeft - 2, kTop - 2), kClearRgb);

  // A pending delete without a new version: the texture drawn before is drawn again.
  InterlockedExchange(&g_replayMenu.confirmation, 0);
  g_replayMenu.confirmationType = 1;
  ASSERT_EQ(Frame(), D3D_OK);
  EXPECT_EQ(Pixel(kRowX, kRowY), Rgb(200, 150, 30));
  ReplayMenu_NouvelleVersion();
  ASSERT_EQ(Frame(), D3D_OK);
  EXPECT_EQ(Pixel(kRowX, kRowY), Rgb(170, 28, 28));

  const std::string log = LogSince(from);
  size_t lines = 0;
  for (size_t at = log.find("panneau_dessine"); at != std::string::npos; at = log.find("panneau_dessine", at + 1)) ++lines;
  EXPECT_LE(lines, 1u);
  EXPECT_NE(Log().find("panneau_dessine"), std::string::npos);
}

TEST_F(ReplayPanelDevice, NothingIsDrawnOnceTheMenuStopsUpdatingOrWithAnEmptyList) {
  g_now = g_replayMenu.tickMenu + 199;
  ASSERT_EQ(Frame(), D3D_OK);
  EXPECT_EQ(Pixel(kBackgroundX, kBackgroundY), Rgb(16, 10, 12));
  g_now = g_replayMenu.tickMenu + 200;
  ASSERT_EQ(Frame(), D3D_OK);
  EXPECT_EQ(Pixel(kBackgroundX, kBackgroundY), kClearRgb);

  g_now = g_replayMenu.tickMenu;
  InterlockedExchange(&g_replayMenu.liste.nombre, 0);
  ASSERT_EQ(Frame(), D3D_OK);
  EXPECT_EQ(Pixel(kBackgroundX, kBackgroundY), kClearRgb);
  InterlockedExchange(&g_replayMenu.liste.nombre, 3);
  InterlockedExchange(&g_replayMenu.panneau, 0);
  ASSERT_EQ(Frame(), D3D_OK);
  EXPECT_EQ(Pixel(kBackgroundX, kBackgroundY), kClearRgb);
}

TEST_F(ReplayPanelDevice, ADeviceOfAnotherMethodTableGetsItsOwnPair) {
  std::memcpy(g_tableB, reinterpret_cast<const void*>(g_own), sizeof g_tableB);
  g_tableB[kPresentSlot] = g_stock;
  const uintptr_t stock = g_stock;
  IDirect3DDevice9* d = g_device->device;
  *reinterpret_cast<uintptr_t*>(d) = reinterpret_cast<uintptr_t>(g_tableB);
  ReplayMenu_SurDevice(d);
  EXPECT_EQ(g_tableB[kPresentSlot], reinterpret_cast<uintptr_t>(&ReplayMenu_Present));
  EXPECT_EQ(g_tableA[kPresentSlot], reinterpret_cast<uintptr_t>(&ReplayMenu_Present));
  ReplayMenu_SurDevice(d);  // once per table
  EXPECT_EQ(Frame(), D3D_OK);
  EXPECT_EQ(g_capture.presents, 0) << "table B continues with the device's own Present";
  EXPECT_NE(stock, 0u);
  *reinterpret_cast<uintptr_t*>(d) = reinterpret_cast<uintptr_t>(g_tableA);
}

// Panel coordinates (860 x 350) to the back buffer.
uint32_t PanelPixel(int x, int y) { return Pixel(kLeft + x, kTop + y); }

void Cell(CelluleFiltre& c, uint8_t id, const wchar_t* name, uint32_t inList, uint32_t inArchive) {
  c = CelluleFiltre{};
  c.personnage = id;
  wcscpy(c.nom, name);
  c.dansListe = inList;
  c.dansArchive = inArchive;
}

void OpenWindow(uint8_t mode, uint32_t cells, uint32_t cursor) {
  EtatReplayMenu& e = g_replayMenu;
  EnterCriticalSection(&e.section);
  e.fenetre.mode = mode;
  e.fenetre.cellules = cells;
  e.fenetre.curseur = cursor;
  e.fenetre.premiere = 0;
  LeaveCriticalSection(&e.section);
  ReplayMenu_NouvelleVersion();
}

TEST_F(ReplayPanelDevice, CharacterWindowOverTheDarkenedPanel) {
  // Panel 860 x 350, hh 31: gap 10, cells 71 x (41 + 18); 3 cells in one row 233 wide,
  // window 253 x 144 at (303, 103); the grid from (313, 144), 81 between cell starts.
  EtatReplayMenu& e = g_replayMenu;
  Cell(e.fenetre.cases[0], 255, L"", 0, 0);
  Cell(e.fenetre.cases[1], 1, L"", 2, 1);
  Cell(e.fenetre.cases[2], 2, L"", 1, 0);
  OpenWindow(1, 3, 1);
  ASSERT_EQ(Frame(), D3D_OK);
  EXPECT_EQ(Pixel(kBackgroundX, kBackgroundY), Rgb(4, 2, 3)) << "the panel is darkened to a quarter";
  EXPECT_EQ(PanelPixel(303, 103), Rgb(200, 150, 30)) << "window border";
  EXPECT_EQ(PanelPixel(306, 106), Rgb(24, 18, 20)) << "window ground";
  EXPECT_EQ(PanelPixel(314, 145), Rgb(48, 44, 46)) << "cell 0";
  EXPECT_EQ(PanelPixel(394, 144), Rgb(255, 220, 120)) << "cursor cell border";
  EXPECT_EQ(PanelPixel(397, 148), Rgb(200, 150, 30)) << "cursor cell";
  EXPECT_EQ(PanelPixel(476, 145), Rgb(48, 44, 46)) << "cell 2";
  EXPECT_EQ(PanelPixel(600, 2), Rgb(8, 7, 7)) << "the header band outside the window";
  OpenWindow(0, 0, 0);
}

TEST_F(ReplayPanelDevice, PlayerWindowScrollsToTheCursor) {
  // hh 31: lines 24 high, (350 - 93) / 24 = 10 visible; 387 wide at 236, margin 7, window
  // 285 high at 32; lines from (243, 70). Cursor 29 of 30: lines 20 to 29, the cursor's
  // line the 10th at 286.
  EtatReplayMenu& e = g_replayMenu;
  Cell(e.fenetre.cases[0], 255, L"", 0, 0);
  for (uint32_t i = 1; i < 30; ++i) Cell(e.fenetre.cases[i], 0, L"Player", i, 0);
  OpenWindow(2, 30, 29);
  ASSERT_EQ(Frame(), D3D_OK);
  EXPECT_EQ(e.fenetre.premiere, 20u);
  EXPECT_EQ(PanelPixel(236, 32), Rgb(200, 150, 30)) << "window border";
  EXPECT_EQ(PanelPixel(243, 286), Rgb(255, 220, 120)) << "cursor line border";
  EXPECT_EQ(PanelPixel(245, 288), Rgb(200, 150, 30)) << "cursor line";
  EXPECT_EQ(PanelPixel(245, 264), Rgb(48, 44, 46)) << "line 28";
  EXPECT_EQ(PanelPixel(245, 240), Rgb(40, 36, 38)) << "line 27";
  OpenWindow(0, 0, 0);
}

TEST_F(ReplayPanelDevice, FacesAreBlendedIntoTheirFrame) {
  // Rows of 43 (7 in a list of 319, gap 2): row 0 spans 2..858 from 33; ordinal 60, players
  // 488, faces 34 high and 58 wide, names 166, face1 at (233, 37).
  Visage& face = g_replayMenu.visages[1];
  for (int y = 0; y < kVisageHauteur; ++y)
    for (int x = 0; x < kVisageLargeur; ++x)
      face.pixels[y * kVisageLargeur + x] = x < kVisageLargeur / 2 ? 0xFFC82828u : 0xFF2828C8u;
  face.ok = 1;
  ReplayMenu_NouvelleVersion();
  ASSERT_EQ(Frame(), D3D_OK);
  face.ok = 0;
  ReplayMenu_NouvelleVersion();
  EXPECT_EQ(PanelPixel(231, 50), Rgb(255, 230, 160)) << "face frame of the selected row";
  EXPECT_EQ(PanelPixel(235, 50), Rgb(200, 40, 40)) << "the picture's left half on the left";
  EXPECT_EQ(PanelPixel(288, 50), Rgb(40, 40, 200)) << "its right half on the right";
}

HRESULT STDMETHODCALLTYPE FailingCreateTexture(IDirect3DDevice9*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                               IDirect3DTexture9**, HANDLE*) {
  return D3DERR_OUTOFVIDEOMEMORY;
}

TEST_F(ReplayPanelDevice, ATextureThatCannotBeMadeIsLoggedAndTriedAgain) {
  constexpr size_t kCreateTextureSlot = 23;
  static uintptr_t tableC[kDeviceMethods];
  std::memcpy(tableC, g_tableA, sizeof tableC);
  tableC[kCreateTextureSlot] = reinterpret_cast<uintptr_t>(&FailingCreateTexture);
  IDirect3DDevice9* d = g_device->device;
  const size_t from = Log().size();
  g_replayMenu.reglages.width = 1700;  // another size: the texture must be made again
  *reinterpret_cast<uintptr_t*>(d) = reinterpret_cast<uintptr_t>(tableC);
  Frame();
  *reinterpret_cast<uintptr_t*>(d) = reinterpret_cast<uintptr_t>(g_tableA);
  EXPECT_NE(LogSince(from).find("texture_impossible"), std::string::npos);
  ASSERT_EQ(Frame(), D3D_OK);
  g_replayMenu.reglages.width = 1720;
  EXPECT_EQ(Pixel(kBackgroundX, kBackgroundY), Rgb(16, 10, 12)) << "drawn the next frame";
}

TEST(ReplayPanelVisible, FlagAndMenuUpdateAge) {
  EXPECT_TRUE(ReplayMenu_PanneauVisible(1, 1000, 1000));
  EXPECT_TRUE(ReplayMenu_PanneauVisible(1, 1000, 1199));
  EXPECT_FALSE(ReplayMenu_PanneauVisible(1, 1000, 1200));
  EXPECT_FALSE(ReplayMenu_PanneauVisible(0, 1000, 1000));
  EXPECT_TRUE(ReplayMenu_PanneauVisible(1, 0xFFFFFF80u, 0x40));  // across the tick's wrap
}

}  // namespace
}  // namespace replay_test
