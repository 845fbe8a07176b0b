/*
 * While SequenceEndStage holds, keeps per ring slot the running scene object's first bytes and
 * each ring node's state, and writes them back after a restore. ListSceneEvents walks the ring
 * from the head's link. RestoreSceneEvents checks the slot against the live scene object and the
 * live ring before writing anything.
 */
#include "rollback/stage/sequences/scene_ring.h"

#include <algorithm>

#include "common/memory/guarded.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/scene/scene_state.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {
namespace {

// The ring's head and the word after it keep their live values through a restore.
constexpr uint32_t kKeptWordsEnd = kSceneRingHead + 8;

struct SceneEventSlot {
  uint32_t scene;  // 0: nothing stored
  uint8_t sceneBytes[kSceneObjectBytes];
  uint32_t count;
  uint32_t nodes[kMaxSceneEvents];
  uint8_t nodeBytes[kMaxSceneEvents][kSceneNodeBytes];
};

SceneEventSlot g_slots[kRingSlots];

bool Holds(const uint32_t* nodes, uint32_t count, uint32_t node) {
  return std::find(nodes, nodes + count, node) != nodes + count;
}

}  // namespace

uint32_t ListSceneEvents(uint32_t* out) {
  const uint32_t scene = PeekHostU32(kGameSceneWord);
  if (scene == 0) return 0;
  const uint32_t head = PeekU32(scene + kSceneRingHead);
  if (head == 0) return 0;
  uint32_t count = 0;
  // The walk stops at a null link, at the return to the head, or after 16 nodes.
  for (uint32_t node = PeekU32(head); node != 0 && node != head && count < kMaxSceneEvents; node = PeekU32(node))
    out[count++] = node;
  return count;
}

bool SequenceRunning() {
  uint32_t nodes[kMaxSceneEvents];
  const uint32_t count = ListSceneEvents(nodes);
  return std::any_of(nodes, nodes + count, [](uint32_t node) {
    uint8_t running = 0;
    // A node that cannot be read leaves running at 0 and so counts as not running.
    SafeRead(&running, node + kSceneNodeRunning, sizeof running);
    return running != 0;
  });
}

void SaveSceneEvents(uint32_t frame) {
  SceneEventSlot& slot = g_slots[frame & kRingSlotMask];
  // The slot is emptied first, and scene is set only at the end, so any early return leaves the
  // slot empty.
  slot.scene = 0;
  slot.count = 0;
  if (!SequenceEndStage()) return;
  const uint32_t scene = PeekHostU32(kGameSceneWord);
  if (scene == 0 || !SafeRead(slot.sceneBytes, scene, kSceneObjectBytes)) return;
  uint32_t nodes[kMaxSceneEvents];
  const uint32_t listed = ListSceneEvents(nodes);
  for (uint32_t i = 0; i < listed; ++i) {
    // Unreadable nodes are skipped, so the stored nodes stay packed at the front of the slot.
    if (!SafeRead(slot.nodeBytes[slot.count], nodes[i] + kSceneNodeState, kSceneNodeBytes)) continue;
    slot.nodes[slot.count++] = nodes[i];
  }
  slot.scene = scene;
}

void RestoreSceneEvents(uint32_t t) {
  const SceneEventSlot& slot = g_slots[t & kRingSlotMask];
  if (!SequenceEndStage()) return;
  const uint32_t scene = PeekHostU32(kGameSceneWord);
  if (scene == 0 || scene != slot.scene) return;
  uint32_t live[kMaxSceneEvents];
  const uint32_t liveCount = ListSceneEvents(live);
  for (uint32_t i = 0; i < slot.count; ++i) {
    if (!Holds(live, liveCount, slot.nodes[i])) continue;
    // A write fault stops the restore before the scene object's bytes are written.
    if (!GuardedWrite(slot.nodes[i] + kSceneNodeState, slot.nodeBytes[i], kSceneNodeBytes)) return;
  }
  if (!GuardedWrite(scene, slot.sceneBytes, kSceneRingHead)) return;
  // Two writes skip the head and the word after it, so the ring's live links are left as they are.
  GuardedWrite(scene + kKeptWordsEnd, slot.sceneBytes + kKeptWordsEnd, kSceneObjectBytes - kKeptWordsEnd);
}

}  // namespace vesk::rollback
