// The physics scene beside each ring slot: the layout's parts copied back to back into
// the store at capture, and written back after a restore only while the world, the
// scene, every pool's used span and every checked list's chunk array are as they were.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// How long a copy waits for the world's event handle.
inline constexpr uint32_t kPhysicsWaitMs = 100;
// A pool's used end must stay at least this far below its photographed end.
inline constexpr uint32_t kPoolEndMargin = 0x40;

// Waits on the recorded world's event handle, when it has one; false when the wait
// timed out (the host's physics thread still runs).
bool WaitPhysicsWorld();
// Into slot frame & 31, tagged with frame; the slot stays untagged when the wait timed
// out, a pool grew past its span or a part does not read.
void SavePhysicsScene(uint32_t frame);
// Called before a restore writes any row: when slot t & 31 holds t's physics, waits for
// the world's event; false when that wait timed out (the host's physics thread still
// runs, so the scene cannot follow the rows and the restore must not begin). True when
// no physics is written back for t.
bool PhysicsReadyForRestore(uint32_t t);
// From slot t & 31 when it holds t, after PhysicsReadyForRestore(t) and the rows; a
// failed check disables physics restores until the next layout, and writes nothing.
void RestorePhysicsScene(uint32_t t);

}  // namespace vesk::rollback
