// The router of the private random streams: seeding, routing and scopes.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <thread>

#include "extra/kit/rng_router.h"

namespace vesk::extra::NativeEffectRngTls {
namespace {

// The third value Configure takes: a configured router refuses any other tag, and each thread's
// seeds mix it in.
constexpr uint32_t kTag = 0x53465831;  // "SFX1"
// The only admission the cases below show as admitted: first, second and fourth set, third clear.
constexpr Admission kAdmitted{true, true, false, true};

// The host's two generator objects, in the test image.
HostRng g_hostA;
// g_hostA and g_hostB are the two objects routers are configured with; RouteThunk swaps their
// addresses for the thread's own streams.
HostRng g_hostB;
// Only seeded and read by the reference test, never routed.
HostRng g_reference;

// The address Configure and RouteThunk take: the object's own address in this process.
uintptr_t Address(const HostRng& rng) { return reinterpret_cast<uintptr_t>(&rng); }
// Truncates to 32 bits, the width of the host's next field.
uint32_t HostAddress(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// MT19937's output tempering, as the host's draw applies it to a state word.
uint32_t Temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680;
  y ^= (y << 15) & 0xEFC60000;
  return y ^ (y >> 18);
}

// Fails the test if the router refuses A, B and kTag; returns the router so a test can use it in
// one line.
Router& Configured(Router& router) {
  EXPECT_TRUE(router.Configure(Address(g_hostA), Address(g_hostB), kTag));
  return router;
}

// Tempering state[i] directly gives MT19937's outputs only if Seed leaves the block already
// twisted; left 624 with next at word 0 means no word of it has been drawn yet.
TEST(HostRngSeed, GivesTheReferenceSequence) {
  Seed(g_reference, 5489);
  // The first outputs of MT19937 seeded with 5489, and the 624th, worked out with
  // Python's MT19937 from the standard initial state; the 10,000th of the same run is
  // the C++ standard's check value 4123659995.
  const uint32_t expected[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(Temper(g_reference.state[i]), expected[i]) << i;
  EXPECT_EQ(Temper(g_reference.state[623]), 4020325887u);
  EXPECT_EQ(g_reference.next, HostAddress(&g_reference.state[0]));
  EXPECT_EQ(g_reference.left, 624u);
}

TEST(RngRouter, ConfiguresOnceWithTwoDistinctAlignedObjects) {
  // Each test has its own static Router, so tests share no configuration; being static also lets
  // the captureless thread lambdas of later tests name it.
  static Router router;
  const uintptr_t a = Address(g_hostA);
  const uintptr_t b = Address(g_hostB);
  // Refused: a null address, the same object twice, or a misaligned one (a + 2, b + 1); none of
  // these leaves the router configured.
  EXPECT_FALSE(router.Configure(0, b, kTag));
  EXPECT_FALSE(router.Configure(a, 0, kTag));
  EXPECT_FALSE(router.Configure(a, a, kTag));
  EXPECT_FALSE(router.Configure(a + 2, b, kTag));
  EXPECT_FALSE(router.Configure(a, b + 1, kTag));
  EXPECT_FALSE(router.IsConfigured());
  EXPECT_TRUE(router.Configure(a, b, kTag));
  // Configuration holds once made: the same three values again return true, while swapped objects
  // or another tag return false.
  EXPECT_TRUE(router.Configure(a, b, kTag)) << "the same three again";
  EXPECT_FALSE(router.Configure(b, a, kTag));
  EXPECT_FALSE(router.Configure(a, b, kTag + 1));
}

// RouteThunk swaps an address only when the router is configured, the calling thread is inside an
// admitted scope and the address is exactly one of the two objects; otherwise it returns its
// input. a + 4 lies inside A but is not its start, so it passes through.
TEST(RngRouter, RoutesOnlyTheTwoObjectsInsideAnAdmittedScope) {
  static Router router;
  const uintptr_t a = Address(g_hostA);
  const uintptr_t b = Address(g_hostB);
  EXPECT_EQ(RouteThunk(&router, a), a) << "not configured";
  Configured(router);
  EXPECT_EQ(RouteThunk(&router, a), a) << "no scope";
  {
    std::optional<Scope> holder;
    EmplaceScope(holder, router, kAdmitted);
    ASSERT_EQ(holder->status, kScopeAdmitted);
    const ThreadRngState* state = router.Current(false);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(RouteThunk(&router, a), Address(state->a));
    EXPECT_EQ(RouteThunk(&router, b), Address(state->b));
    EXPECT_EQ(RouteThunk(&router, a + 4), a + 4);
    // Routing must leave the thread's last error as the caller set it.
    SetLastError(0x1234);
    RouteThunk(&router, a);
    EXPECT_EQ(GetLastError(), 0x1234u);
    EXPECT_EQ(router.activeScopes.load(), 1u);
  }
  EXPECT_EQ(RouteThunk(&router, a), a) << "scope ended";
  EXPECT_EQ(router.activeScopes.load(), 0u);
}

// Current(true) makes the thread's state on its first call and returns the same pointer after; the
// two threads get different seeds, so their first outputs differ.
TEST(RngRouter, SeedsEachThreadFromItsNumberAndTheTag) {
  static Router router;
  Configured(router);
  // Seeds 0x9E3779B9 ^ tag and 0x85EBCA6B ^ tag ^ 0xA5C31F27 for the first thread,
  // 2 x 0x9E3779B9 ^ tag for the second; outputs worked out with Python's MT19937.
  std::thread([] {
    // A new state has depth 0 and generation 1 before any scope.
    const ThreadRngState* state = router.Current(true);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->threadId, GetCurrentThreadId());
    EXPECT_EQ(state->depth, 0u);
    EXPECT_EQ(state->generation, 1u);
    EXPECT_EQ(Temper(state->a.state[0]), 2501090293u);
    EXPECT_EQ(Temper(state->a.state[1]), 2495482611u);
    EXPECT_EQ(Temper(state->a.state[623]), 2994725327u);
    EXPECT_EQ(Temper(state->b.state[0]), 367489156u);
    EXPECT_EQ(Temper(state->b.state[623]), 3560820446u);
    // next holds the state array's full address, which equals the 64-bit pointer only if the state
    // lies below 4 GiB.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(state->a.state), state->a.next) << "a host pointer, so below 4 GiB";
    EXPECT_EQ(state->a.left, 624u);
    EXPECT_EQ(router.Current(true), state) << "made once";
  }).join();
  std::thread([] {
    const ThreadRngState* state = router.Current(true);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(Temper(state->a.state[0]), 482524241u);
  }).join();
}

// The router here is never configured, so each case shows which check reports first: the first
// failing condition in the order first, second, third, fourth; the router is looked at only when
// all four pass. No refused scope becomes active.
TEST(RngScope, AdmissionIsCheckedBeforeTheRouter) {
  static Router unconfigured;
  const struct {
    Admission admission;
    uint32_t status;
  } cases[] = {
      {{true, true, false, true}, kScopeNotConfigured}, {{false, true, false, true}, kScopeFirstNotSet},
      {{true, false, false, true}, kScopeSecondNotSet}, {{true, true, true, true}, kScopeThirdSet},
      {{true, true, false, false}, kScopeFourthNotSet}, {{false, false, true, false}, kScopeFirstNotSet},
  };
  for (const auto& c : cases) {
    std::optional<Scope> holder;
    EmplaceScope(holder, unconfigured, c.admission);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->status, c.status);
    EXPECT_EQ(holder->active, 0);
  }
}

// holders has one slot more than kMaxDepth for the refused scope. Each admitted scope raises depth
// by one; the refused one does not, and destroying it leaves depth at kMaxDepth. activeScopes
// counts threads inside a scope, not scopes. Ending all of them innermost first returns depth to 0
// and moves the generation from 1 to 2 with no poisoning.
TEST(RngScope, ThirtyTwoLevelsNestAndTheThirtyThirdIsRefused) {
  static Router router;
  Configured(router);
  std::array<std::optional<Scope>, kMaxDepth + 1> holders;
  for (uint32_t i = 0; i < kMaxDepth; ++i) {
    EmplaceScope(holders[i], router, kAdmitted);
    EXPECT_EQ(holders[i]->status, kScopeAdmitted) << i;
    EXPECT_EQ(holders[i]->depth, i + 1);
  }
  EmplaceScope(holders[kMaxDepth], router, kAdmitted);
  EXPECT_EQ(holders[kMaxDepth]->status, kScopeTooDeep);
  const ThreadRngState* state = router.Current(false);
  EXPECT_EQ(state->depth, kMaxDepth);
  EXPECT_EQ(router.activeScopes.load(), 1u) << "one thread";
  holders[kMaxDepth].reset();
  EXPECT_EQ(state->depth, kMaxDepth) << "a refused scope gives nothing back";
  // i-- > 0 runs i from kMaxDepth - 1 down to 0, the reverse of entry order.
  for (uint32_t i = kMaxDepth; i-- > 0;) holders[i].reset();
  EXPECT_EQ(state->depth, 0u);
  EXPECT_EQ(state->generation, 2u);
  EXPECT_EQ(state->poisoned, 0);
  EXPECT_EQ(router.activeScopes.load(), 0u);
}

// EmplaceScope ends the scope already in the holder before building the new one, so depth stays 1:
// that end moved the generation from 1 to 2, and the new scope's token records generation 2.
TEST(RngScope, ANewScopeInTheHolderEndsTheOldOneFirst) {
  static Router router;
  Configured(router);
  std::optional<Scope> holder;
  EmplaceScope(holder, router, kAdmitted);
  EmplaceScope(holder, router, kAdmitted);
  const ThreadRngState* state = router.Current(false);
  EXPECT_EQ(holder->status, kScopeAdmitted);
  EXPECT_EQ(state->depth, 1u);
  EXPECT_EQ(state->generation, 2u);
  EXPECT_EQ(holder->token, 2u);
  EXPECT_EQ(router.activeScopes.load(), 1u);
  holder.reset();
  EXPECT_EQ(router.activeScopes.load(), 0u);
}

// Ending outer while inner is open poisons the thread: depth drops to 0 at once and the thread's
// active count is given back. inner's later end changes nothing; every later scope on the thread
// is refused with kScopePoisoned and routing passes addresses through.
TEST(RngScope, EndingOutOfOrderPoisonsTheThreadForGood) {
  static Router router;
  Configured(router);
  // Poisoning lasts for the thread's life: a thread of its own.
  std::thread([] {
    std::optional<Scope> outer;
    std::optional<Scope> inner;
    EmplaceScope(outer, router, kAdmitted);
    EmplaceScope(inner, router, kAdmitted);
    const ThreadRngState* state = router.Current(false);
    outer.reset();
    EXPECT_EQ(state->poisoned, 1);
    EXPECT_EQ(state->depth, 0u);
    EXPECT_EQ(router.activeScopes.load(), 0u);
    inner.reset();
    EXPECT_EQ(state->depth, 0u);
    EXPECT_EQ(router.activeScopes.load(), 0u) << "the inner scope belongs to an ended generation";
    std::optional<Scope> later;
    EmplaceScope(later, router, kAdmitted);
    EXPECT_EQ(later->status, kScopePoisoned);
    EXPECT_EQ(RouteThunk(&router, Address(g_hostA)), Address(g_hostA));
  }).join();
}

// Close reports what the end did and ends a scope at most once: a refused scope or a second close
// gives kExitNotActive.
TEST(RngScope, ClosingSaysWhatTheEndDid) {
  static Router router;
  Configured(router);
  std::thread([] {
    std::optional<Scope> refused;
    EmplaceScope(refused, router, {true, false, false, true});
    EXPECT_EQ(refused->Close(), kExitNotActive);
    std::optional<Scope> first;
    EmplaceScope(first, router, kAdmitted);
    EXPECT_EQ(first->Close(), kExitReleased);
    EXPECT_EQ(first->Close(), kExitNotActive) << "once";
    std::optional<Scope> outer;
    std::optional<Scope> inner;
    EmplaceScope(outer, router, kAdmitted);
    EmplaceScope(inner, router, kAdmitted);
    EXPECT_EQ(outer->Close(), kExitOutOfOrder);
    EXPECT_EQ(inner->Close(), kExitForeign) << "the poisoning gave every level back";
  }).join();
  // elsewhere is built on a worker thread, nested inside own, so own's close there is out of
  // order; closed later on the main thread, elsewhere is not that thread's scope.
  std::optional<Scope> elsewhere;
  std::thread([&] {
    std::optional<Scope> own;
    EmplaceScope(own, router, kAdmitted);
    EmplaceScope(elsewhere, router, kAdmitted);
    EXPECT_EQ(own->Close(), kExitOutOfOrder);
  }).join();
  EXPECT_EQ(elsewhere->Close(), kExitForeign) << "another thread's scope";
  // stale and second both end in order, which moves the generation on, and a opens in the next
  // one. Forcing stale->active back to 1 plays a late end of the old generation, which Close tells
  // apart from a foreign one.
  std::thread([] {
    std::optional<Scope> a;
    std::optional<Scope> stale;
    EmplaceScope(stale, router, kAdmitted);
    Scope second(router, kAdmitted);  // closed first: in order
    EXPECT_EQ(second.Close(), kExitReleased);
    EXPECT_EQ(stale->Close(), kExitReleased);
    EmplaceScope(a, router, kAdmitted);  // a new generation
    stale->active = 1;                   // an end of the old generation comes late
    EXPECT_EQ(stale->Close(), kExitOldGeneration);
    EXPECT_EQ(a->Close(), kExitReleased);
  }).join();
}

// holder lives outside the worker thread. The thread ending inside the scope gives its count back
// by itself, and resetting holder on the main thread afterwards changes nothing.
TEST(RngScope, AThreadEndingInsideAScopeGivesItsCountBack) {
  static Router router;
  Configured(router);
  std::optional<Scope> holder;  // outlives the thread
  std::thread([&] {
    EmplaceScope(holder, router, kAdmitted);
    EXPECT_EQ(router.activeScopes.load(), 1u);
  }).join();
  EXPECT_EQ(router.activeScopes.load(), 0u);
  holder.reset();  // on another thread: ends nothing
  EXPECT_EQ(router.activeScopes.load(), 0u);
}

}  // namespace
}  // namespace vesk::extra::NativeEffectRngTls
