// The [Gamepad] and [GamepadLayouts] sections: devices, lists, switches, layouts.
#include <gtest/gtest.h>

#include "common/controls/gamepad_settings.h"
#include "tests/controls/controls_fakes.h"

namespace vesk::test {
namespace {

using controls::DeviceId;
using controls::kNoButton;

// A device packs the second field into the high 16 bits and the first into the low: "054C:05C4"
// gives 0x05C4054C. Each field must fit 16 bits, may be lower case or carry 0x, and both may not
// be zero; anything after the second field refuses the entry.
TEST(Device, EntriesOnBothSidesOfTheirLimits) {
  struct Case {
    const char* text;
    bool valid;
    DeviceId id;
  };
  const Case cases[] = {
      {"054C:05C4", true, 0x05C4054C},  {"054c:05c4", true, 0x05C4054C}, {"0x054C:0x05C4", true, 0x05C4054C},
      {"FFFF:FFFF", true, 0xFFFFFFFF},  {"10000:0001", false, 0},        {"0001:10000", false, 0},
      {"0000:0001", true, 0x00010000},  {"0001:0000", true, 0x00000001}, {"0000:0000", false, 0},
      {"054C", false, 0},               {"054C:", false, 0},             {":05C4", false, 0},
      {"054C:05C4x", false, 0},         {"054G:05C4", false, 0},         {"-1:05C4", false, 0},
  };
  for (const Case& c : cases) {
    DeviceId id = 0;
    EXPECT_EQ(controls::ParseDevice(c.text, &id), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(id, c.id) << c.text;
    }
  }
  // The written form is upper case with four digits per field.
  EXPECT_EQ(controls::DeviceText(0x05C4054C), "054C:05C4");
}

// Blanks, tabs, commas and semicolons all separate, and a run of them counts as one, so ",;\t "
// between the last two entries still gives six.
TEST(DeviceList, EverySeparatorSplitsAndAMalformedEntryEndsTheList) {
  controls::DeviceList list =
      controls::ParseDeviceList("054C:05C4 045E:028E\t28DE:11FF,057E:2009;0F0D:000A ,;\t 1234:5678");
  ASSERT_EQ(list.count, 6);
  EXPECT_EQ(list.ids[0], 0x05C4054Cu);
  EXPECT_EQ(list.ids[5], 0x56781234u);
  // Contains compares packed ids: 0x11FF28DE is "28DE:11FF".
  EXPECT_TRUE(list.Contains(0x11FF28DE));
  EXPECT_FALSE(list.Contains(0x02D1045E));

  // "bad" ends the list, so the entry after it is never read.
  list = controls::ParseDeviceList("054C:05C4, bad, 045E:028E");
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(controls::ParseDeviceList("").count, 0);
}

TEST(DeviceList, KeepsAtMostSixteen) {
  std::string text;
  // Each pass adds one more id and reparses; the count follows i up to 16 and stays 16 on the
  // seventeenth pass.
  for (int i = 1; i <= 17; ++i) {
    text += controls::DeviceText(controls::MakeDeviceId(0x1000, i)) + " ";
    const controls::DeviceList list = controls::ParseDeviceList(text);
    EXPECT_EQ(list.count, std::min(i, 16));
  }
}

// The raw text is searched without parsing: case is ignored, but "054C" alone matches no entry.
TEST(DeviceList, ContainsComparesWholeEntriesWithoutRegardToCase) {
  const char* list = "054c:05c4 045E:028E;28DE:11FF";
  EXPECT_TRUE(controls::ListContainsDevice(list, "054C:05C4"));
  EXPECT_TRUE(controls::ListContainsDevice(list, "045E:028E"));
  EXPECT_TRUE(controls::ListContainsDevice(list, "28de:11ff"));
  EXPECT_FALSE(controls::ListContainsDevice(list, "045E:02D1"));
  EXPECT_FALSE(controls::ListContainsDevice(list, "054C"));
}

// Without a [Gamepad] section every switch reads on and the threshold is 60.
TEST(GamepadSection, DefaultsSwitchesAndTheThresholdOnBothSidesOfItsRange) {
  MemoryProfile empty;
  controls::GamepadSettings settings = controls::ReadGamepad(empty);
  EXPECT_TRUE(settings.switches.sonyLikeAuto);
  EXPECT_TRUE(settings.switches.splitTriggers);
  EXPECT_TRUE(settings.switches.steamInputNotice);
  EXPECT_EQ(settings.triggerThreshold, 60);
  EXPECT_EQ(settings.ignoreDevices.count, 0);

  // Only 1 through 250 are kept; 0, 251 and -5 fall back to 60.
  const std::pair<const char*, int> thresholds[] = {{"0", 60}, {"1", 1}, {"250", 250}, {"251", 60}, {"-5", 60}};
  for (const auto& [text, expected] : thresholds) {
    MemoryProfile profile({"[Gamepad]", std::string("TriggerThreshold=") + text});
    EXPECT_EQ(controls::ReadGamepad(profile).triggerThreshold, expected) << text;
  }

  MemoryProfile set({"[Gamepad]", "SonyLikeAuto=0", "SplitTriggers=2", "SteamInputNotice=0",
                     "XboxLayout=0F0D:000A 24C6:5506", "SonyLayout=1234:0001", "IgnoreDevices=046D:C52B;046D:C077"});
  settings = controls::ReadGamepad(set);
  EXPECT_FALSE(settings.switches.sonyLikeAuto);
  // SplitTriggers=2 is not "0", so it reads as on.
  EXPECT_TRUE(settings.switches.splitTriggers);
  EXPECT_FALSE(settings.switches.steamInputNotice);
  EXPECT_EQ(settings.xboxLayout.count, 2);
  EXPECT_EQ(settings.sonyLayout.count, 1);
  EXPECT_EQ(settings.ignoreDevices.count, 2);
}

TEST(GamepadSection, TheInstallersSwitchTextAndItsWrittenForm) {
  // Only "0", alone or after leading blanks or before a space and more text, reads as off; "00",
  // "01", empty and other text read as on.
  for (const char* off : {"0", "  0", "0 later"}) EXPECT_FALSE(controls::SwitchFromText(off)) << off;
  for (const char* on : {"1", "", "01", "00", "x"}) EXPECT_TRUE(controls::SwitchFromText(on)) << on;

  MemoryProfile profile({"[Gamepad]", "XboxLayout=0F0D:000A", "TriggerThreshold=90"});
  // The three switches and the ignore list are written as given, while XboxLayout and
  // TriggerThreshold keep their earlier values.
  ASSERT_TRUE(controls::WriteGamepad(profile, {true, false, false}, "046D:C52B,046D:C077"));
  EXPECT_EQ(profile.Value("Gamepad", "SonyLikeAuto"), "1");
  EXPECT_EQ(profile.Value("Gamepad", "SplitTriggers"), "0");
  EXPECT_EQ(profile.Value("Gamepad", "SteamInputNotice"), "0");
  EXPECT_EQ(profile.Value("Gamepad", "IgnoreDevices"), "046D:C52B,046D:C077");
  EXPECT_EQ(profile.Value("Gamepad", "XboxLayout"), "0F0D:000A");
  EXPECT_EQ(profile.Value("Gamepad", "TriggerThreshold"), "90");

  MemoryProfile failing;
  // One write goes through and the next fails, so the call reports failure and SplitTriggers is
  // not among what was written.
  failing.FailAfter(1);
  EXPECT_FALSE(controls::WriteGamepad(failing, {}, ""));
  EXPECT_FALSE(failing.Has("Gamepad", "SplitTriggers"));
}

// Names map to indices 0 through 13 in this order; aliases from other pads map onto the same
// indices. Case is ignored, but no blanks are trimmed and no prefix matches, so "Start " and
// "Option" are unknown.
TEST(ButtonNames, EveryNameAndAliasWithoutRegardToCase) {
  const char* names[] = {"Square", "Cross", "Circle", "Triangle", "L1", "R1", "L2",
                         "R2",     "Share", "Options", "L3",      "R3", "PS", "Touchpad"};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(controls::ButtonFromName(names[i]), i) << names[i];
  const std::pair<const char*, int> aliases[] = {
      {"x", 0},      {"A", 1},     {"b", 2},      {"Y", 3},     {"lb", 4},    {"RB", 5},
      {"LT", 6},     {"rt", 7},    {"ZL", 6},     {"ZR", 7},    {"Back", 8},  {"VIEW", 8},
      {"Create", 8}, {"select", 8}, {"Minus", 8}, {"Start", 9}, {"Menu", 9},  {"plus", 9},
      {"LS", 10},    {"RS", 11},   {"Guide", 12}, {"HOME", 12}, {"Capture", 13}, {"touch", 13}};
  for (const auto& [alias, button] : aliases) EXPECT_EQ(controls::ButtonFromName(alias), button) << alias;
  for (const char* unknown : {"", "-", "Squares", "L", "Option", "Start "}) {
    EXPECT_EQ(controls::ButtonFromName(unknown), kNoButton) << unknown;
  }
}

controls::LayoutsRead Layouts(const std::vector<std::string>& lines) { return controls::ParseLayoutLines(lines); }

TEST(Layouts, ANamesLineMapsEachButtonAndLeavesTheRestWithout) {
  // Position k on the line fills target[k]: Cross, Circle and Triangle give 1, 2 and 3, "-" leaves
  // position 2 without a button, and positions 4 to 31 stay without one.
  controls::LayoutsRead read = Layouts({"054C:05C4=Cross Circle - Triangle"});
  ASSERT_EQ(read.layouts.size(), 1u);
  EXPECT_TRUE(read.refusedRanks.empty());
  const controls::GamepadLayout& layout = read.layouts[0];
  EXPECT_EQ(layout.device, 0x05C4054Cu);
  EXPECT_EQ(layout.target[0], 1);
  EXPECT_EQ(layout.target[1], 2);
  EXPECT_EQ(layout.target[2], kNoButton);
  EXPECT_EQ(layout.target[3], 3);
  for (int k = 4; k < 32; ++k) EXPECT_EQ(layout.target[k], kNoButton) << k;

  // Blanks around the device and '=' are skipped, and ",," makes no empty position: a, b, x and y
  // land at 0 to 3, so target[3] is 3.
  read = Layouts({"\t 045E:028E = a,b ,, x\ty"});
  ASSERT_EQ(read.layouts.size(), 1u);
  EXPECT_EQ(read.layouts[0].target[0], 1);
  EXPECT_EQ(read.layouts[0].target[3], 3);
}

TEST(Layouts, FourteenNamesAndThirtyTwoTokensAtMost) {
  controls::LayoutsRead read =
      Layouts({"1234:0001=Square,Cross,Circle,Triangle,L1,R1,L2,R2,Share,Options,L3,R3,PS,Touchpad"});
  ASSERT_EQ(read.layouts.size(), 1u);
  for (int k = 0; k < 14; ++k) EXPECT_EQ(read.layouts[0].target[k], k);
  EXPECT_EQ(read.layouts[0].target[14], kNoButton);

  std::string names;
  for (int k = 0; k < 32; ++k) names += "PS ";
  // The first line has 32 "PS" and a 33rd token "Unknown" that is never read, so it is kept; the
  // second has 31 and "Nope" as its 32nd, which is read and refuses the line.
  read = Layouts({"1234:0002=" + names + "Unknown", "1234:0003=" + names.substr(3) + "Nope"});
  ASSERT_EQ(read.layouts.size(), 1u) << "the 33rd token is not used, the 32nd is";
  EXPECT_EQ(read.layouts[0].target[31], 12);
  EXPECT_EQ(read.refusedRanks, std::vector<int>{2});
}

TEST(Layouts, RefusedSkippedAndLimitedLines) {
  // Comment lines, a line without '=', a bad device, an unknown name, an empty list and a list of
  // only separators give no layout; the three refusals are recorded in refusedRanks.
  controls::LayoutsRead read = Layouts({
      "# 1234:0001=Cross",
      "; 1234:0001=Cross",
      "1234:0001 Cross",
      "12345:0001=Cross",
      "1234:0001=Cross Nope",
      "1234:0001=",
      "1234:0001=Circle",
      "1234:0001=Square",
      "1234:0002= , ",
  });
  ASSERT_EQ(read.layouts.size(), 1u);
  EXPECT_EQ(read.layouts[0].target[0], 2) << "the first valid line of a device counts";
  EXPECT_EQ(read.refusedRanks, (std::vector<int>{1, 1, 2}));

  std::vector<std::string> lines;
  // Nine devices and a bad tenth line: reading stops after eight layouts, so neither the ninth
  // device nor the bad line is looked at.
  for (int i = 1; i <= 9; ++i) lines.push_back(controls::DeviceText(controls::MakeDeviceId(0x1234, i)) + "=Cross");
  lines.push_back("1234:00FF=Nope");
  read = Layouts(lines);
  EXPECT_EQ(read.layouts.size(), 8u);
  EXPECT_EQ(read.layouts[7].device, controls::MakeDeviceId(0x1234, 8));
  EXPECT_TRUE(read.refusedRanks.empty()) << "reading ends once eight are kept";
}

TEST(LayoutRows, TheInstallersRowsReadAndWritten) {
  std::string longValue(300, 'x');
  // The profile keeps keys untrimmed, so these keys are "  054c:05c4", "045E:028E " and "#
  // 1234:0001". The rows come out trimmed and upper cased, the value over 255 characters is cut to
  // 255, and the "-" row is kept.
  std::vector<std::string> file = {"[GamepadLayouts]", "  054c:05c4=  Cross,Circle", "045E:028E = A",
                                   "# 1234:0001=Cross", "1234:0002=" + longValue, "ABCD:0001=-,Cross"};
  MemoryProfile profile(file);
  std::vector<controls::LayoutRow> rows = controls::ReadLayoutRows(profile);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].device, "054C:05C4");
  EXPECT_EQ(rows[0].value, "Cross,Circle");
  EXPECT_EQ(rows[1].value.size(), 255u);
  EXPECT_EQ(rows[2].device, "ABCD:0001");

  rows.erase(rows.begin() + 1);
  rows[0].value = "Square";
  rows.push_back({"057E:2009", "B,A"});
  // Writing drops the removed row's key, replaces the changed value and appends the new row; lines
  // that were not rows stay as they were.
  ASSERT_TRUE(controls::WriteLayoutRows(profile, rows));
  EXPECT_EQ(profile.Value("GamepadLayouts", "054C:05C4"), "Square");
  EXPECT_FALSE(profile.Has("GamepadLayouts", "1234:0002"));
  EXPECT_EQ(profile.Value("GamepadLayouts", "ABCD:0001"), "-,Cross");
  EXPECT_EQ(profile.Value("GamepadLayouts", "057E:2009"), "B,A");
  EXPECT_TRUE(profile.Has("GamepadLayouts", "045E:028E ")) << "not a row line: left as it is";
  EXPECT_TRUE(profile.Has("GamepadLayouts", "# 1234:0001"));
}

TEST(LayoutRows, AtMostThirtyTwo) {
  std::vector<std::string> file = {"[GamepadLayouts]"};
  // Thirty-three row lines; reading stops at 32.
  for (int i = 1; i <= 33; ++i) file.push_back(controls::DeviceText(controls::MakeDeviceId(0x1234, i)) + "=Cross");
  MemoryProfile profile(file);
  EXPECT_EQ(controls::ReadLayoutRows(profile).size(), 32u);
}

}  // namespace
}  // namespace vesk::test
