// The overlay's picture: a black (transparent) field, the game's R1 badge and the state
// text with its shadow, right-aligned in the client rectangle.
#pragma once

#include <windows.h>

#include <string_view>

namespace vesk::extra::Footer {

inline constexpr COLORREF kBadgeEdge = RGB(0x6E, 0x6E, 0x67);
inline constexpr COLORREF kBadgeFill = RGB(0x2D, 0x2D, 0x2B);
inline constexpr COLORREF kBadgeInner = RGB(0x9B, 0x9C, 0x8F);
inline constexpr COLORREF kBadgeLetterShadow = RGB(0x0F, 0x0F, 0x0F);
inline constexpr COLORREF kBadgeLetters = RGB(0xD7, 0xD7, 0xC8);
inline constexpr COLORREF kTextShadow = RGB(0x18, 0x18, 0x18);
inline constexpr COLORREF kText = RGB(0xD2, 0xD2, 0xC6);

struct BadgeBox {
  int left;
  int top;
  int width;
  int height;
};
// The badge's place for a font height, a text width and the client size.
BadgeBox BadgeFor(int fontHeight, int textWidth, int clientWidth, int clientHeight);

void PaintFooter(HDC dc, const RECT& client, int fontHeight, std::wstring_view text);

}  // namespace vesk::extra::Footer
