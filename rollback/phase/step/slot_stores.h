// What the per-step core keeps beside each ring slot besides the rows (slot = frame &
// 31 unless said otherwise): the stage object's block with the host list's head and
// last-link words, the actor table, the speed factors and the few words a restore may
// put back, the scene event nodes (frame & 255), and the two fingerprints of each frame
// (frame & 127). Written on the fight thread only.
#pragma once

#include <cstdint>

#include "rollback/objects/heap/stage_blocks.h"
#include "rollback/stage/sequences/scene_ring.h"

namespace vesk::rollback {

inline constexpr uint32_t kMaxSlotActors = 160;
inline constexpr uint32_t kSceneListSlots = 256;
inline constexpr uint32_t kHashSlots = 128;

// Host words kept per slot as scalars.
inline constexpr uint32_t kGameFrameWords = 0xDD8FB4;  // 12 bytes; GameFrameWord is the last
inline constexpr uint32_t kGameFrameWordBytes = 12;
inline constexpr uint32_t kSpeedCompanionWord = 0xF9CEBC;
inline constexpr uint32_t kSpeedCompanionWordB = 0x10879C0;

struct SlotScalars {
  float speedA;  // GameSpeedA
  float speedB;  // GameSpeedB
  uint8_t frameWords[kGameFrameWordBytes];
  uint32_t companion;
  uint32_t companionB;
};

// The stage object's block of each slot, with the list words beside it.
struct SavedStageBlock {
  uint32_t listHead;  // the word at GameStageList
  uint32_t listLast;  // the word at GameStageListLast
  bool linksValid;    // ListLinksValid held
};

// The 32 blocks of kStageBlockBytes, reserved once; false while they cannot be.
bool EnsureStageBlockStore();
// A stage object block was found for this phase (set by the arming, cleared at its end).
extern bool StageBlockKept;
// Clears the slot of frame, copies StageBlock's bytes and the list words into it.
void SaveStageObjectBlock(uint32_t frame);
const uint8_t* StageBlockCopy(uint32_t slot);
const SavedStageBlock& StageBlockWords(uint32_t slot);

void SaveActors(uint32_t frame);
bool SlotHoldsActor(uint32_t slot, uint32_t actor);

void SaveScalars(uint32_t frame);
const SlotScalars& ScalarsOf(uint32_t slot);

// The scene event nodes of frame (at most kMaxSceneEvents), by frame & 255.
void SaveSceneEventList(uint32_t frame, const uint32_t* nodes, uint32_t count);
bool SceneListHolds(uint32_t frame, uint32_t node);
uint32_t SceneListCount(uint32_t frame);
const uint32_t* SceneList(uint32_t frame);

// The object state hash and the class word hash of frame, by frame & 127.
void KeepHashes(uint32_t frame, uint32_t objectStateHash, uint32_t classWordHash);
uint32_t ObjectStateHashOf(uint32_t frame);
uint32_t ClassWordHashOf(uint32_t frame);

// The side records and stores of one capture after the rows: sequences, physics, scene
// events, ground entries, sequence request, pose controllers, actors, scalars, the object
// state record and the two hashes; withBlocks adds the stage object block and the stage
// data blocks (the arming took them already for its first photo).
void CaptureSideRecords(uint32_t frame, bool withBlocks);

// Words of the stage object blocks of two slots that changed from one object to another:
// both non-zero, different, and LooksLikePointerChange; words counts the 4-byte words.
bool BlocksShowPointerChange(const uint8_t* before, const uint8_t* after, uint32_t words);

}  // namespace vesk::rollback
