// The chained call redirect: the rel32 of a host E8 re-pointed to a hook by
// compare-exchange, in front of the host's own target or of another plug-in's.
#pragma once

#include <cstdint>

namespace vesk {

enum class CallTarget : uint8_t {
  kHook,     // already the hook
  kStock,    // the host's own target
  kForeign,  // another module's code: chained to
  kRefused,  // anything else
};

// What a call's current target is to a hook; committedOutside: the target is
// committed code outside the host image.
CallTarget ClassifyCallTarget(uintptr_t current, uintptr_t stock, uintptr_t hook, bool committedOutside);

enum class CallChain : uint8_t { kInstalled, kNotACall, kAlreadyHooked, kRefusedTarget, kUnwritable };

// Re-points the E8 at site to hook. The target it leads to (stock, or another module's
// code) is stored through chain before the exchange makes the hook reachable; when
// another module changes the rel32 meanwhile, its new target is examined again.
CallChain ChainCallSite(uintptr_t hostBase, uintptr_t site, uintptr_t stock, uintptr_t hook, uintptr_t* chain);

}  // namespace vesk
