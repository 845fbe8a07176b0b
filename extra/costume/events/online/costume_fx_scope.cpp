/*
 * Opens and closes the private random scope an effect runs in. Entry first empties the guard, then
 * reads the host's online flag: offline it sets ok at once. Online it takes an online snapshot,
 * requires the trial's admission and usable routing, builds a router scope inside the guard, and
 * keeps ok only if that scope proves open on this thread. Leave closes the scope only when ok was
 * set, and always empties the guard afterwards.
 */
#include "extra/costume/events/online/costume_fx_scope.h"

#include <windows.h>

#include <cstdio>

#include "extra/costume/events/event_host.h"
#include "extra/costume/events/online/online_trial.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

namespace Rng = NativeEffectRngTls;

// This thread's last refusal line.
thread_local bool t_refusalLogged = false;
// Tick of this thread's last refusal line; refusals are logged at most once per kFxRefusalLineMs,
// and t_refusalLogged lets the very first refusal log whatever this value is.
thread_local uint64_t t_lastRefusalLine = 0;

// The format takes one %u; the line is cut to kFxLineCapacity bytes.
void Log(const char* format, uint32_t status) {
  char line[kFxLineCapacity];
  std::snprintf(line, sizeof line, format, status);
  PushCostumeLog(line);
}

// The scope holds a level of this thread's router state, in its current generation.
bool OpenOnThisThread(const Rng::Scope& scope, Rng::Router& router) {
  // Each check must hold: an active scope with state, that state being the router's current one,
  // owned by this thread, not poisoned, at the scope's depth and carrying its generation token.
  // One failure leaves ok at 0.
  const Rng::ThreadRngState* state = scope.state;
  return scope.active != 0 && state != nullptr && router.Current(false) == state &&
         state->threadId == GetCurrentThreadId() && state->poisoned == 0 && state->depth == scope.depth &&
         state->generation == scope.token;
}

bool RoutingUsable(Rng::Router& router) {
  return RuntimeGlue::RngRoutingReady() && router.IsConfigured() && RuntimeGlue::RngHooksIntact();
}

}  // namespace

void EnterCostumeFxScope(CostumeFxGuard& guard) {
  // Clearing first means every early return below leaves ok at 0 with no scope.
  guard.ok = 0;
  guard.scope.reset();
  uint8_t online = 0;
  if (CostumeHostBase() == 0 || !ReadEventU8(EventHostAt(GameOnlineFlags), online)) return;
  if ((online & kOnlineBit) == 0) {
    guard.ok = 1;
    return;
  }
  // Online, taking the snapshot also moves the frame clock on, so each effect entry is an
  // observation of the counter.
  const OnlineSnapshot s = TakeOnlineSnapshot();
  if (!s.valid || !DecideOnlineTrial(s).Admitted()) return;
  Rng::Router& router = RuntimeGlue::EffectRngRouter();
  if (!RoutingUsable(router)) return;
  Rng::EmplaceScope(guard.scope, router, {true, s.rollbackKnown, false, true});
  guard.ok = OpenOnThisThread(*guard.scope, router) ? 1 : 0;
  if (guard.ok != 0) return;
  // Unsigned difference: a refusal at 5000 and another at 5600 gives 600 < 1000, so nothing is
  // logged; at 6000 the line is written again.
  const uint64_t now = EventTickCount();
  if (t_refusalLogged && now - t_lastRefusalLine < kFxRefusalLineMs) return;
  t_refusalLogged = true;
  t_lastRefusalLine = now;
  Log("Costume FX RNG admission refused: status=%u", guard.scope->status);
}

void LeaveCostumeFxScope(CostumeFxGuard& guard) {
  if (guard.scope && guard.ok != 0) {
    // Any exit other than kExitReleased is logged, but the guard is emptied all the same.
    const uint32_t exit = guard.scope->Close();
    if (exit != Rng::kExitReleased) Log("Costume FX RNG scope exit refused: status=%u", exit);
  }
  guard.scope.reset();
  guard.ok = 0;
}

}  // namespace vesk::extra
