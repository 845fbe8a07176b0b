// The log's byte budget: the line that crosses 8 MiB is written whole, nothing after it.
#include <gtest/gtest.h>

#include <string>

#include "rollback/diagnostics/log.h"
#include "test_log.h"

namespace vesk::rollback {
namespace {

TEST(LogBudget, StopsAfterTheLineThatCrossesTheBudget) {
  TestLog testLog;
  StartLogWriter();
  const std::string text(500, 'z');
  // Writes 100 more 500-byte lines than the budget holds, so it is crossed partway; the log ends
  // above kLogBudgetBytes by less than kLogLineMax, and later lines are dropped.
  const int lines = kLogBudgetBytes / 500 + 100;
  for (int i = 0; i < lines; ++i) LogLine(text.c_str(), false);
  LogLine("apres le budget", false);
  FlushLog(0);
  const std::string log = testLog.Text();
  EXPECT_GT(log.size(), static_cast<size_t>(kLogBudgetBytes));
  EXPECT_LE(log.size(), static_cast<size_t>(kLogBudgetBytes) + kLogLineMax);
  EXPECT_EQ(log.find("apres le budget"), std::string::npos);
  ASSERT_EQ(log.back(), '\n');
  // Starting the search at size-2 skips the final newline, so lastStart is the last line's start;
  // that line must be a whole "t=<n> " line with all 500 characters.
  const size_t lastStart = log.rfind('\n', log.size() - 2) + 1;
  const std::string last = log.substr(lastStart);
  EXPECT_EQ(last.rfind("t=", 0), 0u);
  EXPECT_EQ(last.substr(last.find(' ') + 1), text + "\n");
}

}  // namespace
}  // namespace vesk::rollback
