// The keyboard tab's rules: the key of a key message, a captured key taking its place
// among the others, the keys held on the Test tab and what the game makes of them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/controls/controls_access.h"
#include "common/controls/keyboard_settings.h"

using HeldKeys = std::vector<uint32_t>;  // in press order
constexpr size_t HeldKeysMax = 16;

// Bits 16..23 of a key message's lParam, plus 0x80 for an extended key.
uint32_t KeyCodeOfMessage(LPARAM lParam);

// The key pressed while key `capture` (0..16) waited for one. Esc (and no code)
// cancels: false, nothing changed. An action takes the key from any other action,
// which gets the capturing action's previous key; a menu key swaps only with the other
// menu key (menu keys may share a key with an action).
bool AssignCapturedKey(vesk::controls::KeyboardKeys& keys, int capture, uint32_t code);

// A press adds the key (once, while fewer than 16 are held); a release removes it.
void PressHeldKey(HeldKeys& held, uint32_t code);
void ReleaseHeldKey(HeldKeys& held, uint32_t code);

// What the game does with a key: the actions and menu uses that have it, else
// "nothing" and, for an action's game key, where that action went.
std::wstring KeyMeaning(uint32_t code, const vesk::controls::KeyboardKeys& keys,
                        const vesk::controls::KeyboardLayout& layout);

// The held-keys text of the Test tab.
std::wstring KeyboardTestText(const HeldKeys& held, const vesk::controls::KeyboardKeys& keys,
                              const vesk::controls::KeyboardLayout& layout, bool foreground);

// The shown name of a key, wide.
std::wstring KeyShownName(uint32_t code, const vesk::controls::KeyboardLayout& layout);
