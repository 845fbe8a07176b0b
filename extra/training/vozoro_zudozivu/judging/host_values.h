// The host values the judging reads each frame, all through checked reads: a value that
// cannot be read is unknown (0, or the reader's "none"), never a fault.
#pragma once

#include <cstdint>

#include "extra/training/vozoro_zudozivu/logic/challenge_frame.h"

namespace vesk::extra::VozoroZudozivu {

inline constexpr uint32_t GameFighterDistance = 0xFB8E20;  // f32, metres
inline constexpr uint32_t GameAttackReach = 0xF99664;      // f32 per side, metres
inline constexpr uint32_t kAttackReachStride = 324;
inline constexpr uint32_t GameAdvantageWord = 0xF9CC2C;    // s32 per side
inline constexpr uint32_t GameFrameDataTables = 0x2053AE0;  // per slot: -> 116-byte entries
// The move that last reached a side, in its GameFighterState record.
inline constexpr uint32_t kReachedMove = 0x48;   // u16
inline constexpr uint32_t kReachedEntry = 0x4E;  // u8, frame-data entry index
inline constexpr uint32_t kReachedSlot = 0x5D;   // u8, fighter slot
inline constexpr uint32_t kFrameDataEntrySize = 116;
inline constexpr uint32_t kFrameDataOnBlock = 89;  // s8
// Fighter record bytes.
inline constexpr uint32_t kGuardByte = 0x678;  // bit 0: the guard button is held
inline constexpr uint32_t kStunByte = 0x78;    // 2 on the frames the side's strike makes contact
inline constexpr uint8_t kContact = 2;
// The property of a move's list that holds its length in frames.
inline constexpr uint32_t kMoveLengthProperty = 406;
inline constexpr int kMoveLengthCacheSize = 128;

float FighterDistance();
uint16_t BaseFacing();
float AttackReach(int side);
int32_t AdvantageWord(int side);
bool GuardHeld(int side);
uint8_t StunByte(int side);

// The window estimated from the host's frame data of the move that last reached the
// player; kEstimateNone when a table or the entry cannot be read.
int32_t FrameDataEstimate(int playerSide, int32_t played);

// The length of the side's current move in frames (its property 406), -1 when unknown;
// answers are kept for the run in a cache of 128 that overwrites in rotation.
int32_t Punish_MoveFrames(const SideSnapshot& snapshot);
void ClearMoveFramesCache();

// The progress in the current move and the frame counter of a snapshot's frame word.
inline uint32_t Progress(const SideSnapshot& snapshot) { return snapshot.frameWord >> 16; }
inline uint16_t Counter(const SideSnapshot& snapshot) { return static_cast<uint16_t>(snapshot.frameWord); }

}  // namespace vesk::extra::VozoroZudozivu
