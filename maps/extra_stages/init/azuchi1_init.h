// The AZUCHI1 host's initialiser: entered through the cloned Dojo init of its host class
// once per stage load, on the game thread that loads the stage. Around the common
// opening and closing it gives the host its sixteen bodies (one block per host, kept
// for its next load), resets its break and fall records and marks the ceiling nodes.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "common/host/host_call.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages {

// cdecl (Ps4Host*), no result.
void VESK_CDECL InitAzuchi1Host(uintptr_t host);

// ---- bodies

inline constexpr uint32_t kAzuchi1Bodies = 16;
inline constexpr uint32_t kAzuchi1BlockBytes = kBodyBytes * kAzuchi1Bodies;  // 384
// Body i is built on node kAzuchi1BodyNodes[i]; bodies 0..7 are four intact/broken pairs.
inline constexpr uint32_t kAzuchi1BodyNodes[kAzuchi1Bodies] = {11, 19, 12, 20, 13, 21, 14, 22,
                                                               1,  3,  5,  7,  9,  51, 53, 52};
inline constexpr uint32_t kAzuchi1PairedBodies = 8;  // the broken one of each pair starts off

struct Azuchi1BodyBlock {
  uint32_t host;
  uint32_t block;  // process heap, zero-filled, kAzuchi1BlockBytes
};
std::vector<Azuchi1BodyBlock>& Azuchi1BodyBlocks();

// ---- records the AZUCHI1 hit slot and per-frame steps share

struct Azuchi1BreakRecord {
  uint16_t requested;  // broken bits requested
  uint16_t applied;    // broken bits applied
  uint8_t toggle;      // flipped with each request
  uint8_t toggleSeen;
  uint32_t side;  // of the last hit
};
std::map<uint32_t, Azuchi1BreakRecord>& Azuchi1BreakRecords();

inline constexpr uint32_t kAzuchi1FallWordStart = 2;
struct Azuchi1FallRecord {
  uint32_t state;  // 0, 1, 2
  uint32_t word;
  uint8_t requestA;
  uint8_t requestB;
};
std::map<uint32_t, Azuchi1FallRecord>& Azuchi1FallRecords();

// ---- the ceiling

inline constexpr uint32_t kAzuchi1CeilingNodes[3] = {59, 60, 61};
inline constexpr uint32_t kCeilingFlagsA = 0x10000000;

}  // namespace TarnMaps::ExtraStages
