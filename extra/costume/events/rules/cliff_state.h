// The cliffhanger rule's episode per side: the console cliffhanger script toggles the
// Schoolgirl form at its frame, once. A Power Blow that toggles the form itself stands
// the episode down so that the form does not change twice.
#pragma once

#include <cstdint>

namespace vesk::extra {

struct CliffState {
  uint32_t actor;
  const char* model;
  uint32_t character;
  uint32_t identity;
  uint32_t resetCount;
  float lastClock;
  float armClock;
  int32_t lastFrame;
  float cumulatedClock;
  uint32_t reserved;
  uint64_t armTime;  // milliseconds
  int32_t eventIndex = -1;  // none
  uint32_t eventSequence;
  uint8_t tracking;
  uint8_t armed;
  uint8_t declined;
  uint8_t suppressed;
};
#if defined(__i386__)
static_assert(sizeof(CliffState) == 64);
#endif

CliffState& CliffStateOf(uint32_t side);

// Not armed, and suppressed until the next episode.
void SuppressCliff(uint32_t side);

}  // namespace vesk::extra
