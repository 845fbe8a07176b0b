/*
 * Keeps the FIREWORKS ball's state in step between instances through a component placed in the
 * host's sync slot. Install writes the component, which holds the record's address and the three
 * callback addresses, into a free slot. The host then calls Write to serialize the local row and
 * counters, and Read to decode a peer's wire into the record and set pending. Apply acts on that
 * record: in received-state mode it only seeds the spectator counters; otherwise it copies the
 * record into the row, the body count and the global counters. Every callback first checks that
 * the slot still holds this record.
 */
#include "maps/extra_stages/ball/fireworks_sync.h"

#include "common/host/host_address.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/component_slots.h"
#include "maps/extra_stages/init/sync_stream.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {
namespace {

using DeferQueryFn = uint8_t(VESK_THISCALL*)(uintptr_t object);

// Bit 0 of the host's sync mode byte.
constexpr uint8_t kModeBit = 1;

// The host hands back, as data, the record address that Install placed in the component.
FireworksSyncState& RecordAt(uintptr_t data) { return *reinterpret_cast<FireworksSyncState*>(data); }

HostRow* BallRow(uint32_t host) {
  HostRow* row = FindHostRow(host);
  return row != nullptr && row->variant == kVariantFireworks ? row : nullptr;
}

// The body word drives the host's finish over the body list: a peer's value is taken
// only while the list has that many bodies.
void ApplyBodyCount(uintptr_t host, uint32_t count) {
  const uint32_t begin = EffectWord(host + offsetof(Ps4Host, bodiesBegin));
  const uint32_t end = EffectWord(host + offsetof(Ps4Host, bodiesEnd));
  // A reversed pair counts as an empty list. For example, with end = begin + 3 * kBodyBytes there
  // are 3 entries, so counts 0 to 3 are taken and 4 is ignored.
  const uint32_t entries = end >= begin ? (end - begin) / kBodyBytes : 0;
  if (count <= entries) PutEffectWord(host + offsetof(Ps4Host, bodyCount), count);
}

}  // namespace

bool ReceivedStateMode() {
  // The byte check comes first; the host query runs only when the mode bit is set.
  if ((*reinterpret_cast<const uint8_t*>(HostBase() + GameSyncModeByte) & kModeBit) == 0) return false;
  return vesk::HostFunction<DeferQueryFn>(HostBase() + GameSyncDeferQuery)(HostBase() + GameSyncObject) != 0;
}

BallCounters& BallCounts() {
  // Function statics give one zero-initialised instance for the process.
  static BallCounters counters = {};
  return counters;
}

FireworksSyncState& FireworksSync() {
  static FireworksSyncState record = {};
  return record;
}

bool FireworksSyncRegistered(const FireworksSyncState& record) {
  // Install sets owner and registeredHost together and Release zeroes both, so a mismatch or a
  // zero means not registered.
  if (record.registeredHost == 0 || record.registeredHost != record.owner || record.slot == 0) return false;
  // The slot must still hold the component's address; once anything else is written there, every
  // callback does nothing.
  return EffectWord(vesk::HostPointer(record.slot)) == EffectHostWord(&record.component);
}

void ReleaseFireworksSyncComponent() {
  FireworksSyncState& record = FireworksSync();
  if (record.registeredHost == 0) return;
  // The slot is cleared only if it still holds our value, so a value placed there since is left
  // alone.
  if (record.slot != 0 && EffectWord(vesk::HostPointer(record.slot)) == record.value) {
    PutEffectWord(vesk::HostPointer(record.slot), 0);
  }
  record.owner = record.slot = record.value = 0;
  record.componentFlags[0] = record.componentFlags[1] = 0;
  record.registeredHost = 0;
  record.pending = 0;
}

bool InstallFireworksSyncComponent(uintptr_t host) {
  FireworksSyncState& record = FireworksSync();
  // Callbacks and component are rebuilt on every call, even a refused one; they depend only on the
  // addresses of static objects.
  record.callbacks = {EffectHostWord(reinterpret_cast<const void*>(&FireworksSyncRead)),
                      EffectHostWord(reinterpret_cast<const void*>(&FireworksSyncWrite)),
                      EffectHostWord(reinterpret_cast<const void*>(&FireworksSyncApply))};
  record.component = {EffectHostWord(&record), EffectHostWord(&record.callbacks)};
  const SlotLookup lookup = FindComponentSlot(host, EffectWord(HostBase() + GameSyncSlot), SlotRule::Sync);
  // Refuses while an owner is still recorded, so Release must run before installing on another
  // host.
  if (record.owner != 0 || lookup.answer != SlotAnswer::Free) {
    EsLog("FIREWORKS spectator sync: refused (component slot busy or missing).");
    return false;
  }
  const uint32_t value = EffectHostWord(&record.component);
  PutEffectWord(lookup.slot, value);
  record.owner = record.registeredHost = static_cast<uint32_t>(host);
  record.slot = static_cast<uint32_t>(lookup.slot);
  record.value = value;
  // Counters, pending and spectator values start fresh, so nothing left from an earlier host is
  // applied.
  record.launches = record.finishes = 0;
  record.pending = 0;
  record.spectatorLaunches = record.spectatorFinishes = 0;
  record.countersSeeded = 0;
  record.componentFlags[0] = record.componentFlags[1] = 1;
  EsLog("FIREWORKS spectator sync: on.");
  return true;
}

FireworksWire FireworksWireOf(uintptr_t host) {
  const BallCounters& counters = BallCounts();
  FireworksWire wire = {};
  wire.marker = kFireworksMarker;
  // The counters come from the global set even without a FIREWORKS row; player, delay and row then
  // keep their zero initialisation.
  wire.bodyCount = EffectWord(host + offsetof(Ps4Host, bodyCount));
  wire.launches = counters.launches;
  wire.finishes = counters.finishes;
  wire.finishByContact = counters.finishByContact;
  const HostRow* row = BallRow(static_cast<uint32_t>(host));
  if (row == nullptr) return wire;
  // Only bit 0 of aux goes on the wire.
  wire.player = row->ball.aux & 1u;
  wire.delay = FireworksDelayOnWire(row->ball.launchDelay);
  wire.row[0] = row->ball.trigger;
  wire.row[1] = row->ball.launched;
  wire.row[2] = row->ball.launchPending;
  wire.row[3] = row->ball.armed;
  return wire;
}

void VESK_CDECL FireworksSyncRead(uintptr_t data, uintptr_t reader) {
  FireworksSyncState& record = RecordAt(data);
  if (!FireworksSyncRegistered(record)) return;
  SyncBitReader bits(reader);
  const FireworksWire wire = ReadFireworksWire(bits);
  // An unacceptable wire leaves the record and pending as they were.
  if (!FireworksWireAcceptable(wire)) return;
  record.bodyCount = wire.bodyCount;
  record.player = wire.player;
  record.launches = wire.launches;
  record.finishes = wire.finishes;
  record.delay = FireworksDelayFromWire(wire.delay);
  for (uint32_t i = 0; i < kFireworksRowBytes; ++i) record.row[i] = wire.row[i];
  record.finishByContact = wire.finishByContact;
  record.pending = 1;
}

void VESK_CDECL FireworksSyncWrite(uintptr_t data, uintptr_t writer) {
  const FireworksSyncState& record = RecordAt(data);
  if (!FireworksSyncRegistered(record)) return;
  SyncBitWriter bits(writer);
  // The wire is always built for the registered host, whichever host the stream belongs to.
  WriteFireworksWire(bits, FireworksWireOf(vesk::HostPointer(record.registeredHost)));
}

void VESK_CDECL FireworksSyncApply(uintptr_t data) {
  FireworksSyncState& record = RecordAt(data);
  if (!FireworksSyncRegistered(record) || record.pending != 1) return;
  // In received-state mode the row is left alone; only the spectator counters take the peer's
  // launch and finish counts.
  if (ReceivedStateMode()) {
    record.spectatorLaunches = record.launches;
    record.spectatorFinishes = record.finishes;
    record.countersSeeded = 1;
    return;
  }
  HostRow* row = BallRow(record.registeredHost);
  if (row == nullptr) return;
  // The body count is applied only if it fits the local body list (see ApplyBodyCount).
  ApplyBodyCount(vesk::HostPointer(record.registeredHost), record.bodyCount);
  row->ball.aux = record.player;
  row->ball.launchDelay = record.delay;
  row->ball.trigger = record.row[0];
  row->ball.launched = record.row[1];
  row->ball.launchPending = record.row[2];
  row->ball.armed = record.row[3];
  BallCounters& counters = BallCounts();
  // The global counters are overwritten with the peer's values, so later local launches and
  // finishes count on from them.
  counters.launches = record.launches;
  counters.finishes = record.finishes;
  counters.finishByContact = record.finishByContact;
}

}  // namespace TarnMaps::ExtraStages
