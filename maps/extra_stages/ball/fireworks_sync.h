// The FIREWORKS ball's counters and its spectator-sync record: 35 bits on the host's
// sync stream and the three callbacks the host's sync machinery calls. Game thread only.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/init/fireworks_wire.h"
#include "maps/extra_stages/runtime/scene_release.h"

namespace TarnMaps::ExtraStages {

// ---- the ball's counters, one set for the process

struct BallCounters {
  uint32_t launches;       // BallLaunchCount: +1 whenever a launch delay ends
  uint32_t finishes;       // BallFinishCount: +1 at each finish
  uint8_t finishByContact;  // BallFinishByContact: the contact flag taken at the last finish
  uint8_t contactPending;   // BallContactPending: set by the contact slot just before it finishes
};
BallCounters& BallCounts();

// ---- the record

struct FireworksSyncState {
  SyncComponent component;  // {the record, the callbacks}
  uint8_t componentFlags[2];
  uint32_t owner;  // the host that owns the slot
  uint32_t slot;   // the slot's address
  uint32_t value;  // what was written there
  SyncCallbacks callbacks;
  uint32_t registeredHost;  // 0: not registered
  uint32_t bodyCount;
  uint32_t player;
  uint32_t launches;
  uint32_t finishes;
  int32_t delay;
  uint8_t row[kFireworksRowBytes];
  uint8_t finishByContact;
  uint8_t pending;         // a record was decoded and not yet acted on
  uint8_t countersSeeded;  // the spectator counters hold values
  uint32_t spectatorLaunches;
  uint32_t spectatorFinishes;
};
FireworksSyncState& FireworksSync();

// Received-state mode: bit 0 of this host byte and the defer query (this-call on the
// host object at GameSyncObject) both say so.
inline constexpr uint32_t GameSyncModeByte = 0xF8FF88;
inline constexpr uint32_t GameSyncDeferQuery = 0x525E60;
inline constexpr uint32_t GameSyncObject = 0xF8F208;
// The instance follows the stage state it receives instead of running its own clocks.
bool ReceivedStateMode();

// True while the record belongs to its owner and the owner's slot still holds it.
bool FireworksSyncRegistered(const FireworksSyncState& record);

void VESK_CDECL FireworksSyncRead(uintptr_t data, uintptr_t reader);
void VESK_CDECL FireworksSyncWrite(uintptr_t data, uintptr_t writer);
void VESK_CDECL FireworksSyncApply(uintptr_t data);

// Takes the component out of the slot it sits in (when the slot still holds it) and
// forgets its owner, slot, value, flags, owning host and pending record.
void ReleaseFireworksSyncComponent();

// Puts the component into the host's sync slot when no owner is recorded and the slot
// is free, with fresh counters; "FIREWORKS spectator sync: on." or the refusal line.
// True when installed.
bool InstallFireworksSyncComponent(uintptr_t host);

// What the writer sends for a host (its row, when one of the FIREWORKS variant exists,
// and the counters).
FireworksWire FireworksWireOf(uintptr_t host);

}  // namespace TarnMaps::ExtraStages
