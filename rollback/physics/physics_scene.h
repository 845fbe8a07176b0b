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
// From slot t & 31 when it holds t; a failed check disables physics restores until the
// next layout, and writes nothing. False when the wait timed out: nothing was written,
// and the scene is not that of the rows the restore wrote.
bool RestorePhysicsScene(uint32_t t);

}  // namespace vesk::rollback
