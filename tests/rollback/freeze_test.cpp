// The freeze watchdog: a fight thread that stops updating during an online round is
// reported once, with its suspended stack; a new freeze after updates is reported again.
#include <gtest/gtest.h>

#include "testsupport/text_match.h"
#include <string>

#include "common/test_seams.h"
#include "rollback/diagnostics/log.h"
#include "rollback/diagnostics/reports.h"
#include "rollback/frame/shared_state.h"
#include "test_log.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

constexpr uintptr_t kTestCode = 0x2700000;
constexpr uint32_t kTestCodeSize = 0x1000000;
constexpr const char* kGel =
    "GEL : plus aucune mise a jour du jeu depuis 3 s pendant un round en rollback ; fil du combat a ";

DWORD WINAPI FrozenFightThread(void* release) {
  WaitForSingleObject(static_cast<HANDLE>(release), INFINITE);
  return 0;
}

// The service thread's loop for a freeze of 10 s (scaled by the wait seam).
void WatchFor10Seconds() {
  const DWORD end = GetTickCount() + ScaledWait(10000);
  while (GetTickCount() < end) {
    FreezeWatch();
    Attendre(40);
  }
}

TEST(Freeze, OneGelLinePerFreezeOfTheFightThread) {
  TestLog testLog;
  // Name return addresses inside this test's code (linked at 0x2700000) as the
  // plug-in's own, with offsets short enough to pass the log's masking.
  OwnBase.store(kTestCode);
  OwnImageSize.store(kTestCodeSize);

  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD fightId = 0;
  HANDLE fight = CreateThread(nullptr, 0, FrozenFightThread, release, 0, &fightId);
  ASSERT_NE(fight, nullptr);
  FightThreadId.store(fightId);

  PhaseActive.store(0);
  WatchFor10Seconds();
  EXPECT_EQ(Count(testLog.Text(), "GEL"), 0u);

  PhaseActive.store(1);
  WatchFor10Seconds();
  std::string log = testLog.Text();
  EXPECT_EQ(Count(log, "GEL"), 1u) << log;
  EXPECT_EQ(Count(log, kGel), 1u) << log;
  // The suspended thread's stack holds return addresses into this test's code.
  EXPECT_TRUE(vesk::test::RegexSearch(log, ", pile :( rb\\+[0-9A-F]{5,6})+\n")) << log;

  UpdateCounter.fetch_add(1);
  WatchFor10Seconds();
  log = testLog.Text();
  EXPECT_EQ(Count(log, kGel), 2u) << log;

  SetEvent(release);
  // The watchdog resumed it after each report: it can run to its end.
  EXPECT_EQ(WaitForSingleObject(fight, test::kGenerousWaitMs), WAIT_OBJECT_0);
  CloseHandle(fight);
  CloseHandle(release);
  PhaseActive.store(0);
}

}  // namespace
}  // namespace vesk::rollback
