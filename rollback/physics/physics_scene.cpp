/*
 * Saves and restores the physics scene beside each ring slot. SavePhysicsScene waits for the
 * world's event, untags the slot, checks every pool against its span, and copies the parts back to
 * back. RestorePhysicsScene needs the exact tag and an unchanged scene before it writes the parts
 * back. A failed restore check turns physics restores off.
 */
#include "rollback/physics/physics_scene.h"

#include <windows.h>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/test_seams.h"
#include "rollback/memory/host_memory.h"
#include "rollback/physics/physics_layout.h"
#include "rollback/physics/physics_sites.h"

namespace vesk::rollback {
namespace {

// The slot index is frame & kRingSlotMask, and each slot is Physics.total bytes long. For example,
// frame 37 goes to slot 5, at offset 5 * total.
uint8_t* SlotOf(uint32_t frame) { return PhysicsStore() + size_t{frame & kRingSlotMask} * Physics.total; }

// The exact tag keeps frames 5 and 37, which share a slot, apart.
bool SlotHolds(uint32_t t) { return Physics.enabled && Physics.tags[t & kRingSlotMask] == t; }

// Every pool's used end is known and at least kPoolEndMargin below its photographed end.
bool PoolsWithinSpans() {
  for (uint32_t i = 0; i < Physics.poolCount; ++i) {
    const uint32_t used = PoolUsedEnd(Physics.pools[i].pool);
    // Computed in 64 bits so that adding kPoolEndMargin cannot wrap.
    if (used == 0 || uint64_t{used} + kPoolEndMargin > Physics.pools[i].spanEnd) return false;
  }
  return true;
}

bool ListsUnchanged() {
  for (uint32_t i = 0; i < Physics.listCount; ++i) {
    const PhysicsList& list = Physics.lists[i];
    if (list.chunks == 0) continue;
    if (PeekU32(list.header + kListChunks) != list.chunks || PeekU32(list.header + kListChunkCount) != list.count)
      return false;
  }
  return true;
}

bool SceneUnchanged() {
  return PeekHostU32(kGamePhysicsWorldPtr) == Physics.world && PeekU32(Physics.world + kWorldScene) == Physics.scene &&
         PoolsWithinSpans() && ListsUnchanged();
}

bool CopyPartsOut(uint8_t* slot) {
  for (uint32_t i = 0; i < Physics.partCount; ++i) {
    // A failed read leaves the slot partly written, and the caller leaves it untagged.
    if (!SafeRead(slot, Physics.parts[i].address, Physics.parts[i].size)) return false;
    slot += Physics.parts[i].size;
  }
  return true;
}

void CopyPartsIn(const uint8_t* slot) {
  for (uint32_t i = 0; i < Physics.partCount; ++i) {
    // Writing stops at the first fault; the parts already written stay in place.
    if (!GuardedWrite(Physics.parts[i].address, slot, Physics.parts[i].size)) return;
    slot += Physics.parts[i].size;
  }
}

}  // namespace

bool WaitPhysicsWorld() {
  if (Physics.world == 0) return true;
  const uint32_t event = PeekU32(Physics.world + kWorldEvent);
  if (event == 0) return true;
  // Only WAIT_TIMEOUT counts as unsettled; any other result lets the copy go on.
  return WaitForSingleObject(reinterpret_cast<HANDLE>(HostPointer(event)), ScaledWait(kPhysicsWaitMs)) !=
         WAIT_TIMEOUT;
}

// A physics thread still running after the wait may be halfway through the scene: its
// bytes are no photo of the frame.
void SavePhysicsScene(uint32_t frame) {
  if (!Physics.enabled) return;
  const uint32_t s = frame & kRingSlotMask;
  const bool settled = WaitPhysicsWorld();
  // The slot is untagged before the copy, so a failed copy leaves no stale tag behind.
  Physics.tags[s] = kEmptyRingTag;
  if (!settled || !PoolsWithinSpans() || !CopyPartsOut(SlotOf(frame))) return;
  Physics.tags[s] = frame;
}

bool PhysicsReadyForRestore(uint32_t t) {
  if (!SlotHolds(t)) return true;
  return WaitPhysicsWorld();
}

// The wait came before the rows (PhysicsReadyForRestore).
void RestorePhysicsScene(uint32_t t) {
  if (!SlotHolds(t)) return;
  if (!SceneUnchanged()) {
    // Stays off until BuildPhysicsSceneLayout runs again.
    Physics.enabled = false;
    return;
  }
  CopyPartsIn(SlotOf(t));
}

}  // namespace vesk::rollback
