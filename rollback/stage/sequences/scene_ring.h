// The sequence ring of the running scene object (GameSceneWord): its nodes, the test of
// a running sequence, and the per-slot store of the scene object's first bytes and of
// each node's state, written back after a restore to the nodes still in the ring.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kMaxSceneEvents = 16;
inline constexpr uint32_t kSceneObjectBytes = 48;
inline constexpr uint32_t kSceneNodeBytes = 96;

// The ring's nodes after its head, in ring order (at most kMaxSceneEvents); 0 when the
// scene object, the head or the head's link is missing.
uint32_t ListSceneEvents(uint32_t* out);
// One of those nodes has a non-zero running byte.
bool SequenceRunning();

// While SequenceEndStage holds: the scene object's first bytes and the state of every
// node that reads, into the slot of frame (else the slot holds nothing).
void SaveSceneEvents(uint32_t frame);
// While SequenceEndStage holds and the scene object is the slot's: each stored node
// still in the ring gets its state back, then the scene object its first bytes but the
// ring's head and the word after it.
void RestoreSceneEvents(uint32_t t);

}  // namespace vesk::rollback
