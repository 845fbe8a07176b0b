// The Controls window's state while it is open, shared by the window and its tabs, and
// the helpers they build their controls with.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/controls/controls_windows.h"
#include "installer/controls/keyboard/key_capture.h"
#include "installer/controls/settings/controls_file.h"

enum ControlsTab : int { TabAll = -1, TabKeyboard = 0, TabControllers = 1, TabTest = 2 };
constexpr int TabCount = 3;
constexpr int NoCapture = -1;
constexpr size_t RegisteredControlsMax = 160;

// Ids of the window's controls.
enum ControlsId : int {
  IdTabFirst = 100,         // 100..102
  IdKeyButtonFirst = 1000,  // 1000..1016: the 15 actions, then Confirm and Cancel
  IdClearConfirm = 1030,
  IdClearCancel = 1031,
  IdResetKeys = 1040,
  IdControllerList = 2000,
  IdRefresh = 2001,
  IdSetUpButtons = 2002,
  IdRemoveLayout = 2003,
  IdWizardSkip = 2004,
  IdWizardCancel = 2005,
  IdSonyLikeAuto = 2010,
  IdSplitTriggers = 2011,
  IdSteamInputNotice = 2012,
  IdIgnoreDevice = 2013,
  IdTestList = 2020,
  IdTestRefresh = 2021,
  IdSave = 3000,
  IdClose = 3001,
};

constexpr COLORREF HighlightGreen = RGB(0x78, 0xC8, 0x78);
constexpr COLORREF NoticeRed = RGB(0x99, 0x10, 0x10);
constexpr wchar_t ControlsTitle[] = L"Controls";

struct RegisteredControl {
  HWND control;
  int tab;  // TabAll: shown on every tab
};

struct ControlsState {
  HWND window = nullptr;
  HWND owner = nullptr;
  int dpi = 96;
  SettingsFileChoice file;
  ControlsValues values;
  std::wstring notice;
  bool changed = false;
  int capture = NoCapture;  // 0..14 an action, 15 Confirm, 16 Cancel
  int tab = TabKeyboard;
  HeldKeys held;
  vesk::controls::WindowsKeyboardLayout layout{nullptr};  // the user's, when the window opened
  HFONT normalFont = nullptr;
  HFONT boldFont = nullptr;
  HFONT promptFont = nullptr;
  HBRUSH greenBrush = nullptr;
  std::vector<RegisteredControl> registered;
  HWND statusLabel = nullptr;
};

extern ControlsState Controls;

// A visible child control at design units scaled by the window's DPI, in the normal
// font unless one is given, registered with its tab while fewer than 160 are.
HWND AddControl(int tab, const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int width,
                int height, int id, HFONT font = nullptr);

// A message box owned by the Controls window, titled "Controls".
int ControlsMessage(const wchar_t* text, UINT kind);

void SetTextIfChanged(HWND control, const std::wstring& text);
// Sets a highlight flag and repaints the box only when it changes.
void SetHighlight(HWND box, bool& lit, bool on);
