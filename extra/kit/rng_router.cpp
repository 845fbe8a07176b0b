/*
 * Gives each thread its own pair of MT19937 generators in the host's layout and decides per call
 * which object a shim should use. Router::Configure fixes the two host objects once and takes a
 * fiber-local slot. Scope raises and lowers the thread's depth and keeps activeScopes counting the
 * threads whose depth is above zero. Route answers the thread's generator only while that depth is
 * above zero and the state is not poisoned, and Destroy releases the state when the thread ends.
 */
#include "extra/kit/rng_router.h"

#include <new>

#include "extra/kit/kit_memory.h"

namespace vesk::extra::NativeEffectRngTls {
namespace {

// MT19937 constants (Matsumoto and Nishimura).
constexpr uint32_t kInitMultiplier = 1812433253;
constexpr size_t kShift = 397;
constexpr uint32_t kMatrix = 0x9908B0DF;
constexpr uint32_t kUpper = 0x80000000;
constexpr uint32_t kLower = 0x7FFFFFFF;

// One in-place twist of all 624 words; indices wrap modulo kMtWords, so the words near the end mix
// with words already twisted at the start.
void Regenerate(uint32_t (&mt)[kMtWords]) {
  for (size_t i = 0; i < kMtWords; ++i) {
    const uint32_t y = (mt[i] & kUpper) | (mt[(i + 1) % kMtWords] & kLower);
    mt[i] = mt[(i + kShift) % kMtWords] ^ (y >> 1) ^ ((y & 1) != 0 ? kMatrix : 0);
  }
}

ThreadRngState* NewState(Router& router) {
  void* memory = AllocateThreadMemory(sizeof(ThreadRngState));
  if (memory == nullptr) return nullptr;
  auto* state = new (memory) ThreadRngState{};
  state->router = &router;
  state->threadId = GetCurrentThreadId();
  state->generation = 1;
  // The first state made gets n = 1. Products wrap modulo 2^32, so a tag of 0 gives generator a
  // the seed 0x9E3779B9 for the first thread.
  const uint32_t n = router.threadCounter.fetch_add(1) + 1;
  Seed(state->a, (n * kSeedFactorA) ^ router.tag);
  Seed(state->b, (n * kSeedFactorB) ^ router.tag ^ kSeedSaltB);
  return state;
}

// Tested in order, so the status names the first condition that fails.
uint32_t AdmissionStatus(const Admission& admission) {
  if (!admission.first) return kScopeFirstNotSet;
  if (!admission.second) return kScopeSecondNotSet;
  if (admission.third) return kScopeThirdSet;
  if (!admission.fourth) return kScopeFourthNotSet;
  return kScopeAdmitted;
}

uintptr_t AddressOf(const HostRng& rng) { return reinterpret_cast<uintptr_t>(&rng); }

}  // namespace

void Seed(HostRng& rng, uint32_t seed) {
  rng.state[0] = seed;
  for (uint32_t i = 1; i < kMtWords; ++i) {
    const uint32_t previous = rng.state[i - 1];
    rng.state[i] = kInitMultiplier * (previous ^ (previous >> 30)) + i;
  }
  Regenerate(rng.state);
  // A host pointer: generators are kept below 4 GiB (kit_memory.h).
  rng.next = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&rng.state[0]));
  rng.left = kMtWords;
}

bool Router::Configure(uintptr_t hostObjectA, uintptr_t hostObjectB, uint32_t routerTag) {
  // A second call changes nothing and only reports whether it asked for the same objects and tag.
  if (IsConfigured()) return hostObjectA == objectA && hostObjectB == objectB && routerTag == tag;
  constexpr uintptr_t kAlignment = 4;
  if (hostObjectA == 0 || hostObjectB == 0 || hostObjectA == hostObjectB) return false;
  if (hostObjectA % kAlignment != 0 || hostObjectB % kAlignment != 0) return false;
  const DWORD index = FlsAlloc(&Router::Destroy);
  if (index == FLS_OUT_OF_INDEXES) return false;
  flsIndex = index;
  objectA = hostObjectA;
  objectB = hostObjectB;
  tag = routerTag;
  // Set after the other fields, so any thread that reads configured as nonzero also sees flsIndex,
  // the objects and the tag.
  configured.exchange(1);
  return true;
}

ThreadRngState* Router::Current(bool create) {
  if (!IsConfigured()) return nullptr;
  auto* state = static_cast<ThreadRngState*>(FlsGetValue(flsIndex));
  if (state != nullptr || !create) return state;
  state = NewState(*this);
  if (state == nullptr) return nullptr;
  // If the slot cannot hold the state, the memory is freed so that no state exists that Destroy
  // would never see.
  if (!FlsSetValue(flsIndex, state)) {
    FreeThreadMemory(state);
    return nullptr;
  }
  return state;
}

uintptr_t Router::Route(uintptr_t object) {
  if (!IsConfigured() || (object != objectA && object != objectB)) return object;
  // The host code around the shim may be about to read its own last error.
  const DWORD error = GetLastError();
  const auto* state = static_cast<ThreadRngState*>(FlsGetValue(flsIndex));
  SetLastError(error);
  // A thread with no state, no open scope or a poisoned state keeps the host's object.
  if (state == nullptr || state->depth == 0 || state->poisoned != 0) return object;
  return object == objectA ? AddressOf(state->a) : AddressOf(state->b);
}

void WINAPI Router::Destroy(void* data) {
  auto* state = static_cast<ThreadRngState*>(data);
  if (state == nullptr) return;
  // Without this, a thread that ended inside a scope would leave activeScopes above zero and keep
  // every shim calling RouteThunk.
  if (state->depth > 0) state->router->activeScopes.fetch_sub(1);
  FreeThreadMemory(state);
}

uintptr_t VESK_CDECL RouteThunk(Router* router, uintptr_t object) {
  return router == nullptr ? object : router->Route(object);
}

// On any refusal active stays 0, so Close and the destructor do nothing.
Scope::Scope(Router& owner, const Admission& admission) : router(&owner) {
  status = AdmissionStatus(admission);
  if (status != kScopeAdmitted) return;
  if (!owner.IsConfigured()) {
    status = kScopeNotConfigured;
    return;
  }
  state = owner.Current(true);
  if (state == nullptr) {
    status = kScopeNoThreadState;
  } else if (state->poisoned != 0) {
    status = kScopePoisoned;
  } else if (state->depth >= kMaxDepth) {
    status = kScopeTooDeep;
  } else {
    // Only the change from depth 0 to 1 counts the thread, so activeScopes counts threads, not
    // open scopes.
    if (state->depth == 0) owner.activeScopes.fetch_add(1);
    token = state->generation;
    depth = ++state->depth;
    active = 1;
  }
}

Scope::~Scope() { Close(); }

uint32_t Scope::Close() {
  if (active == 0) return kExitNotActive;
  active = 0;
  // Only the owning thread finds the state in its own slot; asking the slot (rather than
  // reading the state's thread id) never touches the state of a thread that has ended.
  if (router->Current(false) != state || state->depth == 0) return kExitForeign;
  if (token != state->generation) return kExitOldGeneration;
  uint32_t exit = kExitReleased;
  if (depth != state->depth) {
    state->poisoned = 1;
    state->depth = 0;
    exit = kExitOutOfOrder;
  } else {
    --state->depth;
  }
  if (state->depth == 0) {
    state->generation = token + 1;
    router->activeScopes.fetch_sub(1);
  }
  return exit;
}

// optional::emplace destroys the scope it holds before constructing the new one, so the old level
// closes before the new one is entered.
void EmplaceScope(std::optional<Scope>& holder, Router& router, const Admission& admission) {
  holder.emplace(router, admission);
}

}  // namespace vesk::extra::NativeEffectRngTls
