// The replay file reader, the mode from the host's file name, the name rules and the
// settings, as tables; expected values worked out by hand from the format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/replay/replay_fichier.h"
#include "core/replay/replay_menu.h"
#include "core/replay/replay_noms.h"
#include "tests/core_replay/replay_builder.h"

namespace {

using replay_test::Header;
using replay_test::HostName;
using replay_test::Literals;
using replay_test::ReplayFile;
using Bytes = std::vector<uint8_t>;

// The buffer has 16 spare bytes of 0xEE beyond the capacity handed to the decoder, then is cut to
// the count the decoder returns, so each test compares only the bytes it reports.
Bytes Decode(const Bytes& stream, size_t capacity = 512) {
  Bytes out(capacity + 16, 0xEE);
  out.resize(ReplayMenu_Decompresser(stream.data(), stream.size(), out.data(), capacity));
  return out;
}

TEST(ReplayReader, LzssSteps) {
  struct Case {
    const char* what;
    Bytes stream;
    Bytes decoded;
  };
  // A flag byte of 0xFF marks all eight following bytes as literals, so the byte after H is read
  // as a new flag byte; flagLast ends on that flag with nothing behind it, and flagThenLiteral
  // adds one literal I.
  const Bytes eightLiterals = {0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  Bytes flagLast = eightLiterals;
  flagLast.push_back(0xFF);
  Bytes flagThenLiteral = flagLast;
  flagThenLiteral.push_back('I');
  // Flag bits are read from the low end, a set bit meaning one literal and a clear bit a two-byte
  // reference: in the truncated pair, 0x01 gives A, then bit 1 asks for a pair but only 0x05
  // remains, so decoding ends with A.
  const Case cases[] = {
      {"literals", {0x07, 'a', 'b', 'c'}, {'a', 'b', 'c'}},
      // Position 0 of the ring, 0x0F + 3 bytes: the ring starts zero-filled.
      {"reference into the zero-filled ring", {0x00, 0x00, 0x0F}, Bytes(18, 0)},
      // "AB" lands at 0xFEE and 0xFEF; 0xFEE for 3 reads back what the copy writes.
      {"overlapping reference", {0x03, 'A', 'B', 0xEE, 0xF0}, {'A', 'B', 'A', 'B', 'A'}},
      {"flag byte as the last input byte", flagLast, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
      {"flag byte with one byte after it", flagThenLiteral, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}},
      {"truncated pair", {0x01, 'A', 0x05}, {'A'}},
      {"pair without any byte", {0x00}, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.stream), c.decoded) << c.what;
}

TEST(ReplayReader, OutputStopsAtItsCapacityInsideAReference) {
  // An 18-byte reference into a 5-byte output stops after 5 zeros, and 600 literals against the
  // default capacity give 512 bytes.
  EXPECT_EQ(Decode({0x00, 0x00, 0x0F}, 5), Bytes(5, 0));
  EXPECT_EQ(Decode(Literals(Bytes(600, 7))).size(), 512u);
}

struct Read {
  bool recognised;
  ReplayEntry entry;
  HeureReplay utc;
};

// The ordinal is set to 3 before the call so the tests can check that the reader leaves it as the
// caller gave it, on refusal as on success.
Read ReadFile(const Bytes& name, const Bytes& file) {
  Read r{};
  r.entry.ordinal = 3;
  r.recognised = ReplayMenu_LireFichier(name.data(), file.data(), file.size(), &r.entry, &r.utc);
  return r;
}

TEST(ReplayReader, RecognisesOnlyFourHundredFortyBytesOrMoreBeginningWithTheMagic) {
  const Bytes name = HostName("REPLY00_1.bin");
  Header wrongMagic;
  std::memcpy(wrongMagic.magic, "IBPQ", 4);
  struct Case {
    const char* what;
    Bytes file;
    bool recognised;
  };
  // 440 decoded bytes just reach the end of the recording time, 16 bytes at 424; one byte fewer is
  // refused.
  const Case cases[] = {
      {"whole header", ReplayFile(Header{}), true},
      {"440 bytes", ReplayFile(Header{}, 440), true},
      {"439 bytes", ReplayFile(Header{}, 439), false},
      {"wrong magic", ReplayFile(wrongMagic), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    const Read r = ReadFile(name, c.file);
    EXPECT_EQ(r.recognised, c.recognised) << c.what;
    EXPECT_EQ(r.entry.valid, c.recognised ? 1u : 0u) << c.what;
    EXPECT_EQ(r.entry.ordinal, 3u) << c.what;
    if (!c.recognised) {
      EXPECT_EQ(r.entry.modeText[0], 0) << c.what << ": nothing filled";
    }
  }
}

TEST(ReplayReader, HeaderFieldsOfABuiltFile) {
  Header h;
  h.length = 7384;  // 2 minutes (7384 / 3600), 3 seconds (123 mod 60)
  h.stage = 0x2B;
  h.char1 = 0x11;
  h.char2 = 0x30;
  h.player1 = 0x0110000100ABCDEFull;
  h.player2 = 0x0110000100123456ull;
  // RANKED MATCH comes from the 32 in the name, while hour 21 and minute 5 exist only in the
  // header's default time, which is in the order year, month, weekday, day, hour, minute.
  const Read r = ReadFile(HostName("REPLY32_20240309.bin"), ReplayFile(h));
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.entry.stage, 0x2B);
  EXPECT_EQ(r.entry.char1, 0x11);
  EXPECT_EQ(r.entry.char2, 0x30);
  EXPECT_EQ(r.entry.player1Id, 0x0110000100ABCDEFull);
  EXPECT_EQ(r.entry.player2Id, 0x0110000100123456ull);
  EXPECT_EQ(std::wstring(r.entry.lengthText), L"02:03");
  EXPECT_EQ(std::wstring(r.entry.modeText), L"RANKED MATCH");
  EXPECT_EQ(r.utc.annee, 2024);
  EXPECT_EQ(r.utc.mois, 3);
  EXPECT_EQ(r.utc.jour, 9);
  EXPECT_EQ(r.utc.heure, 21);
  EXPECT_EQ(r.utc.minute, 5);
}

TEST(ReplayReader, LengthTextFitsItsFieldForTheLongestRecording) {
  Header h;
  h.length = 0xFFFFFFFF;  // 4294967295 / 3600 = 1193046; 4294967295 / 60 = 71582788, mod 60 = 28
  const Read r = ReadFile(HostName("REPLY00_x"), ReplayFile(h));
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(std::wstring(r.entry.lengthText), L"1193046:28");
}

TEST(ReplayReader, AHostNameWithoutItsNulIsNotRead) {
  // 64 bytes with no NUL fill the whole host name field, and the reader refuses even though the
  // file itself is valid.
  const Bytes name(64, 'R');
  const Read r = ReadFile(name, ReplayFile(Header{}));
  EXPECT_FALSE(r.recognised);
  EXPECT_EQ(r.entry.valid, 0u);
}

TEST(ReplayReader, ModeFromCharactersFiveAndSixOfTheName) {
  struct Case {
    const char* name;
    int code;
    const wchar_t* mode;
  };
  // The code is character 5 times ten plus character 6, as signed char values: REPLY32 gives 51 *
  // 10 + 50 = 560, NUL padding gives 0, and 0xB0 read as -80 gives -880; 528, 536, 559, 0 and -880
  // all show REPLAY.
  const Case cases[] = {
      {"REPLY32_a", 560, L"RANKED MATCH"}, {"REPLY05_a", 533, L"VERSUS"},     {"REPLY00_a", 528, L"REPLAY"},
      {"REPLY41_a", 569, L"LOBBY MATCH"},  {"REPLY04_a", 532, L"VERSUS"},     {"REPLY07_a", 535, L"VERSUS"},
      {"REPLY08_a", 536, L"REPLAY"},       {"REPLY31_a", 559, L"REPLAY"},     {"REPLY33_a", 561, L"LOBBY MATCH"},
      {"REPLY", 0, L"REPLAY"},             {"REPLY\xB0\xB0", -880, L"REPLAY"},
  };
  for (const Case& c : cases) {
    const Bytes name = HostName(c.name);
    EXPECT_EQ(ReplayMenu_CodeMode(name.data()), c.code) << c.name;
    EXPECT_EQ(std::wstring(ReplayMenu_TexteMode(c.code)), c.mode) << c.name;
    const Read r = ReadFile(name, ReplayFile(Header{}));
    ASSERT_TRUE(r.recognised) << c.name;
    EXPECT_EQ(std::wstring(r.entry.modeText), c.mode) << c.name;
  }
}

TEST(ReplayReader, DateText) {
  // The fields are year, month, weekday, day, hour, minute, second, millisecond; the text shows
  // day 7, month 12, year 2031, two spaces, then hour 4 and minute 9, leaving out weekday and
  // seconds.
  const HeureReplay time{2031, 12, 3, 7, 4, 9, 59, 999};
  CaractereReplay text[kTexteDate];
  ReplayMenu_TexteDate(time, text);
  EXPECT_EQ(std::wstring(text), L"07/12/2031  04:09");
}

TEST(ReplayNames, FileSafeNames) {
  struct Case {
    const wchar_t* text;
    size_t room;
    const wchar_t* safe;
  };
  // Each reserved and control character becomes an underscore, trailing dots and spaces are cut,
  // and an empty result becomes Unknown; room counts the NUL, so room 4 keeps three characters and
  // ab. cd becomes ab. before its dot goes.
  const Case cases[] = {
      {L"Kid\\/:*?\"<>|x", 64, L"Kid_________x"},
      {L"a\tb\x1F", 64, L"a_b_"},
      {L"name. . ", 64, L"name"},
      {L"...", 64, L"Unknown"},
      {L"", 64, L"Unknown"},
      {L"abcdef", 4, L"abc"},
      {L"ab. cd", 4, L"ab"},
      {L"", 4, L"Unk"},
      {L"\x00E9t\x00E9", 64, L"\x00E9t\x00E9"},
  };
  for (const Case& c : cases) {
    CaractereReplay out[64];
    ReplayMenu_NomSur(c.text, c.room, out);
    EXPECT_EQ(std::wstring(out), c.safe) << c.text;
  }
}

TEST(ReplayNames, TablesKeepTheirSlotsAndFallBackToTheIdWhileTheNamesAreNotRecorded) {
  // Both name tables give null for ids 0 to 79, while the folder and id texts are # and two
  // lowercase hex digits, 0xAB giving #ab.
  for (uint32_t id = 0; id < 80; ++id) {
    EXPECT_EQ(ReplayMenu_NomPersonnage(id), nullptr) << id;
    EXPECT_EQ(ReplayMenu_NomNiveau(id), nullptr) << id;
  }
  struct Case {
    uint8_t id;
    const wchar_t* folder;
  };
  for (const Case& c : {Case{0, L"#00"}, Case{0x30, L"#30"}, Case{0xAB, L"#ab"}, Case{0xFF, L"#ff"}}) {
    CaractereReplay folder[kDossierPerso];
    ReplayMenu_DossierPerso(c.id, folder);
    EXPECT_EQ(std::wstring(folder), c.folder);
    CaractereReplay id[4];
    ReplayMenu_TexteId(c.id, id);
    EXPECT_EQ(std::wstring(id), c.folder);
  }
}

TEST(ReplaySettings, DefaultsAndRowsClampedToOneToTwenty) {
  // The reader asks the callback for each key with its default, so returning the default yields
  // the defaults below.
  const ReglagesReplay defaults = ReplayMenu_LireReglages([](const char*, int d) { return d; });
  EXPECT_EQ(defaults.x, 100);
  EXPECT_EQ(defaults.y, 150);
  EXPECT_EQ(defaults.width, 1720);
  EXPECT_EQ(defaults.height, 700);
  EXPECT_EQ(defaults.rows, 7);
  EXPECT_EQ(defaults.recycle, 1);
  EXPECT_EQ(defaults.startOnFightViewer, 1);
  EXPECT_EQ(defaults.filterCharacterButton, 0x1000);
  EXPECT_EQ(defaults.filterPlayerButton, 0x2000);
  EXPECT_EQ(defaults.filterCharacterKey, 0x74);
  EXPECT_EQ(defaults.filterPlayerKey, 0x75);
  EXPECT_EQ(defaults.archiveButton, 0x40);
  EXPECT_EQ(defaults.archiveKey, 0x2D);
  struct Case {
    int rows;
    int kept;
  };
  // Rows outside one to twenty are clamped: -3 and 0 give 1, 21 gives 20.
  for (const Case& c : {Case{-3, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{20, 20}, Case{21, 20}}) {
    const ReglagesReplay r = ReplayMenu_LireReglages(
        [&](const char* key, int d) { return std::string(key) == "Rows" ? c.rows : d; });
    EXPECT_EQ(r.rows, c.kept) << c.rows;
  }
}

}  // namespace
