/*
 * Hooks a host E8 call by swapping its rel32 with a compare-exchange, so that a hook another
 * module placed first is chained to rather than overwritten. Each pass reads the current target,
 * classifies it, publishes it through chain, then tries the exchange. A lost exchange goes round
 * and reads the new target.
 */
#include "common/code/call_chain.h"

#include "common/code/x86_code.h"
#include "common/memory/memory_region.h"

namespace vesk {

// The hook is tested before stock, so a hook equal to stock reports kHook and nothing is written.
CallTarget ClassifyCallTarget(uintptr_t current, uintptr_t stock, uintptr_t hook, bool committedOutside) {
  if (current == hook) return CallTarget::kHook;
  if (current == stock) return CallTarget::kStock;
  return committedOutside ? CallTarget::kForeign : CallTarget::kRefused;
}

CallChain ChainCallSite(uintptr_t hostBase, uintptr_t site, uintptr_t stock, uintptr_t hook, uintptr_t* chain) {
  // Without the image's size nothing can be told to lie outside it.
  const uint32_t hostSize = ImageSize(hostBase);
  for (;;) {
    const uintptr_t current = ReadCallTarget(site);
    if (current == 0) return CallChain::kNotACall;
    const bool outside = hostSize != 0 && IsCommittedCodeOutside(hostBase, hostSize, current);
    switch (ClassifyCallTarget(current, stock, hook, outside)) {
      case CallTarget::kHook:
        return CallChain::kAlreadyHooked;
      case CallTarget::kRefused:
        return CallChain::kRefusedTarget;
      case CallTarget::kStock:
      case CallTarget::kForeign:
        break;
    }
    // Published before the exchange, so a thread that reaches the hook right after it already
    // finds the target to call next.
    __atomic_store_n(chain, current, __ATOMIC_SEQ_CST);
    bool exchanged = false;
    if (!ExchangeRel32Target(site, kOpCall, current, hook, &exchanged)) return CallChain::kUnwritable;
    if (exchanged) return CallChain::kInstalled;
  }
}

}  // namespace vesk
