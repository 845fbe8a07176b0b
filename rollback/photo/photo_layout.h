// Building the photo layout of a fight (the fixed rows, the owners' pose arrays, the
// animation and channel rows, the physics objects and the static windows), the checks
// that it still fits the running game, and the rule that spaces out failed attempts.
// The checkpoint layout of the Replay Takeover is built the same way into its own
// tables. Every function returns a reason text (one of the texts below) or null; none
// logs: the caller decides what a refusal means.
#pragma once

#include <cstdint>

#include "rollback/photo/photo_tables.h"

namespace vesk::rollback {

inline constexpr uint32_t kLayoutRetryFrames = 120;
// Failed attempts after which no attempt is made until the counter is cleared.
inline constexpr uint32_t kLayoutAttempts = 3;
inline constexpr uint32_t kNoRetryFrame = 0xFFFFFFFF;

inline constexpr char kThreadDiffers[] = "thread different";
inline constexpr char kReaderDiffers[] = "lecteur de replay different";
inline constexpr char kGuardChanged[] = "garde modifiee";
inline constexpr char kSelectorsIncoherent[] = "selecteurs d'animation incoherents";

// null on success; on failure the layout is left empty.
const char* BuildPhotoLayout(uint32_t reader, uint32_t manager);
// Discards any held checkpoint layout first; keeps the round byte and the physics rows.
const char* BuildCheckpointLayout(uint32_t reader, uint32_t manager);

// The whole check of a build.
const char* PhotoGuardCheck();
// skipPhysics: the two guards of each recorded physics object are not tested.
const char* CheckpointGuardCheck(bool skipPhysics);
// What a fight step re-checks: the thread, the manager and reader, the guards and the
// animation selectors (writability and motion pages are proven by the build).
const char* PhotoStepGuardCheck();

// BuildPhotoLayout; on failure the next attempt is allowed from frame +
// kLayoutRetryFrames, or never from the kLayoutAttempts-th failure on.
bool PreparePhotoLayout(uint32_t reader, uint32_t manager, uint32_t frame, const char** reason);
// First frame of the next allowed attempt (0 after a clear; kNoRetryFrame: none).
uint32_t PhotoRetryFrame();
// At every new fight and every new round.
void ClearPhotoRetry();

// Empties the layout and its CheckBuffer; no photo of the ring is valid afterwards.
void ResetPhotoLayout();
// Also clears the exclusion flags and frees the checkpoint data.
void ResetCheckpointLayout();

// The table of recently updated physics objects and the step counter the build reads
// (filled by the allocation-tracking hooks; null: no physics rows).
void SetPhotoPhysicsSource(const PhysicsEntry* table, const uint32_t* step);
void SetCheckpointPhysicsSource(const PhysicsEntry* table, const uint32_t* step);

// The checkpoint restore leaves a row out while its flag is set.
void SetCheckpointRowExcluded(uint32_t row, bool excluded);
// GameRoundByte when the checkpoint layout was built.
uint8_t CheckpointRoundByte();
// The checkpoint copy of the rows, and the working half of the same size beside it
// (null when no checkpoint layout is built).
uint8_t* CheckpointData();
uint8_t* CheckpointWorkArea();

}  // namespace vesk::rollback
