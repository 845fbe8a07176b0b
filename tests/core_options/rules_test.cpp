// The module's rules on definition texts, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/options/mod_options_rules.h"

namespace {

using Words = std::vector<std::string>;

// Words split at commas and spaces, empty pieces are dropped, at most count words are kept and
// each is cut to length characters: the 13-letter word keeps 11, the nine numbers keep eight.
TEST(ModOptionsRules, ListsSplitAtCommasAndSpacesWithinTheirLimits) {
  struct Case {
    const char *text;
    size_t count, length;
    Words words;
  } cases[] = {
      {"AUTO, 0, 1, 2, 3, 4, 5", 8, 11, {"AUTO", "0", "1", "2", "3", "4", "5"}},
      {"a,b c,,  d", 8, 11, {"a", "b", "c", "d"}},
      {"1 2 3 4 5 6 7 8 9", 8, 11, {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"ABCDEFGHIJKLM x", 8, 11, {"ABCDEFGHIJK", "x"}},
      {"Lobby, JoinFix, Third", 2, 31, {"Lobby", "JoinFix"}},
      {" , ", 2, 31, {}},
      {"", 8, 11, {}},
  };
  for (const Case &c : cases) EXPECT_EQ(ModOptions_Decouper(c.text, c.count, c.length), c.words) << c.text;
}

// Numbers 1 to 3 give pages 0 to 2; lower numbers and non-numbers give 0, higher ones 2.
TEST(ModOptionsRules, PageTextsGiveAPageOfTheThree) {
  struct Case {
    const char *text;
    int page;
  } cases[] = {{"", 0}, {"0", 0}, {"-3", 0}, {"1", 0}, {"2", 1}, {"3", 2}, {"4", 2}, {"7", 2}, {"x", 0}};
  for (const Case &c : cases) EXPECT_EQ(ModOptions_Page(c.text), c.page) << c.text;
}

// Only a whole, case-blind match counts, so "AUTOMATIC" does not match "AUTO"; otherwise the
// fallback comes back as given.
TEST(ModOptionsRules, ValuesMatchWithoutCaseElseTheFallback) {
  const Words values = {"AUTO", "0", "1", "2", "3"};
  EXPECT_EQ(ModOptions_IndexValeur(values, "auto", 2), 0);
  EXPECT_EQ(ModOptions_IndexValeur(values, "3", 0), 4);
  EXPECT_EQ(ModOptions_IndexValeur(values, "9", 2), 2);
  EXPECT_EQ(ModOptions_IndexValeur(values, "", 1), 1);
  EXPECT_EQ(ModOptions_IndexValeur(values, "AUTOMATIC", 3), 3);
}

// A leading number, with sign and after leading spaces, is read up to the first non-digit, so
// "12x" gives 12; a text with no number gives -1.
TEST(ModOptionsRules, AValueWithoutANumberGivesMinusOne) {
  struct Case {
    const char *text;
    long number;
  } cases[] = {{"AUTO", -1}, {"auto", -1}, {"", -1}, {"3", 3}, {"0", 0}, {"-2", -2}, {"12x", 12}, {" 5", 5}};
  for (const Case &c : cases) EXPECT_EQ(ModOptions_Nombre(c.text), c.number) << c.text;
}

// Only relative paths pass: drive letters, rooted and UNC paths, any ".." path component and any
// colon are refused, while ".." inside a name such as "a..b.ini" is admitted.
TEST(ModOptionsRules, FilesStayInsideTheGameFolder) {
  struct Case {
    const char *file;
    bool admitted;
  } cases[] = {
      {"VeskTools.ini", true},
      {"scripts\\VeskExtra.ini", true},
      {"scripts/VeskRollback.ini", true},
      {"scripts\\a..b.ini", true},
      {"..ini", true},
      {".\\x.ini", true},
      {"C:\\Windows\\win.ini", false},
      {"C:x.ini", false},
      {"\\x.ini", false},
      {"/x.ini", false},
      {"\\\\server\\share\\x.ini", false},
      {"..\\x.ini", false},
      {"../x.ini", false},
      {"scripts\\..\\..\\x.ini", false},
      {"scripts/../x.ini", false},
      {"scripts\\..", false},
      {"VeskTools.ini:flux", false},
  };
  for (const Case &c : cases) EXPECT_EQ(ModOptions_FichierAdmis(c.file), c.admitted) << c.file;
}

// Names compare case-blind and must be bare file names; "Tarn-ModOptions.asi" is refused where
// "Tarn-Maps.asi" passes, so the Tarn- start alone admits nothing.
TEST(ModOptionsRules, OnlyTheSuitesPlugInsAreBound) {
  struct Case {
    const char *module;
    bool admitted;
  } cases[] = {
      {"VeskRollback.asi", true},
      {"veskrollback.ASI", true},
      {"VeskTools.asi", true},
      {"VeskExtra.asi", true},
      {"Tarn-Maps.asi", true},
      {"kernel32.dll", false},
      {"", false},
      {"VeskRollback", false},
      {"scripts\\VeskRollback.asi", false},
      {"VeskRollback.asi.dll", false},
      {"Tarn-ModOptions.asi", false},
  };
  for (const Case &c : cases) EXPECT_EQ(ModOptions_ModuleAdmis(c.module), c.admitted) << c.module;
}

// Only a to z change; the two bytes after "caf" pass through untouched, and the result is cut to
// the given count, 4 here.
TEST(ModOptionsRules, UpperCaseTouchesOnlyAsciiLettersAndCuts) {
  EXPECT_EQ(ModOptions_Majuscules("Extra options 2", 63), "EXTRA OPTIONS 2");
  EXPECT_EQ(ModOptions_Majuscules("caf\xC3\xA9", 63), "CAF\xC3\xA9");
  EXPECT_EQ(ModOptions_Majuscules("abcdef", 4), "ABCD");
}

// Eight units hold at most seven characters and the terminator, so "abcdefghij" keeps seven.
TEST(ModOptionsRules, Utf8BecomesUtf16WithinItsUnits) {
  wchar_t out[8];
  ModOptions_Utf16("Sal\xC3\xB3n", out, 8);
  EXPECT_EQ(std::wstring(out), L"Sal\u00F3n");
  // 0xC3 followed by '(' is a broken sequence, and the whole text is dropped rather than part of
  // it.
  ModOptions_Utf16("bad \xC3( text", out, 8);
  EXPECT_EQ(std::wstring(out), L"") << "a text that is not UTF-8 gives an empty text";
  ModOptions_Utf16("abcdefghij", out, 8);
  EXPECT_EQ(std::wstring(out), L"abcdefg");
  // U+1F600 is two units: cut after six units, the pair does not fit in the
  // seventh.
  ModOptions_Utf16("abcdef\xF0\x9F\x98\x80", out, 8);
  EXPECT_EQ(std::wstring(out), L"abcdef");
  ModOptions_Utf16("abcde\xF0\x9F\x98\x80", out, 8);
  EXPECT_EQ(std::wstring(out), L"abcde\U0001F600");
}

}  // namespace
