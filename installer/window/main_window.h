// The main window: its class, creation and message handling (hover, clicks, drops, the
// busy lock and the end of a worker run).
#pragma once

#include <windows.h>

constexpr wchar_t MainWindowClass[] = L"VeskInstaller";
constexpr wchar_t MainWindowTitle[] = L"VeskInstaller 1.5";

// The DPI the window is laid out at: the screen's, made smaller to fit the work area.
int ChooseDpi();
// Registers the class and creates the window (client area 860 × 794 scaled by DpiScale,
// centred in the work area); sets MainWindow. Null when it cannot be created.
HWND CreateMainWindow(HINSTANCE instance);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
