/*
 * Records which joystick button the user presses for each of 14 prompted pad buttons, then turns
 * the record into a layout value. StartWizard clears the record and remembers the buttons already
 * held; SampleWizard records each new press, a bit newly set since the previous sample that is not
 * yet recorded, as the next step. WizardLayoutValue lists, for each joystick button up to the
 * highest recorded, the game button name of the step that got it.
 */
#include "installer/controls/pads/button_wizard.h"

#include <algorithm>

#include "common/controls/gamepad_settings.h"
#include "installer/controls/settings/wide_text.h"

using namespace vesk::controls;

namespace {

struct WizardStep {
  const wchar_t* label;
  int gameButton;  // index of ButtonNameTable
};
constexpr WizardStep Steps[WizardSteps] = {
    {L"Cross (A)", 1},
    {L"Circle (B)", 2},
    {L"Square (X)", 0},
    {L"Triangle (Y)", 3},
    {L"L1 (LB)", 4},
    {L"R1 (RB)", 5},
    {L"L2 (LT)", 6},
    {L"R2 (RT)", 7},
    {L"Share / Create (Back / View)", 8},
    {L"Options (Start / Menu)", 9},
    {L"L3 (press the left stick)", 10},
    {L"R3 (press the right stick)", 11},
    {L"PS / Home (Guide)", 12},
    {L"Touchpad", 13},
};

constexpr int JoystickButtonBits = 32;
constexpr size_t PromptMax = 127;

bool Recorded(const ButtonWizard& wizard, int button) {
  // Only the first `steps` entries are searched; the rest still hold the skipped marker.
  return std::find(wizard.recorded.begin(), wizard.recorded.begin() + wizard.steps, button) !=
         wizard.recorded.begin() + wizard.steps;
}

}  // namespace

void StartWizard(ButtonWizard& wizard, int device, const std::string& identifier, DWORD held) {
  wizard.device = device;
  wizard.identifier = identifier;
  wizard.steps = 0;
  wizard.recorded.fill(WizardSkipped);
  wizard.previous = held;
}

bool SampleWizard(ButtonWizard& wizard, DWORD buttons) {
  // Edge detection: a previous 0b0101 and buttons 0b0111 give pressed 0b0010, so a button already
  // held never counts.
  const DWORD pressed = buttons & ~wizard.previous;
  wizard.previous = buttons;
  if (WizardDone(wizard)) return false;
  // At most one button per sample is recorded, the lowest newly pressed unrecorded bit.
  for (int button = 0; button < JoystickButtonBits; ++button) {
    if (!(pressed & (DWORD(1) << button)) || Recorded(wizard, button)) continue;
    WizardRecordButton(wizard, button);
    return true;
  }
  return false;
}

void WizardRecordButton(ButtonWizard& wizard, int button) {
  if (WizardDone(wizard)) return;
  wizard.recorded[size_t(wizard.steps++)] = button;
}

std::wstring WizardPrompt(const ButtonWizard& wizard) {
  // After the last step the prompt stays on step 14 instead of indexing past the table.
  const int step = std::min(wizard.steps, WizardSteps - 1);
  return Formatted(PromptMax, L"Press %ls   (%d/14)", Steps[step].label, step + 1);
}

std::string WizardLayoutValue(const ButtonWizard& wizard) {
  const int highest = *std::max_element(wizard.recorded.begin(), wizard.recorded.end());
  std::string value;
  // Each joystick button 0..highest gives one comma-separated entry: the game button name of the
  // step that recorded it, or "-" when no step did.
  for (int button = 0; button <= highest; ++button) {
    const auto step = std::find(wizard.recorded.begin(), wizard.recorded.end(), button);
    const char* name =
        step == wizard.recorded.end() ? "-" : ButtonNameTable[Steps[step - wizard.recorded.begin()].gameButton].name;
    if (button) value += ',';
    value += name;
  }
  return value.substr(0, kLayoutRowValueMax);
}
