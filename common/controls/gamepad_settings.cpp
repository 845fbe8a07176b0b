/*
 * Reads and writes the [Gamepad] and [GamepadLayouts] sections through a Profile, in two readings:
 * VeskTools' parsed form (ReadGamepad, and ReadLayouts through ParseLayoutLines) and the
 * installer's text form (ReadGamepadText, ReadLayoutRows, WriteGamepad, WriteLayoutRows). Device
 * entries go through ParseDevice, which reads both halves with WholeHex and packs them with
 * MakeDeviceId, while layout names resolve through ButtonFromName. Row lines are recognized only
 * by where ":" and "=" stand (RowDevice), so the installer keeps a row whose device text is not
 * valid hexadecimal, where VeskTools skips it. Nothing is kept between calls.
 */
#include "common/controls/gamepad_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/controls/controls_text.h"

namespace vesk::controls {

// Each row pairs a name with its game button; ButtonFromName returns the button field of the first
// row that matches.
const ButtonName ButtonNameTable[kGameButtonCount] = {
    {"Square", 0}, {"Cross", 1}, {"Circle", 2}, {"Triangle", 3}, {"L1", 4},  {"R1", 5},  {"L2", 6},
    {"R2", 7},     {"Share", 8}, {"Options", 9}, {"L3", 10},     {"R3", 11}, {"PS", 12}, {"Touchpad", 13},
};

// Several aliases share a button, e.g. "LT" and "ZL" both give 6, and "X" gives 0 like "Square";
// this table is searched only after ButtonNameTable, so an alias never wins over a main name.
const ButtonName ButtonAliasTable[kButtonAliasCount] = {
    {"X", 0},       {"A", 1},      {"B", 2},      {"Y", 3},       {"LB", 4},     {"RB", 5},
    {"LT", 6},      {"RT", 7},     {"ZL", 6},     {"ZR", 7},      {"Back", 8},   {"View", 8},
    {"Create", 8},  {"Select", 8}, {"Minus", 8},  {"Start", 9},   {"Menu", 9},   {"Plus", 9},
    {"LS", 10},     {"RS", 11},    {"Guide", 12}, {"Home", 12},   {"Capture", 13}, {"Touch", 13},
};

namespace {

constexpr std::string_view kListSeparators = " \t,;";
constexpr std::string_view kNameSeparators = " \t,";
constexpr uint32_t kLastVendor = 0xFFFF;
constexpr uint32_t kProductLimit = 0x10000;

constexpr char kXboxLayout[] = "XboxLayout";
constexpr char kSonyLayout[] = "SonyLayout";
constexpr char kIgnoreDevices[] = "IgnoreDevices";
constexpr char kSonyLikeAuto[] = "SonyLikeAuto";
constexpr char kSplitTriggers[] = "SplitTriggers";
constexpr char kSteamInputNotice[] = "SteamInputNotice";
constexpr char kTriggerThreshold[] = "TriggerThreshold";
constexpr size_t kSwitchTextCapacity = 16;

bool IsComment(std::string_view line) { return !line.empty() && (line.front() == '#' || line.front() == ';'); }

// strtoul with base 16 over the whole of text; false when it reads nothing or stops early.
bool WholeHex(std::string_view text, unsigned long* value) {
  // strtoul needs a NUL-terminated string, which a view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  *value = std::strtoul(copy.c_str(), &end, 16);
  // end past the start means at least one digit was read, and *end == '\0' that nothing follows;
  // strtoul also skips leading whitespace and takes a "0x" prefix, so " 1A" and "0x1A" both give
  // 0x1A.
  return end != copy.c_str() && *end == '\0';
}

// The row device of a line: after leading blanks, ":" fifth and "=" tenth.
bool RowDevice(std::string_view line, std::string_view* device, std::string_view* value) {
  line = SkipBlanks(line);
  // The size must exceed 9 so that index 9 exists; e.g. "054C:05C4=Cross" gives device "054C:05C4"
  // and value "Cross". The hexadecimal digits themselves are not checked.
  if (line.size() <= kDeviceTextLength || line[kDeviceColon] != ':' || line[kDeviceTextLength] != '=') return false;
  *device = line.substr(0, kDeviceTextLength);
  *value = line.substr(kDeviceTextLength + 1);
  return true;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

// The names of one layout line; false when a name is unknown or there is none.
bool ParseLayoutNames(std::string_view names, GamepadLayout* layout) {
  // Names past the 32nd are ignored. On a refusal, layout->target may be partly filled;
  // ParseLayoutLines then discards the layout.
  const std::vector<std::string_view> tokens = SplitAtRuns(names, kNameSeparators);
  if (tokens.empty()) return false;
  // Filled first so "-" slots and slots past the last name stay kNoButton.
  layout->target.fill(kNoButton);
  const size_t used = std::min(tokens.size(), static_cast<size_t>(kLayoutButtons));
  for (size_t k = 0; k < used; ++k) {
    if (tokens[k] == "-") continue;
    const int button = ButtonFromName(tokens[k]);
    if (button == kNoButton) return false;
    layout->target[k] = static_cast<int8_t>(button);
  }
  return true;
}

// Linear search; with at most 8 layouts kept, the first layout read for a device wins.
bool Kept(const std::vector<GamepadLayout>& layouts, DeviceId device) {
  return std::any_of(layouts.begin(), layouts.end(), [&](const GamepadLayout& kept) { return kept.device == device; });
}

}  // namespace

int ButtonFromName(std::string_view name) {
  for (const ButtonName& row : ButtonNameTable) {
    if (EqualsNoCase(name, row.name)) return row.button;
  }
  for (const ButtonName& row : ButtonAliasTable) {
    if (EqualsNoCase(name, row.name)) return row.button;
  }
  return kNoButton;
}

std::vector<std::string_view> SplitDeviceList(std::string_view text) { return SplitAtRuns(text, kListSeparators); }

bool ParseDevice(std::string_view text, DeviceId* id) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long vendor = 0;
  unsigned long product = 0;
  // Both halves must parse whole, so "054C:" fails on its empty product and "054C:05C4x" on its
  // trailing letter.
  if (!WholeHex(text.substr(0, colon), &vendor) || !WholeHex(text.substr(colon + 1), &product)) return false;
  // 0000:0000 is refused; e.g. "45E:28E" gives vendor 0x45E and product 0x28E, so the id is
  // 0x028E045E.
  if (vendor > kLastVendor || product >= kProductLimit || (vendor == 0 && product == 0)) return false;
  *id = MakeDeviceId(static_cast<uint32_t>(vendor), static_cast<uint32_t>(product));
  return true;
}

std::string DeviceText(DeviceId id) {
  // Both fields are at most 0xFFFF, so %04X writes exactly four digits each and the 9 characters
  // fit with their NUL.
  char text[kDeviceTextLength + 1] = {};
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(VendorOf(id)),
                static_cast<unsigned>(ProductOf(id)));
  return text;
}

bool DeviceList::Contains(DeviceId id) const {
  // Only the first count ids are searched, so the zero-filled tail never matches.
  return std::find(ids.begin(), ids.begin() + count, id) != ids.begin() + count;
}

DeviceList ParseDeviceList(std::string_view text) {
  DeviceList list;
  for (std::string_view entry : SplitDeviceList(text)) {
    DeviceId id = 0;
    // Stops rather than skips: "054C:05C4 bad 045E:028E" keeps only the first device, and a 17th
    // entry ends the list.
    if (list.count == kDeviceListMax || !ParseDevice(entry, &id)) break;
    list.ids[list.count++] = id;
  }
  return list;
}

bool ListContainsDevice(std::string_view list, std::string_view device) {
  const std::vector<std::string_view> entries = SplitDeviceList(list);
  // Compares text, not parsed ids: "054c:05c4" matches "054C:05C4", but "54C:5C4" does not.
  return std::any_of(entries.begin(), entries.end(),
                     [&](std::string_view entry) { return EqualsNoCase(entry, device); });
}

GamepadSettings ReadGamepad(Profile& profile) {
  GamepadSettings settings;
  settings.xboxLayout = ParseDeviceList(profile.Read(kGamepadSection, kXboxLayout, kDeviceListCapacity));
  settings.sonyLayout = ParseDeviceList(profile.Read(kGamepadSection, kSonyLayout, kDeviceListCapacity));
  // A missing key reads as 1, so each switch defaults to on.
  settings.switches.sonyLikeAuto = profile.ReadInt(kGamepadSection, kSonyLikeAuto, 1) != 0;
  settings.switches.splitTriggers = profile.ReadInt(kGamepadSection, kSplitTriggers, 1) != 0;
  settings.switches.steamInputNotice = profile.ReadInt(kGamepadSection, kSteamInputNotice, 1) != 0;
  const unsigned threshold = profile.ReadInt(kGamepadSection, kTriggerThreshold, kTriggerThresholdDefault);
  // ReadInt is unsigned, so a negative value lands far above 250; e.g. -5 and 300 both fall back
  // to 60.
  const bool inRange = threshold >= kTriggerThresholdMin && threshold <= kTriggerThresholdMax;
  settings.triggerThreshold = inRange ? static_cast<int>(threshold) : kTriggerThresholdDefault;
  settings.ignoreDevices = ParseDeviceList(profile.Read(kGamepadSection, kIgnoreDevices, kDeviceListCapacity));
  return settings;
}

bool SwitchFromText(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return true;
  text = text.substr(first);
  // Only a "0" standing alone or followed by a space is off; empty or all-space text is on, and so
  // are "00", "0x0" and "\t0" (only spaces are skipped).
  return !(text.front() == '0' && (text.size() == 1 || text[1] == ' '));
}

GamepadText ReadGamepadText(Profile& profile) {
  auto readSwitch = [&](const char* key) {
    // A capacity of 16 reads at most 15 characters.
    return SwitchFromText(profile.Read(kGamepadSection, key, kSwitchTextCapacity));
  };
  GamepadText text;
  text.switches = {readSwitch(kSonyLikeAuto), readSwitch(kSplitTriggers), readSwitch(kSteamInputNotice)};
  text.xboxLayout = profile.Read(kGamepadSection, kXboxLayout, kDeviceListCapacity);
  text.sonyLayout = profile.Read(kGamepadSection, kSonyLayout, kDeviceListCapacity);
  text.ignoreDevices = profile.Read(kGamepadSection, kIgnoreDevices, kDeviceListCapacity);
  return text;
}

bool WriteGamepad(Profile& profile, const GamepadSwitches& switches, std::string_view ignoreDevices) {
  auto flag = [](bool on) { return on ? "1" : "0"; };
  const std::string ignore(ignoreDevices);
  // && stops at the first failed write and leaves the later keys as they were in the file.
  return profile.Write(kGamepadSection, kSonyLikeAuto, flag(switches.sonyLikeAuto)) &&
         profile.Write(kGamepadSection, kSplitTriggers, flag(switches.splitTriggers)) &&
         profile.Write(kGamepadSection, kSteamInputNotice, flag(switches.steamInputNotice)) &&
         profile.Write(kGamepadSection, kIgnoreDevices, ignore.c_str());
}

LayoutsRead ParseLayoutLines(const std::vector<std::string>& lines) {
  LayoutsRead read;
  for (const std::string& text : lines) {
    // Checked before parsing, so lines after the 8th kept layout are not examined and record no
    // refusals.
    if (static_cast<int>(read.layouts.size()) == kLayoutsMax) break;
    const std::string_view line = SkipBlanks(text);
    const size_t equals = line.find('=');
    GamepadLayout layout;
    if (IsComment(line) || equals == std::string_view::npos) continue;
    // A malformed device skips the line without a record; only unknown or missing names add a
    // refused rank.
    if (!ParseDevice(TrimBlanks(line.substr(0, equals)), &layout.device)) continue;
    if (!ParseLayoutNames(line.substr(equals + 1), &layout)) {
      // E.g. a refusal after two kept layouts records 3; two refusals in a row record the same
      // rank.
      read.refusedRanks.push_back(static_cast<int>(read.layouts.size()) + 1);
      continue;
    }
    // A refused line does not claim its device, so a later valid line for it can still be kept,
    // while later lines for a kept device are dropped without a rank.
    if (!Kept(read.layouts, layout.device)) read.layouts.push_back(layout);
  }
  return read;
}

LayoutsRead ReadLayouts(Profile& profile) {
  return ParseLayoutLines(profile.ReadSection(kLayoutsSection, kLayoutsSectionCapacity));
}

std::vector<LayoutRow> ReadLayoutRows(Profile& profile) {
  std::vector<LayoutRow> rows;
  for (const std::string& line : profile.ReadSection(kLayoutsSection, kLayoutRowsSectionCapacity)) {
    // At most 32 rows are kept; later lines are not read.
    if (static_cast<int>(rows.size()) == kLayoutRowsMax) break;
    std::string_view device;
    std::string_view value;
    if (IsComment(SkipBlanks(line)) || !RowDevice(line, &device, &value)) continue;
    // The device is upper-cased so that rows compare the same way WriteLayoutRows looks them up;
    // leading blanks of the value are dropped and the value is cut to 255 characters.
    rows.push_back({Upper(device), std::string(SkipBlanks(value).substr(0, kLayoutRowValueMax))});
  }
  return rows;
}

bool WriteLayoutRows(Profile& profile, const std::vector<LayoutRow>& rows) {
  // The section is read again and deletions run before any row is written, so a device missing
  // from rows loses its key; lines that fail RowDevice are left in place.
  for (const std::string& line : profile.ReadSection(kLayoutsSection, kLayoutRowsSectionCapacity)) {
    std::string_view device;
    std::string_view value;
    if (IsComment(SkipBlanks(line)) || !RowDevice(line, &device, &value)) continue;
    const bool kept =
        std::any_of(rows.begin(), rows.end(), [&](const LayoutRow& row) { return EqualsNoCase(row.device, device); });
    // Deletes by the device text exactly as found in the file.
    if (!kept && !profile.Write(kLayoutsSection, std::string(device).c_str(), nullptr)) return false;
  }
  for (const LayoutRow& row : rows) {
    // Writing replaces or adds each row's key with its value.
    if (!profile.Write(kLayoutsSection, row.device.c_str(), row.value.c_str())) return false;
  }
  return true;
}

}  // namespace vesk::controls
