/*
 * Tears down and updates a console-stage host object through the thiscall entry points
 * HostTeardown and HostUpdate. Teardown releases, in a fixed order, the state the plug-in keyed to
 * this host: water slots, the FIREWORKS sync, ambient banks, effect actors, donor sounds, audio,
 * actors, the TITAN globals and the tagged solid list. It then calls the Dojo release and finally
 * frees the heap records. Update runs only the gimmicks unless this host is the live TITAN sync
 * host. In that case it replays received broken flags and one-shots between two host calls on the
 * sync component.
 */
#include "maps/extra_stages/lifecycle/host_lifecycle.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/effects/break_effects.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/fireworks_effects.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "maps/extra_stages/host/dojo_class.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/azuchi1_init.h"
#include "maps/extra_stages/init/component_slots.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/init/fireworks_bank.h"
#include "maps/extra_stages/init/fireworks_water.h"
#include "maps/extra_stages/init/titan_init.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/runtime/scene_release.h"

namespace TarnMaps::ExtraStages {
namespace {

using HostObjectFn = void(VESK_THISCALL*)(uintptr_t object);
using WaterVariantFn = void(VESK_CDECL*)(uint32_t variant);
using ArrayFreeFn = void(VESK_THISCALL*)(uintptr_t owner, uintptr_t array);
using NodeSoundFn = void(VESK_CDECL*)(uint32_t event, uintptr_t node, uint32_t play, uint32_t zero);
using NodeSoundStopFn = void(VESK_CDECL*)(uint32_t event, uintptr_t node, uint32_t zero);
using NodeCollisionFn = void(VESK_CDECL*)(uintptr_t solids, uintptr_t node, uint8_t on);

// This flag is OR'd into every sound id before TitanSoundEvent.
constexpr uint32_t kSoundFlag = 0x40000000;
constexpr uint32_t kHostReleasedVariant = 0;

// The host address is cut to 32 bits to match the owner keys held in the records and maps.
uint32_t Owner(uintptr_t host) { return static_cast<uint32_t>(host); }
uintptr_t Field(uintptr_t host, size_t offset) { return host + offset; }

// ---- teardown

void LeaveWaterSlots(uintptr_t host) {
  std::map<uint32_t, uint32_t>& slots = FireworksWaterSlots();
  // The shader variant is reset only by the last owner to leave. This host's slot must actually be
  // erased, the map must then be empty, and the contract check must hold.
  if (slots.erase(Owner(host)) == 0 || !slots.empty() || !FireworksWaterContractHolds()) return;
  HostAt<WaterVariantFn>(GameWaterVariant)(kHostReleasedVariant);
  EsLogf("FIREWORKS water: shader variant reset at stage teardown.");
}

void LeaveFireworksSync(uintptr_t host) {
  if (FireworksSync().owner == Owner(host)) ReleaseFireworksSyncComponent();
}

// The walks in their order; the texture walks wait for their class tables (EndActors
// searches nothing for a kind whose table was never built).
void EndEffectActors(uintptr_t host) {
  // The outer loop runs over tables, so actors end in this table order rather than in kind order,
  // and light actors end last.
  const EffectClassTable* const order[] = {&HitEffectClass(),         &TitanTextureClass(),   &Azuchi1TextureClass(),
                                           &TitanAdditionalClass(),   &TitanSingleModuleClass(), &TitanTrailClass(),
                                           &Azuchi1AdditionalClass()};
  for (const EffectClassTable* table : order) {
    for (const ActorKind* kind : BreakEffectKinds()) {
      if (kind->table == table) EndActors(*kind, host, ActorEnding::DestroyInPlace);
    }
  }
  EndActors(LightActorKind(), host, ActorEnding::DestroyInPlace);
}

void LeaveTitanHost(uintptr_t host) {
  // A TitanHost of 0 means there is no TITAN host. The wagon side is reset through the same atomic
  // exchange that ArmWagon uses.
  if (TitanHost() == 0 || TitanHost() != Owner(host)) return;
  TitanHost() = 0;
  TitanWagonTimer() = kWagonTimerOff;
  TitanWagonSide().exchange(kNoWagonSide);
}

void FreeBodyList(uintptr_t host) {
  const uintptr_t list = Field(host, offsetof(Ps4Host, bodiesBegin));
  const uint32_t owner = EffectWord(Field(host, offsetof(Ps4Host, bodiesOwner)));
  const uint32_t begin = EffectWord(list);
  // Nothing is done when there is no owner or the list is empty (begin equals end).
  if (owner == 0 || begin == EffectWord(Field(host, offsetof(Ps4Host, bodiesEnd)))) return;
  const uintptr_t ownerObject = vesk::HostPointer(owner);
  // The free function is read from the owner object's table at slot kBodyOwnerFreeSlot and is
  // given the list's begin.
  const uint32_t freeSlot = EffectWord(vesk::HostPointer(EffectWord(ownerObject)) + 4 * kBodyOwnerFreeSlot);
  vesk::HostFunction<ArrayFreeFn>(vesk::HostPointer(freeSlot))(ownerObject, vesk::HostPointer(begin));
  const uint32_t self = EffectHostWord(reinterpret_cast<const void*>(list));
  // Begin and end both become the field's own host address, the empty state the check above
  // recognises. The owner is zeroed, so a second call returns early.
  PutEffectWord(list, self);
  PutEffectWord(Field(host, offsetof(Ps4Host, bodiesEnd)), self);
  PutEffectWord(Field(host, offsetof(Ps4Host, bodiesOwner)), 0);
}

void ReleaseTag(uintptr_t host) {
  // Only tagged hosts are released. The tag is cleared at the end, so a repeated call stops here.
  if (EffectWord(Field(host, offsetof(Ps4Host, tag))) != kPs4HostTag) return;
  const uintptr_t solids = Field(host, offsetof(Ps4Host, solidList));
  const SlotLookup lookup = FindComponentSlot(host, EffectWord(HostBase() + GameSolidSlot), SlotRule::Solid);
  // The component slot is cleared only while it still holds this host's solid list; another host's
  // entry stays.
  if (lookup.answer == SlotAnswer::Busy && EffectWord(lookup.slot) == EffectHostWord(reinterpret_cast<const void*>(solids))) {
    PutEffectWord(lookup.slot, 0);
  }
  // The TITAN sound slots are restored only when this host is the donor.
  if (TitanDonor().host != 0 && TitanDonor().host == Owner(host)) RestoreTitanSoundSlots();
  HostAt<HostObjectFn>(GameSolidRelease)(solids);
  FreeBodyList(host);
  PutEffectWord(Field(host, offsetof(Ps4Host, tag)), 0);
  LiveHostRemoved();
}

void FreeHeapBlock(uint32_t block) {
  if (block != 0) HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(vesk::HostPointer(block)));
}

void DropRecords(uintptr_t host) {
  const uint32_t owner = Owner(host);
  std::vector<HostRow>& rows = HostRows();
  // Each record's heap block is freed before the record is erased, and erase returns the next
  // element to continue from.
  for (auto row = rows.begin(); row != rows.end();) {
    if (row->host != owner) {
      ++row;
      continue;
    }
    FreeHeapBlock(row->block);
    row = rows.erase(row);
  }
  std::vector<Azuchi1BodyBlock>& blocks = Azuchi1BodyBlocks();
  for (auto block = blocks.begin(); block != blocks.end();) {
    if (block->host != owner) {
      ++block;
      continue;
    }
    FreeHeapBlock(block->block);
    block = blocks.erase(block);
  }
  Azuchi1BreakRecords().erase(owner);
  Azuchi1FallRecords().erase(owner);
}

// ---- update

bool TitanEventsFor(uintptr_t host) { return HostTagged(host) && GimmickSwitch(EsKey::Gimmicks_TITAN_Events); }

uint32_t Sound(uint32_t id) { return TitanSoundEvent(kSoundFlag | id); }

// The sound is stopped before it is played, so it restarts at the node. No hit or sound is sent
// unless TITAN events are on for a tagged host.
void RestartSound(uintptr_t host, uint32_t id, uint32_t nodeIndex) {
  const uintptr_t node = NodeAt(host, nodeIndex);
  if (!TitanEventsFor(host) || node == 0) return;
  HostAt<NodeSoundStopFn>(GameNodeSoundStop)(Sound(id), node, 0);
  HostAt<NodeSoundFn>(GameNodeSound)(Sound(id), node, 1, 0);
}

bool WagonArmed(uintptr_t host) { return (EffectWord(Field(host, offsetof(Ps4Host, stateBits))) & kWagonArmedBit) != 0; }

void ArmWagon(uintptr_t host, int32_t side) {
  // The wagon arms once: the host must be tagged, the switch on, no side yet published, and the
  // armed bit clear. The side is published last, after the bit and the sound.
  if (!HostTagged(host) || !GimmickSwitch(EsKey::Gimmicks_TITAN_Wagon) || TitanWagonSide().load() != kNoWagonSide ||
      WagonArmed(host)) {
    return;
  }
  const uintptr_t bits = Field(host, offsetof(Ps4Host, stateBits));
  PutEffectWord(bits, EffectWord(bits) | kWagonArmedBit);
  const uintptr_t node = NodeAt(host, kWagonSoundNode);
  if (node != 0) HostAt<NodeSoundFn>(GameNodeSound)(Sound(kWagonSound), node, 1, 0);
  TitanWagonSide().exchange(side);
}

void ApplyBrokenFlags(uintptr_t host, const TitanSyncState& record) {
  // Each set flag is applied on every update that reaches here. The wagon flag arms the wagon with
  // the record's side, and every other flag sends a hit reaction for its node id.
  for (uint32_t flag = 0; flag < std::size(kBrokenNodeIds); ++flag) {
    if (record.broken[flag] == 0) continue;
    if (flag == kWagonBrokenFlag) {
      ArmWagon(host, record.side);
    } else {
      TitanHitReaction(host, 0, kBrokenNodeIds[flag], record.side, 1);
    }
  }
}

// The one-shots in their order: a node id through the hit reactions, or a sound id
// restarted at a node (the node-41 one only while the wagon is armed).
struct OneShot {
  // A nonzero hitNodeId goes through the hit reactions; otherwise sound is restarted at node index
  // node.
  uint32_t hitNodeId;
  uint32_t sound;
  uint32_t node;
};
// Entry i answers record.events[i].
constexpr OneShot kOneShots[11] = {
    {0x0BD40009, 0, 0}, {0x0BD4000A, 0, 0}, {0, 4, 41}, {0x0BD40045, 0, 0}, {0x0BD40046, 0, 0}, {0, 8, 73},
    {0, 8, 74},         {0, 8, 75},         {0, 8, 76}, {0, 7, 3},          {0, 8, 6},
};
// This is the {0, 4, 41} entry, the node-41 sound, played only while the wagon is armed.
constexpr uint32_t kWagonSoundShot = 2;

void ApplyOneShots(uintptr_t host, const TitanSyncState& record) {
  for (uint32_t index = 0; index < std::size(kOneShots); ++index) {
    if (record.events[index] == 0) continue;
    const OneShot& shot = kOneShots[index];
    if (shot.hitNodeId != 0) {
      TitanHitReaction(host, 0, shot.hitNodeId, record.side, 1);
    } else if (index != kWagonSoundShot || WagonArmed(host)) {
      RestartSound(host, shot.sound, shot.node);
    }
  }
}

void WagonCollisions(uintptr_t host, float step) {
  TitanSyncState& record = TitanSync();
  // The countdown and collision switch run only outside received-state mode.
  if (ReceivedStateMode()) return;
  const uintptr_t node40 = NodeAt(host, kWagonSoundNode);
  const uintptr_t node66 = NodeAt(host, kWagonCollisionNode);
  if (node40 == 0 || node66 == 0 || record.wagonPlaced == 0) return;
  // The countdown falls by step on each update while the wagon is placed. For example, at 0.5 with
  // a step of 0.25 it fires on the second update. Clearing wagonPlaced makes the collisions switch
  // only once.
  record.wagonCountdown -= step;
  if (record.wagonCountdown > 0.0f) return;
  record.wagonPlaced = 0;
  const uintptr_t solids = Field(host, offsetof(Ps4Host, solidList));
  HostAt<NodeCollisionFn>(GameNodeCollision)(solids, node66, record.node66Collision);
  HostAt<NodeCollisionFn>(GameNodeCollision)(solids, node40, record.node40Rule != 0 ? 1 : 0);
}

// This is the host address of the sync component inside the plug-in's own TITAN sync record.
uintptr_t ComponentAddress() { return vesk::HostPointer(EffectHostWord(&TitanSync().component)); }

}  // namespace

// A zero host does nothing. The heap records are dropped only after the Dojo release call, and
// ReleaseTag runs before it.
void TearDownHost(uintptr_t host) {
  if (host == 0) return;
  LeaveWaterSlots(host);
  LeaveFireworksSync(host);
  DropAmbientBanks(host);
  EndEffectActors(host);
  RemoveFireworksEffectActors(host);
  RestoreDonorSounds(Owner(host));
  ForgetConsoleAudioHost(Owner(host));
  ReleaseHostActors(host);
  LeaveTitanHost(host);
  ReleaseTag(host);
  HostAt<HostObjectFn>(GameDojoRelease)(host);
  DropRecords(host);
}

void UpdateHost(uintptr_t host, float step) {
  if (host == 0) return;
  // Without a TITAN host, or for another host, or with the sync not live, only the gimmicks run.
  if (TitanHost() == 0 || TitanHost() != Owner(host) || !TitanSyncLive(TitanSync())) {
    UpdateGimmicks(host, step);
    return;
  }
  TitanSyncState& record = TitanSync();
  const uintptr_t component = ComponentAddress();
  HostAt<HostObjectFn>(GameAllocSiteA)(component);
  // The sync is checked again after the first component call; if it is no longer live, the update
  // ends with nothing run.
  if (!TitanSyncLive(record)) return;
  // While the component's hold byte is set, the held byte is marked and the whole update is
  // skipped, gimmicks included.
  if (*reinterpret_cast<const uint8_t*>(component + kComponentHold) != 0) {
    *reinterpret_cast<uint8_t*>(component + kComponentHeld) = 1;
    return;
  }
  ApplyBrokenFlags(host, record);
  ApplyOneShots(host, record);
  UpdateGimmicks(host, step);
  WagonCollisions(host, step);
  HostAt<HostObjectFn>(GameAllocSiteB)(component);
  // Only the one-shot events are cleared, so each plays once; the broken flags stay in the record.
  std::fill(std::begin(record.events), std::end(record.events), uint8_t{0});
}

// These are the thiscall entry points the host calls with the object as this.
void VESK_THISCALL HostTeardown(uintptr_t host) { TearDownHost(host); }
void VESK_THISCALL HostUpdate(uintptr_t host, float step) { UpdateHost(host, step); }

}  // namespace TarnMaps::ExtraStages
