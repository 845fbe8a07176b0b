// The Controllers tab (device list, info, ignore box, button wizard, switches) and the
// controller half of the Test tab.
#pragma once

#include <windows.h>

void BuildControllersTab();
void BuildControllerTest();

// Finds the devices and refills both lists, keeping their selections.
void EnumerateControllers();
void ShowControllerInfo();
void ShowTestControllerInfo();
void UpdateControllerTest();

// WM_COMMAND 2000..2021.
void ControllersCommand(int id, int notification);
// The 15 ms timer: wizard sampling, and the controller test while the Test tab shows.
void ControllersTick();

// Shows the wizard's prompt and buttons only while it runs on the Controllers tab.
void ShowWizardControls();
bool IsWizardControl(HWND control);

// The three switches as their boxes are ticked.
void TakeSwitchBoxes();

// Red texts and green boxes of the two halves.
bool IsRedControllerText(HWND control);
bool IsLitButtonBox(HWND control);
