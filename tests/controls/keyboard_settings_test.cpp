// The [Keyboard] section: key values, older lines, refusals and the written form.
#include <gtest/gtest.h>

#include "common/controls/keyboard_settings.h"
#include "tests/controls/controls_fakes.h"

namespace vesk::test {
namespace {

using controls::ActionKeysRead;
using controls::HashNumber;

// code is the scan code expected, with 0 meaning the text names no key.
struct KeyValueCase {
  const char* text;
  HashNumber numbers;
  int code;
};

class KeyValue : public ::testing::TestWithParam<KeyValueCase> {};

TEST_P(KeyValue, GivesItsScanCode) {
  const KeyValueCase& c = GetParam();
  EXPECT_EQ(controls::ParseKeyName(c.text, UsLayout(), c.numbers), c.code) << '"' << c.text << '"';
}

// The plug-in reads numbers in any base, so a leading 0 makes "#021" octal, 17; the installer
// reads decimal or 0x hex only, giving 21.
constexpr HashNumber kPlugin = HashNumber::kAnyBase;
constexpr HashNumber kInstaller = HashNumber::kDecimalOrHex;

// Numbers outside 0 to 255 give 0 instead of wrapping: "#4294967313" would be 17 modulo 2^32. The
// installer also refuses "#+5" but accepts "# 30".
INSTANTIATE_TEST_SUITE_P(
    Values, KeyValue,
    ::testing::Values(
        // The four spellings of W on a US layout.
        KeyValueCase{"#17", kPlugin, 0x11}, KeyValueCase{"#0x11", kPlugin, 0x11}, KeyValueCase{"w", kPlugin, 0x11},
        KeyValueCase{"W", kPlugin, 0x11}, KeyValueCase{" \tw \t", kPlugin, 0x11},
        // The number's range, on both sides of each end; text after it is ignored.
        KeyValueCase{"#0", kPlugin, 0}, KeyValueCase{"#1", kPlugin, 1}, KeyValueCase{"#255", kPlugin, 255},
        KeyValueCase{"#256", kPlugin, 0}, KeyValueCase{"#-1", kPlugin, 0}, KeyValueCase{"#30abc", kPlugin, 30},
        KeyValueCase{"#", kPlugin, 0}, KeyValueCase{"#0x", kPlugin, 0}, KeyValueCase{"#4294967313", kPlugin, 0},
        // A leading zero is octal for the plug-in, decimal for the installer.
        KeyValueCase{"#021", kPlugin, 17}, KeyValueCase{"#021", kInstaller, 21},
        KeyValueCase{"#0x1E", kInstaller, 30}, KeyValueCase{"#0X1e", kInstaller, 30},
        KeyValueCase{"#30", kInstaller, 30}, KeyValueCase{"# 30", kInstaller, 30}, KeyValueCase{"#0", kInstaller, 0},
        KeyValueCase{"#256", kInstaller, 0}, KeyValueCase{"#255", kInstaller, 255}, KeyValueCase{"#0x", kInstaller, 0},
        KeyValueCase{"#+5", kInstaller, 0}, KeyValueCase{"#99999999999999999999", kInstaller, 0},
        // Table names over the whole value, without regard to case; the first of two names.
        KeyValueCase{"F1", kPlugin, 0x3B}, KeyValueCase{"f12", kPlugin, 0x58}, KeyValueCase{"RETURN", kPlugin, 0x1C},
        KeyValueCase{"escape", kPlugin, 0x01}, KeyValueCase{"NumSlash", kPlugin, 0xB5},
        KeyValueCase{"F1x", kPlugin, 0}, KeyValueCase{"Spac", kPlugin, 0},
        // One character through the layout; two characters are unknown.
        KeyValueCase{";", kPlugin, 0x27}, KeyValueCase{":", kPlugin, 0x27}, KeyValueCase{"1", kPlugin, 0x02},
        KeyValueCase{"Ww", kPlugin, 0}, KeyValueCase{"", kPlugin, 0}, KeyValueCase{"\xE9", kPlugin, 0}));

// A layout that puts two characters on the last scan codes, for the 1..127 limit.
class EdgeLayout final : public controls::KeyboardLayout {
 public:
  // 'x' maps to 127 and 'y' to 128, one on each side of the limit for a one-character value.
  int ScanCodeOf(char character) const override { return character == 'x' ? 127 : character == 'y' ? 128 : 0; }
  int CharacterOf(int) const override { return 0; }
};

TEST(KeyValue, ACharacterNamesOnlyKeysUpTo127) {
  EXPECT_EQ(controls::ParseKeyName("x", EdgeLayout(), kPlugin), 127);
  EXPECT_EQ(controls::ParseKeyName("y", EdgeLayout(), kPlugin), 0);
}

struct KeyTextCase {
  int code;
  const char* written;
  const char* shown;
};

TEST(KeyText, WrittenAndShownForms) {
  const KeyTextCase cases[] = {
      {0x11, "W", "W"},           {0x02, "1", "1"},          {0x27, "#39", ";"},       {0x35, "#53", "/"},
      {0x1C, "Enter", "Enter"},   {0x01, "Esc", "Esc"},      {0x39, "Space", "Space"}, {0xC8, "Up", "Up"},
      {0x54, "#84", "Key 84"},    {0x80, "#128", "Key 128"}, {0xFF, "#255", "Key 255"},
  };
  for (const KeyTextCase& c : cases) {
    // Letters and digits are written as their character, keys with a table name by that name, and
    // anything else as "#code": ';' at 0x27 becomes "#39". The shown form uses the character, the
    // table name, or "Key N".
    EXPECT_EQ(controls::KeyIniName(c.code, UsLayout()), c.written) << c.code;
    EXPECT_EQ(controls::KeyDisplayName(c.code, UsLayout()), c.shown) << c.code;
  }
}

ActionKeysRead ReadKeys(const std::vector<std::string>& lines) {
  std::vector<std::string> file = {"[Keyboard]"};
  file.insert(file.end(), lines.begin(), lines.end());
  MemoryProfile profile(file);
  // Reads with the plug-in's number rules, from a [Keyboard] section holding these lines.
  return controls::ReadActionKeys(profile, UsLayout(), kPlugin);
}

TEST(ActionKeys, NamedKeysAndOlderLinesOverTheStockKeys) {
  ActionKeysRead read = ReadKeys({});
  EXPECT_EQ(read.status, ActionKeysRead::kTaken);
  // Fifteen actions in order, each at its stock code when no line moves it.
  EXPECT_EQ(read.keys, (controls::ActionKeys{0x11, 0x1F, 0x1E, 0x20, 0x24, 0x25, 0x26, 0x32, 0x16, 0x17, 0x18, 0x31,
                                             0x39, 0x1C, 0x19}));

  read = ReadKeys({"Up=S", "Down=W", "Guard=  "});
  EXPECT_EQ(read.status, ActionKeysRead::kTaken);
  EXPECT_EQ(read.keys[0], 0x1Fu);
  EXPECT_EQ(read.keys[1], 0x11u);
  EXPECT_EQ(read.keys[4], 0x24u) << "a blank value keeps the stock key";
  // Up and Down trade keys, which is allowed because no two actions end up on one key; two actions
  // differ from stock.
  EXPECT_EQ(controls::ActionsMoved(read.keys), 2);

  // An older line acts as a named key, over the named one; the last one wins.
  read = ReadKeys({"17=59"});
  // "17=59" moves the action whose stock code is 17 (0x11, Up) to 59 (0x3B, F1).
  EXPECT_EQ(read.keys[0], 0x3Bu);
  read = ReadKeys({"Up=S", "17=59", "17=60"});
  EXPECT_EQ(read.keys[0], 60u);
  // Numeric lines that are not an action's stock code, or whose value is no code, are ignored.
  read = ReadKeys({"99=5", "017=59", "17=256", "17=0", "17=abc", "31=0x20"});
  EXPECT_EQ(read.status, ActionKeysRead::kTaken);
  EXPECT_EQ(controls::ActionsMoved(read.keys), 0);
}

TEST(ActionKeys, AnUnknownValueOrTwoActionsOnOneKeyRefuseTheWholeRemap) {
  const controls::ActionKeys stock = controls::StockActionKeys();
  for (const char* value : {"#0", "#256", "Ww"}) {
    // The unknown Down value refuses every line, so Left=D and 17=59 are dropped too; the action
    // index and raw text are reported.
    const ActionKeysRead read = ReadKeys({"Left=D", std::string("Down=") + value, "17=59"});
    EXPECT_EQ(read.status, ActionKeysRead::kUnknownKey) << value;
    EXPECT_EQ(read.unknownAction, 1);
    EXPECT_EQ(read.unknownValue, value);
    EXPECT_EQ(read.keys, stock);
  }
  ActionKeysRead read = ReadKeys({"Up=I"});
  EXPECT_EQ(read.status, ActionKeysRead::kTwoOnOneKey) << "HPK keeps I";
  EXPECT_EQ(read.keys, stock);
  // Guard moves from 0x24 to 0x25, and "37=36" moves Punch from 0x25 to 0x24; after both moves no
  // key holds two actions.
  read = ReadKeys({"Guard=K", "37=36"});
  EXPECT_EQ(read.status, ActionKeysRead::kTaken) << "the older line moves Punch onto Guard's old key";
}

TEST(MenuKeys, UnknownOrCancelOnConfirmsKeyStayUnset) {
  MemoryProfile none({"[Keyboard]"});
  controls::MenuKeysRead read = controls::ReadMenuKeys(none, UsLayout(), kPlugin);
  EXPECT_EQ(read.confirm, 0u);
  EXPECT_EQ(read.cancel, 0u);

  MemoryProfile both({"[Keyboard]", "Confirm=Enter", "Cancel=Backspace"});
  read = controls::ReadMenuKeys(both, UsLayout(), kPlugin);
  EXPECT_EQ(read.confirm, 0x1Cu);
  EXPECT_EQ(read.cancel, 0x0Eu);

  MemoryProfile same({"[Keyboard]", "Confirm=Enter", "Cancel=return"});
  read = controls::ReadMenuKeys(same, UsLayout(), kPlugin);
  // "return" names the same key as Enter, so Cancel is left unset and flagged.
  EXPECT_EQ(read.confirm, 0x1Cu);
  EXPECT_EQ(read.cancel, 0u);
  EXPECT_TRUE(read.cancelOnConfirm);

  MemoryProfile unknown({"[Keyboard]", "Confirm=Ww", "Cancel=#300"});
  read = controls::ReadMenuKeys(unknown, UsLayout(), kPlugin);
  EXPECT_TRUE(read.confirmUnknown);
  EXPECT_TRUE(read.cancelUnknown);
  EXPECT_FALSE(read.cancelOnConfirm);
  // Neither value resolves, so both stay 0 and no clash with Confirm is reported.
  EXPECT_EQ(read.confirm + read.cancel, 0u);
}

TEST(KeyboardWrite, StockKeysEmptyOlderLinesDeletedAndReadBackTheSame) {
  MemoryProfile profile({"[Keyboard]", "17=59", "31=17", "Up=F1", "Confirm=Enter"});
  ActionKeysRead read = controls::ReadActionKeys(profile, UsLayout(), kPlugin);
  ASSERT_EQ(read.status, ActionKeysRead::kTaken);
  controls::KeyboardKeys keys{};
  std::copy(read.keys.begin(), read.keys.end(), keys.begin());
  // keys starts zeroed and only the action keys are copied in, so Confirm is 0 here; Left moves to
  // 0x27.
  keys[2] = 0x27;
  keys[controls::kCancel] = 0x0E;
  ASSERT_TRUE(controls::WriteKeyboard(profile, keys, UsLayout()));

  // Moved keys are written by name, Left as "#39" because ';' has no table name, and stock or
  // unset keys as empty values; the numeric older lines are deleted.
  EXPECT_EQ(profile.Value("Keyboard", "Up"), "F1");
  EXPECT_EQ(profile.Value("Keyboard", "Down"), "W");
  EXPECT_EQ(profile.Value("Keyboard", "Left"), "#39");
  EXPECT_EQ(profile.Value("Keyboard", "Right"), "");
  EXPECT_EQ(profile.Value("Keyboard", "CommandList"), "");
  EXPECT_EQ(profile.Value("Keyboard", "Confirm"), "");
  EXPECT_EQ(profile.Value("Keyboard", "Cancel"), "Backspace");
  EXPECT_FALSE(profile.Has("Keyboard", "17"));
  EXPECT_FALSE(profile.Has("Keyboard", "31"));

  read = controls::ReadActionKeys(profile, UsLayout(), kPlugin);
  EXPECT_EQ(read.status, ActionKeysRead::kTaken);
  EXPECT_TRUE(std::equal(read.keys.begin(), read.keys.end(), keys.begin()));
}

TEST(KeyboardWrite, StopsAtTheFirstFailedWrite) {
  MemoryProfile profile;
  controls::KeyboardKeys keys{};
  const controls::ActionKeys stock = controls::StockActionKeys();
  std::copy(stock.begin(), stock.end(), keys.begin());
  profile.FailAfter(3);
  EXPECT_FALSE(controls::WriteKeyboard(profile, keys, UsLayout()));
  // Three writes succeed and the fourth fails, ending the call: Down was written by then, Left was
  // not.
  EXPECT_EQ(profile.Writes(), 3);
  EXPECT_TRUE(profile.Has("Keyboard", "Down"));
  EXPECT_FALSE(profile.Has("Keyboard", "Left"));
}

}  // namespace
}  // namespace vesk::test
