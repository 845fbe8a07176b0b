// One key written into a settings text: only that key's value changes.
#include "core/options/ini_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IniEdit, ChangesOnlyTheKeysValue) {
  struct Case {
    const char *before;
    const char *section;
    const char *key;
    const char *after;
  } cases[] = {
      {"[A]\r\nk = v\r\n", "A", "k", "[A]\r\nk = 9\r\n"},
      {"[A]\r\nk=\r\n", "A", "k", "[A]\r\nk=9\r\n"},
      {"[A]\r\n  k = v ; note\r\nz=1\r\n", "A", "k", "[A]\r\n  k = 9\r\nz=1\r\n"},
      {"[Rollback]\r\nDELAY=1\r\n", "rollback", "delay", "[Rollback]\r\nDELAY=9\r\n"},
      {" [ A ] \r\nk=1\r\n", "A", "k", " [ A ] \r\nk=9\r\n"},
      {"[B]\r\nk=1\r\n[A]\r\nk=2\r\n", "A", "k", "[B]\r\nk=1\r\n[A]\r\nk=9\r\n"},
      {"[A]\r\nk=1\r\n[A]\r\nk=2\r\n", "A", "k", "[A]\r\nk=9\r\n[A]\r\nk=2\r\n"},
      {"[A]\r\n;k=1\r\nk=2\r\n", "A", "k", "[A]\r\n;k=1\r\nk=9\r\n"},
      {"[A]\nk=1\nx=2", "A", "k", "[A]\nk=9\nx=2"},
      {"[A]\r\nk=1", "A", "k", "[A]\r\nk=9"},
  };
  // The value is swapped in place. Spacing before it stays, and a trailing ; comment goes with it.
  // Section and key match ignoring case and the spaces around the brackets. A ;-commented key is
  // skipped, and only the first section named A changes. Line ends and a missing final newline are
  // kept.
  for (const Case &c : cases) EXPECT_EQ(Ini_Remplacer(c.before, c.section, c.key, "9"), c.after) << c.before;
}

TEST(IniEdit, AddsAMissingKeyAfterItsSectionsLastLine) {
  struct Case {
    const char *before;
    const char *after;
  } cases[] = {
      {"[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "[A]\r\nx=1\r\nk=9\r\n\r\n[B]\r\ny=2\r\n"},
      {"[A]\r\nkk=1\r\n", "[A]\r\nkk=1\r\nk=9\r\n"},
      {"[A]\r\nx=1", "[A]\r\nx=1\r\nk=9\r\n"},
      {"[A]\r\n", "[A]\r\nk=9\r\n"},
      {"[A]\nx=1\n\n; end\n", "[A]\nx=1\n\n; end\nk=9\n"},
  };
  // The new line goes after the section's last non-blank line, even a comment, so blank lines
  // before the next section stay after it; kk does not match k, and the text's own line end is
  // used, with one added first if the last line has none.
  for (const Case &c : cases) EXPECT_EQ(Ini_Remplacer(c.before, "A", "k", "9"), c.after) << c.before;
}

TEST(IniEdit, AddsAMissingSectionAtTheEnd) {
  struct Case {
    const char *before;
    const char *after;
  } cases[] = {
      {"", "[A]\r\nk=9\r\n"},
      {"[B]\r\ny=2\r\n", "[B]\r\ny=2\r\n[A]\r\nk=9\r\n"},
      {"[B]\r\ny=2", "[B]\r\ny=2\r\n[A]\r\nk=9\r\n"},
      {"[B]\ny=2\n", "[B]\ny=2\n[A]\nk=9\n"},
      {"; only a comment\r\n", "; only a comment\r\n[A]\r\nk=9\r\n"},
  };
  // An empty text gets \r\n line ends; otherwise the new section follows the text's style, after a
  // newline added when the last line lacks one.
  for (const Case &c : cases) EXPECT_EQ(Ini_Remplacer(c.before, "A", "k", "9"), c.after) << c.before;
}

}  // namespace
