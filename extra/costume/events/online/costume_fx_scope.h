// Cosmetic effect code (the transition sound and burst, costume particles and pieces)
// draws random numbers through the host's own generator functions. Online that would
// move the host's game random state on one player's machine only; so online an effect
// runs only inside a private random scope of the kit's router, where the host's two
// generator objects are routed to this thread's own pair. Offline the host's generators
// may be used as they are.
//
// Usage, on one thread and in pairs:
//   CostumeFxGuard guard;
//   EnterCostumeFxScope(guard);
//   if (guard.ok) { ...the effect... }
//   LeaveCostumeFxScope(guard);
#pragma once

#include <cstdint>
#include <optional>

#include "extra/kit/rng_router.h"

namespace vesk::extra {

inline constexpr uint64_t kFxRefusalLineMs = 1000;  // per thread
inline constexpr size_t kFxLineCapacity = 128;

// Lives in the caller's storage for one effect call.
struct CostumeFxGuard {
  std::optional<NativeEffectRngTls::Scope> scope;
  uint8_t ok = 0;
};

// ok: the effect may run (offline, or online inside an open private scope).
void EnterCostumeFxScope(CostumeFxGuard& guard);
void LeaveCostumeFxScope(CostumeFxGuard& guard);

}  // namespace vesk::extra
