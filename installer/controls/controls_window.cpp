/*
 * Runs the Controls window. OpenControlsWindow resets the shared Controls state, reads the
 * settings file, creates the window, fonts and brush, builds every tab's controls and disables the
 * owner. AddControl registers each child with its tab, so SelectControlsTab can show or hide them
 * by tab. Key messages reach the window through ControlsPreTranslate before dispatch and feed
 * either a pending key capture or the Test tab's held keys; the window procedure routes commands,
 * a 15 ms sampling timer, static colouring and closing. WM_DESTROY re-enables the owner;
 * WM_NCDESTROY frees the GDI objects and clears the handle, so a later open starts afresh.
 */
#include "installer/controls/controls_window.h"

#include "installer/controls/controls_state.h"
#include "installer/controls/keyboard/keyboard_tab.h"
#include "installer/controls/pads/controllers_tab.h"
#include "installer/controls/settings/wide_profile.h"
#include "installer/window/app.h"
#include "installer/window/window_layout.h"

// The one state of the open window, shared with the tab files; each new open resets it to
// defaults, and Gone clears the handle and registrations once the window is gone.
ControlsState Controls;

namespace {

constexpr DWORD ControlsStyle = WS_CAPTION | WS_SYSMENU;
constexpr DWORD ControlsExStyle = WS_EX_DLGMODALFRAME;
constexpr int ClientDesignSize = 640;
constexpr UINT_PTR SampleTimer = 1;
constexpr UINT SamplePeriodMs = 15;
constexpr int NormalFontHeight = 13;
constexpr int PromptFontHeight = 17;

constexpr const wchar_t* TabLabels[TabCount] = {L"Keyboard", L"Controllers", L"Test"};

// Converts a design-unit position or size to pixels at the window's DPI; every coordinate in this
// file goes through it.
int Design(int value) { return Scaled(value, Controls.dpi); }

HFONT MakeFont(int height, int weight) {
  // The negative height asks for a character height, not a cell height, of that many scaled
  // pixels.
  return CreateFontW(-Design(height), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
}

void RegisterControlsClass(HINSTANCE instance) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof existing;
  // The class is registered once per process; a later open finds it and skips registering.
  if (GetClassInfoExW(instance, ControlsWindowClass, &existing)) return;
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ControlsWndProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // COLOR_BTNFACE + 1 is the system-colour convention for a class background brush, giving the
  // dialog face colour.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = ControlsWindowClass;
  RegisterClassExW(&windowClass);
}

// The window's frame for a client area of 640 × 640 scaled, centred on the owner.
RECT CentredFrame(HWND owner) {
  RECT frame = {0, 0, Design(ClientDesignSize), Design(ClientDesignSize)};
  // Grows the client rectangle to the outer frame for this style, so the client area, not the
  // frame, is 640 × 640 design units.
  AdjustWindowRectEx(&frame, ControlsStyle, FALSE, ControlsExStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT ownerRect = {};
  GetWindowRect(owner, &ownerRect);
  // Centres by averaging the owner's edges: an owner spanning x 100..900 and a 700-wide frame give
  // x = (100 + 900 − 700) / 2 = 150.
  const int x = (ownerRect.left + ownerRect.right - width) / 2;
  const int y = (ownerRect.top + ownerRect.bottom - height) / 2;
  return {x, y, x + width, y + height};
}

void LoadSettings(const wchar_t* gameFolder) {
  Controls.file = ChooseSettingsFile(gameFolder);
  WideProfile profile(Controls.file.path);
  ControlsRead read = ReadControlsValues(profile, Controls.layout);
  Controls.values = std::move(read.values);
  // A notice from reading the values wins over the one from choosing the file; the status label
  // shows either in red.
  Controls.notice = read.notice.empty() ? Controls.file.notice : read.notice;
}

void BuildControls() {
  for (int tab = 0; tab < TabCount; ++tab)
    AddControl(TabAll, L"BUTTON", TabLabels[tab], BS_RADIOBUTTON | BS_PUSHLIKE, 12 + 126 * tab, 10, 120, 30,
               IdTabFirst + tab);
  // Registered under TabAll, like the Save and Close buttons, so it stays visible on every tab.
  Controls.statusLabel =
      AddControl(TabAll, L"STATIC", SettingsStatusText(Controls.file, Controls.notice).c_str(), 0, 12, 590, 420, 44, 0);
  AddControl(TabAll, L"BUTTON", L"Save", BS_PUSHBUTTON, 444, 596, 90, 32, IdSave);
  AddControl(TabAll, L"BUTTON", L"Close", BS_PUSHBUTTON, 540, 596, 90, 32, IdClose);
  BuildKeyboardTab();
  BuildControllersTab();
  BuildKeyboardTest();
  BuildControllerTest();
}

bool IsKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

void Command(int id, int notification) {
  // Ids from the controller list through the test refresh button go to the controllers tab with
  // any notification; everything else reacts only to BN_CLICKED.
  if (id >= IdControllerList && id <= IdTestRefresh) return ControllersCommand(id, notification);
  if (notification != BN_CLICKED) return;
  if (id >= IdTabFirst && id < IdTabFirst + TabCount) return SelectControlsTab(id - IdTabFirst);
  if (id == IdSave) {
    SaveControls();
    return;
  }
  if (id == IdClose) return CloseControls();
  // The remaining clicked ids are key buttons, their clear buttons or reset; KeyboardCommand
  // ignores any other id.
  KeyboardCommand(id);
}

void Deactivated() {
  // Releases made while the window is inactive never arrive here, so held keys are dropped on
  // deactivation rather than left lit on the Test tab.
  Controls.held.clear();
  if (Controls.tab == TabTest) UpdateKeyboardTest();
}

// Returns a brush for WM_CTLCOLORSTATIC, or 0 to keep the default colours: lit Test boxes turn
// green, notice texts red on the dialog face.
LRESULT ColourStatic(HDC dc, HWND control) {
  if (IsLitKeyBox(control) || IsLitButtonBox(control)) {
    SetBkColor(dc, HighlightGreen);
    return LRESULT(Controls.greenBrush);
  }
  // The status label turns red when there is a notice or when no settings path was chosen.
  const bool statusNotice = !Controls.notice.empty() || Controls.file.path.empty();
  const bool red = IsNoticeLabel(control) || (control == Controls.statusLabel && statusNotice) ||
                   IsRedControllerText(control);
  if (!red) return 0;
  SetTextColor(dc, NoticeRed);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
}

void Destroyed(HWND window) {
  KillTimer(window, SampleTimer);
  // The owner was disabled at open for modality; it must be enabled again before focus can go back
  // to it.
  EnableWindow(Controls.owner, TRUE);
  SetForegroundWindow(Controls.owner);
}

void Gone() {
  // The four objects made at open are freed only on WM_NCDESTROY, after the children that used the
  // fonts are gone.
  for (HGDIOBJ object : {HGDIOBJ(Controls.normalFont), HGDIOBJ(Controls.boldFont), HGDIOBJ(Controls.promptFont),
                         HGDIOBJ(Controls.greenBrush)})
    DeleteObject(object);
  // Clearing the handle lets the next OpenControlsWindow build a new window instead of raising
  // this one.
  Controls.window = nullptr;
  Controls.registered.clear();
}

}  // namespace

HWND AddControl(int tab, const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int width,
                int height, int id, HFONT font) {
  HWND control = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, Design(x), Design(y), Design(width),
                                 Design(height), Controls.window, reinterpret_cast<HMENU>(INT_PTR(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  // A null font argument selects the normal font.
  SendMessageW(control, WM_SETFONT, WPARAM(font ? font : Controls.normalFont), FALSE);
  // Only controls that were created are registered, and at most 160 of them.
  if (control && Controls.registered.size() < RegisteredControlsMax) Controls.registered.push_back({control, tab});
  return control;
}

int ControlsMessage(const wchar_t* text, UINT kind) {
  return ShowMessageBox(Controls.window, text, ControlsTitle, kind);
}

void SetTextIfChanged(HWND control, const std::wstring& text) {
  const int length = GetWindowTextLengthW(control);
  // Reads the current text into a buffer one longer for the terminator, then trims it; the text is
  // set only when it differs, avoiding a redraw on every call.
  std::wstring current(size_t(length) + 1, L'\0');
  GetWindowTextW(control, current.data(), length + 1);
  current.resize(size_t(length));
  if (current != text) SetWindowTextW(control, text.c_str());
}

void SetHighlight(HWND box, bool& lit, bool on) {
  if (lit == on) return;
  lit = on;
  InvalidateRect(box, nullptr, TRUE);
}

void OpenControlsWindow(HWND owner, const wchar_t* gameFolder, int dpi) {
  // A second open only raises the existing window; its state is kept.
  if (Controls.window) {
    SetForegroundWindow(Controls.window);
    return;
  }
  Controls = ControlsState{};
  Controls.owner = owner;
  Controls.dpi = dpi > 0 ? dpi : DesignDpi;
  // The calling thread's keyboard layout at open time is kept for the window's whole life and
  // names every key shown.
  Controls.layout = vesk::controls::WindowsKeyboardLayout(GetKeyboardLayout(0));
  LoadSettings(gameFolder);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterControlsClass(instance);
  const RECT frame = CentredFrame(owner);
  HWND window =
      CreateWindowExW(ControlsExStyle, ControlsWindowClass, ControlsTitle, ControlsStyle, frame.left, frame.top,
                      frame.right - frame.left, frame.bottom - frame.top, owner, nullptr, instance, nullptr);
  // On failure the handle stays null, so a later call tries again, and the owner is never
  // disabled.
  if (!window) return;
  Controls.window = window;
  // Fonts must exist before BuildControls, since AddControl applies the normal font to each new
  // control.
  Controls.normalFont = MakeFont(NormalFontHeight, FW_NORMAL);
  Controls.boldFont = MakeFont(NormalFontHeight, FW_BOLD);
  Controls.promptFont = MakeFont(PromptFontHeight, FW_BOLD);
  Controls.greenBrush = CreateSolidBrush(HighlightGreen);
  BuildControls();
  // Every control is created visible; selecting the first tab hides the other tabs' controls.
  SelectControlsTab(TabKeyboard);
  SetTimer(window, SampleTimer, SamplePeriodMs, nullptr);
  EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
}

int ControlsPreTranslate(MSG* message) {
  HWND window = Controls.window;
  // Returns 0 to let a message through to normal dispatch, 1 to swallow it.
  if (!window || !IsKeyMessage(message->message)) return 0;
  if (message->hwnd != window && !IsChild(window, message->hwnd)) return 0;
  // Alt+F4 always passes, so the window can still be closed during a capture.
  if (message->message == WM_SYSKEYDOWN && message->wParam == VK_F4) return 0;
  const bool press = message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN;
  const uint32_t code = KeyCodeOfMessage(message->lParam);
  // While a key button waits, every key message is swallowed; the first press ends the capture.
  if (Controls.capture != NoCapture) {
    if (press) CaptureKey(code);
    return 1;
  }
  // Outside the Test tab, or for a code of 0, keys go on to normal dispatch.
  if (Controls.tab != TabTest || code == 0) return 0;
  if (press)
    PressHeldKey(Controls.held, code);
  else
    ReleaseHeldKey(Controls.held, code);
  UpdateKeyboardTest();
  return 1;
}

void SelectControlsTab(int tab) {
  Controls.tab = tab;
  // Switching tabs abandons any pending key capture.
  Controls.capture = NoCapture;
  for (const RegisteredControl& registered : Controls.registered) {
    // Wizard controls are hidden here whatever their tab; ShowWizardControls decides on them next.
    const bool shown = (registered.tab == TabAll || registered.tab == tab) && !IsWizardControl(registered.control);
    ShowWindow(registered.control, shown ? SW_SHOW : SW_HIDE);
  }
  ShowWizardControls();
  for (int other = 0; other < TabCount; ++other)
    SendMessageW(GetDlgItem(Controls.window, IdTabFirst + other), BM_SETCHECK,
                 other == tab ? BST_CHECKED : BST_UNCHECKED, 0);
  Controls.held.clear();
  if (tab != TabKeyboard) EnumerateControllers();
  RefreshKeyButtons();
  UpdateKeyboardTest();
  SetFocus(Controls.window);
}

int SaveControls() {
  // The switch boxes' values are taken into Controls.values before writing.
  TakeSwitchBoxes();
  if (!ReplaceSettingsFile(Controls.file.path, Controls.values, Controls.layout)) {
    // An empty path is reported with the path-too-long notice rather than the read-only message.
    ControlsMessage(Controls.file.path.empty() ? SettingsPathTooLongNotice
                                               : L"Unable to write the settings file (is it read-only?).",
                    MB_OK | MB_ICONERROR);
    return 0;
  }
  // Only a successful write clears the unsaved flag, so after a failure closing asks again.
  Controls.changed = false;
  SetWindowTextW(Controls.statusLabel, GameIsRunning()
                                           ? L"Saved. The game is running: restart it to use the new settings."
                                           : L"Saved. The new settings are used the next time you start the game.");
  return 1;
}

void CloseControls() {
  if (Controls.changed) {
    const int answer = ControlsMessage(L"Save your changes?", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return;
    // Yes with a failed save keeps the window open; No closes without saving.
    if (answer == IDYES && !SaveControls()) return;
  }
  DestroyWindow(Controls.window);
}

LRESULT CALLBACK ControlsWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: Command(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_TIMER:
      if (wParam == SampleTimer) ControllersTick();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) Deactivated();
      break;
    case WM_CTLCOLORSTATIC:
      // A zero from ColourStatic falls through to DefWindowProcW and its default colours.
      if (LRESULT brush = ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam))) return brush;
      break;
    // The caption's close goes through the same save prompt as the Close button.
    case WM_CLOSE: CloseControls(); return 0;
    case WM_DESTROY: Destroyed(window); return 0;
    case WM_NCDESTROY: Gone(); return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
