/*
 * Gives the Controls tests a throwaway game folder, small file helpers and fake controllers. While
 * a FakeDevices lives, it swaps the window's three device-read function pointers for the fakes
 * below and publishes itself through Devices. Every joystick or XInput read the window makes is
 * then answered from its pads map and xinput slots. Create it before the code under test reads
 * devices; when it goes out of scope the saved pointers come back. ReadIni turns a written
 * settings file into per-section line lists for comparing.
 */
#include "controls_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/program_driver.h"

// Points at the live FakeDevices. The fakes dereference it without a check, so they are installed
// only while it is set.
FakeDevices* Devices = nullptr;

namespace {

// Answers from the pad registered under that joystick id. An id not in the map reports
// JOYERR_UNPLUGGED and leaves info unchanged.
MMRESULT WINAPI FakePosition(UINT joystick, JOYINFOEX* info) {
  const auto pad = Devices->pads.find(joystick);
  if (pad == Devices->pads.end()) return JOYERR_UNPLUGGED;
  info->dwButtons = pad->second.pressed;
  info->dwXpos = pad->second.x;
  info->dwYpos = pad->second.y;
  info->dwZpos = pad->second.z;
  info->dwPOV = pad->second.hat;
  return JOYERR_NOERROR;
}

// An id not in the map gives JOYERR_PARMS. Otherwise caps is zeroed first, so every field not set
// below reads 0.
MMRESULT WINAPI FakeCaps(UINT_PTR joystick, JOYCAPSW* caps, UINT) {
  const auto pad = Devices->pads.find(UINT(joystick));
  if (pad == Devices->pads.end()) return JOYERR_PARMS;
  *caps = {};
  caps->wMid = WORD(pad->second.vendor);
  caps->wPid = WORD(pad->second.product);
  caps->wNumButtons = pad->second.buttons;
  caps->wNumAxes = pad->second.axes;
  caps->wCaps = pad->second.pov ? JOYCAPS_HASPOV : 0;
  // At most MAXPNAMELEN - 1 characters are copied and the zeroed last element stays, so a long
  // name is cut but still terminated.
  wcsncpy(caps->szPname, pad->second.name.c_str(), MAXPNAMELEN - 1);
  return JOYERR_NOERROR;
}

// The slot number indexes the array directly. A null pointer there means no controller in that
// slot.
DWORD WINAPI FakeXInputState(DWORD slot, XINPUT_STATE* state) {
  const XINPUT_GAMEPAD* pad = Devices->xinput[slot];
  if (!pad) return ERROR_DEVICE_NOT_CONNECTED;
  state->Gamepad = *pad;
  return ERROR_SUCCESS;
}

XInputStateFunction FakeFindXInput() { return Devices->xinputMissing ? nullptr : FakeXInputState; }

}  // namespace

// The process id in the name keeps test processes apart. Leftovers of an earlier run are removed
// first, and an error when there is nothing to remove is ignored.
GameFolderFixture::GameFolderFixture(const std::wstring& name) {
  path_ = vesk::test::WindowsPathOf(VESK_CONTROLS_TEST_DIR) + L"\\" + name + L"-" +
          std::to_wstring(GetCurrentProcessId()) + L"\\";
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  std::filesystem::create_directories(path_ + L"scripts");
}

// Every entry is set back to normal attributes first, because Windows will not delete read-only
// files.
GameFolderFixture::~GameFolderFixture() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(path_, ignored);
}

// Binary mode writes the bytes as given, so a "\r\n" in a test string stays as written.
void WriteText(const std::wstring& path, const std::string& text) {
  std::ofstream(std::filesystem::path(path), std::ios::binary) << text;
}

std::string ReadText(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A trailing '\r' is stripped so CRLF files split cleanly, blank lines are skipped, and lines
// before any header go under "". For "[Keyboard]\r\n36=40\r\n" the result is {"Keyboard":
// {"36=40"}}.
IniLines ReadIni(const std::wstring& path) {
  IniLines lines;
  std::istringstream text(ReadText(path));
  std::string section;
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[')
      section = line.substr(1, line.find(']') - 1);
    else
      lines[section].push_back(line);
  }
  return lines;
}

// The current pointers are saved before the fakes are installed. The destructor puts them back and
// clears Devices.
FakeDevices::FakeDevices() : position_(ReadJoystickPosition), caps_(ReadJoystickCaps), xinputFinder_(FindXInputState) {
  Devices = this;
  ReadJoystickPosition = FakePosition;
  ReadJoystickCaps = FakeCaps;
  FindXInputState = FakeFindXInput;
}

FakeDevices::~FakeDevices() {
  ReadJoystickPosition = position_;
  ReadJoystickCaps = caps_;
  FindXInputState = xinputFinder_;
  Devices = nullptr;
}
