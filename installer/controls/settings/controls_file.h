// The settings file of the Controls window: which file the installed core plug-in
// reads, what the window takes from it when it opens, and how Save writes it back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/controls/controls_access.h"
#include "common/controls/gamepad_settings.h"
#include "common/controls/keyboard_settings.h"

// What the window edits.
struct ControlsValues {
  vesk::controls::KeyboardKeys keys{};  // the 15 actions, then Confirm and Cancel (0 = none)
  vesk::controls::GamepadSwitches switches;
  std::string xboxLayout;  // device lists as text, at most 511 characters each
  std::string sonyLayout;
  std::string ignoreDevices;
  std::vector<vesk::controls::LayoutRow> layouts;  // the custom layouts, at most 32
};

struct ControlsRead {
  ControlsValues values;
  std::wstring notice;  // why the game keys are shown instead of the saved ones
};

// Loading: the switches and lists of [Gamepad], the custom layouts, the menu keys, and
// the action keys unless one is unknown or two share a key (then the game keys, with
// the notice).
ControlsRead ReadControlsValues(vesk::controls::Profile& profile, const vesk::controls::KeyboardLayout& layout);

// [Gamepad], [Keyboard], then [GamepadLayouts]; stops at the first failed write.
bool WriteControlsValues(vesk::controls::Profile& profile, const ControlsValues& values,
                         const vesk::controls::KeyboardLayout& layout);

constexpr wchar_t ModuleNotInstalledNotice[] =
    L"The Gamepad module (VeskTools 1.6 or newer) is not installed: your settings will be saved, but the game will "
    L"not use them yet.";

// Said instead of a promise to save when the settings file's path does not fit.
constexpr wchar_t SettingsPathTooLongNotice[] =
    L"The path of this settings file is too long: nothing can be saved. Move the game to a shorter folder.";

struct SettingsFileChoice {
  std::wstring path;  // empty when it would not fit in a path
  std::wstring rel;   // the file below the game folder, named even when its path does not fit
  const wchar_t* module = L"";
  std::wstring notice;           // SettingsPathTooLongNotice when path is empty
  bool ignoreSupported = false;  // the installed core plug-in honours IgnoreDevices
};

// The older stand-alone plug-in's file when it is installed, else VeskTools.ini.
SettingsFileChoice ChooseSettingsFile(const wchar_t* gameFolder);

// 1 when the file (smaller than 64 MiB) holds the bytes; 0 when not, or when it cannot
// be read or is larger.
int FileContainsBytes(const wchar_t* path, std::string_view bytes);

// The status line: the settings file, the module, and the notice when there is one; a
// file whose path does not fit always shows SettingsPathTooLongNotice.
std::wstring SettingsStatusText(const SettingsFileChoice& file, const std::wstring& notice);

// Writes the values into a copy of the settings file and puts the copy in its place in
// one step, so the game never reads a half-written file. False, with the file as it
// was, when the file is read-only or any write or the replacement fails.
bool ReplaceSettingsFile(const std::wstring& path, const ControlsValues& values,
                         const vesk::controls::KeyboardLayout& layout);

// A process named "game.exe" runs.
bool GameIsRunning();
