// The controller side of the Controls window as tables: how a device is read, the
// ignore list, the button wizard and what the Test tab lights.
#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "installer/controls/pads/button_wizard.h"
#include "installer/controls/pads/controllers.h"
#include "installer/controls/pads/pad_test.h"

namespace {

using vesk::controls::LayoutRow;

// Each record here uses joystick id 0. Unless told otherwise it has 12 buttons, 4 axes, no hat and
// the name "Gamepad".
ControllerRecord Pad(UINT vendor, UINT product, UINT buttons = 12, UINT axes = 4, bool pov = false,
                     const wchar_t* name = L"Gamepad") {
  return MakeControllerRecord(0, vendor, product, buttons, axes, pov, name);
}

// Sets only the two switches; every other field keeps its default.
ControlsValues Settings(bool sonyLikeAuto = true, bool splitTriggers = true) {
  ControlsValues values;
  values.switches.sonyLikeAuto = sonyLikeAuto;
  values.switches.splitTriggers = splitTriggers;
  return values;
}

// A record, the settings it is read with, the kind expected, and the line the Controllers tab
// shows.
struct ClassifyCase {
  const char* what;
  ControllerRecord record;
  ControlsValues values;
  int kind;
  std::wstring info;
};

// A custom layout beats even a PS4-style match. With SonyLikeAuto on, an unknown pad counts as
// PlayStation only with 14 or 15 buttons, 6 axes and a hat; 13 or 16 buttons, 5 axes or no hat
// leave it unknown. SonyLayout holds ';'-separated ids. A pad on neither list is sorted by Sony's
// or Microsoft's vendor id, or by "xbox" anywhere in its name in any case. Xbox lines add "LT/RT
// separate" only while SplitTriggers is on.
TEST(Controllers, HowTheGamepadModuleReadsThem) {
  ControlsValues lists = Settings();
  lists.xboxLayout = "0F0D:00C1";
  lists.sonyLayout = "2222:0001;0F0D:00C2";
  ControlsValues custom = Settings();
  custom.layouts = {LayoutRow{"1234:5678", "Cross"}};
  const std::wstring unknown = L"1234:5678 : Unknown: buttons may be mixed up. Use \"Set up buttons\".";
  const ClassifyCase cases[] = {
      {"DualShock 4", Pad(0x054C, 0x05C4), Settings(), KindPlayStation, L"054C:05C4 : PlayStation (known to the game)"},
      {"PS4-style pad, auto on", Pad(0x1234, 0x5678, 14, 6, true), Settings(true), KindPlayStation,
       L"1234:5678 : PlayStation (PS4/PS5-style stick or pad)"},
      {"PS4-style pad, auto off", Pad(0x1234, 0x5678, 14, 6, true), Settings(false), KindUnknown, unknown},
      {"15 buttons", Pad(0x1234, 0x5678, 15, 6, true), Settings(), KindPlayStation,
       L"1234:5678 : PlayStation (PS4/PS5-style stick or pad)"},
      {"13 buttons", Pad(0x1234, 0x5678, 13, 6, true), Settings(), KindUnknown, unknown},
      {"16 buttons", Pad(0x1234, 0x5678, 16, 6, true), Settings(), KindUnknown, unknown},
      {"no hat", Pad(0x1234, 0x5678, 14, 6, false), Settings(), KindUnknown, unknown},
      {"5 axes", Pad(0x1234, 0x5678, 14, 5, true), Settings(), KindUnknown, unknown},
      {"Xbox 360, split", Pad(0x045E, 0x028E), Settings(), KindXbox,
       L"045E:028E : Xbox (known to the game), LT/RT separate"},
      {"Xbox 360, shared", Pad(0x045E, 0x028E), Settings(true, false), KindXbox,
       L"045E:028E : Xbox (known to the game)"},
      {"Steam's controller", Pad(0x28DE, 0x11FF), Settings(), KindXbox,
       L"28DE:11FF : Xbox (known to the game), LT/RT separate"},
      {"own layout", Pad(0x0F0D, 0x000A), Settings(), KindOwnLayout, L"0F0D:000A : Known to the game"},
      {"XboxLayout list", Pad(0x0F0D, 0x00C1), lists, KindXbox, L"0F0D:00C1 : Xbox (XboxLayout list)"},
      {"SonyLayout list", Pad(0x0F0D, 0x00C2), lists, KindPlayStation, L"0F0D:00C2 : PlayStation (SonyLayout list)"},
      {"Sony's vendor", Pad(0x054C, 0x0CE6), Settings(), KindPlayStation, L"054C:0CE6 : PlayStation"},
      {"Microsoft's vendor", Pad(0x045E, 0x0B12), Settings(true, false), KindXbox, L"045E:0B12 : Xbox"},
      {"an Xbox by its name", Pad(0x0E6F, 0x0001, 12, 4, false, L"Wireless xbox pad"), Settings(), KindXbox,
       L"0E6F:0001 : Xbox, LT/RT separate"},
      {"custom layout first", Pad(0x1234, 0x5678, 14, 6, true), custom, KindCustom,
       L"1234:5678 : Custom layout (set up here)"},
  };
  // Each case checks both the kind and the line shown for it.
  for (const ClassifyCase& c : cases) {
    EXPECT_EQ(ClassifyController(c.record, c.values), c.kind) << c.what;
    EXPECT_EQ(ControllerInfoText(&c.record, c.values), c.info) << c.what;
  }
}

// A known product id replaces the device's name, and an empty name becomes "Controller". The
// identifier is VID:PID in four-digit upper-case hex. TestControllerInfoText sets the flag true
// for an unknown pad and false for an ignored one. A null record gives the connect prompt.
TEST(Controllers, KnownNamesAndTheTestTabsTexts) {
  EXPECT_EQ(Pad(0x054C, 0x09CC).name, L"DualShock 4 (v2)");
  EXPECT_EQ(Pad(0x1234, 0x5678, 12, 4, false, L"").name, L"Controller");
  EXPECT_EQ(Pad(0x1234, 0x5678).identifier, "1234:5678");

  ControlsValues ignoring = Settings();
  ignoring.ignoreDevices = "1234:5678";
  bool flagged = true;
  const ControllerRecord pad = Pad(0x1234, 0x5678);
  EXPECT_EQ(ControllerInfoText(&pad, ignoring), L"1234:5678 : Ignored: the game does not use it as a controller.");
  EXPECT_EQ(TestControllerInfoText(&pad, ignoring, &flagged),
            L"1234:5678 : Ignored: the game does not use it as a controller (Controllers tab).");
  EXPECT_FALSE(flagged);
  EXPECT_EQ(TestControllerInfoText(&pad, Settings(), &flagged),
            L"1234:5678 : Unknown to the game: its buttons may be mixed up. Use \"Set up buttons...\" in the "
            L"Controllers tab.");
  EXPECT_TRUE(flagged);
  const ControllerRecord steam = Pad(0x28DE, 0x11FF);
  EXPECT_EQ(TestControllerInfoText(&steam, Settings(), &flagged),
            L"28DE:11FF : Steam's virtual controller (Steam Input is on): Xbox layout.");
  const ControllerRecord own = Pad(0x0F0D, 0x000A);
  EXPECT_EQ(TestControllerInfoText(&own, Settings(), &flagged),
            L"0F0D:000A : Known to the game (its own layout): only the button numbers are shown.");
  EXPECT_EQ(TestControllerInfoText(nullptr, Settings(), &flagged), L"Connect a controller, then click Refresh.");
  EXPECT_EQ(ControllerInfoText(nullptr, Settings()), L"Connect a controller, then click Refresh.");
}

// Builds count entries "0001:0001", "0002:0001" and so on. Each is 9 characters plus a comma
// between, so the list has 10 × count − 1 characters: 50 entries give 499.
std::string Entries(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    char entry[16];
    snprintf(entry, sizeof entry, "%s%04X:0001", i ? "," : "", i + 1);
    list += entry;
  }
  return list;
}

// A tick rewrites the list comma-separated, whatever the old separators, and puts the id last,
// once. An untick matches without regard to case. Adding ",1234:5678" to 499 characters makes 509
// and is kept. Adding it to 509 would make 519, so that list stays as it was.
TEST(IgnoreDevices, TickAndUntickKeepTheOtherEntries) {
  struct Case {
    const char* what;
    std::string before;
    std::string id;
    bool ignore;
    std::string after;
  };
  const Case cases[] = {
      {"tick on an empty list", "", "1234:5678", true, "1234:5678"},
      {"tick keeps entries whatever separated them", "045E:0B12 ; 0F0D:00C1\t2222:0001", "1234:5678", true,
       "045E:0B12,0F0D:00C1,2222:0001,1234:5678"},
      {"untick", "045E:0B12;1234:5678;0F0D:00C1", "1234:5678", false, "045E:0B12,0F0D:00C1"},
      {"untick without regard to case", "abcd:5678", "ABCD:5678", false, ""},
      {"tick again moves it last", "1234:5678,045E:0B12", "1234:5678", true, "045E:0B12,1234:5678"},
      {"509 characters take one more", Entries(50), "1234:5678", true, Entries(50) + ",1234:5678"},
      {"519 would not fit", Entries(51), "1234:5678", true, Entries(51)},
  };
  for (const Case& c : cases) EXPECT_EQ(WithDeviceIgnored(c.before, c.id, c.ignore), c.after) << c.what;
  // Matching ignores case and compares whole entries, so "0F0D:00C10" does not contain
  // "0F0D:00C1".
  EXPECT_TRUE(ListContainsId("045E:0B12 ; 0f0d:00c1", "0F0D:00C1"));
  EXPECT_FALSE(ListContainsId("045E:0B12,0F0D:00C10", "0F0D:00C1"));
}

// Runs the wizard: each step presses (then releases) a 1-based button, or skips (0).
std::string RunWizard(const std::vector<int>& presses) {
  // Starts on joystick 0 with no button held, so the first press counts.
  ButtonWizard wizard;
  StartWizard(wizard, 0, "1234:5678", 0);
  for (int button : presses) {
    if (button == 0) {
      WizardRecordButton(wizard, WizardSkipped);
      continue;
    }
    // Presses only that button and expects it recorded. It then releases everything so the next
    // step sees a new press.
    EXPECT_TRUE(SampleWizard(wizard, DWORD(1) << (button - 1)));
    SampleWizard(wizard, 0);
  }
  // Every list here has 14 steps, one per game button, after which the wizard is done.
  EXPECT_TRUE(WizardDone(wizard));
  return WizardLayoutValue(wizard);
}

// The steps ask for Cross, Circle, Square, Triangle, L1, R1, L2, R2, Share, Options, L3, R3, PS
// and Touchpad in that order. The value gives, by joystick button, the game button it got:
// pressing 2, 3, 1 first puts Square on button 1, Cross on 2 and Circle on 3. Unassigned buttons
// inside the list are "-", those after the last assigned one are left off, and skipping every step
// gives "".
TEST(ButtonWizard, StoresTheGameButtonOfEachJoystickButton) {
  EXPECT_EQ(RunWizard({2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}),
            "Square,Cross,Circle,Triangle,L1,R1,L2,R2,Share,Options,L3,R3,PS,Touchpad");
  EXPECT_EQ(RunWizard({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0}),
            "Cross,Circle,Square,Triangle,L1,R1,L2,R2,Share,Options");
  EXPECT_EQ(RunWizard(std::vector<int>(14, 0)), "");
  EXPECT_EQ(RunWizard({0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "-,-,-,-,Circle");
}

// Button 1, held at the start, counts only after a release and a new press. Once recorded it is
// not taken again. Two new buttons at once give the lowest, button 2, and a button still held is
// not taken twice. Two steps are then done, and the prompt shows the third, Square, with its Xbox
// name in brackets.
TEST(ButtonWizard, OnlyNewPressesOfButtonsNotYetRecordedCount) {
  ButtonWizard wizard;
  StartWizard(wizard, 3, "1234:5678", 0b1);  // button 1 held when it starts
  EXPECT_EQ(WizardPrompt(wizard), L"Press Cross (A)   (1/14)");
  EXPECT_FALSE(SampleWizard(wizard, 0b1));
  EXPECT_FALSE(SampleWizard(wizard, 0));
  EXPECT_TRUE(SampleWizard(wizard, 0b1));
  EXPECT_FALSE(SampleWizard(wizard, 0));
  EXPECT_FALSE(SampleWizard(wizard, 0b1)) << "button 1 recorded twice";
  EXPECT_TRUE(SampleWizard(wizard, 0b110)) << "the lowest of two new buttons";
  EXPECT_FALSE(SampleWizard(wizard, 0b110)) << "one button per sample";
  EXPECT_EQ(wizard.steps, 2);
  EXPECT_EQ(wizard.recorded[1], 1);
  EXPECT_EQ(WizardPrompt(wizard), L"Press Square (X)   (3/14)");
}

// On PlayStation, joystick bit b is game button b for the first 14 bits, with game buttons ordered
// Square, Cross, Circle, Triangle and onwards. Bits 14 and 15 give none.
TEST(PadTest, GameButtonsOfEachLayout) {
  for (int button = 0; button < 16; ++button) {
    GameButtons expected{};
    if (button < 14) expected[size_t(button)] = true;  // DualShock 4: buttons 1..14 are Square..Touchpad
    EXPECT_EQ(GameButtonsHeld(KindPlayStation, DWORD(1) << button, ""), expected) << button;
  }
  struct Case {
    int kind;
    int button;  // 0-based
    std::string value;
    int game;  // -1: none
  };
  // Xbox button 0 is Cross (1), button 2 is Square (0), and button 10 has no game button.
  // Own-layout and unknown pads give none. A custom value is read entry by entry: "-" and unknown
  // words give none, "touch" gives Touchpad (13), and buttons past the list give none.
  const Case cases[] = {
      {KindXbox, 0, "", 1},
      {KindXbox, 2, "", 0},
      {KindXbox, 6, "", 8},
      {KindXbox, 9, "", 11},
      {KindXbox, 10, "", -1},
      {KindOwnLayout, 0, "", -1},
      {KindUnknown, 0, "", -1},
      {KindCustom, 0, "Cross, -,touch,bogus", 1},
      {KindCustom, 1, "Cross, -,touch,bogus", -1},
      {KindCustom, 2, "Cross, -,touch,bogus", 13},
      {KindCustom, 3, "Cross, -,touch,bogus", -1},
      {KindCustom, 4, "Cross, -,touch,bogus", -1},
  };
  for (const Case& c : cases) {
    GameButtons expected{};
    if (c.game >= 0) expected[size_t(c.game)] = true;
    EXPECT_EQ(GameButtonsHeld(c.kind, DWORD(1) << c.button, c.value), expected) << c.kind << " " << c.button;
  }
}

// An XInput trigger counts from 60. On the shared Z axis, which rests at 32767, L2 counts from
// 40448 up and R2 from 25086 down, each 7681 away from rest.
TEST(PadTest, TriggersOnEitherSideOfTheirLimits) {
  EXPECT_FALSE(TriggersFromXInput(59, 59).l2);
  EXPECT_FALSE(TriggersFromXInput(59, 59).r2);
  EXPECT_TRUE(TriggersFromXInput(60, 0).l2);
  EXPECT_TRUE(TriggersFromXInput(0, 60).r2);
  EXPECT_FALSE(TriggersFromZ(40447).l2);
  EXPECT_TRUE(TriggersFromZ(40448).l2);
  EXPECT_FALSE(TriggersFromZ(25087).r2);
  EXPECT_TRUE(TriggersFromZ(25086).r2);
  EXPECT_FALSE(TriggersFromZ(32767).l2 || TriggersFromZ(32767).r2);
}

// Triggers are read only when exactly one XInput slot has a controller. No slot, two slots, or no
// XInput at all give false. With only slot 2 filled, its values come back unchanged.
TEST(PadTest, XInputTriggersOnlyWithExactlyOneController) {
  FakeDevices devices;
  BYTE left = 0;
  BYTE right = 0;
  EXPECT_FALSE(ReadXInputTriggers(&left, &right));
  XINPUT_GAMEPAD one = {};
  one.bLeftTrigger = 200;
  one.bRightTrigger = 7;
  devices.xinput[2] = &one;
  ASSERT_TRUE(ReadXInputTriggers(&left, &right));
  EXPECT_EQ(left, 200);
  EXPECT_EQ(right, 7);
  devices.xinput[0] = &one;
  EXPECT_FALSE(ReadXInputTriggers(&left, &right));
  devices.xinput[0] = nullptr;
  devices.xinputMissing = true;
  EXPECT_FALSE(ReadXInputTriggers(&left, &right));
}

// Button numbers are the set bits counted from 1, each followed by a space, so 0b10001 gives "1 5
// ". The hat is in hundredths of a degree, and each direction covers 4500 centred on it. So Up
// runs to 2249 and again from 33750 to 35999, and 36000 or more, 65535 included, is centred. The
// stick counts a side at 16383 or less and at 49152 or more; between them is the middle.
TEST(PadTest, ButtonHatAndStickTexts) {
  EXPECT_EQ(ButtonsHeldText(0), L"Buttons held: none");
  EXPECT_EQ(ButtonsHeldText(0b10001), L"Buttons held (numbers on the controller): 1 5 ");
  struct Case {
    DWORD hat, x, y;
    std::wstring text;
  };
  const Case cases[] = {
      {0, 32767, 32767, L"D-pad: Up      Left stick: -"},
      {2249, 0, 0, L"D-pad: Up      Left stick: Up-Left"},
      {2250, 16384, 16383, L"D-pad: Up-Right      Left stick: Up"},
      {13500, 65535, 49151, L"D-pad: Down-Right      Left stick: Right"},
      {18000, 32767, 49152, L"D-pad: Down      Left stick: Down"},
      {33749, 65535, 65535, L"D-pad: Up-Left      Left stick: Down-Right"},
      {33750, 16383, 32767, L"D-pad: Up      Left stick: Left"},  // the last half sector is up again
      {35999, 32767, 32767, L"D-pad: Up      Left stick: -"},
      {36000, 32767, 32767, L"D-pad: -      Left stick: -"},
      {65535, 32767, 32767, L"D-pad: -      Left stick: -"},
  };
  for (const Case& c : cases) EXPECT_EQ(DpadStickText(c.hat, c.x, c.y), c.text) << c.hat;
}

}  // namespace
