/*
 * Ends a launched FIREWORKS ball on a host. FinishBallBeforeHide counts the finish, plays the
 * finish cue, stops the host's launch trails and builds the finish effects on the ball node. It
 * then returns the row to idle and takes the ball node out of collision and view. ForEachTrail
 * walks the game's actor list and hands each matching trail actor to a callback; StopBallTrails
 * uses that callback to stop emission, and BallTrailLive uses it to test for remaining modules.
 * The counters touched here are the process-wide set from BallCounts, which the spectator sync
 * also reads and writes.
 */
#include "maps/extra_stages/ball/ball_finish.h"

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/ball/ball_contact.h"
#include "maps/extra_stages/ball/ball_effect.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {
namespace {

using NodeSoundFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t one, uintptr_t zero);
using NodeShowFn = void(VESK_CDECL*)(uintptr_t renderObject, uintptr_t visible, uintptr_t display);
using SolidNodeFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t on);

// Returns the row only when it exists and is of the FIREWORKS variant, so callers can treat null
// as "not a ball host".
HostRow* BallRow(uintptr_t host) {
  HostRow* row = FindHostRow(host);
  return row != nullptr && row->variant == kVariantFireworks ? row : nullptr;
}

// The finish effects on node 1, when the stage's effects are on and the host is a live
// FIREWORKS host: kinds 1, 3 and 2 from node 1's model (else the stage resource's).
void BuildFinishEffects(uintptr_t host, uintptr_t ball) {
  if (ball == 0 || !EsSwitch(EsKey::Gimmicks_FIREWORKS_Effects)) return;
  // Both the tag and the stage id must match, so a host object of another kind or stage gets no
  // effects.
  if (EffectWord(host + offsetof(Ps4Host, tag)) != kPs4HostTag) return;
  if (EffectWord(host + offsetof(Ps4Host, hostStageId)) != kFireworksStageId) return;
  const uint32_t model = EffectModel(ball, host);
  // A zero model leaves the node without finish effects.
  if (model == 0) return;
  for (uint32_t kind : {kBallFlash, kBallBurst, kBallSpray}) BuildBallEffect(model, ball, host, kind);
}

// Each launch trail (ball actor of kind 0) of the host, until visit answers false.
template <typename Visit>
void ForEachTrail(uintptr_t host, Visit visit) {
  const EffectClassTable& table = BallEffectClass();
  // An empty first slot means the ball effect class was never built, so no actor can carry its
  // table and the walk is skipped.
  if (table.slots[0] == 0) return;
  // Actors are matched by comparing their class word with this table's host-side address.
  const uint32_t tableWord = EffectHostWord(&table);
  for (uint32_t link = EffectWord(EffectHostAt(GameActorList)); link != 0;
       link = EffectWord(vesk::HostPointer(link) + kLinkNext)) {
    const uintptr_t object = vesk::HostPointer(EffectWord(vesk::HostPointer(link) + kLinkObject));
    // Links with no object, and actors of other classes, are skipped before any ball field is
    // read.
    if (object == 0 || EffectWord(object + kObjectClass) != tableWord) continue;
    if (EffectWord(object + kBallOwner) != host || EffectWord(object + kBallKind) != kBallTrailKind) continue;
    // A false answer from visit ends the walk at once.
    if (!visit(object)) return;
  }
}

}  // namespace

void StopBallTrails(uintptr_t host) {
  ForEachTrail(host, [](uintptr_t object) {
    // Returning true keeps the walk going, so every trail of the host is stopped, not just the
    // first.
    HostEmitterStop(object + kBallFirstGroupSecondEmitter);
    return true;
  });
}

bool BallTrailLive(uintptr_t host) {
  bool live = false;
  ForEachTrail(host, [&live](uintptr_t object) {
    // The walk stops at the first trail whose emitter still has modules, leaving live true; with
    // no matching trail it stays false.
    live = EffectWord(object + kBallFirstGroupSecondEmitter + kEmitterModules) != 0;
    return !live;
  });
  return live;
}

void FinishBallBeforeHide(uintptr_t host) {
  const HostRow* launched = BallRow(host);
  // Only a launched ball finishes; launched is cleared below, so a second call for the same launch
  // does nothing.
  if (launched == nullptr || launched->ball.launched != 1) return;
  BallCounters& counters = BallCounts();
  ++counters.finishes;
  // The contact flag is moved rather than copied, so the next finish starts from no contact.
  counters.finishByContact = counters.contactPending;
  counters.contactPending = 0;
  LogBallDiag(host, "finish-before-hide");

  const uintptr_t ball = NodeAt(host, kBallNode);
  if (ball != 0 && EsSwitch(EsKey::Gimmicks_Console_Audio) &&
      ConsoleChainActive(static_cast<uint32_t>(host), AudioProfile::Fireworks)) {
    HostAt<NodeSoundFn>(GameNodeSound)(kBallFinishCue, ball, 1, 0);
  }
  // Trails are stopped before the finish effects are built on the same node.
  StopBallTrails(host);
  BuildFinishEffects(host, ball);

  // The row is fetched again after the cue, trail and effect calls; if it is gone by then, the
  // reset is skipped.
  HostRow* row = BallRow(host);
  if (row == nullptr) return;
  row->ball.launched = 0;
  row->ball.launchPending = 0;
  row->ball.armed = 0;
  row->ball.launchDelay = -1;
  if (row->block != 0) *reinterpret_cast<uint8_t*>(vesk::HostPointer(row->block) + kBodyEnabled) = 0;
  if (ball == 0) return;
  // Takes the ball node out of the host's solid list (last argument 0), then hides its render
  // object on the host display.
  HostAt<SolidNodeFn>(GameNodeCollision)(host + kHostSolidList, ball, 0);
  const uintptr_t render = vesk::HostPointer(EffectWord(ball + kNodeRenderObject));
  if (render != 0) HostAt<NodeShowFn>(GameNodeShow)(render, 0, host + kHostDisplay);
}

}  // namespace TarnMaps::ExtraStages
