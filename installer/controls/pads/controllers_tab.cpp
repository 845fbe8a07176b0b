/*
 * Drives the Controllers tab and the controller half of the Test tab from module-level state.
 * Found holds the last enumeration, and both combo boxes index straight into it. Wizard holds the
 * running button wizard. EnumerateControllers refreshes Found and both lists, and the Show
 * functions rebuild the texts from Controls.values whenever a setting changes. ControllersTick, on
 * the window's timer, feeds joystick samples to the wizard and redraws the Test tab's button
 * boxes. Edits write Controls.values and set Controls.changed.
 */
#include "installer/controls/pads/controllers_tab.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "installer/controls/controls_state.h"
#include "installer/controls/pads/button_wizard.h"
#include "installer/controls/pads/controllers.h"
#include "installer/controls/pads/device_reads.h"
#include "installer/controls/pads/pad_test.h"
#include "installer/controls/settings/wide_text.h"

using namespace vesk::controls;

namespace {

// Shown in SteamLabel whenever Found contains Steam's virtual controller. IsRedControllerText
// always reports that label as red.
constexpr wchar_t SteamInputText[] =
    L"Steam Input is on: the game only sees Steam's virtual Xbox controller. It works, but for direct support of your "
    L"controller turn it off: Steam > Library > right-click TARNHOLD Velo > Properties > Controller > Disable Steam "
    L"Input.";
constexpr wchar_t ControllersHelp[] =
    L"Ignore a device that is not a controller (a keyboard or a mouse, for example) when it takes a player's place in "
    L"the game. When the wizard asks for a button your controller does not have, click Skip (Xbox triggers are not "
    L"buttons: skip them). Controller settings apply the next time the game starts.";
// Indexed by game button. Index 1 is the box that XboxButtons maps joystick button 0 to, and
// indexes 6 and 7 are the boxes SetTriggerButtons sets.
constexpr const wchar_t* ButtonBoxLabels[kGameButtonCount] = {
    L"Square / X", L"Cross / A",    L"Circle / B",     L"Triangle / Y", L"L1 / LB", L"R1 / RB",    L"L2 / LT",
    L"R2 / RT",    L"Share / View", L"Options / Menu", L"L3 / LS",      L"R3 / RS", L"PS / Guide", L"Touchpad"};
constexpr DWORD ListStyle = CBS_DROPDOWNLIST | WS_VSCROLL;
constexpr DWORD BoxStyle = SS_CENTER | SS_CENTERIMAGE | WS_BORDER;

// Combo box row i is Found[i]. When Found is empty, both lists show one placeholder row, which
// Selected maps to null.
std::vector<ControllerRecord> Found;
// device is NoWizard while idle, and WizardRunning reads only that field.
ButtonWizard Wizard;
HWND ControllerList, TestList, InfoText, TestInfoText, IgnoreBox, SteamLabel;
HWND Prompt, SkipButton, CancelButton;
// The positions are fixed: SwitchClicked and TakeSwitchBoxes read these boxes by index, and
// BuildControllersTab ticks them in this order.
HWND SwitchBoxes[3];  // SonyLikeAuto, SplitTriggers, SteamInputNotice
HWND ButtonBoxes[kGameButtonCount];
// Each box's lit state as last passed to SetHighlight, read back by IsLitButtonBox.
bool ButtonBoxLit[kGameButtonCount];
// Set through TestControllerInfoText's out pointer. When true, TestInfoText is reported as red.
bool TestFlagged;
HWND HeldButtonsText, DpadText;

bool WizardRunning() { return Wizard.device != NoWizard; }

// CB_GETCURSEL gives -1 when nothing is selected, and the placeholder row is index 0 of an empty
// Found. Both yield null.
const ControllerRecord* Selected(HWND list) {
  const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
  return index >= 0 && size_t(index) < Found.size() ? &Found[size_t(index)] : nullptr;
}

const ControllerRecord* SelectedController() { return Selected(ControllerList); }

std::string SelectedId(HWND list) {
  const ControllerRecord* record = Selected(list);
  return record ? record->identifier : std::string();
}

// Reselects the row whose identifier equals keep, else row 0. When two units of one model are
// present, the later one is chosen.
void FillList(HWND list, const std::string& keep, bool withIdentifier) {
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  if (Found.empty()) SendMessageW(list, CB_ADDSTRING, 0, LPARAM(L"No controller connected"));
  size_t selected = 0;
  for (size_t i = 0; i < Found.size(); ++i) {
    const ControllerRecord& record = Found[i];
    // The Controllers list adds the identifier, for example "DualSense  (054C:0CE6)". The Test
    // list shows only the name.
    const std::wstring text = withIdentifier ? record.name + L"  (" + Widened(record.identifier) + L")" : record.name;
    SendMessageW(list, CB_ADDSTRING, 0, LPARAM(text.c_str()));
    if (record.identifier == keep) selected = i;
  }
  SendMessageW(list, CB_SETCURSEL, selected, 0);
}

bool Ticked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void ShowBothInfos() {
  ShowControllerInfo();
  ShowTestControllerInfo();
}

// Both info texts depend on the ignore list, so both are rebuilt.
void SetDeviceIgnored(const std::string& identifier, bool ignore) {
  Controls.values.ignoreDevices = WithDeviceIgnored(Controls.values.ignoreDevices, identifier, ignore);
  Controls.changed = true;
  ShowBothInfos();
}

// Reads only the first two boxes, the ones that change the info texts. TakeSwitchBoxes reads all
// three.
void SwitchClicked() {
  Controls.changed = true;
  Controls.values.switches.sonyLikeAuto = Ticked(SwitchBoxes[0]);
  Controls.values.switches.splitTriggers = Ticked(SwitchBoxes[1]);
  ShowBothInfos();
}

void ShowPrompt() { SetWindowTextW(Prompt, WizardPrompt(Wizard).c_str()); }

// Refuses while a wizard runs, with no selection, for Steam's virtual pad and for an ignored
// device. Buttons held at the start go to StartWizard so they are not recorded. A failed read
// counts as no buttons held.
void StartButtonWizard() {
  if (WizardRunning()) return;
  const ControllerRecord* record = SelectedController();
  if (!record) {
    ControlsMessage(L"Connect a controller and select it in the list.", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (record->identifier == SteamVirtualController) {
    ControlsMessage(L"This is Steam's virtual controller: turn Steam Input off first.", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (ListContainsId(Controls.values.ignoreDevices, record->identifier)) {
    ControlsMessage(L"This device is ignored: untick \"Ignore this device\" first.", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  JOYINFOEX info;
  const DWORD held = ReadJoystick(record->joystickId, &info) ? info.dwButtons : 0;
  StartWizard(Wizard, int(record->joystickId), record->identifier, held);
  ShowPrompt();
  ShowWizardControls();
}

// Replaces the value of the row whose device equals identifier exactly, else appends a row. Once
// kLayoutRowsMax rows exist, a new device's layout is dropped and Controls.changed is left as it
// was.
void StoreLayout(const std::string& identifier, const std::string& value) {
  std::vector<LayoutRow>& layouts = Controls.values.layouts;
  for (LayoutRow& row : layouts) {
    if (row.device != identifier) continue;
    row.value = value;
    Controls.changed = true;
    return;
  }
  if (layouts.size() >= size_t(kLayoutRowsMax)) return;
  layouts.push_back({identifier, value});
  Controls.changed = true;
}

// The layout is read before Wizard is reset, because the reset loses the identifier and the
// recording. Nothing is stored on Cancel or when every step was skipped (empty value). The reset
// must come before ShowWizardControls so the prompt hides, and re-enumerating refreshes the lists
// and texts to show the new layout.
void FinishButtonWizard(bool store) {
  const std::string value = store ? WizardLayoutValue(Wizard) : std::string();
  if (!value.empty()) StoreLayout(Wizard.identifier, value);
  Wizard = ButtonWizard{};
  ShowWizardControls();
  EnumerateControllers();
}

// Shared by a sampled button and by Skip. It finishes after the 14th step, otherwise it prompts
// for the next one.
void AfterWizardStep() {
  if (WizardDone(Wizard)) return FinishButtonWizard(true);
  ShowPrompt();
}

void SampleWizardDevice() {
  JOYINFOEX info;
  const DWORD buttons = ReadJoystick(UINT(Wizard.device), &info) ? info.dwButtons : 0;
  if (SampleWizard(Wizard, buttons)) AfterWizardStep();
}

// Moves the last row into the found slot, so row order is not kept. The index is taken from the
// pointer before the vector changes. This also works when the row is itself the last one.
void RemoveCustomLayout() {
  const ControllerRecord* record = SelectedController();
  std::vector<LayoutRow>& layouts = Controls.values.layouts;
  const LayoutRow* row = record ? FindCustomLayout(layouts, record->identifier) : nullptr;
  if (!row) return;
  const size_t index = size_t(row - layouts.data());
  layouts[index] = layouts.back();
  layouts.pop_back();
  Controls.changed = true;
  EnumerateControllers();
}

// LT and RT come from XInput only when the split switch is on and exactly one XInput pad is
// connected. Otherwise they come from the shared Z axis: LT needs Z above ZAxisLeftTrigger and RT
// needs Z below ZAxisRightTrigger, so both can never show at once.
Triggers XboxTriggers(const JOYINFOEX& info) {
  BYTE left = 0;
  BYTE right = 0;
  if (Controls.values.switches.splitTriggers && ReadXInputTriggers(&left, &right))
    return TriggersFromXInput(left, right);
  return TriggersFromZ(info.dwZpos);
}

void ShowGameButtons(const GameButtons& held) {
  for (int button = 0; button < kGameButtonCount; ++button)
    SetHighlight(ButtonBoxes[button], ButtonBoxLit[button], held[size_t(button)]);
}

}  // namespace

// Found and Wizard are reset because the tab is built anew. The three switch boxes start ticked
// from Controls.values.
void BuildControllersTab() {
  Found.clear();
  Wizard = ButtonWizard{};
  const bool ignoreSupported = Controls.file.ignoreSupported;
  const GamepadSwitches& switches = Controls.values.switches;
  AddControl(TabControllers, L"STATIC", L"Controllers connected now, and how the Gamepad module reads them:", 0, 12, 50,
             600, 20, 0);
  ControllerList = AddControl(TabControllers, L"COMBOBOX", L"", ListStyle, 12, 74, 470, 300, IdControllerList);
  AddControl(TabControllers, L"BUTTON", L"Refresh", BS_PUSHBUTTON, 490, 73, 110, 28, IdRefresh);
  InfoText = AddControl(TabControllers, L"STATIC", L"", 0, 12, 108, 600, 40, 0);
  // With an older file the box still appears, and ShowControllerInfo enables it only so an already
  // ignored device can be unticked.
  IgnoreBox = AddControl(TabControllers, L"BUTTON",
                         ignoreSupported ? L"Ignore this device: the game will not use it as a controller"
                                         : L"Ignore this device (needs a newer VeskTools)",
                         BS_AUTOCHECKBOX, 12, 150, 600, 22, IdIgnoreDevice);
  AddControl(TabControllers, L"BUTTON", L"Set up buttons...", BS_PUSHBUTTON, 12, 180, 150, 28, IdSetUpButtons);
  AddControl(TabControllers, L"BUTTON", L"Remove custom layout", BS_PUSHBUTTON, 170, 180, 170, 28, IdRemoveLayout);
  AddControl(TabControllers, L"STATIC",
             L"\"Set up buttons\" is only needed when the buttons of a controller are mixed up in the game.", 0, 12,
             214, 600, 20, 0);
  Prompt = AddControl(TabControllers, L"STATIC", L"", 0, 12, 240, 600, 28, 0, Controls.promptFont);
  SkipButton = AddControl(TabControllers, L"BUTTON", L"Skip", BS_PUSHBUTTON, 12, 272, 100, 28, IdWizardSkip);
  CancelButton = AddControl(TabControllers, L"BUTTON", L"Cancel", BS_PUSHBUTTON, 120, 272, 100, 28, IdWizardCancel);
  SwitchBoxes[0] =
      AddControl(TabControllers, L"BUTTON", L"Arcade sticks and hitboxes in PS4/PS5 mode use the PlayStation layout",
                 BS_AUTOCHECKBOX, 12, 310, 600, 22, IdSonyLikeAuto);
  SwitchBoxes[1] = AddControl(TabControllers, L"BUTTON",
                              L"Xbox controllers: read LT and RT separately (otherwise pressing both does nothing)",
                              BS_AUTOCHECKBOX, 12, 336, 600, 22, IdSplitTriggers);
  SwitchBoxes[2] = AddControl(TabControllers, L"BUTTON", L"Warn me at startup when Steam Input is on", BS_AUTOCHECKBOX,
                              12, 362, 600, 22, IdSteamInputNotice);
  const bool ticks[] = {switches.sonyLikeAuto, switches.splitTriggers, switches.steamInputNotice};
  for (size_t i = 0; i < std::size(ticks); ++i)
    SendMessageW(SwitchBoxes[i], BM_SETCHECK, ticks[i] ? BST_CHECKED : BST_UNCHECKED, 0);
  SteamLabel = AddControl(TabControllers, L"STATIC", L"", 0, 12, 392, 600, 62, 0);
  AddControl(TabControllers, L"STATIC", ControllersHelp, 0, 12, 460, 600, 60, 0);
}

// Lays the 14 boxes in two columns: even buttons at x 316, odd at x 462, with row button/2 in
// 26-pixel steps. For example, button 5 sits at 462, 256. The last row ends at y 382, above the
// held-buttons text at 390.
void BuildControllerTest() {
  AddControl(TabTest, L"STATIC", L"Controller", 0, 316, 100, 288, 20, 0, Controls.boldFont);
  TestList = AddControl(TabTest, L"COMBOBOX", L"", ListStyle, 316, 122, 200, 300, IdTestList);
  AddControl(TabTest, L"BUTTON", L"Refresh", BS_PUSHBUTTON, 522, 121, 82, 26, IdTestRefresh);
  TestInfoText = AddControl(TabTest, L"STATIC", L"", 0, 316, 152, 288, 48, 0);
  for (int button = 0; button < kGameButtonCount; ++button) {
    ButtonBoxes[button] = AddControl(TabTest, L"STATIC", ButtonBoxLabels[button], BoxStyle, button % 2 ? 462 : 316,
                                     204 + 26 * (button / 2), 140, 22, 0);
    ButtonBoxLit[button] = false;
  }
  TestFlagged = false;
  HeldButtonsText = AddControl(TabTest, L"STATIC", L"", 0, 316, 390, 288, 22, 0);
  DpadText = AddControl(TabTest, L"STATIC", L"", 0, 316, 416, 288, 60, 0);
}

// Selections are read as identifiers before Found is replaced, because Selected indexes into
// Found.
void EnumerateControllers() {
  const std::string selected = SelectedId(ControllerList);
  const std::string testSelected = SelectedId(TestList);
  Found = FindControllers();
  FillList(ControllerList, selected, true);
  FillList(TestList, testSelected, false);
  const bool steam = std::any_of(Found.begin(), Found.end(), [](const ControllerRecord& record) {
    return record.identifier == SteamVirtualController;
  });
  SetTextIfChanged(SteamLabel, steam ? SteamInputText : L"");
  ShowBothInfos();
}

void ShowControllerInfo() {
  const ControllerRecord* record = SelectedController();
  SetTextIfChanged(InfoText, ControllerInfoText(record, Controls.values));
  const bool ignored = record && ListContainsId(Controls.values.ignoreDevices, record->identifier);
  SendMessageW(IgnoreBox, BM_SETCHECK, ignored ? BST_CHECKED : BST_UNCHECKED, 0);
  // Enabled only with a device selected, and then only when the file supports ignoring or the
  // device is already ignored.
  EnableWindow(IgnoreBox, record && (Controls.file.ignoreSupported || ignored));
}

void ShowTestControllerInfo() {
  const bool wasFlagged = TestFlagged;
  SetTextIfChanged(TestInfoText, TestControllerInfoText(Selected(TestList), Controls.values, &TestFlagged));
  // SetTextIfChanged may leave an unchanged text alone, so a flip of the flag forces a repaint to
  // bring the colour up to date.
  if (wasFlagged != TestFlagged) InvalidateRect(TestInfoText, nullptr, TRUE);
}

void UpdateControllerTest() {
  const ControllerRecord* record = Selected(TestList);
  JOYINFOEX info;
  // With no selection, every box goes dark and the text is empty. A selected pad that no longer
  // reads asks for Refresh.
  if (!record || !ReadJoystick(record->joystickId, &info)) {
    ShowGameButtons({});
    SetTextIfChanged(HeldButtonsText, record ? L"Controller not found: click Refresh." : L"");
    SetTextIfChanged(DpadText, L"");
    return;
  }
  const int kind = ClassifyController(*record, Controls.values);
  const LayoutRow* custom = FindCustomLayout(Controls.values.layouts, record->identifier);
  // Only custom layouts have a value. Other kinds pass an empty view.
  GameButtons held = GameButtonsHeld(kind, info.dwButtons, custom ? custom->value : std::string_view());
  // XboxButtons maps no joystick button to L2 or R2, so for Xbox pads the triggers come from the
  // axes or XInput.
  if (kind == KindXbox) SetTriggerButtons(held, XboxTriggers(info));
  ShowGameButtons(held);
  SetTextIfChanged(HeldButtonsText, ButtonsHeldText(info.dwButtons));
  SetTextIfChanged(DpadText, DpadStickText(info.dwPOV, info.dwXpos, info.dwYpos));
}

void ControllersCommand(int id, int notification) {
  const bool list = id == IdControllerList || id == IdTestList;
  // Combo boxes react only to CBN_SELCHANGE and every other control only to BN_CLICKED. All other
  // notifications are dropped.
  if (notification != (list ? CBN_SELCHANGE : BN_CLICKED)) return;
  switch (id) {
    case IdControllerList: return ShowControllerInfo();
    // A new Test selection updates the text and the boxes at once instead of waiting for the next
    // tick.
    case IdTestList: ShowTestControllerInfo(); return UpdateControllerTest();
    case IdRefresh:
    case IdTestRefresh: return EnumerateControllers();
    case IdSetUpButtons: return StartButtonWizard();
    case IdRemoveLayout: return RemoveCustomLayout();
    case IdWizardSkip:
      if (!WizardRunning()) return;
      // Skip records WizardSkipped, then follows the same path as a sampled button.
      WizardRecordButton(Wizard, WizardSkipped);
      return AfterWizardStep();
    case IdWizardCancel:
      if (WizardRunning()) FinishButtonWizard(false);
      return;
    case IdSonyLikeAuto:
    case IdSplitTriggers:
    case IdSteamInputNotice: return SwitchClicked();
    case IdIgnoreDevice:
      if (const ControllerRecord* record = SelectedController())
        SetDeviceIgnored(record->identifier, Ticked(IgnoreBox));
      return;
  }
}

void ControllersTick() {
  if (WizardRunning()) SampleWizardDevice();
  // The Test tab is polled only while it is the current tab and the Controls window is in the
  // foreground. The wizard samples on any tab.
  if (Controls.tab == TabTest && GetForegroundWindow() == Controls.window) UpdateControllerTest();
}

void ShowWizardControls() {
  // The controls are hidden on other tabs even while the wizard runs, and the wizard keeps
  // sampling.
  const int show = WizardRunning() && Controls.tab == TabControllers ? SW_SHOW : SW_HIDE;
  for (HWND control : {Prompt, SkipButton, CancelButton}) ShowWindow(control, show);
}

bool IsWizardControl(HWND control) { return control == Prompt || control == SkipButton || control == CancelButton; }

void TakeSwitchBoxes() {
  Controls.values.switches.sonyLikeAuto = Ticked(SwitchBoxes[0]);
  Controls.values.switches.splitTriggers = Ticked(SwitchBoxes[1]);
  Controls.values.switches.steamInputNotice = Ticked(SwitchBoxes[2]);
}

// SteamLabel is always reported as red. Its text is empty unless Steam's pad is present.
bool IsRedControllerText(HWND control) { return control == SteamLabel || (control == TestInfoText && TestFlagged); }

// Linear search over the 14 boxes. A control that is not one of them is never lit.
bool IsLitButtonBox(HWND control) {
  for (int button = 0; button < kGameButtonCount; ++button)
    if (ButtonBoxes[button] == control) return ButtonBoxLit[button];
  return false;
}
