// The FIREWORKS sky show: the ambience state built once per loaded effect file from a
// private copy of it, six launchers that fire at random times drawn from the host's own
// random generator, and the sky bursts they launch, each built in three passes over
// records of the effect file whose placement is checked before anything is read. Game
// thread only.
#pragma once

#include <cstdint>

#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/effects/burst_records.h"
#include "maps/extra_stages/effects/effect_host.h"

namespace TarnMaps::ExtraStages {

// ---- the camera record of GameViewCamera, the burst constructors and the effect file

inline constexpr uint32_t kCameraFrom = 0x84;  // x, y, z of the eye
inline constexpr uint32_t kCameraTo = 0x94;    // x, y, z of the point looked at
inline constexpr uint32_t kBurstConstructorA = GameModule42380;
inline constexpr uint32_t kBurstConstructorB = GameModule803B0;
inline constexpr uint32_t kAmbientBankOffset = 0x59930;  // into the file copy: GameEffectBankGet's argument

// ---- the ambience state

inline constexpr uint32_t kLaunchers = 6;
inline constexpr int32_t kSkyClassCode = -9;
inline constexpr uint32_t kSkyNode = 2;

struct AmbientState {
  uint32_t copyBegin;  // the driver's own copy of the effect file (host addresses)
  uint32_t copyEnd;
  uint32_t copyCapacity;
  uint32_t owner;  // the host the show belongs to; 0 after a reset
  int32_t classCode;
  uint32_t model;  // effect-bank owner of node 2
  SpawnParameters spawnTemplate;
  int32_t launchTimers[kLaunchers];
};

// Ends the owner's sky bursts and clears the state: owner, model, template and timers
// 0, the file copy emptied (its memory stays until the caller frees it).
void ResetAmbientState(AmbientState* state);

// Step 7 of the FIREWORKS frame: builds the host's ambience state when its bank record
// has none (tried again next frame after a failure), then runs the six launchers.
void SkyShowStep(uintptr_t host);

// ---- random values

// One draw from the host's GameRngB: count down (refill at 0), take the next word,
// temper it as MT19937 does, scale by 2^-32 to f32.
float DrawHostRandom();

// ---- a launcher's firing

struct LaunchDraws {
  int32_t timer;
  float distance;
  float offset[4];  // x, y, z, 0
  uint32_t kind;    // 0..19
  uint32_t cue;     // launch-time boom cue by distance, 0 for none
};
// The launch-time cue by distance: [400, 499], [500, 699], [700, 800]; none otherwise.
uint32_t LaunchBoomCue(float r);
// What launcher i draws (five values, six for launchers 0 and 3 which turn the view
// direction (dx, dz)) through next().
LaunchDraws DrawLaunch(uint32_t launcher, float (*next)(), float dx, float dz);

// ---- the effect-file records

inline constexpr uint32_t kBurstKinds = 20;
struct BurstRow {
  uint32_t record;
  uint32_t count;
  uint32_t mask;
};
struct BurstPairRow {
  uint32_t a;
  uint32_t b;
};
extern const BurstRow SkyBurstRows[kBurstKinds];
extern const BurstPairRow SkyBurstPairRows[kBurstKinds];

}  // namespace TarnMaps::ExtraStages
