// Private random streams for the costume effects.
//
// While a thread is inside an admitted scope, the host's two random-generator objects
// are routed (by the shims of rng_hooks.h, through RouteThunk) to that thread's own
// pair of generators, so the effects draw numbers without moving the host's game
// random state. Outside a scope, on other objects, or on a thread whose scopes ended out
// of order, the host's objects are used unchanged.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/host/host_call.h"

namespace vesk::extra::NativeEffectRngTls {

inline constexpr size_t kMtWords = 624;

// The host's random-generator object: MT19937 state, the host address of the next
// state word, words left. The host's own functions run on ours, so the layout is the
// host's to the byte; a generator must lie below 4 GiB (kit_memory.h).
struct HostRng {
  uint32_t state[kMtWords];
  uint32_t next;
  uint32_t left;
};
static_assert(sizeof(HostRng) == 2504);
static_assert(offsetof(HostRng, next) == 0x9C0 && offsetof(HostRng, left) == 0x9C4);

// Standard MT19937 initialisation from seed, then one full regeneration of the 624
// words; next points at state[0] and 624 words are left.
void Seed(HostRng& rng, uint32_t seed);

struct Router;

// One per thread, made on its first admitted scope and freed when the thread ends.
struct ThreadRngState {
  Router* router;
  uint32_t threadId;
  uint32_t depth;       // open scopes, 0..kMaxDepth
  uint32_t generation;  // starts at 1; moves on each time the depth falls back to 0
  uint8_t poisoned;     // scopes ended out of order: routes nothing for the thread's life
  HostRng a;
  HostRng b;
};
#if defined(__i386__)
static_assert(sizeof(ThreadRngState) == 5028 && offsetof(ThreadRngState, a) == 20 &&
              offsetof(ThreadRngState, b) == 2524);
#endif

inline constexpr uint32_t kMaxDepth = 32;
// Seeds of a new thread's generators: the thread's number mixed with the router's tag.
inline constexpr uint32_t kSeedFactorA = 0x9E3779B9;
inline constexpr uint32_t kSeedFactorB = 0x85EBCA6B;
inline constexpr uint32_t kSeedSaltB = 0xA5C31F27;

// One instance, owned by the costume runtime's arming code; configured once, never torn
// down.
struct Router {
  DWORD flsIndex = FLS_OUT_OF_INDEXES;
  uintptr_t objectA = 0;  // host generator objects
  uintptr_t objectB = 0;
  uint32_t tag = 0;
  std::atomic<uint32_t> configured{0};     // set last, after every other field
  std::atomic<uint32_t> threadCounter{0};  // one more for each new thread state
  std::atomic<uint32_t> activeScopes{0};   // threads whose depth is above 0; the shims read it

  // Once: both objects non-null, different and 4-byte aligned, and a fiber-local slot
  // whose callback is Destroy. Again: true only for the same three values.
  bool Configure(uintptr_t hostObjectA, uintptr_t hostObjectB, uint32_t routerTag);
  bool IsConfigured() const { return configured.load() != 0; }
  // This thread's state; made (seeded from the thread counter and the tag) when absent
  // and create is true. Null when not configured or when it cannot be made or stored.
  ThreadRngState* Current(bool create);
  // object, or this thread's generator for it while a scope is open (last error kept).
  uintptr_t Route(uintptr_t object);
  // Fiber-local callback: a thread that ends inside a scope gives its count back.
  static void WINAPI Destroy(void* state);
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the shims compare the count as a plain word");

// What the shims call with the object that came in ECX; cdecl in the game.
uintptr_t VESK_CDECL RouteThunk(Router* router, uintptr_t object);

// Filled by the caller; a scope is admitted only for 1, 1, 0, 1.
struct Admission {
  bool first = false;
  bool second = false;
  bool third = false;
  bool fourth = false;
};

enum ScopeStatus : uint32_t {
  kScopeAdmitted = 0,
  kScopeNotConfigured = 2,
  kScopeFirstNotSet = 3,
  kScopeSecondNotSet = 4,
  kScopeThirdSet = 5,
  kScopeFourthNotSet = 6,
  kScopeNoThreadState = 7,
  kScopeTooDeep = 8,
  kScopePoisoned = 12,
};

// What ending a scope did.
enum ScopeExitStatus : uint32_t {
  kExitNotActive = 0,       // the scope held no level (refused, or ended already)
  kExitReleased = 1,        // the level given back on its own thread and generation
  kExitForeign = 2,         // another thread's scope, or the state has no level open
  kExitOldGeneration = 3,   // the state's levels were given back since
  kExitOutOfOrder = 4,      // not the innermost level: the thread's state is poisoned
};

// One level of routing on the constructing thread. Ending it (Close or destruction)
// gives the level back only on that thread and only while the state is still in the
// same generation; ending a level that is not the innermost poisons the thread's state.
struct Scope {
  Router* router = nullptr;
  ThreadRngState* state = nullptr;
  uint32_t depth = 0;  // the state's depth this scope took
  uint32_t token = 0;  // the state's generation when entered
  uint32_t status = kScopeNotConfigured;
  uint8_t active = 0;

  Scope(Router& owner, const Admission& admission);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Ends the scope once; later calls answer kExitNotActive.
  uint32_t Close();
};

// Ends the scope the holder holds, then builds the new one in it (the holder is
// engaged whatever the status).
void EmplaceScope(std::optional<Scope>& holder, Router& router, const Admission& admission);

}  // namespace vesk::extra::NativeEffectRngTls
