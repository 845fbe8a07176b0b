// The [Gamepad] and [GamepadLayouts] sections of the controls settings.
//
// Format notes:
// - a device is VVVV:PPPP, vendor and product in hexadecimal as strtoul reads them
//   with base 16 (a "0x" prefix is allowed), the vendor at most 0xFFFF, the product
//   below 0x10000, not both 0; its DeviceId is (product << 16) | vendor;
// - a device list holds devices separated by any run of blanks, tabs, "," and ";";
//   VeskTools keeps at most 16 and stops at the first malformed entry;
// - the switches are integers (0 off, anything else on) for VeskTools; the installer
//   reads "0" followed by its end or a blank as off;
// - a layout line is device=names: the k-th name (names separated by runs of blanks,
//   tabs and commas) is the game button that the device's button k acts as, "-" for
//   none; at most 32 names count; an unknown name or no name refuses the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/controls/controls_access.h"

namespace vesk::controls {

inline constexpr char kGamepadSection[] = "Gamepad";
inline constexpr char kLayoutsSection[] = "GamepadLayouts";

// (product << 16) | vendor.
using DeviceId = uint32_t;
inline constexpr DeviceId MakeDeviceId(uint32_t vendor, uint32_t product) { return (product << 16) | vendor; }
inline constexpr uint32_t VendorOf(DeviceId id) { return id & 0xFFFF; }
inline constexpr uint32_t ProductOf(DeviceId id) { return id >> 16; }

inline constexpr size_t kDeviceListCapacity = 512;  // 511 characters read
inline constexpr int kDeviceListMax = 16;

inline constexpr int kTriggerThresholdDefault = 60;
inline constexpr int kTriggerThresholdMin = 1;
inline constexpr int kTriggerThresholdMax = 250;

inline constexpr int kGameButtonCount = 14;
inline constexpr int kLayoutButtons = 32;
inline constexpr int kNoButton = -1;

// VeskTools reads the section whole into 4096 bytes and keeps at most 8 layouts.
inline constexpr size_t kLayoutsSectionCapacity = 4096;
inline constexpr int kLayoutsMax = 8;

// The installer keeps layouts as text rows: at most 32, from the section read into
// 32768 characters, each value at most 255 characters.
inline constexpr size_t kLayoutRowsSectionCapacity = 32768;
inline constexpr int kLayoutRowsMax = 32;
inline constexpr size_t kLayoutRowValueMax = 255;

// The device text "VVVV:PPPP" of a row: ":" fifth, "=" tenth.
inline constexpr size_t kDeviceTextLength = 9;
inline constexpr size_t kDeviceColon = 4;

struct ButtonName {
  const char* name;
  int8_t button;
};
extern const ButtonName ButtonNameTable[kGameButtonCount];
inline constexpr size_t kButtonAliasCount = 24;
extern const ButtonName ButtonAliasTable[kButtonAliasCount];

// A name of ButtonNameTable, else of ButtonAliasTable (without regard to case, whole
// length), to its game button; kNoButton when unknown.
int ButtonFromName(std::string_view name);

// The entries of a device list, split at runs of blanks, tabs, "," and ";".
std::vector<std::string_view> SplitDeviceList(std::string_view text);

// One VVVV:PPPP entry; false when malformed.
bool ParseDevice(std::string_view text, DeviceId* id);

// "VVVV:PPPP" in upper-case hexadecimal.
std::string DeviceText(DeviceId id);

struct DeviceList {
  std::array<DeviceId, kDeviceListMax> ids{};
  int count = 0;
  bool Contains(DeviceId id) const;
};

// Up to 16 entries, stopping at the first malformed one.
DeviceList ParseDeviceList(std::string_view text);

// The list names the device text (entries compared without regard to case).
bool ListContainsDevice(std::string_view list, std::string_view device);

struct GamepadSwitches {
  bool sonyLikeAuto = true;
  bool splitTriggers = true;
  bool steamInputNotice = true;
};

struct GamepadSettings {
  DeviceList xboxLayout;
  DeviceList sonyLayout;
  DeviceList ignoreDevices;
  GamepadSwitches switches;
  int triggerThreshold = kTriggerThresholdDefault;
};

// [Gamepad] as VeskTools reads it.
GamepadSettings ReadGamepad(Profile& profile);

// The installer's reading of a switch's text.
bool SwitchFromText(std::string_view text);

// [Gamepad] as the installer reads it: the switches from their text, the device lists
// as text (at most 511 characters each).
struct GamepadText {
  GamepadSwitches switches;
  std::string xboxLayout;
  std::string sonyLayout;
  std::string ignoreDevices;
};
GamepadText ReadGamepadText(Profile& profile);

// [Gamepad] as the installer writes it: the three switches as "1" or "0" and the
// IgnoreDevices text (the layout lists are never written). Stops at the first failed write.
bool WriteGamepad(Profile& profile, const GamepadSwitches& switches, std::string_view ignoreDevices);

// A kept layout: the game button (0..13) each physical button k acts as, kNoButton for
// none or beyond the names.
struct GamepadLayout {
  DeviceId device = 0;
  std::array<int8_t, kLayoutButtons> target{};
};

struct LayoutsRead {
  std::vector<GamepadLayout> layouts;
  // For each refused line: the number of layouts kept before it, plus 1.
  std::vector<int> refusedRanks;
};

// Layout lines as VeskTools reads them: comments and lines without a device or "="
// skipped, the first line of a device counts, reading ends once 8 are kept.
LayoutsRead ParseLayoutLines(const std::vector<std::string>& lines);
LayoutsRead ReadLayouts(Profile& profile);

// A layout as the installer keeps it.
struct LayoutRow {
  std::string device;  // "VVVV:PPPP", upper case
  std::string value;
};

std::vector<LayoutRow> ReadLayoutRows(Profile& profile);

// Deletes every row line whose device is not among the rows, then writes every row.
// Stops at the first failed write.
bool WriteLayoutRows(Profile& profile, const std::vector<LayoutRow>& rows);

}  // namespace vesk::controls
