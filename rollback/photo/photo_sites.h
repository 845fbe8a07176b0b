// Host places the photo layout reads (offsets from the host's image base) and the
// shapes of the host records behind them.
#pragma once

#include <cstdint>

#include "rollback/loop/state/host_view.h"

namespace vesk::rollback {

// The frame loop's host places (GameRecorderPtr, GameMode, GamePlayerBlocks,
// GameRoundByte) are shared; these are the photo layout's own.
inline constexpr uint32_t GameScenePtrB = 0x20720D4;  // first character owner
inline constexpr uint32_t GameReplayStreamClass = 0x9BA1F4;
// Effect random generators that the photo holds and the arming re-seeds: G1 (re-seeded
// only with GraineG1) and three more.
inline constexpr uint32_t kGeneratorG1 = 0x20906E0;
inline constexpr uint32_t kEffectGeneratorA = 0x2071378;
inline constexpr uint32_t kEffectGeneratorB = 0x2072A58;
inline constexpr uint32_t kEffectGeneratorC = 0x2070830;

// GameReplayManager (+8 state, 1 or 2 during a fight; +12 reader: kRecorderMode,
// kRecorderReader).
inline constexpr uint32_t kManagerScalars = 0x18;
inline constexpr uint32_t kManagerScalarBytes = 0x18;
inline constexpr uint32_t kManagerHeaderBytes = 24;
// GameReplayReader.
inline constexpr uint32_t kReaderStream = 4;      // A
inline constexpr uint32_t kReaderStreamLink = 8;  // B, whose first word is A
inline constexpr uint32_t kReaderScalars = 0x20;
inline constexpr uint32_t kReaderScalarBytes = 0x74;
inline constexpr uint32_t kReaderHeaderBytes = 32;
// Stream object A: its class table, then limit and cursor (cursor <= limit).
inline constexpr uint32_t kStreamLimit = 8;
inline constexpr uint32_t kStreamCursor = 0xC;
inline constexpr uint32_t kStreamHeaderBytes = 12;

// Character owners: exactly two, linked by +0x10.
inline constexpr int kOwnerCount = 2;
inline constexpr uint32_t kOwnerNext = 0x10;
inline constexpr uint32_t kOwnerGuarded = 8;
inline constexpr uint32_t kOwnerGuardedBytes = 16;
inline constexpr uint32_t kOwnerPose = 0x18;     // {start, end} of the "pose" array
inline constexpr uint32_t kOwnerArrayC0 = 0xC0;  // {start, end} of the "array_c0" array
inline constexpr uint32_t kOwnerFlags = 0x30;
inline constexpr uint32_t kPoseArrayMaxBytes = 0x10000;

// Animation selectors and descriptors.
inline constexpr uint32_t GameAnimSelectors = 0xFD0568;  // u8 per player, stride kPlayerBlockSize
inline constexpr uint32_t GameAnimDescriptors = 0xFCC760;
inline constexpr uint32_t kDescriptorBytes = 156;
inline constexpr uint32_t kDescriptorMatrices = 0;                  // two matrix array pointers
inline constexpr uint32_t kDescriptorGroups[4] = {8, 36, 64, 108};  // three vector array pointers each
inline constexpr uint32_t kDescriptorGroupBytes = 12;
inline constexpr uint32_t kDescriptorSelectorWords = 0x5C;  // four words, +0x5C..+0x68
inline constexpr uint32_t kDescriptorGuarded = 136;
inline constexpr uint32_t kDescriptorGuardedBytes = 20;
inline constexpr uint32_t kDescriptorBoneCount = 148;  // u8
inline constexpr uint32_t kBoneCount = 21;
inline constexpr uint32_t kMatrixBytes = 64;
inline constexpr uint32_t kVectorBytes = 16;
inline constexpr uint32_t GameAnimPreviousRoot = 0xFCC220;
inline constexpr uint32_t GameAnimMovement = 0xFCACB0;
inline constexpr uint32_t GameAnimWorldCache = 0xFC92E0;
inline constexpr uint32_t kAnimPreviousRootBytes = 32;
inline constexpr uint32_t kAnimMovementBytes = 32;
inline constexpr uint32_t kAnimWorldCacheBytes = 3072;

// Animation channel tables: three group array pointers, then the count (21).
inline constexpr uint32_t GameAnimChannelTables[2] = {0xFCC9D0, 0xFCC9E0};
inline constexpr uint32_t kChannelTablesGuardBytes = 32;
inline constexpr uint32_t kChannelTableCount = 12;
inline constexpr uint32_t kChannelGroupBytes = 136;
inline constexpr uint32_t kChannelRecordBytes = 44;
inline constexpr uint32_t kChannelsPerGroup = 3;
inline constexpr uint32_t kChannelMotion = 4;  // pointer to the channel's motion data
inline constexpr uint32_t kMotionGuardBytes = 16;
// 2 tables x (1 + 21 + 21 groups) x 3 channels.
inline constexpr uint32_t kMotionPages = 258;

// Physics objects tracked by the allocation hooks.
inline constexpr uint32_t kPhysicsObjectBytes = 0x30C;
inline constexpr uint32_t kPhysicsGuardA = 4;
inline constexpr uint32_t kPhysicsGuardABytes = 4;
inline constexpr uint32_t kPhysicsGuardB = 0x4C;
inline constexpr uint32_t kPhysicsGuardBBytes = 8;
inline constexpr uint32_t kPhysicsFreshSteps = 2;

// Host image span, for the live-data test.
inline constexpr uint32_t kHostImageBytes = 0x21F8000;

}  // namespace vesk::rollback
