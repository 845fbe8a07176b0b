// Host places the stage side reads and writes (offsets from the host's image base), and
// the shapes of the host records behind them. Only these layout facts are relied on.
#pragma once

#include <cstdint>

#include "rollback/loop/state/host_view.h"
#include "rollback/scene/scene_rows.h"
#include "rollback/scene/scene_state.h"

namespace vesk::rollback {

// The stage scene (GameStageScenePtr, host_view.h): +0xC the stage object; +0x10 must be
// non-zero for the stage object's block to be kept.
inline constexpr uint32_t kStageSceneReady = 0x10;

// The host list kept with the stage object's block: its head word, and the word that
// holds the address of its last link (node + 4 of the last node, or the head word's own
// address while the list is empty).
inline constexpr uint32_t kGameStageList = 0xF91230;
inline constexpr uint32_t kGameStageListLast = 0xCC4720;
inline constexpr uint32_t kStageListLink = 4;
inline constexpr uint32_t kStageListNodeBytes = 16;

// Zones (the switch, kGameZoneSwitch, takes the zone as its one cdecl argument).
inline constexpr uint32_t kGameCurrentZone = 0x5964C0;  // cdecl, no argument, u32 result
inline constexpr uint32_t kGameZoneApply = 0x597B10;    // no argument
inline constexpr uint32_t kGameStageAssetRows = 0x2054558;
inline constexpr uint32_t kStageAssetRowBytes = 168;
inline constexpr uint32_t kNoAssetRow = 0xFFFFFFFF;

// Streamed objects of this class are never listed as stage data blocks.
inline constexpr uint32_t kUnlistedStreamClass = 0x977E7C;

// GameActorList: the first node; node +0 next, +8 actor.
inline constexpr uint32_t kGameActorList = 0x206C514;
inline constexpr uint32_t kActorNodeActor = 8;

// The running scene object M (kGameSceneWord): M + 0x10 the head node of its sequence
// ring (node +0 next, +8 the node's state, +0xC its running byte).
inline constexpr uint32_t kSceneRingHead = 0x10;
inline constexpr uint32_t kSceneNodeState = 8;
inline constexpr uint32_t kSceneNodeRunning = 0xC;

// The two sequence lists: head variables (each holds the address of the sentinel node),
// node counts, and the release function of a node (cdecl, one argument). Node +0 next,
// +4 previous.
inline constexpr uint32_t kGameSequenceHeads[2] = {0xFD14BC, 0xFD14C8};
inline constexpr uint32_t kGameSequenceCounts[2] = {0xFD14C0, 0xFD14CC};
inline constexpr uint32_t kGameSequenceNodeRelease = 0x85B14B;
inline constexpr uint32_t kSequenceNodePrevious = 4;

// GameRayQuery: the call that tells where the ground entries sit inside an object.
inline constexpr uint32_t kGameRayQuery = 0x63DD20;

// GameSequenceRequestPtr and the three pointer variables stored with the request.
inline constexpr uint32_t kGameSequenceRequestPtr = 0xFCE658;
inline constexpr uint32_t kSequenceRequestBlocks[3] = {0xFCE5D0, 0xFCE5E4, 0xFCE5E8};

// Below this a value is never followed as an object address.
inline constexpr uint32_t kLowestObject = 0x10000;

}  // namespace vesk::rollback
