// The trial with a module named VeskRollback.asi loaded: the real plug-in, or a stand-in
// whose answer the test sets. One module per process: each scenario is its own CTest
// entry (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>

#include "extra/costume/events/event_host.h"
#include "extra/costume/events/online/online_trial.h"
#include "tests/extra_costume_online/online_fixture.h"
#include "tests/rollback/plugin_start.h"
#include "testsupport/fake_host.h"

namespace vesk::extra {
namespace {

using test::OnlineHost;
using test::TrialLine;

// Online in a lobby session with a steady counter, as the tests of each module want it.
void SteadyOnline(const test::TrialSwitches& switches) {
  OnlineHost::Lay();
  OnlineHost::SetSwitches(switches);
  OnlineHost::SetOnline(true);
  OnlineHost::UseRecorder(test::kRecorderA);
  OnlineHost::SetFrame(100);
}

// Going offline and dropping the recorder before Forget keeps no host state from leaking into the
// next case.
void EndOnline() {
  OnlineHost::SetOnline(false);
  OnlineHost::UseRecorder(0);
  OnlineHost::Forget();
  UseEventClockForTests(nullptr);
}

using RealRollback = rollback::PluginStart;

TEST_F(RealRollback, ItsExportIsFoundAndWithNoPhaseRunningTheTrialIsNativeOnly) {
  // The plug-in must report its ready text before its export can be looked up.
  LoadAndWait("Pret : ");
  ASSERT_NE(GetProcAddress(GetModuleHandleW(L"VeskRollback.asi"), "VeskRB_GetNetInfo"), nullptr);
  SteadyOnline({});
  EXPECT_TRUE(AdmitOnlineTrial());
  OnlineHost::SetFrame(101);
  // A second admission one frame later gives the same decision and pushes no new line, so only one
  // line is expected.
  EXPECT_TRUE(AdmitOnlineTrial());
  EXPECT_FALSE(OnlineTracking());
  EXPECT_EQ(OnlineHost::Pushed(),
            std::vector<std::string>{TrialLine(
                "native-only", true,
                "opt=1 lobby=3 clockReadable=1 stable=1 rollbackKnown=1 active=0 disabled=0 rollbackCostumes=0")});
  EndOnline();
}

class StandIn : public ::testing::Test {
 protected:
  // Loaded once for the process, as the ASI loader would.
  static void SetUpTestSuite() {
    folder_ = new test::GameFolder();
    const HMODULE module = test::LoadPlugin(folder_->Copy(test::WindowsPath(STAND_IN_DLL), "scripts/VeskRollback.asi"));
    // On a failed load answer_ stays null, and SetUp then fails each test instead of calling
    // through a null pointer.
    if (module == nullptr) return;
    void* answer = reinterpret_cast<void*>(GetProcAddress(module, "StandIn_Answer"));
    answer_ = reinterpret_cast<void (*)(int, int32_t)>(answer);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(answer_, nullptr); }
  void TearDown() override { EndOnline(); }

  static inline test::GameFolder* folder_ = nullptr;
  static inline void (*answer_)(int, int32_t) = nullptr;
};

struct Answer {
  const char* name;
  int result;
  int32_t active;
  bool rollbackCostumes;
  bool admitted;
  const char* line;
};

TEST_F(StandIn, ItsAnswerDecidesTheTrial) {
  // Only result 1 with active 0 or 1 makes the state known. An active of 2 is reported as
  // rollbackKnown=0 and active=0, as are results 0 and 2. An active rollback is admitted only with
  // the rollbackCostumes switch, and then in rollback mode.
  const Answer cases[] = {
      {"inactive", 1, 0, false, true,
       "ONLINE TRIAL native-only ADMITTED: opt=1 lobby=3 clockReadable=1 stable=1 rollbackKnown=1 active=0 disabled=0 "
       "rollbackCostumes=0"},
      {"active, rollback costumes off", 1, 1, false, false,
       "ONLINE TRIAL native-only REFUSED: opt=1 lobby=3 clockReadable=1 stable=1 rollbackKnown=1 active=1 disabled=0 "
       "rollbackCostumes=0"},
      {"active, rollback costumes on", 1, 1, true, true,
       "ONLINE TRIAL rollback ADMITTED: opt=1 lobby=3 clockReadable=1 stable=1 rollbackKnown=1 active=1 disabled=0 "
       "rollbackCostumes=1"},
      {"field 1 is 2", 1, 2, true, false,
       "ONLINE TRIAL native-only REFUSED: opt=1 lobby=3 clockReadable=1 stable=1 rollbackKnown=0 active=0 disabled=0 "
       "rollbackCostumes=1"},
      {"result 0", 0, 0, false, false,
       "ONLINE TRIAL native-only REFUSED: opt=1 lobby=3 clockReadable=1 stable=1 rollbackKnown=0 active=0 disabled=0 "
       "rollbackCostumes=0"},
      {"result 2", 2, 0, false, false,
       "ONLINE TRIAL native-only REFUSED: opt=1 lobby=3 clockReadable=1 stable=1 rollbackKnown=0 active=0 disabled=0 "
       "rollbackCostumes=0"},
  };
  for (const Answer& c : cases) {
    SteadyOnline({.optIn = true, .rollbackCostumes = c.rollbackCostumes});
    answer_(c.result, c.active);
    EXPECT_EQ(AdmitOnlineTrial(), c.admitted) << c.name;
    // Tracking follows only an admitted trial whose answer reports an active rollback.
    EXPECT_EQ(OnlineTracking(), c.admitted && c.active == 1) << c.name;
    // The expected line is built by hand here, so it must match TrialLine's fixed ending.
    const std::string line = std::string(c.line) + "; peer state unverified";
    EXPECT_EQ(OnlineHost::Pushed(), std::vector<std::string>{line}) << c.name;
  }
}

TEST_F(StandIn, AnActiveRollbackIsAdmittedWithTheClockBrokenAndTrackingFollowsIt) {
  SteadyOnline({.optIn = true, .rollbackCostumes = true});
  answer_(1, 1);
  EXPECT_TRUE(AdmitOnlineTrial());
  // A step of 200 frames is more than the clock allows, but rollback mode is still admitted.
  OnlineHost::SetFrame(300);  // a jump of 200 frames breaks the clock
  EXPECT_TRUE(AdmitOnlineTrial());
  EXPECT_TRUE(OnlineTracking());
  // The phase ends: native-only needs the clock, which stays broken until the reset.
  answer_(1, 0);
  // Once the phase ends, native-only mode needs a working clock, so it is refused until
  // ResetOnlineTrialClock.
  EXPECT_FALSE(AdmitOnlineTrial());
  EXPECT_FALSE(OnlineTracking());
  ResetOnlineTrialClock();
  EXPECT_TRUE(AdmitOnlineTrial());
  const std::vector<std::string> lines = OnlineHost::Pushed();
  ASSERT_EQ(lines.size(), 3u);
  // Of the three lines, the second is the refusal, with stable=0 showing the broken clock.
  EXPECT_EQ(lines[1], TrialLine("native-only", false,
                                "opt=1 lobby=3 clockReadable=1 stable=0 rollbackKnown=1 active=0 disabled=0 "
                                "rollbackCostumes=1"));
}

TEST_F(StandIn, WithoutTheExportTheStateIsUnknownAndTheTrialRefused) {
  SteadyOnline({});
  EXPECT_FALSE(AdmitOnlineTrial());
  EXPECT_EQ(OnlineHost::Pushed(),
            std::vector<std::string>{TrialLine(
                "native-only", false,
                "opt=1 lobby=3 clockReadable=1 stable=1 rollbackKnown=0 active=0 disabled=0 rollbackCostumes=0")});
}

}  // namespace
}  // namespace vesk::extra
