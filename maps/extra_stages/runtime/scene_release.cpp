/*
 * Keeps the class tables, trigger state and sync record of the five TITAN scene-event actor kinds,
 * and tears down what a host leaves behind. The kinds differ in group layout: kinds 1 and 2 use
 * three groups, kind 3 six, kinds 4 and 5 one. ReleaseHostActors destroys each kind's actors in
 * place and clears every trigger naming the host. Only when that host drives the titan figure does
 * it reset the sync record, after all the actors are gone.
 */
#include "maps/extra_stages/runtime/scene_release.h"

#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/effects/effect_host.h"

namespace TarnMaps::ExtraStages {
namespace {

EffectClassTable g_sceneClasses[kSceneKinds] = {};
TitanSceneTriggers g_triggers = {};
TitanSyncState g_titanSync = {};

const ActorKind kSceneKinds3Groups[2] = {
    {&g_sceneClasses[0], kSceneOwner3Groups, kSceneEmitters3, kSceneSecond3, kSceneGroups3},
    {&g_sceneClasses[1], kSceneOwner3Groups, kSceneEmitters3, kSceneSecond3, kSceneGroups3},
};
const ActorKind kSceneKind6Groups = {&g_sceneClasses[2], kSceneOwner6Groups, kSceneEmitters6, kSceneSecond6,
                                     kSceneGroups6};
const ActorKind kSceneKinds1Group[2] = {
    {&g_sceneClasses[3], kSceneOwner1Group, kSceneEmitters1, kSceneSecond1, kSceneGroups1},
    {&g_sceneClasses[4], kSceneOwner1Group, kSceneEmitters1, kSceneSecond1, kSceneGroups1},
};
const ActorKind* const kSceneActorKinds[kSceneKinds] = {&kSceneKinds3Groups[0], &kSceneKinds3Groups[1],
                                                        &kSceneKind6Groups, &kSceneKinds1Group[0],
                                                        &kSceneKinds1Group[1]};

constexpr uint8_t kResetCollision = 1;
constexpr int32_t kResetApplyMark = -1;

void ClearKindTrigger(uint32_t kind, uintptr_t host) {
  // Only kinds 2 to 5 have a slot here (kind 2 is kinds[0]); kind 1's state is figureHost and
  // figureSpawn instead. A trigger armed for another host is left untouched.
  SceneKindTrigger& trigger = g_triggers.kinds[kind - kFirstArmedKind];
  if (trigger.host == static_cast<uint32_t>(host)) trigger = {};
}

void ReleaseKind(uint32_t kind, uintptr_t host) {
  EndActors(SceneActorKind(kind), host, ActorEnding::DestroyInPlace);
}

}  // namespace

// Valid for kind 1 to 5 only; kind 1 is g_sceneClasses[0].
EffectClassTable& SceneEffectClass(uint32_t kind) { return g_sceneClasses[kind - 1]; }
const ActorKind& SceneActorKind(uint32_t kind) { return *kSceneActorKinds[kind - 1]; }
TitanSceneTriggers& SceneTriggers() { return g_triggers; }
TitanSyncState& TitanSync() { return g_titanSync; }

void ResetTitanSyncState() {
  TitanSyncState& s = g_titanSync;
  // The slot is zeroed only while it still holds the value written at install, so a slot something
  // else has since filled keeps its contents.
  if (s.owner != 0) {
    const uintptr_t slot = vesk::HostPointer(s.slot);
    if (slot != 0 && EffectWord(slot) == s.value) PutEffectWord(slot, 0);
    s.owner = s.slot = s.value = 0;
  }
  // Everything but the component and its callbacks.
  const SyncComponent component = s.component;
  const SyncCallbacks callbacks = s.callbacks;
  s = {};
  s.component = component;
  s.callbacks = callbacks;
  // After the wipe, applyMark is -1 (no apply yet) and both node flags restart at 1, not 0.
  s.applyMark = kResetApplyMark;
  s.node66Collision = kResetCollision;
  s.node40Rule = kResetCollision;
}

void ReleaseGroupActors(uintptr_t host) {
  constexpr uint32_t kGroupKind = 3;
  ReleaseKind(kGroupKind, host);
  ClearKindTrigger(kGroupKind, host);
}

void ReleaseHostActors(uintptr_t host) {
  const uint32_t owner = static_cast<uint32_t>(host);
  ReleaseKind(1, host);
  // figureHost itself stays set here, so the check after every kind is released still sees it;
  // only the kind-1 latch drops now.
  if (g_triggers.figureHost == owner) g_triggers.figureSpawn = 0;
  if (g_triggers.phase2Host == owner) g_triggers.phase2Host = 0;
  if (g_triggers.idle.host == owner) g_triggers.idle = {};
  ReleaseKind(2, host);
  ClearKindTrigger(2, host);
  ReleaseGroupActors(host);
  for (uint32_t kind = 4; kind <= kSceneKinds; ++kind) {
    ReleaseKind(kind, host);
    ClearKindTrigger(kind, host);
  }
  // The sync reset runs last, after every kind's actors are destroyed, and only for the host
  // driving the figure.
  if (g_triggers.figureHost != owner) return;
  g_triggers.figureHost = 0;
  ResetTitanSyncState();
}

}  // namespace TarnMaps::ExtraStages
