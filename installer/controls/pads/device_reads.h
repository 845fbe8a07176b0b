// Reads of the controllers: Windows' joystick interface (WinMM) and XInput, through
// pointers that tests point at device states of their own.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <xinput.h>

#include <vector>

#include "installer/controls/pads/controllers.h"

using JoystickPositionFunction = MMRESULT(WINAPI*)(UINT joystick, JOYINFOEX* info);
using JoystickCapsFunction = MMRESULT(WINAPI*)(UINT_PTR joystick, JOYCAPSW* caps, UINT size);
using XInputStateFunction = DWORD(WINAPI*)(DWORD slot, XINPUT_STATE* state);

extern JoystickPositionFunction ReadJoystickPosition;  // joyGetPosEx
extern JoystickCapsFunction ReadJoystickCaps;          // joyGetDevCapsW
// XInputGetState, loaded once ("xinput1_4.dll", else "xinput9_1_0.dll"); null when missing.
extern XInputStateFunction (*FindXInputState)();

// A position read with every field; false when the joystick does not answer.
bool ReadJoystick(UINT joystick, JOYINFOEX* info);

// Joystick ids 0..15 whose position and capabilities both read, at most 16.
std::vector<ControllerRecord> FindControllers();

// The triggers of the one XInput controller: false unless exactly one of the four
// slots has a controller.
bool ReadXInputTriggers(BYTE* left, BYTE* right);
