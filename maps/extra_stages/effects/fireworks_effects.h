// The FIREWORKS stage's effect state that each of its hosts starts afresh: the flame row
// of a host, the coconut gimmick (one host at a time), and the removal of a host's
// FIREWORKS effect actors that its initialiser and its teardown share. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TarnMaps::ExtraStages {

// One per FIREWORKS host with the stage's effects on.
struct FireworksEffectsRow {
  uint32_t host;
  uint8_t waveActive;
  int32_t waveCountdown;  // frames until the next wave step
  int32_t leftFront;      // next row index relit going down; below 0: done
  int32_t rightFront;     // next row index relit going up; above 11: done
  int32_t burstWindow;
  uint8_t toggle;
  uint8_t appliedToggle;
  int32_t toggleIndex;
  int32_t waveOrigin;  // -1: no wave ran
  uint8_t created;     // the row and brazier flames exist
};
static_assert(sizeof(FireworksEffectsRow) == 40 && offsetof(FireworksEffectsRow, toggle) == 24 &&
              offsetof(FireworksEffectsRow, created) == 36);

inline constexpr int32_t kWaveCountdownStart = 5;
inline constexpr int32_t kNoWaveOrigin = -1;
// A new host's row: no wave, the countdown at its start.
FireworksEffectsRow FreshEffectsRow(uint32_t host);

std::vector<FireworksEffectsRow>& FireworksEffectsRows();
// The host's flame row, or null when the host has none.
FireworksEffectsRow* EffectsRowOf(uintptr_t host);

inline constexpr uint32_t kCoconutPalms = 3;  // palm 0, palm 1, anything else
inline constexpr uint32_t kCoconutAxes = 3;
inline constexpr int32_t kNoCoconutPalm = -1;
inline constexpr int32_t kNoCoconutPlayer = -1;

struct CoconutState {
  uint32_t owner;  // the FIREWORKS host the coconuts belong to
  uint8_t nodesHidden;
  uint8_t dropArmed;
  uint8_t falling;
  uint8_t landRequest;
  float dropTimer;
  uint32_t fallFrames;
  int32_t palm;          // 0: node 29, 1: node 30
  int32_t targetPlayer;  // 0 or 1
  uint32_t landed[kCoconutPalms];
  float target[kCoconutAxes];
  uint32_t fallingNode;
  uint8_t stunGiven;
  uint8_t stunCuePlayed;
};
CoconutState& Coconuts();
// The coconuts landed so far, over every palm.
uint32_t TotalLanded(const CoconutState& s);
// The coconuts now belong to host: everything else cleared, no palm and no player.
void ResetCoconuts(uint32_t host);

// Ends every FIREWORKS effect actor the host owns (the ball's, the lights') in place and
// erases the host's flame rows. The number of actors ended.
uint32_t RemoveFireworksEffectActors(uintptr_t host);

}  // namespace TarnMaps::ExtraStages
