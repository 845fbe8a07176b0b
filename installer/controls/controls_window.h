// The Controls window: the keyboard and controller settings of the core plug-in,
// edited outside the game. It is modal: the main window stays disabled while it exists.
#pragma once

#include <windows.h>

constexpr wchar_t ControlsWindowClass[] = L"VeskInstallerControls";

// Opens the window, or brings it to the front when it is already open.
void OpenControlsWindow(HWND owner, const wchar_t* gameFolder, int dpi);
// Key capture: called by the main message loop for every message before dispatch;
// 1 when the message was consumed.
int ControlsPreTranslate(MSG* message);
LRESULT CALLBACK ControlsWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void SelectControlsTab(int tab);
// 1 when the settings file was written; 0 after the failure message.
int SaveControls();
// Asks about unsaved changes, then destroys the window (unless the user keeps it).
void CloseControls();
