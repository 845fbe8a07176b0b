// The overlay window on the test's display: its place and font from the game window's
// client area, its layered colour key, its picture, and the focus it never takes.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>

#include "extra/costume/footer/costume_footer.h"
#include "extra/costume/footer/footer_paint.h"
#include "tests/extra_costume_footer/footer_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;
using namespace vesk::extra::Footer;

HWND ShownOverlay() {
  FooterTest::Advance(1000);  // the help line long gone
  FooterUpdateHook(kBase + kScreenObject);
  CostumeFooter::Poll();
  return FooterWindowForTests();
}

TEST_F(FooterTest, TheOverlaySitsOnTheGivenFractionsOfA480PixelGameWithTheSmallestFont) {
  const HWND overlay = ShownOverlay();
  ASSERT_NE(overlay, nullptr);
  // Client 640 x 480 at (100, 50): x + 640 x 46 / 100, y + 480 x 885 / 1000, 640 x 27 / 100, 480 x 52 / 1000.
  RECT r{};
  ASSERT_TRUE(GetWindowRect(overlay, &r));
  EXPECT_EQ(r.left, 100 + 294);
  EXPECT_EQ(r.top, 50 + 424);
  EXPECT_EQ(r.right - r.left, 172);
  EXPECT_EQ(r.bottom - r.top, 24);
  EXPECT_EQ(FooterFontHeightForTests(), 14);  // 480 x 30 / 1147 is 12
  const LONG_PTR ex = GetWindowLongPtrW(overlay, GWL_EXSTYLE);
  for (LONG_PTR style : std::initializer_list<LONG_PTR>{WS_EX_TOOLWINDOW, WS_EX_TRANSPARENT, WS_EX_LAYERED, WS_EX_NOACTIVATE, WS_EX_TOPMOST})
    EXPECT_NE(ex & style, 0) << std::hex << style;
  EXPECT_EQ(GetWindowLongPtrW(overlay, GWL_STYLE) & WS_POPUP, WS_POPUP);
  EXPECT_EQ(GetWindow(overlay, GW_OWNER), GameWindow());
  COLORREF key = 1;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(overlay, &key, &alpha, &flags));
  EXPECT_EQ(key, RGB(0, 0, 0));  // the alpha only counts with LWA_ALPHA, and is not asked for
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
  wchar_t name[64] = {};
  GetClassNameW(overlay, name, 64);
  EXPECT_STREQ(name, L"Vesk_CostumeFooter");
}

TEST_F(FooterTest, TheOverlayNeverTakesTheFocusNorTheMouse) {
  SetForegroundWindow(GameWindow());
  const HWND before = GetForegroundWindow();
  const HWND overlay = ShownOverlay();
  ASSERT_NE(overlay, nullptr);
  for (int i = 0; i < 5; ++i) CostumeFooter::Poll();
  EXPECT_EQ(GetForegroundWindow(), before);
  EXPECT_NE(GetForegroundWindow(), overlay);
  EXPECT_NE(GetActiveWindow(), overlay);
  EXPECT_EQ(SendMessageW(overlay, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
  EXPECT_EQ(SendMessageW(overlay, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  EXPECT_EQ(SendMessageW(overlay, WM_ERASEBKGND, 0, 0), 1);
}

TEST_F(FooterTest, ALargerGameGivesALargerFontAndALeavingScreenHidesTheOverlay) {
  ASSERT_TRUE(SetWindowPos(GameWindow(), nullptr, 0, 0, 1920, 1147, SWP_NOZORDER | SWP_NOACTIVATE));
  const HWND overlay = ShownOverlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(FooterFontHeightForTests(), 30);
  SetMenuState(0);
  Slot();
  CostumeFooter::Poll();
  EXPECT_FALSE(IsWindowVisible(overlay));
  EXPECT_EQ(FooterWindowForTests(), overlay);  // kept, only hidden
  ASSERT_TRUE(SetWindowPos(GameWindow(), nullptr, 100, 50, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE));
}

// The picture the window paints, read back from a bitmap of the overlay's size.
std::map<COLORREF, int> Paint(int width, int height, int font, std::wstring_view text) {
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  std::memset(bits, 0x7F, static_cast<size_t>(width) * height * 4);
  PaintFooter(dc, RECT{0, 0, width, height}, font, text);
  GdiFlush();
  std::map<COLORREF, int> counts;
  const auto* pixels = static_cast<const uint32_t*>(bits);
  for (int i = 0; i < width * height; ++i) {
    const uint32_t p = pixels[i];
    ++counts[RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)];
  }
  // The left columns lie before the badge: the colour key.
  for (int y = 0; y < height; ++y) EXPECT_EQ(pixels[y * width] & 0xFFFFFF, 0u) << y;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return counts;
}

TEST(FooterPaint, TheBlackKeyFramesTheBadgeInItsColours) {
  const std::map<COLORREF, int> counts = Paint(172, 24, 14, L"Costume effects: ON");
  EXPECT_GT(counts.count(RGB(0, 0, 0)), 0u);
  EXPECT_EQ(counts.count(RGB(0x7F, 0x7F, 0x7F)), 0u);  // every pixel painted
  for (COLORREF c : {kBadgeFill, kBadgeEdge, kBadgeInner, kBadgeLetters, kText})
    EXPECT_GT(counts.count(c), 0u) << std::hex << c;
}

TEST(FooterPaint, TheBadgeStandsLeftOfTheTextAndNeverBeforeColumn3) {
  // f 14: badge 23 x 18, gap 4; L = 300 - (100 + 23 + 8) = 169, T = (40 - 18) / 2 = 11.
  const BadgeBox box = BadgeFor(14, 100, 300, 40);
  EXPECT_EQ(box.left, 169);
  EXPECT_EQ(box.top, 11);
  EXPECT_EQ(box.width, 23);
  EXPECT_EQ(box.height, 18);
  EXPECT_EQ(BadgeFor(14, 100, 135, 40).left, 4);  // 135 - 131
  EXPECT_EQ(BadgeFor(14, 100, 134, 40).left, 3);  // 3 stays 3
  EXPECT_EQ(BadgeFor(14, 100, 120, 40).left, 3);  // below 0
}

}  // namespace
}  // namespace vesk::test
