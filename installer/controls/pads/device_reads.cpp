/*
 * Wraps WinMM joystick reads and XInput trigger reads behind swappable function pointers. It turns
 * the joystick ids into ControllerRecords and reads the triggers of a lone XInput pad.
 */
#include "installer/controls/pads/device_reads.h"

#include <cwchar>

namespace {

XInputStateFunction LoadXInputState() {
  // The static initializer runs once, so the DLL load and the lookup happen only on the first
  // call. A null result is kept as well.
  static const XInputStateFunction found = [] {
    HMODULE xinput = LoadLibraryW(L"xinput1_4.dll");
    if (!xinput) xinput = LoadLibraryW(L"xinput9_1_0.dll");
    return xinput ? reinterpret_cast<XInputStateFunction>(GetProcAddress(xinput, "XInputGetState")) : nullptr;
  }();
  return found;
}

}  // namespace

JoystickPositionFunction ReadJoystickPosition = joyGetPosEx;
JoystickCapsFunction ReadJoystickCaps = joyGetDevCapsW;
XInputStateFunction (*FindXInputState)() = LoadXInputState;

bool ReadJoystick(UINT joystick, JOYINFOEX* info) {
  *info = {};
  info->dwSize = sizeof *info;
  info->dwFlags = JOY_RETURNALL;
  return ReadJoystickPosition(joystick, info) == JOYERR_NOERROR;
}

std::vector<ControllerRecord> FindControllers() {
  std::vector<ControllerRecord> found;
  for (UINT joystick = 0; joystick < JoystickIds && found.size() < ControllersMax; ++joystick) {
    JOYINFOEX info;
    JOYCAPSW caps = {};
    // A joystick id counts only when both its position and its capabilities read.
    if (!ReadJoystick(joystick, &info) || ReadJoystickCaps(joystick, &caps, sizeof caps) != JOYERR_NOERROR) continue;
    found.push_back(MakeControllerRecord(joystick, caps.wMid, caps.wPid, caps.wNumButtons, caps.wNumAxes,
                                         (caps.wCaps & JOYCAPS_HASPOV) != 0,
                                         std::wstring_view(caps.szPname, wcsnlen(caps.szPname, MAXPNAMELEN))));
  }
  return found;
}

bool ReadXInputTriggers(BYTE* left, BYTE* right) {
  const XInputStateFunction readState = FindXInputState();
  if (!readState) return false;
  int connected = 0;
  XINPUT_STATE only = {};
  for (DWORD slot = 0; slot < XUSER_MAX_COUNT; ++slot) {
    XINPUT_STATE state = {};
    if (readState(slot, &state) != ERROR_SUCCESS) continue;
    ++connected;
    only = state;
  }
  // With zero or several XInput pads the triggers are not returned, and XboxTriggers falls back to
  // the Z axis.
  if (connected != 1) return false;
  *left = only.Gamepad.bLeftTrigger;
  *right = only.Gamepad.bRightTrigger;
  return true;
}
