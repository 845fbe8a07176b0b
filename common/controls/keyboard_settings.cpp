/*
 * Maps keyboard actions to scan codes in the keyboard section. ParseKeyName turns a value (a table
 * name, one character of the user's layout, or "#" and a number) into a code, and KeyIniName and
 * KeyDisplayName turn a code back into text. ReadActionKeys starts from each action's stock code,
 * applies named values, then older numeric lines whose name is a stock code, and refuses the
 * result on an unknown key or two actions on one key. ReadMenuKeys reads the two menu keys, where
 * 0 means none. WriteKeyboard writes an empty value for a key left at its default and deletes each
 * action's older numeric line.
 */
#include "common/controls/keyboard_settings.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/controls/controls_text.h"

namespace vesk::controls {

// The row index is the action or menu key; rows at or past kActionCount are the menu keys, whose
// stock 0 stands for no key.
const KeyboardAction kKeyboardActions[kKeyCount] = {
    {"Up", "Up", 0x11},
    {"Down", "Down", 0x1F},
    {"Left", "Left", 0x1E},
    {"Right", "Right", 0x20},
    {"Guard", "Guard (H)", 0x24},
    {"Punch", "Punch (P)", 0x25},
    {"Kick", "Kick (K) / Cancel", 0x26},
    {"Throw", "Throw / Confirm", 0x32},
    {"PK", "P+K", 0x16},
    {"HPK", "H+P+K", 0x17},
    {"HK", "H+K", 0x18},
    {"Taunt", "Taunt", 0x31},
    {"Duel", "Duel / Shortcut", 0x39},
    {"Pause", "Pause", 0x1C},
    {"CommandList", "Command list", 0x19},
    {"Confirm", "Confirm (menus)", 0},
    {"Cancel", "Cancel (menus)", 0},
};

// Some codes have two names (Enter and Return, Esc and Escape); TableName returns the first row,
// so "Enter" and "Esc" are what gets written.
const KeyName KeyNameTable[kKeyNameCount] = {
    {"Space", 0x39},    {"Enter", 0x1C},    {"Return", 0x1C},   {"Esc", 0x01},       {"Escape", 0x01},
    {"Tab", 0x0F},      {"Backspace", 0x0E}, {"LShift", 0x2A},  {"RShift", 0x36},    {"LCtrl", 0x1D},
    {"RCtrl", 0x9D},    {"LAlt", 0x38},     {"RAlt", 0xB8},     {"CapsLock", 0x3A},  {"Up", 0xC8},
    {"Down", 0xD0},     {"Left", 0xCB},     {"Right", 0xCD},    {"Home", 0xC7},      {"End", 0xCF},
    {"PageUp", 0xC9},   {"PageDown", 0xD1}, {"Insert", 0xD2},   {"Delete", 0xD3},    {"F1", 0x3B},
    {"F2", 0x3C},       {"F3", 0x3D},       {"F4", 0x3E},       {"F5", 0x3F},        {"F6", 0x40},
    {"F7", 0x41},       {"F8", 0x42},       {"F9", 0x43},       {"F10", 0x44},       {"F11", 0x57},
    {"F12", 0x58},      {"Num0", 0x52},     {"Num1", 0x4F},     {"Num2", 0x50},      {"Num3", 0x51},
    {"Num4", 0x4B},     {"Num5", 0x4C},     {"Num6", 0x4D},     {"Num7", 0x47},      {"Num8", 0x48},
    {"Num9", 0x49},     {"NumEnter", 0x9C}, {"NumPlus", 0x4E},  {"NumMinus", 0x4A},  {"NumStar", 0x37},
    {"NumSlash", 0xB5}, {"NumDot", 0x53},
};

namespace {

// MapVirtualKeyEx gives the character in the low 15 bits (the top bit marks a dead key).
constexpr int kCharacterBits = 0x7FFF;
// Printable ASCII without the space.
constexpr int kFirstShown = 0x21;
constexpr int kLastShown = 0x7E;

// A format of one number, such as "#%d".
std::string Formatted(const char* format, int code) {
  // 16 bytes hold the longest output, "Key -2147483648", and its NUL.
  char text[16] = {};
  std::snprintf(text, sizeof text, format, code);
  return text;
}

// Valid codes are 1..kLastScanCode; 0 serves as the failure value throughout.
bool IsScanCode(long code) { return code >= 1 && code <= kLastScanCode; }

const char* TableName(int code) {
  for (const KeyName& row : KeyNameTable) {
    if (row.code == code) return row.name;
  }
  return nullptr;
}

// The character the key gives, a lower-case letter in upper case; 0 outside 1..127.
int LayoutCharacter(int code, const KeyboardLayout& layout) {
  // Codes past kLastLayoutScanCode are never passed to the layout; the mask drops the dead-key
  // bit.
  if (code < 1 || code > kLastLayoutScanCode) return 0;
  const int character = layout.CharacterOf(code) & kCharacterBits;
  return (character >= 'a' && character <= 'z') ? character - 'a' + 'A' : character;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Spaces, then "0x" and hexadecimal digits or decimal digits; at least one digit.
// Text after the number is ignored.
long DecimalOrHex(std::string_view text) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return 0;
  int base = 10;
  // Only a "0x" or "0X" prefix switches to base 16; "0x" with no digits after it gives 0.
  if (text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X") {
    base = 16;
    at += 2;
  }
  long value = 0;
  bool digit = false;
  for (; at < text.size(); ++at) {
    const int d = HexDigit(text[at]);
    // A hexadecimal letter in base 10 ends the number, so "12A" gives 12.
    if (d < 0 || d >= base) break;
    digit = true;
    // Past the last scan code the value only has to stay out of range.
    if (value <= kLastScanCode) value = value * base + d;
  }
  return digit ? value : 0;
}

long HashValue(std::string_view number, HashNumber numbers) {
  if (numbers == HashNumber::kDecimalOrHex) return DecimalOrHex(number);
  const std::string text(number);
  // strtol with base 0 also reads octal: "#010" gives 8 here but 10 through DecimalOrHex. It skips
  // leading whitespace, takes a sign, gives 0 without digits, and saturates on overflow, which
  // IsScanCode then refuses.
  return std::strtol(text.c_str(), nullptr, 0);
}

// Digits enough for any code, few enough for a 32-bit long.
constexpr size_t kMostDigits = 9;

// A decimal number made of digits only; nullopt otherwise.
std::optional<long> PlainDecimal(std::string_view text) {
  // Signs, inner blanks and "0x" are refused; "0042" gives 42.
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// An older line N=M: the action whose stock code is written N, and M as its code.
bool ApplyOlderLine(std::string_view line, ActionKeys& keys) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = TrimBlanks(line.substr(0, equals));
  const std::optional<long> code = PlainDecimal(TrimBlanks(line.substr(equals + 1)));
  if (!code || !IsScanCode(*code)) return false;
  for (int action = 0; action < kActionCount; ++action) {
    // The name must equal the stock code's decimal text, e.g. "17=30" gives Up (stock 0x11, 17)
    // code 30, while "017=30" or "0x11=30" matches nothing.
    if (name == std::to_string(kKeyboardActions[action].stock)) {
      keys[action] = static_cast<uint32_t>(*code);
      return true;
    }
  }
  return false;
}

}  // namespace

ActionKeys StockActionKeys() {
  ActionKeys keys{};
  for (int action = 0; action < kActionCount; ++action) keys[action] = kKeyboardActions[action].stock;
  return keys;
}

int ParseKeyName(std::string_view text, const KeyboardLayout& layout, HashNumber numbers) {
  text = TrimBlanks(text);
  if (text.empty()) return 0;
  // "#" is checked before the table, so "#57" is always a number.
  if (text.front() == '#') {
    const long value = HashValue(text.substr(1), numbers);
    return IsScanCode(value) ? static_cast<int>(value) : 0;
  }
  for (const KeyName& row : KeyNameTable) {
    if (EqualsNoCase(text, row.name)) return row.code;
  }
  // Only a single character reaches the layout; e.g. "q" asks which key types q, whatever the
  // shift state.
  if (text.size() != 1) return 0;
  const int code = layout.ScanCodeOf(text.front());
  return (code >= 1 && code <= kLastLayoutScanCode) ? code : 0;
}

std::string KeyIniName(int code, const KeyboardLayout& layout) {
  // Table names come first, so a code with a name is never written as a character.
  if (const char* name = TableName(code)) return name;
  const int character = LayoutCharacter(code, layout);
  // Only letters and digits are written bare; a key giving any other character, such as '-', is
  // written as "#" and its decimal code, which ParseKeyName reads back as a number.
  if ((character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9')) {
    return std::string(1, static_cast<char>(character));
  }
  return Formatted("#%d", code);
}

std::string KeyDisplayName(int code, const KeyboardLayout& layout) {
  if (const char* name = TableName(code)) return name;
  const int character = LayoutCharacter(code, layout);
  // Any printable character but the space is shown; the space key is already named by the table.
  if (character >= kFirstShown && character <= kLastShown) return std::string(1, static_cast<char>(character));
  return Formatted("Key %d", code);
}

bool TwoActionsOnOneKey(const ActionKeys& keys) {
  // Only the actions are compared; the menu keys are not part of this check.
  for (int a = 0; a < kActionCount; ++a) {
    for (int b = a + 1; b < kActionCount; ++b) {
      if (keys[a] == keys[b]) return true;
    }
  }
  return false;
}

int ActionsMoved(const ActionKeys& keys) {
  int moved = 0;
  for (int action = 0; action < kActionCount; ++action) {
    if (keys[action] != kKeyboardActions[action].stock) ++moved;
  }
  return moved;
}

ActionKeysRead ReadActionKeys(Profile& profile, const KeyboardLayout& layout, HashNumber numbers) {
  ActionKeysRead read;
  // A missing or blank value keeps the stock code.
  ActionKeys keys = StockActionKeys();
  for (int action = 0; action < kActionCount; ++action) {
    const std::string value = profile.Read(kKeyboardSection, kKeyboardActions[action].key, kKeyValueCapacity);
    if (TrimBlanks(value).empty()) continue;
    const int code = ParseKeyName(value, layout, numbers);
    // The first unknown value ends reading: later actions and older lines are not read, and keys
    // are left unset.
    if (code == 0) {
      read.status = ActionKeysRead::kUnknownKey;
      read.unknownAction = action;
      read.unknownValue = value;
      return read;
    }
    keys[action] = static_cast<uint32_t>(code);
  }
  // Older lines apply after the named values, so "17=30" wins over an "Up=" value.
  for (const std::string& line : profile.ReadSection(kKeyboardSection, kKeyboardSectionCapacity)) {
    ApplyOlderLine(line, keys);
  }
  // The check sees the final keys, older lines included.
  if (TwoActionsOnOneKey(keys)) {
    read.status = ActionKeysRead::kTwoOnOneKey;
    return read;
  }
  read.keys = keys;
  return read;
}

MenuKeysRead ReadMenuKeys(Profile& profile, const KeyboardLayout& layout, HashNumber numbers) {
  MenuKeysRead read;
  auto readKey = [&](int index, bool* unknown) -> uint32_t {
    const std::string value = profile.Read(kKeyboardSection, kKeyboardActions[index].key, kKeyValueCapacity);
    if (TrimBlanks(value).empty()) return 0;
    const int code = ParseKeyName(value, layout, numbers);
    *unknown = code == 0;
    return static_cast<uint32_t>(code);
  };
  read.confirm = readKey(kConfirm, &read.confirmUnknown);
  const uint32_t cancel = readKey(kCancel, &read.cancelUnknown);
  // Equal non-zero menu keys drop cancel: confirm and cancel both 0x1C give cancel 0 with
  // cancelOnConfirm set.
  read.cancelOnConfirm = cancel != 0 && cancel == read.confirm;
  read.cancel = read.cancelOnConfirm ? 0 : cancel;
  return read;
}

bool WriteKeyboard(Profile& profile, const KeyboardKeys& keys, const KeyboardLayout& layout) {
  for (int index = 0; index < kKeyCount; ++index) {
    const KeyboardAction& action = kKeyboardActions[index];
    // A key at its default is written with an empty value, not deleted; menu keys count as default
    // at 0.
    const bool empty = index < kActionCount ? keys[index] == action.stock : keys[index] == 0;
    const std::string text = empty ? std::string() : KeyIniName(static_cast<int>(keys[index]), layout);
    if (!profile.Write(kKeyboardSection, action.key, text.c_str())) return false;
    // Each action's older numeric line is deleted, so a later ReadActionKeys does not apply it
    // over the new value.
    if (index < kActionCount && !profile.Write(kKeyboardSection, std::to_string(action.stock).c_str(), nullptr)) {
      return false;
    }
  }
  return true;
}

}  // namespace vesk::controls
