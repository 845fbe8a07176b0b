// The controllers that Windows' joystick interface sees and how the core plug-in's
// Gamepad module will read each of them, with the settings of the Controls window.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/controls/gamepad_settings.h"
#include "installer/controls/settings/controls_file.h"

constexpr UINT JoystickIds = 16;
constexpr size_t ControllersMax = 16;
constexpr size_t ControllerNameMax = 63;

struct ControllerRecord {
  UINT joystickId = 0;  // 0..15
  UINT vendor = 0;
  UINT product = 0;
  UINT buttons = 0;
  UINT axes = 0;
  UINT hasPov = 0;
  std::wstring name;       // known name, else the product name, else "Controller"
  std::string identifier;  // "%04X:%04X" of vendor and product
};

// Steam Input's virtual Xbox controller.
constexpr char SteamVirtualController[] = "28DE:11FF";

ControllerRecord MakeControllerRecord(UINT joystickId, UINT vendor, UINT product, UINT buttons, UINT axes, bool hasPov,
                                      std::wstring_view productName);

enum ControllerKind : int {
  KindUnknown = 0,
  KindPlayStation = 1,
  KindXbox = 2,
  KindCustom = 3,
  KindOwnLayout = 4,  // known to the game with its own layout
};

// The identifier is an element of the device list (elements separated as the core
// plug-in separates them, compared without regard to case).
bool ListContainsId(std::string_view list, std::string_view identifier);
bool LooksLikeXbox(const ControllerRecord& record);
const vesk::controls::LayoutRow* FindCustomLayout(const std::vector<vesk::controls::LayoutRow>& layouts,
                                                  std::string_view identifier);

int ClassifyController(const ControllerRecord& record, const ControlsValues& values);

// The info texts of the Controllers tab and of the Test tab; null = no device. The
// Test text is flagged (shown in red) for a controller unknown to the game.
std::wstring ControllerInfoText(const ControllerRecord* record, const ControlsValues& values);
std::wstring TestControllerInfoText(const ControllerRecord* record, const ControlsValues& values, bool* flagged);

// The IgnoreDevices text without the identifier, then with it when ignore is set:
// every other entry kept whatever separated it, joined by ",", within 511 characters
// (an entry that would not fit is dropped).
std::string WithDeviceIgnored(std::string_view list, std::string_view identifier, bool ignore);
