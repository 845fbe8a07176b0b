// The controller half of the Test tab: which game buttons a controller's state gives
// for each layout kind, and the texts of its buttons, hat and left stick.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

#include "common/controls/gamepad_settings.h"

using GameButtons = std::array<bool, vesk::controls::kGameButtonCount>;

// The game buttons of the pressed joystick buttons (bit b = button b + 1) for a layout
// kind (ControllerKind); a custom layout maps by its value.
GameButtons GameButtonsHeld(int kind, DWORD buttons, std::string_view layoutValue);

struct Triggers {
  bool l2 = false;
  bool r2 = false;
};
// Xbox triggers read separately through XInput.
Triggers TriggersFromXInput(BYTE left, BYTE right);
// Xbox triggers on the shared Z axis.
Triggers TriggersFromZ(DWORD z);
// An Xbox controller's L2 and R2 are its triggers, not buttons.
void SetTriggerButtons(GameButtons& held, Triggers triggers);

// "Buttons held (numbers on the controller): 1 5 " or "Buttons held: none".
std::wstring ButtonsHeldText(DWORD buttons);
// "D-pad: %ls      Left stick: %ls".
std::wstring DpadStickText(DWORD pov, DWORD x, DWORD y);
