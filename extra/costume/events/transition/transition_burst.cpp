/*
 * Shows a costume change with a burst at the fighter. It tries the costume's own particle or piece
 * effects first and the host's native transition burst second. EmitTransitionBurst filters on the
 * transition option, the change flag and the switch, then runs BurstInScope inside a costume
 * effects scope. BurstInScope checks, in order, the host signatures, the transition context, the
 * effect context, the effects mode and the bone position; each failed step pushes its own refusal
 * line and returns. The native burst is not called while the renderer is online-only, and each
 * native call is logged with the actor and its two result words.
 */
#include "extra/costume/events/transition/transition_burst.h"

#include <cmath>
#include <cstdio>

#include "common/host/host_address.h"
#include "extra/costume/effects/costume_pieces.h"
#include "extra/costume/effects/effect_host_calls.h"
#include "extra/costume/effects/schoolgirl_particles.h"
#include "extra/costume/events/online/costume_fx_scope.h"
#include "extra/costume/events/transition/transition_sound.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/state_costumes.h"
#include "extra/kit/host_access.h"
#include "extra/kit/host_places.h"

namespace vesk::extra {
namespace {

constexpr size_t kLineCapacity = 192;
constexpr size_t kPositionComponents = 4;

constexpr const char* kGuardRefused =
    "Transition burst refused: context, active actor, model or native signature guard.";
constexpr const char* kContextRefused =
    "Transition burst refused: effect clock, resource manager or native effect list unavailable.";
constexpr const char* kModeRefused = "Transition burst refused: native visual-effects mode predicate.";
constexpr const char* kPositionRefused = "Transition burst refused: invalid native bone position.";
constexpr const char* kOnlineRefused =
    "Online costume particles refused: supported port resources unavailable; unisolated fallback not submitted.";

// The first bytes of the host routines the burst relies on, in the order compared.
struct Signature {
  uint32_t offset;
  uint8_t bytes[6];
  // Number of leading bytes compared. With 5, the sixth byte of the array stays zero and is
  // ignored.
  size_t length;
};
// The loop stops at the first mismatch, and one mismatch refuses the whole burst before any host
// data is read.
constexpr Signature kSignatures[] = {
    {GameTransitionBurst, {0x55, 0x8B, 0xEC, 0x6A, 0xFF}, 5},
    {GameBurstNeighbour, {0x55, 0x8B, 0xEC, 0x6A, 0xFF}, 5},
    {GameActorNodePosition, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x54}, 6},
    {GameEffectsModeOn, {0x55, 0x8B, 0xEC, 0x6A, 0xFF}, 5},
};

struct EffectContext {
  uint32_t clock;
  uint32_t modelBlock;
};

bool SignaturesHold() {
  for (const Signature& s : kSignatures) {
    if (!HostBytesEqual(PreferredFromOffset(s.offset), s.bytes, s.length)) return false;
  }
  return true;
}

// The clock pointer must be nonzero and at most kLargestClockPointer, so its four-byte word fits
// below the top of the address space. The resource manager's first word becomes modelBlock and
// must be nonzero. The effect list header must pass the access check for its
// kNativeEffectListBytes.
bool ReadEffectContext(EffectContext& context) {
  uint32_t clockPointer = 0;
  if (!ReadHostU32(EventHostAt(GameEffectClockPtr), clockPointer) || clockPointer == 0 ||
      clockPointer > kLargestClockPointer || !ReadHostU32(clockPointer, context.clock))
    return false;
  uint32_t manager = 0;
  if (!ReadHostU32(EventHostAt(GameResourceManagerPtr), manager) || !ReadHostU32(manager, context.modelBlock) ||
      context.modelBlock == 0)
    return false;
  return RangeAccessible(EventHostAt(GameNativeEffectList), kNativeEffectListBytes, true);
}

// All four components are checked, the fourth too. NaN, infinities and any magnitude above
// kLargestBonePosition refuse the position.
bool PositionUsable(const float (&position)[kPositionComponents]) {
  for (const float component : position) {
    if (!std::isfinite(component) || std::fabs(component) > kLargestBonePosition) return false;
  }
  return true;
}

// Returns true when our own effect was made. kBurstDestruction makes costume pieces and any other
// kind makes the Schoolgirl particles. A false result lets BurstInScope fall through to the native
// burst.
bool MadeByCostumeEffects(const ActorSnapshot& snapshot, uint32_t kind, const EffectContext& context) {
  if (kind != kBurstDestruction) return CreateSchoolgirlParticles(snapshot, context.clock, context.modelBlock);
  return CreateCostumePieces(snapshot, context.clock, context.modelBlock);
}

void* AsPointer(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

void BurstInScope(const ActorSnapshot* snapshot, uint32_t kind) {
  const TransitionContext guard = ReadTransitionContext(snapshot);
  // The switch was already checked by EmitTransitionBurst but is read again here, together with
  // the online trial's admission.
  const bool admitted = guard.admitted && RuntimeGlue::CurrentSwitches().nativeTransitionBurst;
  if (!SignaturesHold() || !guard.model || !guard.active || !admitted) {
    PushCostumeLog(kGuardRefused);
    return;
  }
  EffectContext context{};
  if (!ReadEffectContext(context)) {
    PushCostumeLog(kContextRefused);
    return;
  }
  if (!HostEffectsModeOn()) {
    PushCostumeLog(kModeRefused);
    return;
  }
  float position[kPositionComponents] = {};
  // The host is given the address of the zeroed local array to fill with node kBurstNode's
  // position.
  CostumeFxHost::HostActorNodePosition(reinterpret_cast<uintptr_t>(position), snapshot->actor, kBurstNode);
  if (!PositionUsable(position)) {
    PushCostumeLog(kPositionRefused);
    return;
  }
  if (MadeByCostumeEffects(*snapshot, kind, context)) return;
  if (IsOnlineRenderOnly()) {
    PushCostumeLog(kOnlineRefused);
    return;
  }
  uint32_t result[2] = {};
  // The effect list address is passed as a 32-bit value. result receives two words, which the log
  // line prints as pointers.
  HostTransitionBurst(result, snapshot->actor, context.clock, position,
                      static_cast<uint32_t>(EventHostAt(GameNativeEffectList)));
  char line[kLineCapacity];
  std::snprintf(line, sizeof line,
                "OFFLINE experimental native transition burst actor=%p result=%p node=%p; visual resemblance "
                "unvalidated",
                AsPointer(snapshot->actor), AsPointer(result[0]), AsPointer(result[1]));
  PushCostumeLog(line);
}

}  // namespace

void EmitTransitionBurst(const ActorSnapshot* snapshot, uint32_t on, uint32_t kind) {
  // kind != kBurstDestruction selects the transformation option, so a destruction burst follows
  // only the destruction option.
  if (!StateCostumes::IsTransitionEnabled(kind != kBurstDestruction) || on == 0 ||
      !RuntimeGlue::CurrentSwitches().nativeTransitionBurst)
    return;
  CostumeFxGuard guard;
  // LeaveCostumeFxScope runs whether or not guard.ok admitted the burst, so every Enter is paired.
  EnterCostumeFxScope(guard);
  if (guard.ok != 0) BurstInScope(snapshot, kind);
  LeaveCostumeFxScope(guard);
}

}  // namespace vesk::extra
