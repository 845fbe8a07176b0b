// The keyboard side of the Controls window as tables: a captured key among the others,
// the keys loaded from a settings file with their notices, the written form, and the
// keyboard half of the Test tab.
#include <gtest/gtest.h>

#include "installer/controls/keyboard/key_capture.h"
#include "installer/controls/settings/controls_file.h"
#include "tests/controls/controls_fakes.h"

namespace {

using namespace vesk::controls;
using vesk::test::MemoryProfile;
using vesk::test::UsLayout;

// The game keys (W S A D J K L M U I O N Space Enter P), no menu keys.
constexpr KeyboardKeys GameKeys = {17, 31, 30, 32, 36, 37, 38, 50, 22, 23, 24, 49, 57, 28, 25, 0, 0};
// Slots of KeyboardKeys in the order of GameKeys: Up is W (17), Left is A (30), Guard is J (36),
// Punch is K (37), Taunt is N (49) and Pause is Enter (28).
constexpr int Up = 0, Left = 2, Guard = 4, Punch = 5, Taunt = 11, Pause = 13;
// Set-1 scan codes of F5, Enter and keypad 5. KeyEnter equals Pause's game key, which several
// cases below rely on.
constexpr uint32_t KeyF5 = 0x3F, KeyEnter = 0x1C, KeyNum5 = 0x4C;

// One capture: the keys before, the slot capturing, the scan code pressed, whether it is taken,
// and the keys after.
struct CaptureCase {
  const char* what;
  KeyboardKeys before;
  int capture;
  uint32_t code;
  bool assigned;
  KeyboardKeys after;
};

// Works on a copy and overwrites the listed slots in order, so a later pair for the same slot
// wins.
KeyboardKeys With(KeyboardKeys keys, std::initializer_list<std::pair<int, uint32_t>> changes) {
  for (auto [key, code] : changes) keys[size_t(key)] = code;
  return keys;
}

// Among actions a taken key swaps: Guard capturing K sends J to Punch. Esc (1) and 0 are refused,
// yet 2 is accepted. A menu key may share a key with an action and swaps only with the other menu
// key. An action capturing a menu key's key leaves that menu key as it was.
TEST(KeyCapture, TakesTheKeyAndSwapsWithItsOwner) {
  const CaptureCase cases[] = {
      {"Guard takes Punch's key", GameKeys, Guard, 37, true, With(GameKeys, {{Guard, 37}, {Punch, 36}})},
      {"a free key", GameKeys, Guard, KeyF5, true, With(GameKeys, {{Guard, KeyF5}})},
      {"Esc cancels", GameKeys, Guard, 1, false, GameKeys},
      {"no code", GameKeys, Guard, 0, false, GameKeys},
      {"the first key after Esc", GameKeys, Guard, 2, true, With(GameKeys, {{Guard, 2}})},
      {"its own key", GameKeys, Up, 17, true, GameKeys},
      {"a menu key shares with an action", GameKeys, kConfirm, KeyEnter, true, With(GameKeys, {{kConfirm, KeyEnter}})},
      {"menu keys swap", With(GameKeys, {{kConfirm, KeyEnter}, {kCancel, KeyF5}}), kCancel, KeyEnter, true,
       With(GameKeys, {{kConfirm, KeyF5}, {kCancel, KeyEnter}})},
      {"an unset menu key passes its none", With(GameKeys, {{kConfirm, KeyEnter}}), kCancel, KeyEnter, true,
       With(GameKeys, {{kConfirm, 0}, {kCancel, KeyEnter}})},
      {"an action never takes a menu key's key away", With(GameKeys, {{kConfirm, KeyF5}}), Guard, KeyF5, true,
       With(GameKeys, {{kConfirm, KeyF5}, {Guard, KeyF5}})},
  };
  // Each case works on its own copy, because AssignCapturedKey changes the keys in place.
  for (const CaptureCase& c : cases) {
    KeyboardKeys keys = c.before;
    EXPECT_EQ(AssignCapturedKey(keys, c.capture, c.code), c.assigned) << c.what;
    EXPECT_EQ(keys, c.after) << c.what;
  }
}

// The scan code sits in bits 16-23 of the key message's lParam, and the extended bit 24 adds 0x80,
// so 0x011C0001 gives 0x9C. Bits 30 and 31 play no part, so 0xC0380001 gives 0x38.
TEST(KeyCapture, KeyOfTheMessage) {
  EXPECT_EQ(KeyCodeOfMessage(0x001C0001), 0x1Cu);
  EXPECT_EQ(KeyCodeOfMessage(0x011C0001), 0x9Cu);  // keypad Enter
  EXPECT_EQ(KeyCodeOfMessage(0xC0380001), 0x38u);  // a release of left Alt
}

// Codes 2 to 19 are 18 presses, but only the first 16 are kept, and pressing 2 again adds nothing.
// Releasing 5 frees a place, and 40 goes at the end.
TEST(HeldKeys, AtMost16InPressOrder) {
  HeldKeys held;
  for (uint32_t code = 2; code < 20; ++code) PressHeldKey(held, code);
  PressHeldKey(held, 2);
  ASSERT_EQ(held.size(), 16u);
  ReleaseHeldKey(held, 5);
  PressHeldKey(held, 40);
  EXPECT_EQ(held, (HeldKeys{2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 40}));
}

// The file's lines, the keys expected after loading, and the notice expected (empty when there is
// none).
struct LoadCase {
  const char* what;
  std::vector<std::string> file;
  KeyboardKeys keys;
  std::wstring notice;
};

// "#" takes hexadecimal or decimal; both give 30 here. With "#0", "#256" or two actions on one
// key, the loaded keys fall back to the game keys, the valid Left=Num5 included, and a notice says
// why. An older numbered line maps a game key to a new one and beats a named line: "36=40" puts
// Guard, whose game key is J (36), on 40 despite Guard=F5. A menu key equal to the other one, or
// not a key name, stays unset without a notice.
TEST(LoadKeys, NamesNumbersOlderLinesAndRefusals) {
  const std::wstring duplicate = L"Two actions use the same key in the saved settings: the game keys are shown.";
  const LoadCase cases[] = {
      {"hexadecimal", {"[Keyboard]", "Taunt=#0x1E", "Left=Num5"}, With(GameKeys, {{Taunt, 30}, {Left, KeyNum5}}), L""},
      {"decimal", {"[Keyboard]", "Taunt=#30", "Left=Num5"}, With(GameKeys, {{Taunt, 30}, {Left, KeyNum5}}), L""},
      {"#0",
       {"[Keyboard]", "Taunt=#0", "Left=Num5"},
       GameKeys,
       L"Unknown key \"#0\" for Taunt: the game keys are shown."},
      {"#256",
       {"[Keyboard]", "Taunt=#256", "Left=Num5"},
       GameKeys,
       L"Unknown key \"#256\" for Taunt: the game keys are shown."},
      {"Guard and Punch on one key", {"[Keyboard]", "Guard=#40", "Punch=#40"}, GameKeys, duplicate},
      {"an older line over a named key", {"[Keyboard]", "Guard=F5", "36=40"}, With(GameKeys, {{Guard, 40}}), L""},
      {"an older line on another action's key", {"[Keyboard]", "36=37"}, GameKeys, duplicate},
      {"menu keys, Cancel equal to Confirm",
       {"[Keyboard]", "Confirm=Enter", "Cancel=Return"},
       With(GameKeys, {{kConfirm, KeyEnter}}),
       L""},
      {"an unknown menu key", {"[Keyboard]", "Confirm=Nope", "Cancel=F5"}, With(GameKeys, {{kCancel, KeyF5}}), L""},
  };
  // Each case reads from an in-memory profile made of its lines, with US key names.
  for (const LoadCase& c : cases) {
    MemoryProfile profile(c.file);
    const ControlsRead read = ReadControlsValues(profile, UsLayout());
    EXPECT_EQ(read.values.keys, c.keys) << c.what;
    EXPECT_EQ(read.notice, c.notice) << c.what;
  }
}

// Only the outcomes are pinned: "0 x" reads as off and "00" as on. steamInputNotice, with no line
// of its own, is on. The ignore list is kept as written, separators included, and a layout's
// device id is upper-cased.
TEST(LoadGamepad, SwitchesAndListsAsText) {
  MemoryProfile profile({"[Gamepad]", "SonyLikeAuto=0 x", "SplitTriggers=00", "IgnoreDevices=045E:0B12 ; 0F0D:00C1",
                         "XboxLayout=1234:5678", "[GamepadLayouts]", "abcd:0001=Cross,Circle"});
  const ControlsValues values = ReadControlsValues(profile, UsLayout()).values;
  EXPECT_FALSE(values.switches.sonyLikeAuto);
  EXPECT_TRUE(values.switches.splitTriggers);
  EXPECT_TRUE(values.switches.steamInputNotice);
  EXPECT_EQ(values.ignoreDevices, "045E:0B12 ; 0F0D:00C1");
  EXPECT_EQ(values.xboxLayout, "1234:5678");
  ASSERT_EQ(values.layouts.size(), 1u);
  EXPECT_EQ(values.layouts[0].device, "ABCD:0001");
}

// A key back on its game key is written empty, and the older numbered line is removed. F5 and
// Enter get names, but 0x27, the ';' key on a US keyboard, is written as its decimal number,
// "#39". The unset Cancel is written empty, SonyLikeAuto is written as 1, and XboxLayout,
// untouched here, is kept.
TEST(WriteKeys, AGameKeyIsEmptyAndTheOlderLineGoes) {
  MemoryProfile profile({"[Keyboard]", "Guard=#40", "36=40", "Punch=K", "[Gamepad]", "XboxLayout=1234:5678"});
  ControlsValues values = ReadControlsValues(profile, UsLayout()).values;
  values.keys = With(GameKeys, {{Punch, KeyF5}, {Left, 0x27}, {kConfirm, KeyEnter}});
  values.switches.splitTriggers = false;
  ASSERT_TRUE(WriteControlsValues(profile, values, UsLayout()));
  EXPECT_EQ(profile.Value("Keyboard", "Guard"), "");
  EXPECT_FALSE(profile.Has("Keyboard", "36"));
  EXPECT_EQ(profile.Value("Keyboard", "Punch"), "F5");
  EXPECT_EQ(profile.Value("Keyboard", "Left"), "#39");
  EXPECT_EQ(profile.Value("Keyboard", "Confirm"), "Enter");
  EXPECT_EQ(profile.Value("Keyboard", "Cancel"), "");
  EXPECT_EQ(profile.Value("Gamepad", "SplitTriggers"), "0");
  EXPECT_EQ(profile.Value("Gamepad", "SonyLikeAuto"), "1");
  EXPECT_EQ(profile.Value("Gamepad", "XboxLayout"), "1234:5678");
}

// The profile is made to fail partway through. The write reports false, and the layout row that
// clearing layouts would remove is still there.
TEST(WriteKeys, TheFirstFailedWriteStopsTheRest) {
  MemoryProfile profile({"[Keyboard]", "Guard=#40", "[GamepadLayouts]", "ABCD:0001=Cross"});
  ControlsValues values = ReadControlsValues(profile, UsLayout()).values;
  values.layouts.clear();
  profile.FailAfter(3);
  EXPECT_FALSE(WriteControlsValues(profile, values, UsLayout()));
  EXPECT_EQ(profile.Value("Keyboard", "Guard"), "#40");
  EXPECT_TRUE(profile.Has("GamepadLayouts", "ABCD:0001"));
}

// A French AZERTY keyboard: the keys that differ from the US one.
class AzertyLayout final : public KeyboardLayout {
 public:
  // A character matches either its plain or its shifted form, so 'a' and 'A' both give 0x10. Any
  // other character is looked up in the US layout.
  int ScanCodeOf(char character) const override {
    for (const Key& key : kKeys)
      if (key.plain == character || key.shifted == character) return key.scan;
    return us_.ScanCodeOf(character);
  }
  // Gives the unshifted character of a key listed here, so 0x11 is 'z'. The US layout answers for
  // the rest.
  int CharacterOf(int scanCode) const override {
    for (const Key& key : kKeys)
      if (key.scan == scanCode) return key.plain;
    return us_.CharacterOf(scanCode);
  }

 private:
  struct Key {
    int scan;
    char plain;
    char shifted;
  };
  // Scan code, unshifted character and shifted character of each key that differs from the US
  // layout.
  static constexpr Key kKeys[] = {{0x10, 'a', 'A'}, {0x11, 'z', 'Z'}, {0x1E, 'q', 'Q'}, {0x2C, 'w', 'W'},
                                  {0x27, 'm', 'M'}, {0x32, ',', '?'}, {0x33, ';', '.'}};
  UsLayout us_;
};

// Up's game key 0x11 shows as Z on AZERTY. Left capturing it swaps, so Left is written "Z" and Up
// gets Left's 0x1E, written "Q". Guard on 0x33, the ';' key here, is written "#51". Reading the
// file back with the same layout gives the same keys.
TEST(WriteKeys, TheUsersLayoutNamesTheKeys) {
  const AzertyLayout azerty;
  constexpr uint32_t KeySemicolon = 0x33;
  EXPECT_EQ(KeyShownName(GameKeys[Up], azerty), L"Z");
  EXPECT_EQ(KeyShownName(KeySemicolon, azerty), L";");
  ControlsValues values;
  values.keys = GameKeys;
  ASSERT_TRUE(AssignCapturedKey(values.keys, Left, GameKeys[Up]));
  ASSERT_TRUE(AssignCapturedKey(values.keys, Guard, KeySemicolon));
  MemoryProfile profile;
  ASSERT_TRUE(WriteControlsValues(profile, values, azerty));
  EXPECT_EQ(profile.Value("Keyboard", "Left"), "Z");
  EXPECT_EQ(profile.Value("Keyboard", "Up"), "Q");
  EXPECT_EQ(profile.Value("Keyboard", "Guard"), "#51");
  EXPECT_EQ(ReadControlsValues(profile, azerty).values.keys, values.keys);
}

// The codes held, whether the window is in front, and the text expected.
struct TestTextCase {
  const char* what;
  KeyboardKeys keys;
  HeldKeys held;
  bool foreground;
  std::wstring text;
};

// With nothing held, the prompt shows only while the window is in front. Holding J after Guard
// moved to F5 reaches no action, and the text says where Guard went. Held keys are listed in the
// order given, even behind other windows. After a swap, K reads as Guard.
TEST(KeyboardTest, WhatTheGameGetsForTheKeysHeld) {
  const TestTextCase cases[] = {
      {"nothing held, in front", GameKeys, {}, true, L"Press a key..."},
      {"nothing held, behind", GameKeys, {}, false, L""},
      {"a moved action's game key",
       With(GameKeys, {{Guard, KeyF5}}),
       {0x24},
       true,
       L"Keys held:\r\nJ  ->  nothing (Guard (H) moved to F5)\r\n"},
      {"an action and a menu key",
       With(GameKeys, {{kConfirm, KeyEnter}}),
       {KeyEnter, 0x3B},
       false,
       L"Keys held:\r\nEnter  ->  Pause; Confirm in menus\r\nF1  ->  nothing\r\n"},
      {"swapped keys", With(GameKeys, {{Guard, 37}, {Punch, 36}}), {37}, true, L"Keys held:\r\nK  ->  Guard (H)\r\n"},
  };
  for (const TestTextCase& c : cases)
    EXPECT_EQ(KeyboardTestText(c.held, c.keys, UsLayout(), c.foreground), c.text) << c.what;
}

// Each action on the key comes first, then each menu use, joined by "; ". Enter is Pause and
// Confirm, and F1 is only Cancel. Once Pause moves to F5, Enter is only Confirm.
TEST(KeyboardTest, MeaningListsEveryUseInOrder) {
  const KeyboardKeys keys = With(GameKeys, {{kConfirm, KeyEnter}, {kCancel, 0x3B}});
  EXPECT_EQ(KeyMeaning(KeyEnter, keys, UsLayout()), L"Pause; Confirm in menus");
  EXPECT_EQ(KeyMeaning(0x3B, keys, UsLayout()), L"Cancel in menus");
  EXPECT_EQ(KeyMeaning(uint32_t(GameKeys[Pause]), With(keys, {{Pause, KeyF5}}), UsLayout()), L"Confirm in menus");
}

}  // namespace
