// The log: masking of hexadecimal runs, the line format, rotation at start and the
// writer thread.
#include "rollback/diagnostics/log.h"

#include <gtest/gtest.h>

#include "testsupport/text_match.h"
#include <string>

#include "test_log.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

// One input and its expected masked text.
struct MaskCase {
  std::string text;
  std::string masked;
};

TEST(Log, MasksRunsOfSevenOrMoreHexadecimalDigits) {
  // Runs of seven or more hex digits become one '#', shorter runs stay, so "123456" and
  // game+3F6810 are kept while "deadbeef" becomes "#"; the returned length is that of the masked
  // text.
  const MaskCase cases[] = {
      {"a 0x12345678 b", "a 0x# b"},
      {"abcdef", "abcdef"},
      {"1234567 frames", "# frames"},
      {"123456 frames", "123456 frames"},
      {"fil du combat a game+3F6810", "fil du combat a game+3F6810"},
      {"rb+1A2B3C4", "rb+#"},
      {"deadbeef,cafe", "#,cafe"},
      {"x 1234567890abcdef0123 y", "x # y"},
      {"", ""},
  };
  for (const MaskCase& c : cases) {
    // One byte past kLogTextMax for the terminator.
    char out[kLogTextMax + 1];
    EXPECT_EQ(MaskHexRuns(c.text.c_str(), out), c.masked.size());
    EXPECT_EQ(std::string(out), c.masked);
  }
}

TEST(Log, TextIsCutAfter598Characters) {
  const std::string longText(700, 'z');
  char out[kLogTextMax + 1];
  EXPECT_EQ(MaskHexRuns(longText.c_str(), out), kLogTextMax);
  // 595 letters plus "12345" make 600 characters; the cut at 598 keeps only "123".
  const std::string hexTail = std::string(595, 'z') + "12345";
  EXPECT_EQ(std::string(out, MaskHexRuns(hexTail.c_str(), out)), std::string(595, 'z') + "123");
}

TEST(Log, NothingIsWrittenWhenTheLogIsOff) {
  test::GameFolder folder;
  _snwprintf(LogPath, 260, L"%ls", (folder.Path() / "scripts" / "VeskRollback.log").c_str());
  // With LogSwitch at 0 neither a normal nor an urgent line creates the file, even after a flush.
  LogSwitch = 0;
  LogLine("ligne", false);
  LogLine("urgente", true);
  FlushLog(0);
  EXPECT_FALSE(folder.Exists("scripts/VeskRollback.log"));
}

TEST(Log, RotationKeepsThePreviousRunAndLinesCarryTheirTime) {
  TestLog log;
  log.folder.Write("scripts/VeskRollback.log", "run 2\n");
  log.folder.Write("scripts/VeskRollback.precedent.log", "run 1\n");
  // Rotation moves the current log over precedent.log, dropping the older run, and starts the log
  // empty.
  RotateLog();
  EXPECT_EQ(log.folder.Read("scripts/VeskRollback.precedent.log"), "run 2\n");
  EXPECT_EQ(log.Text(), "");
  LogLine("adresse 0x00C64D00 rejetee", false);
  LogPrintf("Pret : retard %ld image(s), limite de rollback %lu.", 2L, 8UL);
  TraceShort("trace %d", 1);
  TraceLong("trace %d", 2);
  // Only two lines are expected: each begins "t=<digits> ", the eight-digit address is masked, and
  // the two trace calls add nothing here.
  const std::string text = log.Text();
  EXPECT_TRUE(vesk::test::RegexMatch(
      text, "t=\\d+ adresse 0x# rejetee\nt=\\d+ Pret : retard 2 image\\(s\\), limite de rollback 8\\.\n"))
      << text;
}

TEST(Log, WriterThreadEmptiesTheBuffer) {
  TestLog log;
  // No flush is called, so the line can reach the file only through the writer thread, waited for
  // up to kGenerousWaitMs.
  StartLogWriter();
  LogLine("par le fil d'ecriture", false);
  EXPECT_TRUE(test::WaitUntil([&] { return log.Text().find("par le fil d'ecriture\n") != std::string::npos; },
                              test::kGenerousWaitMs));
}

}  // namespace
}  // namespace vesk::rollback
