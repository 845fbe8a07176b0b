// The borderless window with the module's objects linked into the test: which window is
// the game's, the popup over its monitor, and the toggle's step back to the frame.
#include <gtest/gtest.h>

#include <windows.h>

#include "core/display/ecran.h"

namespace {

// At 800 x 600 these sizes sit well above the 320 x 240 client area that the first test shows is
// the smallest size counted as the game's.
constexpr int kLargeur = 800;
constexpr int kHauteur = 600;

// Owns one top-level window made on the test thread from the system STATIC class, so no window
// class has to be registered. The destructor destroys it, so no window from one test is left for
// Borderless_Trouver to find in the next.
struct Fenetre {
  HWND handle;
  Fenetre(DWORD style, DWORD etendu, int largeur, int hauteur)
      : handle(CreateWindowExW(etendu, L"STATIC", L"jeu", style, 40, 30, largeur, hauteur, nullptr, nullptr, nullptr,
                               nullptr)) {}
  ~Fenetre() { DestroyWindow(handle); }
};

// The full monitor rectangle, taskbar included, is what a borderless popup must cover exactly. A
// window on no monitor falls back to the primary one, so the expected rectangle is always a real
// monitor.
RECT Moniteur(HWND fenetre) {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(fenetre, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcMonitor;
}

RECT Rect(HWND fenetre) {
  RECT r = {};
  GetWindowRect(fenetre, &r);
  return r;
}

// WS_POPUP has no frame, so these window sizes are their client areas. 319 x 240 and 320 x 239
// each fall one pixel short on one side, while the hidden window and the tool window are refused
// whatever their size.
TEST(BorderlessFenetre, OnlyAVisibleTopLevelWindowOfEnoughClientAreaIsTheGames) {
  const Fenetre cachee(WS_OVERLAPPEDWINDOW, 0, kLargeur, kHauteur);
  const Fenetre outil(WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_TOOLWINDOW, kLargeur, kHauteur);
  const Fenetre petite(WS_POPUP | WS_VISIBLE, 0, 319, 240);
  const Fenetre basse(WS_POPUP | WS_VISIBLE, 0, 320, 239);
  // This check runs before `juste` exists, so the null result shows that all four windows above
  // are rejected, not just that a later window is preferred.
  EXPECT_EQ(Borderless_Trouver(), nullptr);
  const Fenetre juste(WS_POPUP | WS_VISIBLE, 0, 320, 240);
  EXPECT_EQ(Borderless_Trouver(), juste.handle);
}

TEST(BorderlessFenetre, AFramedWindowBecomesAPopupOverItsMonitorAndTheToggleRestoresItsFrame) {
  const Fenetre jeu(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, kLargeur, kHauteur);
  ASSERT_NE(jeu.handle, nullptr);
  ASSERT_EQ(Borderless_Trouver(), jeu.handle);
  const RECT cadre = Rect(jeu.handle);
  // The whole framed style is kept so that after the toggle every one of its bits, not only
  // WS_CAPTION, can be checked as set again.
  const auto styleCadre = static_cast<DWORD>(GetWindowLongW(jeu.handle, GWL_STYLE));

  Borderless_Appliquer(jeu.handle);
  const auto style = static_cast<DWORD>(GetWindowLongW(jeu.handle, GWL_STYLE));
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE), static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
  const RECT moniteur = Moniteur(jeu.handle);
  const RECT couvert = Rect(jeu.handle);
  EXPECT_TRUE(EqualRect(&couvert, &moniteur)) << couvert.right << "x" << couvert.bottom;

  // From borderless the toggle goes to the framed window.
  EXPECT_EQ(Borderless_Basculer(jeu.handle), 1);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(jeu.handle, GWL_STYLE)) & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  // Masking with the old style checks that each bit the framed window had is back; extra bits are
  // allowed.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(jeu.handle, GWL_STYLE)) & styleCadre, styleCadre);
  const RECT remis = Rect(jeu.handle);
  // Position and size both return: the window is back at 40,30 with its 800 x 600 outer size.
  EXPECT_TRUE(EqualRect(&remis, &cadre)) << remis.left << "," << remis.top << " " << remis.right << "x" << remis.bottom;

  // Then full screen (the frame stays), then borderless again.
  EXPECT_EQ(Borderless_Basculer(jeu.handle), 0);
  // The returned modes run 1, 0, 2, the same order as Borderless_Suivant's table in regles_test,
  // and the popup covers the monitor again.
  EXPECT_EQ(Borderless_Basculer(jeu.handle), 2);
  const RECT encore = Rect(jeu.handle);
  EXPECT_TRUE(EqualRect(&encore, &moniteur));
}

}  // namespace
