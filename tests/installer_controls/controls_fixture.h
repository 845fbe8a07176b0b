// Fixtures of the Controls window tests: a temporary game folder, the settings file as
// text, and controllers played through the window's device reads.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <xinput.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "installer/controls/pads/device_reads.h"

// A fresh folder (with a trailing backslash) under the test's build folder, deleted
// with everything in it at the end.
class GameFolderFixture {
 public:
  explicit GameFolderFixture(const std::wstring& name);
  ~GameFolderFixture();
  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;
};

void WriteText(const std::wstring& path, const std::string& text);
std::string ReadText(const std::wstring& path);
bool FileExists(const std::wstring& path);

// The "key=value" lines of each section of a profile file, by section name.
using IniLines = std::map<std::string, std::vector<std::string>>;
IniLines ReadIni(const std::wstring& path);

// A controller as the joystick interface reports it.
struct FakePad {
  UINT vendor = 0;
  UINT product = 0;
  UINT buttons = 0;
  UINT axes = 0;
  bool pov = false;
  std::wstring name;
  DWORD pressed = 0;  // bit b = button b + 1
  DWORD x = 32767, y = 32767, z = 32767;
  DWORD hat = 0xFFFF;
};

// While it exists, the window's device reads answer from these joystick ids and XInput
// slots (nothing in a slot = no controller there).
class FakeDevices {
 public:
  FakeDevices();
  ~FakeDevices();
  std::map<UINT, FakePad> pads;
  std::array<const XINPUT_GAMEPAD*, XUSER_MAX_COUNT> xinput{};
  bool xinputMissing = false;

 private:
  decltype(ReadJoystickPosition) position_;
  decltype(ReadJoystickCaps) caps_;
  decltype(FindXInputState) xinputFinder_;
};
extern FakeDevices* Devices;
