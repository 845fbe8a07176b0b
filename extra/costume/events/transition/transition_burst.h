// The burst that shows a costume change: the Schoolgirl particles or the costume
// pieces where those can be made, else, offline only, the host's own native burst at
// the fighter. Every host value it relies on is checked first; a refusal shows nothing
// and pushes one line.
#pragma once

#include <cstdint>

#include "extra/costume/events/event_host.h"

namespace vesk::extra {

// Host data offsets.
inline constexpr uint32_t GameEffectClockPtr = 0x206D008;      // pointer to the effect clock word
inline constexpr uint32_t GameResourceManagerPtr = 0x205385C;  // pointer to the common model block's word
inline constexpr uint32_t GameNativeEffectList = 0x206C510;    // 8-byte list header, written by the burst
inline constexpr uint32_t kNativeEffectListBytes = 8;
// A routine beside the native burst, only compared with the supported build's bytes.
inline constexpr uint32_t GameBurstNeighbour = 0x4A6AE0;

inline constexpr uint32_t kBurstNode = 2;
inline constexpr float kLargestBonePosition = 10000.0f;
// The clock pointer must leave room for its word below the top of the address space.
inline constexpr uint32_t kLargestClockPointer = 0xFFFFFFFB;

// Burst kinds.
inline constexpr uint32_t kBurstDestruction = 0;
inline constexpr uint32_t kBurstTransformation = 1;

// on: the change is a new one. kind: kBurstTransformation or kBurstDestruction.
void EmitTransitionBurst(const ActorSnapshot* snapshot, uint32_t on, uint32_t kind);

}  // namespace vesk::extra
