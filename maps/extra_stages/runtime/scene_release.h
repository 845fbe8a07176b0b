// The TITAN scene-event actors a host leaves behind, the driver's trigger state that
// names a host, and the TITAN spectator-sync record with its reset. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maps/extra_stages/effects/effect_actors.h"

namespace TarnMaps::ExtraStages {

// ---- the scene-event actor kinds 1 to 5: their class tables, built by their first spawn

inline constexpr uint32_t kSceneKinds = 5;
EffectClassTable& SceneEffectClass(uint32_t kind);  // kind 1 to 5
const ActorKind& SceneActorKind(uint32_t kind);

// ---- the TITAN driver's trigger state

struct SceneKindTrigger {
  uint32_t host;  // 0: disarmed
  float startFrame;
  float lastElapsed;
};
struct IdleTrigger {
  uint32_t host;
  uint32_t pending;  // bits 0..3: idle sounds to play
};
inline constexpr uint32_t kFirstArmedKind = 2;
struct TitanSceneTriggers {
  uint32_t figureHost;  // the host whose titan figure the timeline drives
  uint8_t figureSpawn;  // latch of the kind-1 effect
  uint32_t phase2Host;  // the host whose wagon-scene timeline is armed
  IdleTrigger idle;
  SceneKindTrigger kinds[kSceneKinds - 1];  // kinds 2 to 5
};
TitanSceneTriggers& SceneTriggers();

// ---- the TITAN sync record

struct SyncComponent {
  uint32_t record;
  uint32_t callbacks;
};
struct SyncCallbacks {
  uint32_t read;
  uint32_t write;
  uint32_t apply;
};

struct TitanSyncState {
  uint32_t receivedFrame;  // float bits
  uint32_t receivedPhase;
  uint32_t bodyWord;  // copy of the host's body word
  uint8_t phase2Started;
  uint8_t side;
  uint8_t wagonPlaced;
  uint8_t node66Collision;
  uint8_t node40Rule;
  uint8_t figureActive;
  uint8_t broken[6];
  uint8_t events[11];
  uint8_t pad23;
  float previousFrame;
  float currentFrame;
  float frameStep;
  uint32_t phase;
  uint8_t restartPending;
  uint8_t pad35[3];
  float restartOffset;
  uint32_t receivedPhaseSeen;
  uint8_t cleared40;
  uint8_t pad41[3];
  int32_t applyMark;  // -1 after reset, 0 after an apply
  uint32_t word48;
  float headYaw;
  float wagonCountdown;
  uint8_t appliedBroken[6];
  uint8_t pad5A[2];
  SyncComponent component;
  uint8_t componentFlags[2];
  uint8_t pad66[2];
  uint32_t owner;  // the owning host, 0 when not installed
  uint32_t slot;   // address of the component slot it sits in
  uint32_t value;  // what was written into the slot
  uint8_t applyFailed;
  uint8_t pad75[3];
  SyncCallbacks callbacks;
  uint32_t titanHostAddress;
  uint32_t applyBreakState;
};
static_assert(sizeof(TitanSyncState) == 140);
static_assert(offsetof(TitanSyncState, bodyWord) == 0x08 && offsetof(TitanSyncState, phase2Started) == 0x0C);
static_assert(offsetof(TitanSyncState, side) == 0x0D && offsetof(TitanSyncState, wagonPlaced) == 0x0E);
static_assert(offsetof(TitanSyncState, node66Collision) == 0x0F && offsetof(TitanSyncState, node40Rule) == 0x10);
static_assert(offsetof(TitanSyncState, figureActive) == 0x11 && offsetof(TitanSyncState, broken) == 0x12);
static_assert(offsetof(TitanSyncState, events) == 0x18 && offsetof(TitanSyncState, previousFrame) == 0x24);
static_assert(offsetof(TitanSyncState, currentFrame) == 0x28 && offsetof(TitanSyncState, frameStep) == 0x2C);
static_assert(offsetof(TitanSyncState, phase) == 0x30 && offsetof(TitanSyncState, restartPending) == 0x34);
static_assert(offsetof(TitanSyncState, restartOffset) == 0x38 && offsetof(TitanSyncState, receivedPhaseSeen) == 0x3C);
static_assert(offsetof(TitanSyncState, cleared40) == 0x40 && offsetof(TitanSyncState, applyMark) == 0x44);
static_assert(offsetof(TitanSyncState, word48) == 0x48 && offsetof(TitanSyncState, headYaw) == 0x4C);
static_assert(offsetof(TitanSyncState, wagonCountdown) == 0x50 && offsetof(TitanSyncState, appliedBroken) == 0x54);
static_assert(offsetof(TitanSyncState, component) == 0x5C && offsetof(TitanSyncState, componentFlags) == 0x64);
static_assert(offsetof(TitanSyncState, owner) == 0x68 && offsetof(TitanSyncState, slot) == 0x6C);
static_assert(offsetof(TitanSyncState, value) == 0x70 && offsetof(TitanSyncState, applyFailed) == 0x74);
static_assert(offsetof(TitanSyncState, callbacks) == 0x78 && offsetof(TitanSyncState, titanHostAddress) == 0x84);
static_assert(offsetof(TitanSyncState, applyBreakState) == 0x88);

TitanSyncState& TitanSync();

// Takes the component out of its slot (when the slot still holds it) and brings the
// record to its start state, with no restart pending.
void ResetTitanSyncState();

// ---- release

// Destroys the host's kind-3 scene actors in place and clears kind 3's trigger when it
// names the host.
void ReleaseGroupActors(uintptr_t host);

// Destroys every scene-event actor of the host in place, clears the triggers that name
// it, and when it drives the titan figure, forgets it and resets the sync record.
void ReleaseHostActors(uintptr_t host);

}  // namespace TarnMaps::ExtraStages
