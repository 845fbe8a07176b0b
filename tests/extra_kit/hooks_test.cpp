// The routing shims and the thread-suspending transaction that places them, on data
// pages of the fake host image that hold the host's two random-function prologues.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "common/host/host_address.h"
#include "extra/kit/rng_hooks.h"
#include "testsupport/fake_host.h"
#include "tests/extra_kit/hex_bytes.h"

namespace vesk::extra::NativeEffectRngTls {
namespace {

using test::HexBytes;
using test::ReadHost;
using test::WriteHost;
using Bytes = std::vector<uint8_t>;

// Passed to EmplaceScope; the test relies only on it opening one scope, seen as activeScopes 1.
constexpr Admission kAdmitted{true, true, false, true};
// One page, reserved but never committed, used as expected bytes that cannot be read.
constexpr uint32_t kPage = 0x1000;

// The host's two random functions as the supported build has them (37 and 43 bytes).
const Bytes kCallA = HexBytes(
    "55 8B EC 51 56 8B F1 FF 8E C4 09 00 00 75 05 E8 0C E8 FF FF 8B 8E C0 09 00 00 8B 01 83 C1 04 89 8E C0 09 00 00");
// 43 bytes. It shares its first seven bytes with kCallA; these are the bytes the installed jump
// replaces and the shim replays.
const Bytes kCallB = HexBytes(
    "55 8B EC 51 56 8B F1 EB 02 DD D8 FF 8E C4 09 00 00 75 07 8B CE E8 16 C8 FF FF 8B 8E C0 09 00 00 8B 01 83 C1 04 "
    "89 8E C0 09 00 00");

// Their addresses are the first two values the shim compares against; the router is configured
// with them and with a third value used as it stands.
HostRng g_objectA;
HostRng g_objectB;
Router g_router;

// Uses EXPECT rather than ASSERT because a fatal gtest assertion cannot be used in a function that
// returns a value; every test that calls it reconfigures the same global router.
Router& ConfiguredRouter() {
  EXPECT_TRUE(g_router.Configure(reinterpret_cast<uintptr_t>(&g_objectA), reinterpret_cast<uintptr_t>(&g_objectB),
                                 0x53465831));
  return g_router;
}

// Keeps the low 32 bits for an addr word; ShimBytes itself refuses addresses that do not fit, as
// RefusesAddressesThatDoNotFitInThirtyTwoBits shows.
uint32_t Low(uintptr_t address) { return static_cast<uint32_t>(address); }

// The shim as listed instruction by instruction; the call ends 26 bytes before the
// shim's end (add, mov, fxrstor, mov, popad, popfd, 7 displaced bytes, jmp).
Bytes GoldenShim(uintptr_t code, uintptr_t objectA, uintptr_t objectB, uintptr_t count, uintptr_t router,
                 uintptr_t thunk, uintptr_t site) {
  // The shim ends at code + 119. The call's rel32 is taken from the call's end, 26 bytes earlier,
  // and the closing jump returns to site + 7, past the seven bytes replayed just before it.
  const uintptr_t callEnd = code + 119 - 26;
  return HexBytes(
      "9C 81 F9 addr 0F 84 0C 00 00 00 81 F9 addr 0F 85 51 00 00 00 83 3D addr 00 0F 84 44 00 00 00 60 89 E5 81 EC 20 "
      "02 00 00 83 E4 F0 0F AE 04 24 DB E3 C7 84 24 00 02 00 00 80 1F 00 00 0F AE 94 24 00 02 00 00 FC 8B 45 18 83 EC "
      "08 50 68 addr E8 addr 83 C4 10 89 45 18 0F AE 0C 24 89 EC 61 9D 55 8B EC 51 56 8B F1 E9 addr",
      {Low(objectA), Low(objectB), Low(count), Low(router), Low(thunk - callEnd), Low(site + 7 - (code + 119))});
}

// Fills the listing with the addresses a real build uses: the two objects, the router's
// activeScopes counter, the router itself and RouteThunk.
Bytes GoldenShimFor(const Shim& shim, uintptr_t site) {
  return GoldenShim(shim.code, reinterpret_cast<uintptr_t>(&g_objectA), reinterpret_cast<uintptr_t>(&g_objectB),
                    reinterpret_cast<uintptr_t>(&g_router.activeScopes), reinterpret_cast<uintptr_t>(&g_router),
                    reinterpret_cast<uintptr_t>(&RouteThunk), site);
}

// Reads n bytes straight from a live address, whether a shim or a host site.
Bytes CodeAt(uintptr_t address, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(address);
  return Bytes(p, p + n);
}

// Protection of the page holding address; if VirtualQuery fails, the zeroed info yields 0.
DWORD ProtectionOf(uintptr_t address) {
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info);
  return info.Protect;
}

// Two host functions laid at two host offsets.
struct SitePair {
  uint32_t offsetA;
  uint32_t offsetB;
  // Writes both stock functions at their offsets, so each test starts from untouched sites.
  void Lay() const {
    WriteHost(offsetA, kCallA);
    WriteHost(offsetB, kCallB);
  }
  // A target is the live site, the bytes expected there and their length.
  HookTarget A() const { return {HostAt(offsetA), kCallA.data(), static_cast<uint32_t>(kCallA.size())}; }
  HookTarget B() const { return {HostAt(offsetB), kCallB.data(), static_cast<uint32_t>(kCallB.size())}; }
  // True while both sites still hold exactly the stock bytes.
  bool Untouched() const { return ReadHost(offsetA, kCallA.size()) == kCallA && ReadHost(offsetB, kCallB.size()) == kCallB; }
};

// Expected after a refused install: no install count and no shim code on either side.
void ExpectNothingKept(const InstalledHooks& hooks) {
  EXPECT_EQ(hooks.installed, 0);
  EXPECT_EQ(hooks.a.code, 0u);
  EXPECT_EQ(hooks.b.code, 0u);
}

TEST(RngShim, HasTheListedBytes) {
  uint8_t bytes[kShimSize];
  // The seven values follow GoldenShim's order: code, object A, object B, counter, router, thunk,
  // site.
  ASSERT_TRUE(ShimBytes({0x50000000, 0x01A2B3C4, 0x01A2B3C8, 0x07700010, 0x07700000, 0x02701234, 0x00C60000}, bytes));
  EXPECT_EQ(Bytes(bytes, bytes + kShimSize),
            GoldenShim(0x50000000, 0x01A2B3C4, 0x01A2B3C8, 0x07700010, 0x07700000, 0x02701234, 0x00C60000));
}

TEST(RngShim, RefusesAddressesThatDoNotFitInThirtyTwoBits) {
  // On a 32-bit build every address fits, so the check cannot be exercised.
  if (sizeof(uintptr_t) == 4) GTEST_SKIP() << "every address fits";
  uint8_t bytes[kShimSize];
  // Just over 4 GiB; the two calls put such a value in different positions, object A and then the
  // site.
  const uintptr_t high = static_cast<uintptr_t>(UINT32_MAX) + 0x1000;
  EXPECT_FALSE(ShimBytes({0x50000000, high, 0x01A2B3C8, 0x07700010, 0x07700000, 0x02701234, 0x00C60000}, bytes));
  EXPECT_FALSE(ShimBytes({0x50000000, 0x01A2B3C4, 0x01A2B3C8, 0x07700010, 0x07700000, 0x02701234, high * 16}, bytes));
}

// BuildShim writes the listed bytes to fresh memory left execute-read. It refuses without changing
// the shim when the shim already holds code, the router is unconfigured, the site is 0, or the
// site's bytes differ from the routed prologue.
TEST(RngShim, IsBuiltOnlyOverTheRoutedPrologue) {
  const SitePair pair{0x170000, 0x170100};
  pair.Lay();
  Router& router = ConfiguredRouter();
  Shim shim;
  ASSERT_TRUE(BuildShim(shim, pair.A().site, router));
  EXPECT_EQ(shim.size, kShimSize);
  EXPECT_EQ(CodeAt(shim.code, kShimSize), GoldenShimFor(shim, pair.A().site));
  EXPECT_EQ(ProtectionOf(shim.code), static_cast<DWORD>(PAGE_EXECUTE_READ));

  const Shim held = shim;
  EXPECT_FALSE(BuildShim(shim, pair.B().site, router)) << "already holds code";
  EXPECT_EQ(shim.code, held.code);
  Shim fresh;
  static Router unconfigured;
  EXPECT_FALSE(BuildShim(fresh, pair.A().site, unconfigured));
  EXPECT_FALSE(BuildShim(fresh, 0, router));
  WriteHost(pair.offsetA + 3, {0x83});  // sub instead of push ecx
  EXPECT_FALSE(BuildShim(fresh, pair.A().site, router));
  // The failed calls left fresh without code.
  EXPECT_EQ(fresh.code, 0u);
}

// InstallHooks suspends the other threads and writes a 5-byte relative jump plus two filler bytes
// over each site's first seven bytes. It then restores the page protection and resumes the
// threads.
TEST(RngHooks, InstallsBothJumpsAndKnowsThemAfterwards) {
  const SitePair pair{0x160000, 0x160100};
  pair.Lay();
  Router& router = ConfiguredRouter();
  const DWORD pageProtection = ProtectionOf(pair.A().site);
  InstalledHooks hooks;
  const InstallReport report = InstallHooks(router, pair.A(), pair.B(), hooks);
  ASSERT_EQ(report.status, kInstalled);
  EXPECT_EQ(report.installed, 1);
  EXPECT_GE(report.threadCount, 1u);
  EXPECT_LT(report.suspended, report.threadCount) << "every thread but the caller";
  EXPECT_EQ(report.resumeFailures, 0u);
  EXPECT_EQ(report.protectionFailures, 0u);
  EXPECT_EQ(report.rollbackFlushFailed, 0);
  EXPECT_EQ(hooks.installed, 1);
  EXPECT_EQ(hooks.siteA, pair.A().site);
  EXPECT_EQ(hooks.siteB, pair.B().site);

  for (const auto& [site, shim, stock] :
       {std::tuple{pair.A().site, hooks.a, &kCallA}, std::tuple{pair.B().site, hooks.b, &kCallB}}) {
    // rel32 is measured from the end of the 5-byte jump: shim.code - (site + 5).
    const Bytes jump = HexBytes("E9 addr 90 90", {Low(shim.code - (site + 5))});
    EXPECT_EQ(CodeAt(site, 7), jump);
    EXPECT_EQ(CodeAt(site + 7, stock->size() - 7), Bytes(stock->begin() + 7, stock->end())) << "the rest untouched";
    EXPECT_EQ(CodeAt(shim.code, kShimSize), GoldenShimFor(shim, site));
    EXPECT_EQ(ProtectionOf(shim.code), static_cast<DWORD>(PAGE_EXECUTE_READ));
  }
  // The site's page returns to the protection it had before.
  EXPECT_EQ(ProtectionOf(pair.A().site), pageProtection);
  EXPECT_TRUE(HooksIntact(hooks));

  // Repeating with the same targets reports kAlreadyInstalled; other targets while hooks are held
  // report kNotDone and are left unchanged.
  const InstallReport again = InstallHooks(router, pair.A(), pair.B(), hooks);
  EXPECT_EQ(again.status, kAlreadyInstalled);
  EXPECT_EQ(again.installed, 0);
  const SitePair other{0x160200, 0x160300};
  other.Lay();
  EXPECT_EQ(InstallHooks(router, other.A(), other.B(), hooks).status, kNotDone) << "installed elsewhere";
  EXPECT_TRUE(other.Untouched());

  WriteHost(pair.offsetB, {0xE9, 0x10, 0x20, 0x30, 0x00, 0x90, 0x90});  // another module's jump
  EXPECT_FALSE(HooksIntact(hooks));
  // With site B no longer holding its jump, HooksIntact fails and a new install sees site bytes
  // that differ.
  EXPECT_EQ(InstallHooks(router, pair.A(), pair.B(), hooks).status, kSiteBytesDiffer);
}

// An open scope on the router makes InstallHooks refuse with kScopeActive before anything is
// written, page protection included.
TEST(RngHooks, AnOpenScopeRefusesAndLeavesEverythingAsItWas) {
  const SitePair pair{0x161000, 0x161100};
  pair.Lay();
  Router& router = ConfiguredRouter();
  const DWORD pageProtection = ProtectionOf(pair.A().site);
  std::optional<Scope> scope;
  EmplaceScope(scope, router, kAdmitted);
  ASSERT_EQ(router.activeScopes.load(), 1u);
  InstalledHooks hooks;
  const InstallReport report = InstallHooks(router, pair.A(), pair.B(), hooks);
  EXPECT_EQ(report.status, kScopeActive);
  EXPECT_EQ(report.installed, 0);
  EXPECT_EQ(report.resumeFailures, 0u);
  EXPECT_EQ(report.protectionFailures, 0u);
  EXPECT_TRUE(pair.Untouched());
  EXPECT_EQ(ProtectionOf(pair.A().site), pageProtection);
  ExpectNothingKept(hooks);

  // Resetting the optional destroys the scope, after which the same install succeeds.
  scope.reset();
  EXPECT_EQ(InstallHooks(router, pair.A(), pair.B(), hooks).status, kInstalled) << "every thread runs again";
}

// Entry of a thread created suspended; the thread is terminated without ever being resumed.
DWORD WINAPI NeverRuns(void*) { return 0; }

// The suspended thread's instruction pointer is placed inside site B's seven patched bytes (site +
// 6), so patching would change code under it. InstallHooks refuses with kThreadInsideSite and
// resumes the threads it suspended without failure.
TEST(RngHooks, AThreadStoppedInsideASiteRefuses) {
  const SitePair pair{0x165000, 0x165100};
  pair.Lay();
  Router& router = ConfiguredRouter();
  HANDLE thread = CreateThread(nullptr, 0, NeverRuns, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  // CONTEXT must be 16-byte aligned for GetThreadContext on x64; CONTEXT_CONTROL covers the
  // instruction pointer Rip.
  alignas(16) CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  ASSERT_TRUE(GetThreadContext(thread, &context));
  context.Rip = pair.B().site + 6;
  ASSERT_TRUE(SetThreadContext(thread, &context));
  InstalledHooks hooks;
  const InstallReport report = InstallHooks(router, pair.A(), pair.B(), hooks);
  EXPECT_EQ(report.status, kThreadInsideSite);
  EXPECT_EQ(report.resumeFailures, 0u);
  EXPECT_TRUE(pair.Untouched());
  ExpectNothingKept(hooks);
  // Terminated, waited for and closed, so no suspended thread outlives the test.
  TerminateThread(thread, 0);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// Each refused case must keep nothing and leave the pair untouched. Unusable inputs report
// kNotDone, and sites whose bytes do not match the expected routed prologue report
// kSiteBytesDiffer.
TEST(RngHooks, RefusesTargetsItCannotUse) {
  const SitePair pair{0x162000, 0x162100};
  pair.Lay();
  Router& router = ConfiguredRouter();
  static Router unconfigured;
  const Bytes otherPrologue = HexBytes("55 8B EC 83 EC 0C 56 57");
  // Three bytes before offset 0x163000, so the seven patched bytes run across that page boundary.
  const uint32_t crossingOffset = 0x163000 - 3;
  WriteHost(crossingOffset, kCallA);
  WriteHost(0x162200, otherPrologue);
  // Reserved without commit, so the expected bytes there cannot be read.
  void* reserved = VirtualAlloc(nullptr, kPage, MEM_RESERVE, PAGE_NOACCESS);
  const HookTarget a = pair.A();
  const HookTarget b = pair.B();
  const struct {
    const char* name;
    Router* router;
    HookTarget first;
    HookTarget second;
    uint32_t status;
  } cases[] = {
      {"router not configured", &unconfigured, a, b, kNotDone},
      {"both sites equal", &router, a, a, kNotDone},
      {"six bytes expected", &router, {a.site, a.expected, 6}, b, kNotDone},
      {"no expected bytes", &router, a, {b.site, nullptr, b.length}, kNotDone},
      {"expected bytes not committed", &router, a, {b.site, static_cast<const uint8_t*>(reserved), b.length}, kNotDone},
      {"expected bytes of the other function", &router, {a.site, kCallB.data(), a.length}, b, kSiteBytesDiffer},
      {"not the routed prologue", &router, a, {HostAt(0x162200), otherPrologue.data(), 8}, kSiteBytesDiffer},
      {"a site across a page end", &router, {HostAt(crossingOffset), kCallA.data(), a.length}, b, kNotDone},
  };
  for (const auto& c : cases) {
    InstalledHooks hooks;
    EXPECT_EQ(InstallHooks(*c.router, c.first, c.second, hooks).status, c.status) << c.name;
    ExpectNothingKept(hooks);
    EXPECT_TRUE(pair.Untouched()) << c.name;
  }
  // The crossing site still holds kCallA after its refused install.
  EXPECT_EQ(ReadHost(crossingOffset, kCallA.size()), kCallA);
  VirtualFree(reserved, 0, MEM_RELEASE);

  // A side that already holds shim code is refused with kShimAlreadyHeld, and its code value is
  // left as it was.
  InstalledHooks holding;
  holding.a.code = 0x1000;
  EXPECT_EQ(InstallHooks(router, a, b, holding).status, kShimAlreadyHeld);
  EXPECT_EQ(holding.a.code, 0x1000u) << "a shim it did not build is not its to free";
  EXPECT_TRUE(pair.Untouched());
}

}  // namespace
}  // namespace vesk::extra::NativeEffectRngTls
