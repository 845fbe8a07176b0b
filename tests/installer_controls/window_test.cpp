// The Controls window in the test's own process: key capture through the message
// loop's pre-translation, the Test tab, the Controllers tab with the wizard sampled on
// timer messages sent by the test, saving and the close question. Each test is one
// session of the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls_fixture.h"
#include "installer/controls/controls_state.h"
#include "installer/controls/controls_window.h"
#include "installer/controls/keyboard/keyboard_tab.h"
#include "installer/controls/pads/controllers_tab.h"
#include "installer/engine/install_log.h"
#include "installer/window/app.h"

namespace {

// One message box as RecordBox saw it: its text, its title and its type flags.
struct Box {
  std::wstring text;
  std::wstring title;
  UINT kind;
};
// Every box of the current test, in the order shown; the fixture empties it when each test starts.
std::vector<Box> Boxes;
// The button RecordBox reports as pressed: Cancel unless a test sets another.
int NextAnswer = IDCANCEL;

// Set as ShowMessageBox, it records each box and returns NextAnswer instead of showing anything,
// so the test chooses the answer.
int WINAPI RecordBox(HWND, const wchar_t* text, const wchar_t* title, UINT kind) {
  Boxes.push_back({text, title, kind});
  return NextAnswer;
}

// Scan codes the keys are posted with; values.keys holds scan codes too, as the checks against
// ScanK and ScanEnter show.
constexpr UINT ScanTab = 0x0F, ScanF5 = 0x3F, ScanEsc = 0x01, ScanEnter = 0x1C, ScanK = 0x25, ScanJ = 0x24;
constexpr UINT ScanLeftAlt = 0x38;
// Indexes into values.keys; each action's key button has the id 1000 plus its index.
constexpr int Guard = 4, Punch = 5, Kick = 6;

class ControlsWindowTest : public testing::Test {
 protected:
  // A plug-in with both marks makes the module VeskTools. The ignore list is stored with " ; "
  // between devices, and Save writes it back comma-separated.
  ControlsWindowTest() : game_(L"window") {
    WriteText(game_.File(L"VeskTools.asi"), "MZ SplitTriggers IgnoreDevices");
    WriteText(Ini(), "[VeskTools]\r\nModOptions=1\r\n[Gamepad]\r\nIgnoreDevices=045E:0B12 ; 0F0D:00C1\r\n");
    // Hidden: under wine without a window manager every visible window costs seconds to take down.
    owner_ = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 900, 800, nullptr, nullptr, nullptr,
                             nullptr);
    // The box record, the answer and the box function are globals shared by every test, so they
    // are reset for each one.
    Boxes.clear();
    NextAnswer = IDCANCEL;
    ShowMessageBox = RecordBox;
  }

  // The window is destroyed if a test left it open, and MessageBoxW is put back so that later code
  // shows real boxes.
  ~ControlsWindowTest() override {
    if (Controls.window) DestroyWindow(Controls.window);
    DestroyWindow(owner_);
    ShowMessageBox = MessageBoxW;
  }

  std::wstring Ini() const { return game_.File(L"VeskTools.ini"); }

  // OpenControlsWindow keeps its window in Controls.window; null there means it did not open.
  HWND Open() {
    OpenControlsWindow(owner_, game_.Path().c_str(), 96);
    return Controls.window;
  }

  // The main loop's part: every message goes to the key capture first.
  static void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // A message the key capture takes is neither translated nor dispatched, so a captured key
      // never reaches the focused button.
      if (ControlsPreTranslate(&message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  static void Key(UINT message, UINT scan, UINT virtualKey = 0) {
    const bool release = message == WM_KEYUP || message == WM_SYSKEYUP;
    const bool alt = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
    // Bits 0 to 15 hold the repeat count 1 and bits 16 to 23 the scan code. Bit 29 (KF_ALTDOWN
    // shifted up 16) marks Alt held, and bits 30 and 31 mark a release. Press(ScanK) posts
    // 0x00250001, and a release of K would be 0xC0250001.
    const LPARAM lParam = LPARAM(1 | (scan << 16) | (alt ? KF_ALTDOWN << 16 : 0) | (release ? 0xC0000000u : 0));
    // The key is posted, not sent, so it passes through the pump's pre-translation like a typed
    // key.
    PostMessageW(Controls.window, message, virtualKey, lParam);
    Pump();
  }
  static void Press(UINT scan) { Key(WM_KEYDOWN, scan); }

  static void Click(int id) {
    // BM_CLICK is sent directly, and the pump then runs whatever the click posted.
    SendMessageW(GetDlgItem(Controls.window, id), BM_CLICK, 0, 0);
    Pump();
  }

  static std::wstring Text(HWND control) {
    wchar_t text[2048] = {};
    // Texts longer than 2047 characters come back cut.
    GetWindowTextW(control, text, 2048);
    return text;
  }
  static std::wstring ButtonText(int id) { return Text(GetDlgItem(Controls.window, id)); }

  // A shown control of the window by its text.
  static HWND Labelled(const std::wstring& text) {
    struct Search {
      std::wstring text;
      HWND found;
    } search = {text, nullptr};
    EnumChildWindows(
        Controls.window,
        [](HWND child, LPARAM context) -> BOOL {
          auto* s = reinterpret_cast<Search*>(context);
          // Hidden controls, such as those of other tabs, are skipped. The first exact match stops
          // the walk, and if none is found the result stays null.
          if (!IsWindowVisible(child) || Text(child) != s->text) return TRUE;
          s->found = child;
          return FALSE;
        },
        LPARAM(&search));
    return search.found;
  }

  // The text of a shown control that begins with prefix.
  static std::wstring TextStartingWith(const std::wstring& prefix) {
    struct Search {
      std::wstring prefix;
      std::wstring found;
    } search = {prefix, L""};
    EnumChildWindows(
        Controls.window,
        [](HWND child, LPARAM context) -> BOOL {
          auto* s = reinterpret_cast<Search*>(context);
          const std::wstring text = Text(child);
          // The same walk as Labelled, but it matches on a prefix and returns the whole text, or
          // an empty string if no shown control starts with the prefix.
          if (!IsWindowVisible(child) || text.rfind(s->prefix, 0) != 0) return TRUE;
          s->found = text;
          return FALSE;
        },
        LPARAM(&search));
    return search.found;
  }

  static void Tick() {
    // Sent with timer id 1, so each call is one sampling step, taken at the test's pace rather
    // than a real timer's.
    SendMessageW(Controls.window, WM_TIMER, 1, 0);
    Pump();
  }

  GameFolderFixture game_;
  HWND owner_ = nullptr;
};

TEST_F(ControlsWindowTest, CapturesKeysFromTheMessageLoopShowsThemOnTheTestTabAndSaves) {
  ASSERT_TRUE(Open());
  // Opening disables the owner; closing enables it again at the end of the test.
  EXPECT_FALSE(IsWindowEnabled(owner_)) << "the main window stays usable";
  EXPECT_EQ(Text(Controls.statusLabel), L"Settings file: VeskTools.ini\r\nModule: VeskTools");

  Click(1000 + Guard);
  EXPECT_EQ(ButtonText(1000 + Guard), L"Press a key...");
  // Guard takes K. Punch, which held K, takes J, Guard's key before, so two actions never end up
  // sharing a key.
  Press(ScanK);
  EXPECT_EQ(Controls.values.keys[Guard], ScanK);
  EXPECT_EQ(Controls.values.keys[Punch], ScanJ) << "Punch takes Guard's old key";

  Click(1000 + Kick);
  // Esc is not taken as a key: the capture ends and Kick holds 38, not the Esc scan code.
  Press(ScanEsc);
  EXPECT_EQ(Controls.values.keys[Kick], 38u);
  EXPECT_EQ(Controls.capture, NoCapture);

  Click(1000 + Guard);
  Press(ScanF5);
  Click(1000 + Punch);
  // A release does not end the capture, so the Tab press that follows is what Punch takes.
  Key(WM_KEYUP, ScanTab);  // a release does not end the capture
  Press(ScanTab);
  Click(1015);  // Confirm
  Press(ScanEnter);
  EXPECT_EQ(ButtonText(1000 + Guard), L"F5");
  EXPECT_EQ(ButtonText(1000 + Punch), L"Tab");
  EXPECT_EQ(ButtonText(1015), L"Enter");
  // Confirm taking Enter leaves button 1016 with no key, while keys[13] keeps Enter as well.
  EXPECT_EQ(ButtonText(1016), L"(none)");
  EXPECT_EQ(Controls.values.keys[13], ScanEnter) << "a menu key shares its key with Pause";

  // 102 opens the Test tab, where each held key lights the box of its action.
  Click(102);
  HWND guardBox = Labelled(L"Guard (H)");
  HWND pauseBox = Labelled(L"Pause");
  ASSERT_TRUE(guardBox && pauseBox);
  Press(ScanF5);
  Press(ScanJ);
  EXPECT_TRUE(IsLitKeyBox(guardBox));
  EXPECT_FALSE(IsLitKeyBox(pauseBox));
  const std::wstring held = TextStartingWith(L"Keys held:");
  EXPECT_EQ(held.rfind(L"Keys held:\r\nF5  ->  Guard (H)\r\n", 0), 0u) << testing::PrintToString(held);
  // J, Guard's key before the change, is listed as doing nothing, with a note of where Guard went.
  EXPECT_NE(held.find(L"  ->  nothing (Guard (H) moved to F5)\r\n"), std::wstring::npos);
  Key(WM_KEYUP, ScanF5);
  EXPECT_FALSE(IsLitKeyBox(guardBox));
  // Losing activation clears the held keys, so no key stays lit after a release the window never
  // saw.
  SendMessageW(Controls.window, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_TRUE(Controls.held.empty());
  // 100 leaves the Test tab; keys pressed outside it are not recorded as held.
  Click(100);
  Press(ScanF5);
  EXPECT_TRUE(Controls.held.empty()) << "keys taken outside the Test tab";

  // 3000 saves without any box and reports on the status line.
  Click(3000);
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Text(Controls.statusLabel), L"Saved. The new settings are used the next time you start the game.");
  const IniLines lines = ReadIni(Ini());
  const std::vector<std::string>& keyboard = lines.at("Keyboard");
  // Actions without a key are written with an empty value rather than left out.
  for (const char* line : {"Guard=F5", "Punch=Tab", "Confirm=Enter", "Cancel=", "Up=", "Kick="})
    EXPECT_NE(std::find(keyboard.begin(), keyboard.end(), line), keyboard.end()) << line;
  EXPECT_EQ(lines.at("VeskTools"), std::vector<std::string>{"ModOptions=1"});
  EXPECT_FALSE(FileExists(Ini() + TempSuffix));

  // 3001 closes the window. With nothing unsaved no question is asked, the window goes and the
  // owner is enabled again.
  Click(3001);
  EXPECT_TRUE(Boxes.empty()) << "asked with nothing to save";
  EXPECT_FALSE(Controls.window);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(ControlsWindowTest, AltF4WhileCapturingAsksAndAFailedSaveKeepsTheWindow) {
  ASSERT_TRUE(Open());
  Click(1000 + Guard);
  // While a capture runs, Alt is taken as Guard's key like any other key.
  Key(WM_SYSKEYDOWN, ScanLeftAlt, VK_MENU);
  EXPECT_EQ(Controls.values.keys[Guard], ScanLeftAlt);
  NextAnswer = IDCANCEL;
  // F4 sent as a system key with Alt down is not captured. It asks the close question, and Cancel
  // keeps the window.
  Key(WM_SYSKEYDOWN, 0x3E, VK_F4);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].text, L"Save your changes?");
  EXPECT_EQ(Boxes[0].title, L"Controls");
  EXPECT_EQ(Boxes[0].kind, UINT(MB_YESNOCANCEL | MB_ICONQUESTION));
  EXPECT_TRUE(Controls.window) << "Cancel keeps the window";

  const std::string before = ReadText(Ini());
  // A read-only file makes the save fail: the question is the second box and the error the third.
  SetFileAttributesW(Ini().c_str(), FILE_ATTRIBUTE_READONLY);
  NextAnswer = IDYES;
  PostMessageW(Controls.window, WM_CLOSE, 0, 0);
  Pump();
  ASSERT_EQ(Boxes.size(), 3u);
  EXPECT_EQ(Boxes[2].text, L"Unable to write the settings file (is it read-only?).");
  EXPECT_EQ(Boxes[2].kind, UINT(MB_OK | MB_ICONERROR));
  // After the failed save the window stays open and the file is unchanged, so the changes are not
  // lost.
  EXPECT_TRUE(Controls.window) << "closed after a failed save";
  EXPECT_EQ(ReadText(Ini()), before);

  // No closes the window without saving, even with changes pending.
  NextAnswer = IDNO;
  PostMessageW(Controls.window, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_FALSE(Controls.window);
  EXPECT_EQ(ReadText(Ini()), before);
  // The file is made writable again before the fixture goes away.
  SetFileAttributesW(Ini().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ControlsWindowTest, LoadedDuplicatesShowTheGameKeysWithTheNotice) {
  // Guard and Punch are both on #40, and the plug-in has neither mark, so the module is not
  // installed.
  WriteText(Ini(), "[Keyboard]\r\nGuard=#40\r\nPunch=#40\r\n");
  WriteText(game_.File(L"VeskTools.asi"), "MZ");
  ASSERT_TRUE(Open());
  const std::wstring notice = L"Two actions use the same key in the saved settings: the game keys are shown.";
  EXPECT_EQ(Text(Controls.statusLabel), L"Settings file: VeskTools.ini\r\nModule: not installed\r\n" + notice);
  // The duplicate is not loaded: both actions show their game keys, 36 and 37, along with the
  // notice.
  EXPECT_EQ(Controls.values.keys[Guard], 36u);
  EXPECT_EQ(Controls.values.keys[Punch], 37u);
  EXPECT_TRUE(Labelled(notice)) << "the notice label";
  Click(1000 + Guard);
  Press(ScanF5);
  // A key change clears the notice from the status line.
  EXPECT_EQ(Text(Controls.statusLabel), L"Settings file: VeskTools.ini\r\nModule: not installed");
}

TEST_F(ControlsWindowTest, TheWizardRecordsALayoutAndTheTestTabLightsGameButtons) {
  FakeDevices devices;
  FakePad stick;
  stick.vendor = 0x1234;
  stick.product = 0x5678;
  stick.buttons = 14;
  stick.axes = 6;
  stick.pov = true;
  stick.name = L"Arcade stick";
  // Button 7 is held as the wizard starts, and it must not count as the first answer.
  stick.pressed = 1u << 6;  // held when the wizard starts
  // The stick goes in slot 2, leaving slot 0 for the Xbox pad added later.
  devices.pads[2] = stick;
  ASSERT_TRUE(Open());
  // 101 opens the Controllers tab. With SonyLikeAuto on, the stick is shown as PlayStation.
  Click(101);
  EXPECT_EQ(TextStartingWith(L"1234:5678 : "), L"1234:5678 : PlayStation (PS4/PS5-style stick or pad)");
  Click(2010);  // SonyLikeAuto off
  EXPECT_EQ(TextStartingWith(L"1234:5678 : "),
            L"1234:5678 : Unknown: buttons may be mixed up. Use \"Set up buttons\".");

  // 2002 starts the wizard; control 2004 is shown only while the wizard runs.
  Click(2002);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(Controls.window, 2004)));
  EXPECT_EQ(TextStartingWith(L"Press "), L"Press Cross (A)   (1/14)");
  // Each pass ticks once with the previous button released, then once with the next button
  // pressed. The prompts run Cross, Circle, Square, Triangle, so pressing 2, 3 and 1 puts Cross at
  // position 2, Circle at 3 and Square at 1 of the saved list. Button 7 is held together with
  // button 2 at the first answer, yet it counts only when pressed for L2.
  for (int button : {2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}) {
    Tick();
    devices.pads[2].pressed |= 1u << (button - 1);
    Tick();
    devices.pads[2].pressed = 0;
  }
  // The last tick, after all 14 answers, ends the wizard and hides 2004.
  Tick();
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(Controls.window, 2004)));
  EXPECT_EQ(TextStartingWith(L"1234:5678 : "), L"1234:5678 : Custom layout (set up here)");

  // 2013 is "Ignore this device". Ticking it before the save appends the stick to the list, which
  // is written comma-separated.
  Click(2013);  // ignore it
  Click(3000);
  const IniLines lines = ReadIni(Ini());
  EXPECT_EQ(
      lines.at("GamepadLayouts"),
      std::vector<std::string>{"1234:5678=Square,Cross,Circle,Triangle,L1,R1,L2,R2,Share,Options,L3,R3,PS,Touchpad"});
  const std::vector<std::string>& gamepad = lines.at("Gamepad");
  for (const char* line : {"SonyLikeAuto=0", "IgnoreDevices=045E:0B12,0F0D:00C1,1234:5678"})
    EXPECT_NE(std::find(gamepad.begin(), gamepad.end(), line), gamepad.end()) << line;

  // An ignored device cannot be set up, and a box says so.
  Click(2002);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].text, L"This device is ignored: untick \"Ignore this device\" first.");
  Click(2013);
  EXPECT_EQ(Controls.values.ignoreDevices, "045E:0B12,0F0D:00C1");
  // 2003 removes the recorded layout.
  Click(2003);
  EXPECT_TRUE(Controls.values.layouts.empty());

  // An Xbox 360 pad holding A and Back, its left trigger pressed through XInput.
  FakePad xbox;
  xbox.vendor = 0x045E;
  xbox.product = 0x028E;
  xbox.buttons = 10;
  xbox.axes = 5;
  // Buttons 1 and 7 are held, the hat is at 9000 and the X axis at its top; the Test tab shows the
  // D-pad and the left stick as Right.
  xbox.pressed = 1u << 0 | 1u << 6;
  xbox.hat = 9000;
  xbox.x = 65535;
  devices.pads[0] = xbox;
  XINPUT_GAMEPAD trigger = {};
  trigger.bLeftTrigger = 60;
  // The left trigger comes from XInput slot 1, not from the pad's buttons, and it lights L2 / LT.
  devices.xinput[1] = &trigger;
  Click(102);
  // Moving to the Test tab keeps the stick selected, and its text is shown in red as unknown to
  // the game.
  const std::wstring unknown = TextStartingWith(L"1234:5678 : ");
  EXPECT_EQ(unknown,
            L"1234:5678 : Unknown to the game: its buttons may be mixed up. Use \"Set up buttons...\" in the "
            L"Controllers tab.")
      << "the selection is kept";
  EXPECT_TRUE(IsRedControllerText(Labelled(unknown)));
  SendMessageW(GetDlgItem(Controls.window, IdTestList), CB_SETCURSEL, 0, 0);
  // The notification is sent by hand because CB_SETCURSEL alone does not send CBN_SELCHANGE.
  SendMessageW(Controls.window, WM_COMMAND, MAKEWPARAM(IdTestList, CBN_SELCHANGE), 0);
  EXPECT_EQ(TextStartingWith(L"045E:028E : "), L"045E:028E : Xbox layout, LT and RT read separately.");
  for (const wchar_t* lit : {L"Cross / A", L"Share / View", L"L2 / LT"})
    EXPECT_TRUE(IsLitButtonBox(Labelled(lit))) << lit;
  for (const wchar_t* dark : {L"Square / X", L"R2 / RT", L"Options / Menu"})
    EXPECT_FALSE(IsLitButtonBox(Labelled(dark))) << dark;
  // Held buttons are listed by their number on the controller, counted from 1.
  EXPECT_EQ(TextStartingWith(L"Buttons held"), L"Buttons held (numbers on the controller): 1 7 ");
  EXPECT_EQ(TextStartingWith(L"D-pad"), L"D-pad: Right      Left stick: Right");
  devices.pads.erase(0);
  // With the pad gone, the same selection reports it as not found.
  SendMessageW(Controls.window, WM_COMMAND, MAKEWPARAM(IdTestList, CBN_SELCHANGE), 0);
  EXPECT_EQ(TextStartingWith(L"Controller not found"), L"Controller not found: click Refresh.");

  // Steam's virtual controller: the notice, and the wizard refuses it.
  FakePad steam;
  steam.vendor = 0x28DE;
  steam.product = 0x11FF;
  // Steam's virtual controller brings up the Steam Input notice on the Controllers tab, and the
  // wizard refuses it with a box.
  devices.pads[1] = steam;
  Click(101);
  EXPECT_NE(TextStartingWith(L"Steam Input is on: "), L"");
  SendMessageW(GetDlgItem(Controls.window, IdControllerList), CB_SETCURSEL, 0, 0);
  Click(2002);
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[1].text, L"This is Steam's virtual controller: turn Steam Input off first.");
}

}  // namespace
