// Layout of the main window: the design rectangles at 96 DPI, their scaling, hit
// testing and the DPI that makes the whole window fit the work area. Pure functions of
// their arguments, apart from LayoutWindow and HitTest which use the program state.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

constexpr int DesignDpi = 96;
constexpr int ClientDesignWidth = 860;
constexpr int ClientDesignHeight = 794;
constexpr int ButtonCount = 7;
constexpr int HitCardFirst = 100;
constexpr int HitNothing = -1;

enum ButtonIndex {
  ButtonChange = 0,
  ButtonRepair = 1,
  ButtonUninstall = 2,
  ButtonInstall = 3,
  ButtonAddZips = 4,
  ButtonControls = 5,
  ButtonUpdate = 6,
};

struct ButtonDesign {
  const wchar_t* label;
  RECT rect;  // design units
};

extern const ButtonDesign Buttons[ButtonCount];
extern RECT ButtonRects[ButtonCount];  // scaled, set by LayoutWindow

// value × dpi / 96, rounded as MulDiv rounds.
int Scaled(int value, int dpi);
RECT ScaledRect(const RECT& design, int dpi);

RECT CardDesignRect(int card);
RECT CheckboxDesignRect(int card);
RECT DropZoneDesignRect(int card);

// The buttons (in their test order), then the cards; -1 elsewhere.
int HitTestRects(const RECT* buttons, const RECT* cards, int x, int y);

// The DPI to use: the screen's, made smaller when the window would not fit the work
// area with its frame and a 16-pixel margin.
int FitDpi(int screenDpi, int workWidth, int workHeight, int frameWidth, int frameHeight);

// Scales every button and card rectangle of the program state by dpi.
void LayoutWindow(int dpi);
// HitTestRects over the program state's rectangles.
int HitTest(int x, int y);
// The card whose rectangle holds the point, or -1.
int CardAt(int x, int y);

// Text in lines of at most width (as measure says), broken at spaces, a word wider than
// a line broken where it must.
using MeasureText = std::function<int(const std::wstring&)>;
std::vector<std::wstring> WrapText(const std::wstring& text, int width, const MeasureText& measure);
// The status line's lines: its whole text wrapped within maxLines; a text too long for
// them loses characters from its middle (shown as an ellipsis), so that its beginning
// (what it is about) and its end (what to do) both stay.
std::vector<std::wstring> FitStatusLines(const std::wstring& text, int width, int maxLines, const MeasureText& measure);
