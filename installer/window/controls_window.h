// The Controls window (keyboard and controllers), opened from the main window.
#pragma once

#include <windows.h>

// Opens the window, or brings it to the front when it is already open.
void OpenControlsWindow(HWND owner, const wchar_t* gameFolder, int dpi);
// Key capture: called by the main message loop for every message before dispatch;
// 1 when the message was consumed.
int ControlsPreTranslate(MSG* message);
