// Host places and record shapes of the host's physics scene (offsets in bytes; host
// offsets from the host's image base). Only these layout facts are relied on.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// GamePhysicsWorldPtr: the world W; W + 0xC the scene P; W + 0x10 an event handle.
inline constexpr uint32_t kGamePhysicsWorldPtr = 0x2072190;
inline constexpr uint32_t kWorldScene = 0xC;
inline constexpr uint32_t kWorldEvent = 0x10;

// The physics scene P: its first 752 bytes are photographed.
inline constexpr uint32_t kSceneBytes = 752;
inline constexpr uint32_t kSceneListHeaders[4] = {0x40, 0x6C, 0x98, 0xC4};
inline constexpr uint32_t kSceneBodySentinel = 0x4C;
inline constexpr uint32_t kSceneFirstBody = 0x54;
inline constexpr uint32_t kScenePools[2] = {0x14C, 0x150};
inline constexpr uint32_t kSceneFreeArea = 0x154;
inline constexpr uint32_t kSceneCompanion = 0x160;
inline constexpr uint32_t kSceneEmbeddedPools = 0x164;
inline constexpr uint32_t kEmbeddedPoolCount = 6;
inline constexpr uint32_t kSceneFreeSize = 0x2B4;

// The companion object Q: its first 664 bytes are photographed.
inline constexpr uint32_t kCompanionBytes = 664;
inline constexpr uint32_t kCompanionListHeaders[2] = {0x8, 0x34};

// The global pool pointer.
inline constexpr uint32_t kGamePhysicsPool = 0x2092450;

// A memory pool (class table GamePoolClass): a 52-byte header; +0xC the block header size,
// +0x10 the memory start, +0x14 the first block, +0x18 the memory end. A block is its
// header followed by its data; header word +4 is the data size, negative while in use.
inline constexpr uint32_t kGamePoolClass = 0xC1262C;
inline constexpr uint32_t kPoolHeaderBytes = 0x34;
inline constexpr uint32_t kPoolBlockHeader = 0xC;
inline constexpr uint32_t kPoolStart = 0x10;
inline constexpr uint32_t kPoolFirstBlock = 0x14;
inline constexpr uint32_t kPoolEnd = 0x18;
inline constexpr uint32_t kBlockDataSize = 4;
inline constexpr uint32_t kMaxBlockHeader = 0x40;
// A pool envelope: its word +4 is the pool.
inline constexpr uint32_t kPoolEnvelopeClass = 0xC126CC;
// A pool holder whose word +4 is GamePoolClass: the pool is embedded at holder + 4.
inline constexpr uint32_t kPoolHolderClass = 0x9722FC;
inline constexpr uint32_t kHolderPool = 4;

// A list header: +0 chunk length m, +4 chunk array, +8 chunk count n; chunk j holds
// m x 2^j entries of 12 bytes.
inline constexpr uint32_t kListChunks = 4;
inline constexpr uint32_t kListChunkCount = 8;
inline constexpr uint32_t kListEntryBytes = 12;

// The body list: node +0 body, +8 next. A body counts when +0x88 is 0 and the byte
// +0xC8 is 0; +0xB0 its rigid body.
inline constexpr uint32_t kNodeNext = 8;
inline constexpr uint32_t kBodyOut = 0x88;
inline constexpr uint32_t kBodyAsleep = 0xC8;
inline constexpr uint32_t kBodyRigid = 0xB0;
// A rigid body: f32 velocity at +0x30; an f32 at +0x60 added to the speed; f32
// movement threshold at +0xE8.
inline constexpr uint32_t kRigidVelocity = 0x30;
inline constexpr uint32_t kRigidSpeedBias = 0x60;
inline constexpr uint32_t kRigidThreshold = 0xE8;
// The default threshold (f32), used when a body's own is not above 0.
inline constexpr uint32_t kGameDefaultThreshold = 0xF10808;

}  // namespace vesk::rollback
