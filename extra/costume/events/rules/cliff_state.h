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

// The last two cliffhanger script launches seen in the action, newest first: a 0xD1 rule
// that meets one of them again knows the cliffhanger toggle stands for its command.
struct CliffHistory {
  uint32_t actor;
  const char* model;
  uint32_t character;
  uint32_t identity;
  uint32_t script;
  uint32_t launchCount;
  uint32_t resetCount;
  uint8_t valid;
};
#if defined(__i386__)
static_assert(sizeof(CliffHistory) == 32);
#endif

inline constexpr uint32_t kCliffHistoryRecords = 2;

CliffState& CliffStateOf(uint32_t side);
CliffHistory (&CliffHistoryOf(uint32_t side))[kCliffHistoryRecords];

// The side's episode back to its start: every field 0, no event.
void ResetCliffState(uint32_t side);
// The episodes and histories of both sides back to their start.
void ClearCliffState();

// Not armed, and suppressed until the next episode.
void SuppressCliff(uint32_t side);

}  // namespace vesk::extra
