// The transition burst in the fake host: the costume fighter of the transition fixture,
// the host's four routines with the supported build's first bytes, its effect clock,
// resource manager and native effect list, and in place of the host's burst, effects
// mode and node position test functions that record what they get.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "extra/costume/effects/effect_host_calls.h"
#include "extra/costume/events/transition/transition_burst.h"
#include "extra/costume/glue/runtime_glue.h"
#include "tests/extra_costume_transition/transition_fixture.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// kClock is the value stored at the start of the clock block, and the clock block's address is
// what goes into the host pointer at 0x206D008. The burst must record this value and not that
// address, which shows it reads the clock through the pointer.
constexpr uint32_t kClock = 0x00C10C00;
// RecordBurst writes kResult and kResultNode into the two result words, and OfflineLine expects
// both in the log, so the offline line reports what the burst handed back.
constexpr uint32_t kResult = 0x0000BEEF;
constexpr uint32_t kResultNode = 0x0000CAFE;
// An offset from kBase: the burst must pass kBase + kNativeList as its list, and SetListWritable
// changes the protection of the 8 bytes there.
constexpr uint32_t kNativeList = 0x206C510;
// Every component is finite and well inside ±10000, so the default node position passes the range
// check.
constexpr float kNode[4] = {1.5f, -2.0f, 3.25f, 1.0f};

// The first three lines are compared whole with what was pushed; the online line is matched only
// as a suffix of the pushed line.
constexpr const char* kGuardRefused =
    "Transition burst refused: context, active actor, model or native signature guard.";
constexpr const char* kContextRefused =
    "Transition burst refused: effect clock, resource manager or native effect list unavailable.";
constexpr const char* kPositionRefused = "Transition burst refused: invalid native bone position.";
constexpr const char* kOnlineRefused =
    "Online costume particles refused: supported port resources unavailable; unisolated fallback not submitted.";

// One recorded burst call, with the position copied into the record so it can be checked after the
// call.
struct BurstCall {
  uint32_t actor;
  uint32_t clock;
  float position[4];
  uint32_t list;
};

std::vector<BurstCall> g_bursts;
float g_position[4];
uint32_t g_nodeAsked = 0;
bool g_goOnline = false;

// Stands in for the host's burst: the result pair must arrive zeroed, then the arguments are kept
// and the pair is filled with known values.
void RecordBurst(uint32_t result[2], uint32_t actor, uint32_t clock, const float* position, uint32_t list) {
  EXPECT_EQ(result[0], 0u);
  EXPECT_EQ(result[1], 0u);
  g_bursts.push_back({actor, clock, {position[0], position[1], position[2], position[3]}, list});
  result[0] = kResult;
  result[1] = kResultNode;
}

bool ModeOn() { return true; }

// Records which node was asked for (2 is expected) and copies the four floats of g_position to
// out, which lets tests change g_position to drive the range check.
uint32_t NodePosition(uintptr_t out, uintptr_t, uintptr_t node) {
  g_nodeAsked = static_cast<uint32_t>(node);
  std::memcpy(reinterpret_cast<void*>(out), g_position, sizeof g_position);
  // The private scope an online effect runs in needs the armed router: the scope opens
  // offline and the host reports online from here on.
  if (g_goOnline) WriteHostU32(GameOnlineFlags, kOnlineBit);
  return 0;
}

// ModeOn always answers true, so the effects mode never refuses in these tests.
const TransitionBurstCalls kCalls = {RecordBurst, ModeOn};

class Burst : public TransitionTest {
 protected:
  void SetUp() override {
    // The base SetUp builds the fighter and the sound data first; the recorded state is then reset
    // before the test functions are installed.
    TransitionTest::SetUp();
    g_bursts.clear();
    std::memcpy(g_position, kNode, sizeof g_position);
    g_goOnline = false;
    g_nodeAsked = 0;
    functions_.nodePosition = NodePosition;
    CostumeFxHost::UseFunctionsForTests(&functions_);
    UseTransitionBurstCallsForTests(&kCalls);
    RuntimeGlue::EnableNativeTransitionBurst(true);
    RuntimeGlue::EnableOriginalSchoolgirlParticles(false);
    // The first bytes at the four routines the guard compares; each signature case changes one
    // byte and gets kGuardRefused.
    WriteHostCode(0x4A6F00, {0x55, 0x8B, 0xEC, 0x6A, 0xFF});
    WriteHostCode(0x4A6AE0, {0x55, 0x8B, 0xEC, 0x6A, 0xFF});
    WriteHostCode(0x4A3E60, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x54});
    WriteHostCode(0x4A34C0, {0x55, 0x8B, 0xEC, 0x6A, 0xFF});
    // Made writable so kClock can be stored; the "clock unreadable" case later sets PAGE_NOACCESS.
    clock_.Protect(PAGE_READWRITE);
    std::memcpy(clock_.Bytes(), &kClock, sizeof kClock);
    // The manager's first word holds the schoolgirl model's address; zeroing it gives the context
    // refusal.
    const uint32_t model = schoolgirl_.Address();
    std::memcpy(manager_.Bytes(), &model, sizeof model);
    WriteHostU32(0x206D008, clock_.Address());
    WriteHostU32(0x205385C, manager_.Address());
  }
  void TearDown() override {
    // Restores write access first, because the read-only list case would otherwise leave the list
    // protected for later tests.
    SetListWritable(true);
    UseTransitionBurstCallsForTests(nullptr);
    CostumeFxHost::UseFunctionsForTests(nullptr);
    RuntimeGlue::EnableNativeTransitionBurst(false);
    TransitionTest::TearDown();
  }

  // Takes a fresh snapshot on every call, so changes made after SetUp, such as admission or game
  // mode, are seen; on = 0 is the do-nothing case.
  void Emit(uint32_t on = 1) const {
    const ActorSnapshot s = Snapshot();
    EmitTransitionBurst(&s, on, 1);
  }
  static void SetListWritable(bool writable) {
    DWORD old = 0;
    VirtualProtect(reinterpret_cast<void*>(uintptr_t{kBase + kNativeList}), 8, writable ? PAGE_READWRITE : PAGE_READONLY,
                   &old);
  }
  std::string OfflineLine() const {
    char line[192];
    // Built with the same %p conversions as the expected output, so the text matches however the
    // platform prints pointers.
    std::snprintf(line, sizeof line,
                  "OFFLINE experimental native transition burst actor=%p result=%p node=%p; visual resemblance "
                  "unvalidated",
                  reinterpret_cast<void*>(uintptr_t{fighter_->Address()}), reinterpret_cast<void*>(uintptr_t{kResult}),
                  reinterpret_cast<void*>(uintptr_t{kResultNode}));
    return line;
  }

  // Zero-initialised, so nodePosition is the only function the tests provide.
  CostumeFxHost::Functions functions_{};
  LowBlock clock_{0x1000};
  LowBlock manager_{0x1000};
};

TEST_F(Burst, OfflineWithoutParticlesTheNativeBurstRunsAtNodeTwoAndLogs) {
  Emit();
  ASSERT_EQ(g_bursts.size(), 1u);
  EXPECT_EQ(g_bursts[0].actor, fighter_->Address());
  EXPECT_EQ(g_bursts[0].clock, kClock);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_bursts[0].position[i], kNode[i]) << i;
  EXPECT_EQ(g_bursts[0].list, kBase + kNativeList);
  EXPECT_EQ(g_nodeAsked, 2u);
  EXPECT_EQ(Pushed(), std::vector<std::string>{OfflineLine()});
}

// ±10000 passes inclusively; ±10000.5, both infinities and NaN refuse, in each of the four
// components, including the fourth.
TEST_F(Burst, ABonePositionWithinTenThousandPassesBeyondItOrNotFiniteRefuses) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float value;
    bool passes;
  } cases[] = {{10000.0f, true}, {-10000.0f, true}, {10000.5f, false}, {-10000.5f, false},
               {inf, false},     {-inf, false},     {nan, false}};
  for (const auto& c : cases) {
    for (int component = 0; component < 4; ++component) {
      std::memcpy(g_position, kNode, sizeof g_position);
      g_position[component] = c.value;
      g_bursts.clear();
      Emit();
      EXPECT_EQ(g_bursts.size(), c.passes ? 1u : 0u) << c.value << " at " << component;
      const std::vector<std::string> lines = Pushed();
      // A passing case also pushes exactly one line, the offline log, so only refusals have their
      // text checked.
      ASSERT_EQ(lines.size(), 1u);
      if (!c.passes) {
        EXPECT_EQ(lines[0], kPositionRefused) << c.value << " at " << component;
      }
    }
  }
}

TEST_F(Burst, OnlineTheRefusalLineAndNoNativeCall) {
  g_goOnline = true;
  Emit();
  EXPECT_TRUE(g_bursts.empty());
  const std::vector<std::string> lines = Pushed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(kOnlineRefused)) << lines[0];
}

// With on = 0 the node is never looked up, no burst is made and nothing is logged.
TEST_F(Burst, ANewValueOfZeroDoesNothing) {
  Emit(0);
  EXPECT_TRUE(g_bursts.empty());
  EXPECT_EQ(g_nodeAsked, 0u);
  EXPECT_TRUE(Pushed().empty());
}

TEST_F(Burst, AnEffectListThatIsNotWritableRefuses) {
  SetListWritable(false);
  Emit();
  EXPECT_TRUE(g_bursts.empty());
  EXPECT_EQ(Pushed(), std::vector<std::string>{kContextRefused});
}

// The first six cases refuse at the guard, the last four at the context check (a zero clock
// pointer, a clock pointer at 0xFFFFFFFC, an unreadable clock, an empty model word).
TEST_F(Burst, EachContextOrSignatureDifferenceRefusesWithItsLine) {
  const struct {
    const char* name;
    std::function<void()> change;
    const char* line;
  } cases[] = {
      {"burst routine", [] { WriteHostCode(0x4A6F00, {0x55, 0x8B, 0xEC, 0x6A, 0xFE}); }, kGuardRefused},
      {"neighbour routine", [] { WriteHostCode(0x4A6AE0, {0x90}); }, kGuardRefused},
      {"node position routine", [] { WriteHostCode(0x4A3E60, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x55}); },
       kGuardRefused},
      {"effects mode routine", [] { WriteHostCode(0x4A34C0, {0xC3}); }, kGuardRefused},
      {"not admitted", [] { Admitted() = false; }, kGuardRefused},
      {"no fight", [] { SetGameMode(3); }, kGuardRefused},
      {"clock pointer 0", [] { WriteHostU32(0x206D008, 0); }, kContextRefused},
      {"clock pointer past the top", [] { WriteHostU32(0x206D008, 0xFFFFFFFC); }, kContextRefused},
      {"clock unreadable", [&] { clock_.Protect(PAGE_NOACCESS); }, kContextRefused},
      {"no model block", [&] { std::memset(manager_.Bytes(), 0, 4); }, kContextRefused},
  };
  for (const auto& c : cases) {
    // TearDown then SetUp rebuilds a clean host before each change, so one case's damage cannot
    // leak into the next.
    TearDown();
    SetUp();
    c.change();
    Emit();
    EXPECT_TRUE(g_bursts.empty()) << c.name;
    EXPECT_EQ(Pushed(), std::vector<std::string>{c.line}) << c.name;
  }
}

}  // namespace
}  // namespace vesk::test
