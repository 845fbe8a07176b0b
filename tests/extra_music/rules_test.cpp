/*
 * Checks the console-music rules against tables of inputs and expected results. The rules cover
 * how a row's current value picks its action, which text ids belong to the module, where three
 * added tracks enter the menu order, where a value's setting lies, how text bytes are dumped, and
 * how names are cut to UTF-8 or defaulted. Each table test runs every case through one function
 * and tags a failure with that case's input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "extra/music/console_music.h"
#include "extra/music/music_rules.h"

namespace vesk::extra::ConsoleMusic {
namespace {

// Only the all-ones current value gets Write, and a value equal to the second argument gets None.
// Every other value shown, including 0 and 0xFFFFFFFE, gets Keep.
TEST(MusicRules, RowsTakeTheGraphOnlyWhenSilent) {
  const struct {
    uint32_t current;
    RowAction action;
  } cases[] = {
      {0xFFFFFFFF, RowAction::Write}, {0x1EAB, RowAction::None}, {0x1EAC, RowAction::Keep},
      {0, RowAction::Keep},           {0xFFFFFFFE, RowAction::Keep},
  };
  for (const auto& c : cases) EXPECT_EQ(DecideRow(c.current, 0x1EAB), c.action) << c.current;
}

// Only 0x7FFF0000 to 0x7FFF0002 map to indices 0 to 2; the ids on either side of that run, and 0,
// give -1.
TEST(MusicRules, OwnTextIdsAreTheThreeAboveTheBase) {
  const struct {
    uint32_t id;
    int index;
  } cases[] = {{0x7FFEFFFF, -1}, {0x7FFF0000, 0}, {0x7FFF0001, 1}, {0x7FFF0002, 2}, {0x7FFF0003, -1}, {0, -1}};
  for (const auto& c : cases) EXPECT_EQ(OwnTextIndex(c.id), c.index) << c.id;
}

TEST(MusicRules, TheOrderGetsTheTracksBeforeTheFirstTrack105OrAtTheEnd) {
  uint8_t host[kHostTracks];
  for (uint32_t i = 0; i < kHostTracks; ++i) host[i] = static_cast<uint8_t>(i);  // 0x69 at 105
  host[30] = 0x69;                                                                // the first one now
  uint8_t out[kAllTracks];
  // Moving a 0x69 to index 30 makes that the first one, so the three added tracks 0x8C to 0x8E go
  // in at 30 and host[30] follows at 33. Every later entry moves up three, so out[142] holds
  // host[139] = 139.
  EXPECT_EQ(BuildMenuOrder(host, out), 30u);
  EXPECT_EQ(out[29], 29);
  EXPECT_EQ(out[30], 0x8C);
  EXPECT_EQ(out[31], 0x8D);
  EXPECT_EQ(out[32], 0x8E);
  EXPECT_EQ(out[33], 0x69);
  EXPECT_EQ(out[142], 139);

  // With no 0x69 at all, the host order is copied whole and the added tracks follow at 140 to 142;
  // the return value is always the insertion index.
  for (uint32_t i = 0; i < kHostTracks; ++i) host[i] = static_cast<uint8_t>(i == 105 ? 0 : i);
  EXPECT_EQ(BuildMenuOrder(host, out), 140u);
  EXPECT_EQ(0, std::memcmp(out, host, kHostTracks));
  EXPECT_EQ(out[140], 0x8C);
  EXPECT_EQ(out[142], 0x8E);

  // A 0x69 at index 0 puts the insertion before everything: the result is 0 and the old first
  // entry lands at 3.
  host[0] = 0x69;
  EXPECT_EQ(BuildMenuOrder(host, out), 0u);
  EXPECT_EQ(out[0], 0x8C);
  EXPECT_EQ(out[3], 0x69);
}

// A value's setting: its first position i in the 40-byte order, the first block at
// 0xF74196 + i up to position 37, the second at 0xF7879D + i from position 38 on.
TEST(MusicRules, ASettingIsFoundByTheValuesFirstPositionInTheOrder) {
  uint8_t order[kCharacterOrderLength];
  for (uint8_t i = 0; i < kCharacterOrderLength; ++i) order[i] = static_cast<uint8_t>(100 + i);
  order[39] = 100;  // a second 100: the first position counts
  const struct {
    uint8_t value;
    std::optional<uint32_t> place;
  } cases[] = {
      {100, 0xF74196}, {137, 0xF741BB}, {138, 0xF787C3}, {139, std::nullopt}, {99, std::nullopt}, {0, std::nullopt},
  };
  // 100 is first seen at position 0, which gives the first block's start. 137 at 37 gives 0xF74196
  // + 37 = 0xF741BB, and 138 at 38 gives 0xF7879D + 38 = 0xF787C3. 139 was overwritten at 39, and
  // 99 and 0 never occur, so none of them has a place.
  for (const auto& c : cases) EXPECT_EQ(MusicSettingPlace(order, c.value), c.place) << int(c.value);
  // A value first seen at 39 shows that the second block runs on past 38: 0xF7879D + 39 =
  // 0xF787C4.
  order[39] = 7;
  EXPECT_EQ(MusicSettingPlace(order, 7), 0xF787C4u);
}

TEST(MusicRules, TextBytesStopAtTheTerminatorOfTheEncoding) {
  const uint8_t wide[] = {0x41, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00};  // 0 0 at odd 1..2 is not the end
  const uint8_t narrow[] = {0x41, 0x42, 0x00, 0x43};
  unsigned count = 0;
  EXPECT_EQ(DetectEncoding(wide, sizeof wide), TextEncoding::Utf16);
  EXPECT_EQ(DetectEncoding(narrow, sizeof narrow), TextEncoding::EightBit);
  // One byte is too short to judge and is taken as eight-bit.
  EXPECT_EQ(DetectEncoding(wide, 1), TextEncoding::EightBit);
  // In UTF-16 the text ends at the first zero pair on an even offset, here bytes 4 and 5. So four
  // bytes are dumped, each as two hex digits and a space.
  EXPECT_EQ(TextBytes(wide, sizeof wide, TextEncoding::Utf16, &count), "41 00 00 42 ");
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(TextBytes(narrow, sizeof narrow, TextEncoding::EightBit, &count), "41 42 ");
  EXPECT_EQ(count, 2u);
  uint8_t longText[60];
  std::memset(longText, 'x', sizeof longText);
  // With no terminator, at most 48 bytes are dumped: 60 bytes give 48, while a 47-byte buffer
  // stops at its own end.
  TextBytes(longText, sizeof longText, TextEncoding::EightBit, &count);
  EXPECT_EQ(count, 48u);
  TextBytes(longText, 47, TextEncoding::EightBit, &count);
  EXPECT_EQ(count, 47u);
}

std::wstring Repeat(const std::wstring& piece, size_t times) {
  std::wstring text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(MusicNames, ALongNameIsCutAtAWholeCharacterToFitItsBuffer) {
  const struct {
    std::wstring name;
    size_t bytes;
  } cases[] = {
      {L"a" + Repeat(L"\u00E9", 79), 159},                 // fits exactly with its terminator
      {Repeat(L"\u00E9", 80), 158},                        // one byte too many: the last character goes
      {Repeat(L"\u00E9", 159), 158},                       // the longest name the settings give
      {L"a" + Repeat(L"\U0001F3B5", 79), 157},             // pairs: 1 + 39 x 4, never half a pair
      {L"Tropical Beat", 13},
  };
  for (const auto& c : cases) {
    char out[kNameCapacity];
    // Filled with 0x7F so the length read back depends on the terminator NameToUtf8 writes, not on
    // zeros already in the buffer.
    std::memset(out, 0x7F, sizeof out);
    NameToUtf8(c.name.c_str(), out);
    const std::string got(out);
    EXPECT_EQ(got.size(), c.bytes) << c.bytes;
    // The wide form of what was kept is a prefix of the name: no character was split.
    wchar_t back[kNameCapacity] = {};
    // MB_ERR_INVALID_CHARS makes the conversion fail with 0 if the cut left a partial UTF-8
    // sequence.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, out, -1, back, kNameCapacity);
    EXPECT_GT(n, 0) << c.bytes;
    EXPECT_EQ(c.name.compare(0, wcslen(back), back), 0) << c.bytes;
  }
}

TEST(MusicNames, AnEmptyValueTakesTheDefault) {
  // An empty wide value puts the default name into both the wide and the UTF-8 arrays; a non-empty
  // one is stored as given in both.
  Settings settings;
  SetName(settings, 0, L"");
  SetName(settings, 1, L"Mine");
  EXPECT_STREQ(settings.names[0], L"Tropical Beat");
  EXPECT_STREQ(settings.namesUtf8[0], "Tropical Beat");
  EXPECT_STREQ(settings.names[1], L"Mine");
  EXPECT_STREQ(settings.namesUtf8[1], "Mine");
}

}  // namespace
}  // namespace vesk::extra::ConsoleMusic
