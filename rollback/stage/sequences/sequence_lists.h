// The host's two sequence lists: their nodes are kept per ring slot, and after a restore
// every node the list gained since the photo is unlinked and released, as the host
// itself would have done had the frames not run.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kSequenceListCount = 2;
inline constexpr uint32_t kMaxSequenceNodes = 8;

// The nodes of list j (0 or 1) after its sentinel, at most kMaxSequenceNodes.
uint32_t ListSequenceNodes(uint32_t j, uint32_t* out);
// Both lists' nodes into the slot of frame.
void SaveSequenceLists(uint32_t frame);
// Unlinks and releases every current node that the slot of t does not hold; a fault
// stops it.
void RestoreSequenceLists(uint32_t t);

}  // namespace vesk::rollback
