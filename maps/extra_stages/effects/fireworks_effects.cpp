/*
 * Keeps the FIREWORKS state of each host in function-local statics. Flame rows live in a vector
 * that is searched linearly by host. A single CoconutState is reset whenever another host takes
 * it. RemoveFireworksEffectActors ends the host's actors of each FIREWORKS kind through EndActors,
 * then drops the host's rows.
 */
#include "maps/extra_stages/effects/fireworks_effects.h"

#include <algorithm>

#include "maps/extra_stages/ball/ball_effect.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/fireworks_flames.h"
#include "maps/extra_stages/effects/light_actor.h"

namespace TarnMaps::ExtraStages {

FireworksEffectsRow FreshEffectsRow(uint32_t host) {
  FireworksEffectsRow row = {};
  row.host = host;
  row.waveCountdown = kWaveCountdownStart;
  row.waveOrigin = kNoWaveOrigin;
  return row;
}

std::vector<FireworksEffectsRow>& FireworksEffectsRows() {
  static std::vector<FireworksEffectsRow> rows;
  return rows;
}

// Returns the first row whose host matches. The pointer is into the vector, so adding or erasing
// rows invalidates it.
FireworksEffectsRow* EffectsRowOf(uintptr_t host) {
  for (FireworksEffectsRow& row : FireworksEffectsRows()) {
    if (row.host == static_cast<uint32_t>(host)) return &row;
  }
  return nullptr;
}

CoconutState& Coconuts() {
  static CoconutState state = {};
  return state;
}

uint32_t TotalLanded(const CoconutState& s) { return s.landed[0] + s.landed[1] + s.landed[2]; }

// Everything is cleared first. The two -1 sentinels are set afterwards because zero would name
// palm 0 and player 0.
void ResetCoconuts(uint32_t host) {
  CoconutState& state = Coconuts();
  state = {};
  state.owner = host;
  state.palm = kNoCoconutPalm;
  state.targetPlayer = kNoCoconutPlayer;
}

// Ends the ball, the light, then the three flame kinds, each destroyed in place without clearing
// back references. erase_if removes every row of the host, duplicates included.
uint32_t RemoveFireworksEffectActors(uintptr_t host) {
  uint32_t ended = EndActors(BallActorKind(), host, ActorEnding::DestroyInPlace);
  ended += EndActors(LightActorKind(), host, ActorEnding::DestroyInPlace);
  for (const ActorKind* flames : {&RowFlameKindA(), &RowFlameKindB(), &BrazierFlameKind()}) {
    ended += EndActors(*flames, host, ActorEnding::DestroyInPlace);
  }
  std::erase_if(FireworksEffectsRows(),
                [host](const FireworksEffectsRow& row) { return row.host == static_cast<uint32_t>(host); });
  return ended;
}

}  // namespace TarnMaps::ExtraStages
