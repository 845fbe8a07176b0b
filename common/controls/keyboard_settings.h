// The [Keyboard] section of the controls settings: the game's fifteen keyboard actions
// on keys of the user's choice, and two keys that confirm and cancel in menus.
//
// Format notes (a value, as read):
// - blanks and tabs around it are ignored; an empty value sets nothing;
// - "#" and a number: the scan code 1..255 (DirectInput keyboard offsets, 0x80 | code
//   for extended keys). VeskTools reads the number with its base prefix (decimal, "0x"
//   hexadecimal, leading "0" octal); the installer reads decimal or "0x" hexadecimal;
// - a name of KeyNameTable, compared without regard to case over the whole value;
// - one character: the key that types it on the user's layout, when its scan code is
//   1..127 (so "w" and "W" name the same key);
// - anything else is unknown.
// Older files hold lines N=M (the decimal stock code of an action = a decimal code
// 1..255) that set the action after the named keys; writing the section deletes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/controls/controls_access.h"

namespace vesk::controls {

inline constexpr char kKeyboardSection[] = "Keyboard";

inline constexpr int kActionCount = 15;
inline constexpr int kKeyCount = 17;  // the actions, then the two menu keys
inline constexpr int kConfirm = 15;
inline constexpr int kCancel = 16;

inline constexpr int kLastScanCode = 255;
// Keys that a typed character can name.
inline constexpr int kLastLayoutScanCode = 127;
inline constexpr int kEscape = 0x01;

// One [Keyboard] value, and the whole section for the older lines.
inline constexpr size_t kKeyValueCapacity = 64;
inline constexpr size_t kKeyboardSectionCapacity = 2048;

using ActionKeys = std::array<uint32_t, kActionCount>;
// The actions' keys, then Confirm and Cancel (0 = unset).
using KeyboardKeys = std::array<uint32_t, kKeyCount>;

struct KeyboardAction {
  const char* key;    // settings key
  const char* label;  // shown to the user
  uint8_t stock;      // the host's own key for the action; 0 for the menu keys
};
extern const KeyboardAction kKeyboardActions[kKeyCount];

struct KeyName {
  const char* name;
  uint8_t code;
};
inline constexpr size_t kKeyNameCount = 52;
// A code with two names is shown and written with the first.
extern const KeyName KeyNameTable[kKeyNameCount];

// How the number after "#" is read.
enum class HashNumber : uint8_t {
  kAnyBase,       // VeskTools: strtol with base 0
  kDecimalOrHex,  // installer: decimal, or "0x" and hexadecimal digits
};

ActionKeys StockActionKeys();

// A key value to its scan code; 0 when it is empty or unknown.
int ParseKeyName(std::string_view text, const KeyboardLayout& layout, HashNumber numbers);

// The written text of a scan code (1..255): its table name, else the letter (upper
// case) or digit its key types, else "#" and the decimal code.
std::string KeyIniName(int code, const KeyboardLayout& layout);

// The shown name of a scan code: its table name, else the printable character its key
// types (a letter in upper case), else "Key " and the code.
std::string KeyDisplayName(int code, const KeyboardLayout& layout);

bool TwoActionsOnOneKey(const ActionKeys& keys);

// Actions whose key differs from their stock key.
int ActionsMoved(const ActionKeys& keys);

struct ActionKeysRead {
  enum Status : uint8_t { kTaken, kUnknownKey, kTwoOnOneKey };
  ActionKeys keys = StockActionKeys();  // the stock keys unless taken
  Status status = kTaken;
  int unknownAction = -1;    // the first action whose value is unknown
  std::string unknownValue;  // that value, as read
};

// The action keys: the stock keys, the named keys over them, then the older lines.
// An unknown value or two actions on one key refuse the whole remap.
ActionKeysRead ReadActionKeys(Profile& profile, const KeyboardLayout& layout, HashNumber numbers);

struct MenuKeysRead {
  uint32_t confirm = 0;
  uint32_t cancel = 0;
  bool confirmUnknown = false;
  bool cancelUnknown = false;
  bool cancelOnConfirm = false;  // Cancel named Confirm's key and stays unset
};

MenuKeysRead ReadMenuKeys(Profile& profile, const KeyboardLayout& layout, HashNumber numbers);

// Writes every key in action order (empty when on its stock key) and deletes each
// action's older line, then Confirm and Cancel (empty when unset). Stops at the first
// failed write.
bool WriteKeyboard(Profile& profile, const KeyboardKeys& keys, const KeyboardLayout& layout);

}  // namespace vesk::controls
