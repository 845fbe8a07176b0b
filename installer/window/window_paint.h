// Painting of the main window: a dark, card-based look drawn entirely by WM_PAINT into
// a memory bitmap.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace palette {
constexpr COLORREF Background = RGB(0x0A, 0x0B, 0x14);
constexpr COLORREF Panel = RGB(0x14, 0x16, 0x26);
constexpr COLORREF PanelHover = RGB(0x1B, 0x1E, 0x33);
constexpr COLORREF Border = RGB(0x2A, 0x2D, 0x42);
constexpr COLORREF BrightText = RGB(0xEE, 0xF0, 0xF4);
constexpr COLORREF MutedText = RGB(0xA7, 0xAD, 0xBB);
constexpr COLORREF DimText = RGB(0x70, 0x74, 0x80);
constexpr COLORREF Accent = RGB(0xFF, 0x6F, 0x9F);
constexpr COLORREF AccentHover = RGB(0xFB, 0x88, 0xB0);
constexpr COLORREF Good = RGB(0x7F, 0xF0, 0xB0);
constexpr COLORREF Warning = RGB(0xFF, 0xC8, 0x6B);
constexpr COLORREF InstalledPill = RGB(0x22, 0x34, 0x39);
constexpr COLORREF NotInstalledPill = RGB(0x28, 0x2B, 0x3A);
constexpr COLORREF CornerNear = RGB(0x11, 0x0E, 0x18);
constexpr COLORREF CornerFar = RGB(0x0D, 0x0D, 0x1B);
}  // namespace palette

// percent % of a over (100 − percent) % of b, per channel, truncated.
COLORREF MixColour(COLORREF a, COLORREF b, int percent);

// The six fonts, scaled by dpi; created once at start.
void CreateWindowFonts(int dpi);

void FillRoundRect(HDC dc, int left, int top, int right, int bottom, COLORREF fill, COLORREF border, int radius);

// WM_PAINT of the main window.
void PaintMainWindow(HWND window);

// The status line's rectangle and its text drawn there, wrapped (FitStatusLines) and
// centred as a block; a test draws the same text to compare with a window's pixels.
RECT StatusRect();
void PaintStatusText(HDC dc, const wchar_t* text);
// The lines the status line shows of text, in the small font at DpiScale selected into dc.
std::vector<std::wstring> StatusLines(HDC dc, const wchar_t* text);
// The game folder as the folder line shows it in width pixels of the font selected in
// dc: shortened in the middle, its own name kept at the end.
std::wstring ShortenedFolder(HDC dc, const wchar_t* folder, int width);
