// The button wizard: 14 steps, each asking for one game button and recording the
// joystick button pressed for it, sampled on the window's 15 ms timer. The recording
// becomes the device's custom layout line.
#pragma once

#include <windows.h>

#include <array>
#include <string>

constexpr int WizardSteps = 14;
constexpr int WizardSkipped = -1;
constexpr int NoWizard = -1;

struct ButtonWizard {
  int device = NoWizard;                    // the joystick id while a wizard runs
  std::string identifier;                   // of that device
  int steps = 0;                            // steps done, 0..14
  std::array<int, WizardSteps> recorded{};  // joystick buttons, 0-based; WizardSkipped
  DWORD previous = 0;                       // button bits of the previous sample
};

// Starts on a device; the buttons already held do not count.
void StartWizard(ButtonWizard& wizard, int device, const std::string& identifier, DWORD held);

// One sample: the lowest button newly pressed since the previous sample and recorded
// by no earlier step is recorded for the current step. True when one was recorded.
bool SampleWizard(ButtonWizard& wizard, DWORD buttons);

// Records a joystick button (or WizardSkipped) for the current step.
void WizardRecordButton(ButtonWizard& wizard, int button);

inline bool WizardDone(const ButtonWizard& wizard) { return wizard.steps == WizardSteps; }

// "Press %ls   (%d/14)" for the current step.
std::wstring WizardPrompt(const ButtonWizard& wizard);

// The layout value: for joystick buttons 0..the highest recorded, the game button of
// the step that recorded it or "-", joined by ","; empty when every step was skipped.
std::string WizardLayoutValue(const ButtonWizard& wizard);
