#include "installer/controls/pads/pad_test.h"

#include "common/controls/controls_text.h"
#include "installer/controls/pads/controllers.h"
#include "installer/controls/settings/wide_text.h"

using namespace vesk::controls;

namespace {

// Joystick buttons 0..9 of an Xbox controller: A, B, X, Y, LB, RB, Back, Start, left
// stick, right stick.
constexpr int XboxButtons[] = {1, 2, 0, 3, 4, 5, 8, 9, 10, 11};
constexpr int XboxButtonCount = sizeof XboxButtons / sizeof XboxButtons[0];
constexpr int GameL2 = 6;
constexpr int GameR2 = 7;
constexpr int JoystickButtonBits = 32;

constexpr BYTE XInputTriggerHeld = 59;       // held above this
constexpr DWORD ZAxisLeftTrigger = 0x9DFF;   // held above this
constexpr DWORD ZAxisRightTrigger = 0x61FF;  // held below this

constexpr size_t CustomNameMax = 31;
constexpr size_t HeldNumbersMax = 159;
constexpr size_t DpadTextMax = 127;

// A hat reads hundredths of a degree clockwise from up; 36000 and more is centred.
constexpr DWORD PovCentred = 36000;
constexpr DWORD PovHalfSector = 2250;
constexpr DWORD PovSector = 4500;
constexpr const wchar_t* PovNames[] = {L"Up",   L"Up-Right",  L"Right", L"Down-Right",
                                       L"Down", L"Down-Left", L"Left",  L"Up-Left"};
constexpr DWORD PovNameCount = sizeof PovNames / sizeof PovNames[0];
constexpr DWORD StickLow = 16384;   // up or left below this
constexpr DWORD StickHigh = 49152;  // down or right from this on

bool Pressed(DWORD buttons, int button) { return (buttons >> button) & 1; }

// The (button + 1)-th element of a custom layout value as a game button, or kNoButton.
int CustomButton(std::string_view value, int button) {
  size_t start = 0;
  for (int element = 0; element < button; ++element) {
    start = value.find(',', start);
    if (start == std::string_view::npos) return kNoButton;
    ++start;
  }
  const size_t end = value.find(',', start);
  const std::string_view name = TrimBlanks(value.substr(start, end == std::string_view::npos ? end : end - start));
  return ButtonFromName(name.substr(0, CustomNameMax));
}

int GameButtonOf(int kind, int button, std::string_view layoutValue) {
  switch (kind) {
    case KindXbox: return button < XboxButtonCount ? XboxButtons[button] : kNoButton;
    case KindPlayStation: return button < kGameButtonCount ? button : kNoButton;
    case KindCustom: return CustomButton(layoutValue, button);
  }
  return kNoButton;
}

}  // namespace

GameButtons GameButtonsHeld(int kind, DWORD buttons, std::string_view layoutValue) {
  GameButtons held{};
  for (int button = 0; button < JoystickButtonBits; ++button) {
    if (!Pressed(buttons, button)) continue;
    const int game = GameButtonOf(kind, button, layoutValue);
    if (game != kNoButton) held[size_t(game)] = true;
  }
  return held;
}

Triggers TriggersFromXInput(BYTE left, BYTE right) { return {left > XInputTriggerHeld, right > XInputTriggerHeld}; }

Triggers TriggersFromZ(DWORD z) { return {z > ZAxisLeftTrigger, z < ZAxisRightTrigger}; }

void SetTriggerButtons(GameButtons& held, Triggers triggers) {
  held[GameL2] = triggers.l2;
  held[GameR2] = triggers.r2;
}

std::wstring ButtonsHeldText(DWORD buttons) {
  std::wstring numbers;
  for (int button = 0; button < JoystickButtonBits; ++button)
    if (Pressed(buttons, button)) numbers += std::to_wstring(button + 1) + L" ";
  if (numbers.empty()) return L"Buttons held: none";
  return L"Buttons held (numbers on the controller): " + numbers.substr(0, HeldNumbersMax);
}

std::wstring DpadStickText(DWORD pov, DWORD x, DWORD y) {
  // The last half sector before 36000 is up again.
  const wchar_t* dpad = pov >= PovCentred ? L"-" : PovNames[((pov + PovHalfSector) / PovSector) % PovNameCount];
  const wchar_t* vertical = y < StickLow ? L"Up" : y >= StickHigh ? L"Down" : nullptr;
  const wchar_t* horizontal = x < StickLow ? L"Left" : x >= StickHigh ? L"Right" : nullptr;
  std::wstring stick = vertical && horizontal ? std::wstring(vertical) + L"-" + horizontal
                       : vertical             ? vertical
                       : horizontal           ? horizontal
                                              : L"-";
  return Formatted(DpadTextMax, L"D-pad: %ls      Left stick: %ls", dpad, stick.c_str());
}
