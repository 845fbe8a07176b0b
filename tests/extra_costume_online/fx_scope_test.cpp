// The private random scope around costume effects, with the runtime glue armed in the
// fake host so that the kit's router and its two routing jumps are really in place.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "extra/costume/events/event_host.h"
#include "extra/costume/events/online/costume_fx_scope.h"
#include "extra/costume/glue/runtime_glue.h"
#include "tests/extra_costume_glue/glue_host.h"
#include "tests/extra_costume_online/online_fixture.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::test {
namespace {

using vesk::test::OnlineHost;
using vesk::test::ReadHost;
using vesk::test::WriteHost;
namespace Rng = NativeEffectRngTls;

// Tests the scope that gives costume effects their own random generators online. Tests arm the
// runtime glue in the fake host, put it online in a lobby session, enter and leave CostumeFxGuard
// scopes, and then look at where the kit's router sends the two host generator addresses. A
// guard's ok field tells whether the scope was taken. Refusals are logged only in the cases shown
// here, and everything else must leave the log empty. SetUp lays the online host after the glue
// host, and TearDown undoes this in the reverse order.
constexpr uint32_t kHostRngA = 0x1087AB0;
constexpr uint32_t kHostRngB = 0x20906E0;
constexpr uint32_t kRngSiteA = 0x1F090;

class FxScope : public GlueTest {
 protected:
  void SetUp() override {
    GlueTest::SetUp();
    OnlineHost::Lay();
  }
  void TearDown() override {
    OnlineHost::Forget();
    UseEventClockForTests(nullptr);
    GlueTest::TearDown();
  }

  // The glue armed with the trial on: the private streams are installed.
  static void Arm() {
    // All three steps are needed before routing works; without ArmRenderer the scope refuses, as
    // the test without routing shows.
    ASSERT_TRUE(PrepareHost());
    ASSERT_TRUE(RuntimeGlue::ArmRenderer());
    ASSERT_TRUE(RuntimeGlue::RngRoutingReady());
  }

  // Online in a lobby session, the counter at frame: admitted "native-only".
  static void Admitted() {
    OnlineHost::SetOnline(true);
    OnlineHost::UseRecorder(vesk::test::kRecorderA);
    OnlineHost::SetFrame(100);
    // Draining the log here means later Pushed checks see only the lines the test itself causes.
    OnlineHost::Pushed();
  }

  static Rng::Router& Router() { return RuntimeGlue::EffectRngRouter(); }
  // Route takes a host offset, turns it into an address with At and asks the router where that
  // address goes on this thread.
  static uintptr_t Route(uint32_t offset) { return Router().Route(At(offset)); }
};

TEST_F(FxScope, OfflineTheEffectMayRunWithoutAScope) {
  CostumeFxGuard guard;
  EnterCostumeFxScope(guard);
  EXPECT_EQ(guard.ok, 1);
  // Offline the effect is allowed (ok is 1), but no private scope is taken and nothing is routed.
  EXPECT_FALSE(guard.scope.has_value());
  LeaveCostumeFxScope(guard);
  EXPECT_TRUE(OnlineHost::Pushed().empty());
}

TEST_F(FxScope, OnlineAndAdmittedBothHostGeneratorsGoToTheThreadsOwnUntilTheLeave) {
  Arm();
  Admitted();
  const Bytes hostA = ReadHost(kHostRngA, sizeof(Rng::HostRng));
  const Bytes hostB = ReadHost(kHostRngB, sizeof(Rng::HostRng));
  CostumeFxGuard guard;
  EnterCostumeFxScope(guard);
  ASSERT_EQ(guard.ok, 1);
  const Rng::ThreadRngState* state = Router().Current(false);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(Route(kHostRngA), reinterpret_cast<uintptr_t>(&state->a));
  EXPECT_EQ(Route(kHostRngB), reinterpret_cast<uintptr_t>(&state->b));
  // Only the two exact generator addresses are redirected; four bytes further on, the address maps
  // to itself.
  EXPECT_EQ(Route(kHostRngA + 4), At(kHostRngA + 4)) << "any other object stays";
  LeaveCostumeFxScope(guard);
  EXPECT_EQ(Route(kHostRngA), At(kHostRngA));
  EXPECT_EQ(Route(kHostRngB), At(kHostRngB));
  // The effect must not have touched the host's generator state, so the bytes read before entering
  // must equal those read after leaving.
  EXPECT_EQ(ReadHost(kHostRngA, sizeof(Rng::HostRng)), hostA);
  EXPECT_EQ(ReadHost(kHostRngB, sizeof(Rng::HostRng)), hostB);
  EXPECT_EQ(Router().activeScopes.load(), 0u);
  EXPECT_TRUE(OnlineHost::Pushed().empty());
}

TEST_F(FxScope, WithoutTheRoutingInstalledNothingRunsOnline) {
  ASSERT_TRUE(PrepareHost());
  Admitted();
  CostumeFxGuard guard;
  EnterCostumeFxScope(guard);
  EXPECT_EQ(guard.ok, 0);
  EXPECT_FALSE(guard.scope.has_value());
  LeaveCostumeFxScope(guard);
  EXPECT_TRUE(OnlineHost::Pushed().empty());
}

TEST_F(FxScope, NotAdmittedOrWithAJumpGoneNothingRunsAndNothingIsSaid) {
  Arm();
  Admitted();
  // A game state other than the lobby session refuses admission silently, and the router keeps its
  // identity mapping.
  OnlineHost::SetGameState(2);
  CostumeFxGuard guard;
  EnterCostumeFxScope(guard);
  EXPECT_EQ(guard.ok, 0);
  EXPECT_EQ(Route(kHostRngA), At(kHostRngA));

  OnlineHost::SetGameState(3);
  EnterCostumeFxScope(guard);
  ASSERT_EQ(guard.ok, 1);
  LeaveCostumeFxScope(guard);
  // Overwriting the first byte at a routing site and calling MemoryChanged makes the glue see that
  // jump as gone. After that the scope is refused again without a log line.
  WriteHost(kRngSiteA, {0x55});
  MemoryChanged();
  EnterCostumeFxScope(guard);
  EXPECT_EQ(guard.ok, 0);
  EXPECT_FALSE(guard.scope.has_value());
  EXPECT_EQ(Route(kHostRngA), At(kHostRngA));
  EXPECT_TRUE(OnlineHost::Pushed().empty());
}

TEST_F(FxScope, TheThirtyThirdNestedScopeIsRefusedWithOneLineASecond) {
  Arm();
  Admitted();
  // kMaxDepth scopes fill the thread's nesting; every one of them must be admitted before the
  // overflow is tried.
  std::array<CostumeFxGuard, Rng::kMaxDepth> guards;
  for (CostumeFxGuard& guard : guards) {
    EnterCostumeFxScope(guard);
    ASSERT_EQ(guard.ok, 1);
  }
  const char* refused = "Costume FX RNG admission refused: status=8";
  CostumeFxGuard extra;
  EnterCostumeFxScope(extra);
  EXPECT_EQ(extra.ok, 0);
  // A refused guard is still left, so leaving must be harmless for ok == 0.
  LeaveCostumeFxScope(extra);
  EnterCostumeFxScope(extra);
  OnlineHost::Advance(999);
  EnterCostumeFxScope(extra);
  // The three refusals within 999 ms produce one line only, because the refusal message is limited
  // to one per second. After the full 1000 ms, the next refusal logs again.
  EXPECT_EQ(OnlineHost::Pushed(), std::vector<std::string>{refused});
  OnlineHost::Advance(1);
  EnterCostumeFxScope(extra);
  EXPECT_EQ(OnlineHost::Pushed(), std::vector<std::string>{refused});
  LeaveCostumeFxScope(extra);
  // The outer 32 scopes are still open, so routing stays in place after the refused scope is left.
  EXPECT_NE(Route(kHostRngA), At(kHostRngA)) << "the refused scope took nothing";
  // Scopes are left innermost first, in reverse order of entry, which the router requires.
  for (auto guard = guards.rbegin(); guard != guards.rend(); ++guard) LeaveCostumeFxScope(*guard);
  EXPECT_EQ(Route(kHostRngA), At(kHostRngA));
  EXPECT_EQ(Router().activeScopes.load(), 0u);
  EXPECT_TRUE(OnlineHost::Pushed().empty());
}

TEST_F(FxScope, LeavingOutOfOrderIsSaidWithTheKitsStatus) {
  Arm();
  Admitted();
  // Out of order poisons the thread's router state for its life: a thread of its own.
  std::thread([] {
    CostumeFxGuard outer;
    CostumeFxGuard inner;
    EnterCostumeFxScope(outer);
    EnterCostumeFxScope(inner);
    ASSERT_EQ(outer.ok + inner.ok, 2);
    LeaveCostumeFxScope(outer);
    LeaveCostumeFxScope(inner);
  }).join();
  // Leaving outer first is refused with one status, and the inner leave after it is refused with
  // another; the test checks both lines in that order.
  EXPECT_EQ(OnlineHost::Pushed(), (std::vector<std::string>{"Costume FX RNG scope exit refused: status=4",
                                                            "Costume FX RNG scope exit refused: status=2"}));
  // The failed leaves in the helper thread still leave no scope counted as active.
  EXPECT_EQ(Router().activeScopes.load(), 0u);
}

}  // namespace
}  // namespace vesk::extra::test
