/*
 * Implements the keyboard rules as functions over a key array, a held-keys list and a layout:
 * decoding a key message's code, placing a captured key by swapping, tracking held keys and
 * describing what the game does with each key for the Test tab.
 */
#include "installer/controls/keyboard/key_capture.h"

#include <algorithm>

#include "installer/controls/settings/wide_text.h"

using namespace vesk::controls;

namespace {

constexpr int ScanCodeShift = 16;
constexpr LPARAM ScanCodeMask = 0xFF;
constexpr int ExtendedShift = 24;
constexpr uint32_t ExtendedKey = 0x80;
constexpr size_t TestLineMax = 219;
constexpr size_t TestTextMax = 2047;

bool HasKey(const HeldKeys& held, uint32_t code) { return std::find(held.begin(), held.end(), code) != held.end(); }

std::wstring Label(int key) { return Widened(kKeyboardActions[key].label); }

}  // namespace

uint32_t KeyCodeOfMessage(LPARAM lParam) {
  const uint32_t scan = uint32_t((lParam >> ScanCodeShift) & ScanCodeMask);
  // Example: a scan byte of 0x1C with bit 24 set gives 0x1C + 0x80 = 0x9C, so extended keys sit
  // above the plain ones.
  return ((lParam >> ExtendedShift) & 1) ? scan + ExtendedKey : scan;
}

bool AssignCapturedKey(KeyboardKeys& keys, int capture, uint32_t code) {
  // Codes at or below kEscape, which include 0 and Esc, are refused so that they cancel the
  // capture.
  if (code <= uint32_t(kEscape)) return false;
  const uint32_t previous = keys[capture];
  if (capture < kActionCount) {
    for (int action = 0; action < kActionCount; ++action)
      if (action != capture && keys[action] == code) keys[action] = previous;
  } else {
    // A menu key swaps only with the other menu key, leaving the actions untouched.
    const int other = capture == kConfirm ? kCancel : kConfirm;
    if (keys[other] == code) keys[other] = previous;
  }
  keys[capture] = code;
  return true;
}

void PressHeldKey(HeldKeys& held, uint32_t code) {
  // A repeated press of a held key adds nothing; once 16 are held, new presses are dropped.
  if (!HasKey(held, code) && held.size() < HeldKeysMax) held.push_back(code);
}

void ReleaseHeldKey(HeldKeys& held, uint32_t code) {
  held.erase(std::remove(held.begin(), held.end(), code), held.end());
}

std::wstring KeyShownName(uint32_t code, const KeyboardLayout& layout) {
  return Widened(KeyDisplayName(int(code), layout));
}

std::wstring KeyMeaning(uint32_t code, const KeyboardKeys& keys, const KeyboardLayout& layout) {
  std::wstring meaning;
  auto add = [&](const std::wstring& use) { meaning += (meaning.empty() ? L"" : L"; ") + use; };
  for (int action = 0; action < kActionCount; ++action)
    if (keys[action] == code) add(Label(action));
  if (keys[kConfirm] == code) add(L"Confirm in menus");
  if (keys[kCancel] == code) add(L"Cancel in menus");
  if (!meaning.empty()) return meaning;
  // Reached only when nothing uses the key: if it is an action's stock key, the text says where
  // that action moved.
  for (int action = 0; action < kActionCount; ++action) {
    if (kKeyboardActions[action].stock != code) continue;
    return L"nothing (" + Label(action) + L" moved to " + KeyShownName(keys[action], layout) + L")";
  }
  return L"nothing";
}

std::wstring KeyboardTestText(const HeldKeys& held, const KeyboardKeys& keys, const KeyboardLayout& layout,
                              bool foreground) {
  if (held.empty()) return foreground ? L"Press a key..." : L"";
  std::wstring text = L"Keys held:\r\n";
  for (uint32_t code : held) {
    text += Formatted(TestLineMax, L"%ls  ->  %ls\r\n", KeyShownName(code, layout).c_str(),
                      KeyMeaning(code, keys, layout).c_str());
  }
  // Each line is formatted within 219 characters and the whole text is cut at 2047.
  return text.substr(0, TestTextMax);
}
