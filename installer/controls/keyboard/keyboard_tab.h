// The Keyboard tab, the capture of a new key, and the keyboard half of the Test tab.
#pragma once

#include <windows.h>

#include <cstdint>

void BuildKeyboardTab();
void BuildKeyboardTest();

// WM_COMMAND of the key buttons, their clear buttons and "Reset to game keys".
void KeyboardCommand(int id);
// A key pressed while a key button waits for one.
void CaptureKey(uint32_t code);

void RefreshKeyButtons();
void UpdateKeyboardTest();

// The notice label, and the keyboard boxes of the Test tab while their key is held.
bool IsNoticeLabel(HWND control);
bool IsLitKeyBox(HWND control);
