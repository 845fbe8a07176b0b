/*
 * Builds the Keyboard tab (a label and key button per action, two optional menu keys with clear
 * buttons, reset and help texts) and the keyboard boxes of the Test tab, keeping their handles in
 * file-level arrays indexed by key. A key button click sets Controls.capture; the window's
 * pre-translation then hands the next press to CaptureKey, which assigns it and ends the capture.
 * RefreshKeyButtons redraws every button from Controls.values.keys, and UpdateKeyboardTest lights
 * each box whose key is in Controls.held.
 */
#include "installer/controls/keyboard/keyboard_tab.h"

#include <algorithm>

#include "installer/controls/controls_state.h"
#include "installer/controls/settings/wide_text.h"

using namespace vesk::controls;

namespace {

constexpr wchar_t KeyboardHelp[] =
    L"Click an action, then press the new key (Esc = cancel). A key already used by another action is swapped with "
    L"it.";
constexpr wchar_t LettersHelp[] =
    L"Letters are the ones printed on your keyboard (AZERTY, QWERTZ... work). Keys you do not change keep the game's "
    L"keys.";
constexpr wchar_t MenuKeysHelp[] =
    L"In the menus the game confirms with the Throw key and cancels with the Kick key. Menu keys add other keys for "
    L"that, outside a fight only. They can share a key with an action (Enter, for example). In a fight's pause menu, "
    L"use Throw / Kick.";
constexpr wchar_t TestHelp[] =
    L"Press keys and controller buttons to see what the game will get, with the settings of this window (saved or "
    L"not). Keys pressed here only go to this test.";

// Design rows: an action's label and key button, 27 units apart.
constexpr int ActionRowTop = 90;
constexpr int ActionRowStep = 27;
constexpr int MenuRowTop[] = {524, 551};
constexpr int KeyBoxColumnRows = 9;  // boxes 0..8 in the first column
constexpr int KeyBoxRowTop = 124;
constexpr int KeyBoxRowStep = 26;

// Handles of the current window's controls, overwritten by each build, so they match only the
// window that exists now.
HWND KeyButtons[kKeyCount];
HWND KeyBoxes[kKeyCount];
bool KeyBoxLit[kKeyCount];
HWND NoticeLabel;
HWND HeldKeysText;

std::wstring Label(int key) { return Widened(kKeyboardActions[key].label); }

void AddKeyRow(int key, int top, int buttonWidth) {
  AddControl(TabKeyboard, L"STATIC", Label(key).c_str(), 0, 24, top + 2, 180, 22, 0);
  KeyButtons[key] =
      AddControl(TabKeyboard, L"BUTTON", L"", BS_PUSHBUTTON, 210, top, buttonWidth, 25, IdKeyButtonFirst + key);
}

void EndCapture() { Controls.capture = NoCapture; }

void ClearNotice() {
  if (Controls.notice.empty()) return;
  Controls.notice.clear();
  // The status text is rebuilt without a notice, so it loses the red unless no settings path was
  // chosen.
  SetWindowTextW(Controls.statusLabel, SettingsStatusText(Controls.file, L"").c_str());
}

void ResetToGameKeys() {
  EndCapture();
  const ActionKeys stock = StockActionKeys();
  std::copy(stock.begin(), stock.end(), Controls.values.keys.begin());
  // Reset leaves both menu keys unset (0), which their buttons show as "(none)".
  Controls.values.keys[kConfirm] = 0;
  Controls.values.keys[kCancel] = 0;
  Controls.changed = true;
  RefreshKeyButtons();
}

void ClearMenuKey(int key) {
  EndCapture();
  Controls.values.keys[key] = 0;
  Controls.changed = true;
  RefreshKeyButtons();
}

bool Held(uint32_t code) {
  // A key of 0, an unset menu key, never counts as held.
  return code != 0 && std::find(Controls.held.begin(), Controls.held.end(), code) != Controls.held.end();
}

}  // namespace

void BuildKeyboardTab() {
  AddControl(TabKeyboard, L"STATIC", KeyboardHelp, 0, 12, 50, 600, 34, 0);
  for (int action = 0; action < kActionCount; ++action) AddKeyRow(action, ActionRowTop + ActionRowStep * action, 160);
  AddControl(TabKeyboard, L"STATIC", L"Menu keys (optional):", 0, 24, 500, 300, 20, 0, Controls.boldFont);
  for (int key : {kConfirm, kCancel}) {
    // The two menu rows are picked by the key's offset from kConfirm.
    const int top = MenuRowTop[key - kConfirm];
    AddKeyRow(key, top, 128);
    AddControl(TabKeyboard, L"BUTTON", L"X", BS_PUSHBUTTON, 342, top, 28, 25,
               key == kConfirm ? IdClearConfirm : IdClearCancel);
  }
  AddControl(TabKeyboard, L"BUTTON", L"Reset to game keys", BS_PUSHBUTTON, 400, 90, 200, 28, IdResetKeys);
  NoticeLabel = AddControl(TabKeyboard, L"STATIC", L"", 0, 400, 128, 200, 110, 0);
  AddControl(TabKeyboard, L"STATIC", LettersHelp, 0, 400, 246, 200, 90, 0);
  AddControl(TabKeyboard, L"STATIC", MenuKeysHelp, 0, 400, 346, 200, 140, 0);
}

void BuildKeyboardTest() {
  AddControl(TabTest, L"STATIC", TestHelp, 0, 12, 50, 600, 40, 0);
  AddControl(TabTest, L"STATIC", L"Keyboard", 0, 12, 100, 140, 20, 0, Controls.boldFont);
  for (int key = 0; key < kKeyCount; ++key) {
    // Boxes past the ninth go to a second column at x 158: key 11 takes row 2 there, at 124 + 26 ×
    // 2 = 176.
    const bool first = key < KeyBoxColumnRows;
    const int row = first ? key : key - KeyBoxColumnRows;
    KeyBoxes[key] = AddControl(TabTest, L"STATIC", Label(key).c_str(), SS_CENTER | SS_CENTERIMAGE | WS_BORDER,
                               first ? 12 : 158, KeyBoxRowTop + KeyBoxRowStep * row, 140, 22, 0);
    KeyBoxLit[key] = false;
  }
  HeldKeysText = AddControl(TabTest, L"STATIC", L"", 0, 12, 364, 290, 180, 0);
}

void KeyboardCommand(int id) {
  if (id >= IdKeyButtonFirst && id < IdKeyButtonFirst + kKeyCount) {
    // The key index is the id's offset from IdKeyButtonFirst, 0..16.
    Controls.capture = id - IdKeyButtonFirst;
    RefreshKeyButtons();
    SetFocus(Controls.window);
    return;
  }
  if (id == IdClearConfirm) return ClearMenuKey(kConfirm);
  if (id == IdClearCancel) return ClearMenuKey(kCancel);
  if (id == IdResetKeys) ResetToGameKeys();
}

void CaptureKey(uint32_t code) {
  const int capture = Controls.capture;
  // The capture ends before the key is assigned, so a refused code or Esc still leaves no button
  // waiting.
  EndCapture();
  if (AssignCapturedKey(Controls.values.keys, capture, code)) {
    // Only an action's new key clears the notice; a menu key change keeps it.
    if (capture < kActionCount) ClearNotice();
    Controls.changed = true;
  }
  RefreshKeyButtons();
}

void RefreshKeyButtons() {
  const KeyboardKeys& keys = Controls.values.keys;
  for (int key = 0; key < kKeyCount; ++key) {
    const bool action = key < kActionCount;
    // An action shows bold when it differs from the game's stock key; a menu key when it is set at
    // all.
    const bool bold = action ? keys[key] != kKeyboardActions[key].stock : keys[key] != 0;
    std::wstring text = !action && keys[key] == 0 ? L"(none)" : KeyShownName(keys[key], Controls.layout);
    // The waiting button reads "Press a key..." in place of its key name.
    if (Controls.capture == key) text = L"Press a key...";
    SetWindowTextW(KeyButtons[key], text.c_str());
    // The font is resent with a redraw each time, since the bold font is what marks a changed key.
    SendMessageW(KeyButtons[key], WM_SETFONT, WPARAM(bold ? Controls.boldFont : Controls.normalFont), TRUE);
  }
  SetTextIfChanged(NoticeLabel, Controls.notice);
}

void UpdateKeyboardTest() {
  const bool foreground = GetForegroundWindow() == Controls.window;
  SetTextIfChanged(HeldKeysText, KeyboardTestText(Controls.held, Controls.values.keys, Controls.layout, foreground));
  for (int key = 0; key < kKeyCount; ++key)
    SetHighlight(KeyBoxes[key], KeyBoxLit[key], Held(Controls.values.keys[key]));
}

bool IsNoticeLabel(HWND control) { return control == NoticeLabel; }

bool IsLitKeyBox(HWND control) {
  for (int key = 0; key < kKeyCount; ++key)
    if (KeyBoxes[key] == control) return KeyBoxLit[key];
  return false;
}
