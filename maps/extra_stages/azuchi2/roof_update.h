// The AZUCHI2 roof host's class slots 6 (the per-frame update) and 2 (the teardown),
// each continuing into the console-stage host's own, and what they share with the
// roof's answers: the move to the courtyard and the body refresh. Game thread only,
// except the falling-player word taken by an atomic exchange.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/azuchi2/host_places.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kFallScene = 0x4EE;
inline constexpr uint32_t kSpectatorScenes[] = {799, 800, 1188};
inline constexpr uint32_t kWallSoundWaitMax = 91;  // the frame that drops a waiting wall sound
inline constexpr uint32_t kBirdNodes[] = {419, 421, 422, 423, 424, 425, 426};
inline constexpr float kCameraBelowCourtyard = -10.0f;

// Class slot 6: this-call on the host with the step of this update; the callee removes it.
void VESK_THISCALL UpdateAzuchi2(uintptr_t host, float step);
// Class slot 2: this-call on the host.
void VESK_THISCALL TeardownAzuchi2(uintptr_t host);

// Level 1: the courtyard's ops applied (torches that fell keep their state), the bodies
// and the torch flames refreshed, the effect banks and the switch logged.
void SwitchToCourtyard(uintptr_t host);
// Each body entry is active when active is set and its node exists with a render object
// (an intact list only).
void RefreshBodies(uintptr_t host, bool active);

// A bird's next motion for a draw r: 5 below 0.2, 10 below 0.4, else (also for a draw
// outside [0, 1)) 0.
uint32_t BirdMotion(float r);

// Where the slots continue: the console-stage host's HostUpdate and HostTeardown, or the
// test's (null: the host's again).
struct Azuchi2HostSlots {
  void(VESK_THISCALL* update)(uintptr_t host, float step);
  void(VESK_THISCALL* teardown)(uintptr_t host);
};
void SetAzuchi2HostSlotsForTest(const Azuchi2HostSlots* slots);

}  // namespace TarnMaps::ExtraStages
