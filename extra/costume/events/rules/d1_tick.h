// The per-frame tick of the console script rules, on the rendering thread: the 0xD1
// toggles of Schoolgirl-type costumes where the console scripts carry them (live, when
// the interpreter passes the row's position, or when a script ended past it), queued
// per side and applied about ten frames later as the console does; the undo of costume
// events whose frame a rollback took back; and the ScriptLog lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extra/costume/events/event_seams.h"

namespace vesk::extra {

inline constexpr uint32_t kD1QueueEntries = 64;
inline constexpr uint64_t kD1ToggleDelayMs = 167;
inline constexpr uint64_t kD1OnlineToggleDelayMs = 166;
inline constexpr uint64_t kPowerBlowRelaunchMs = 7000;  // a relaunch within this repeats the same 0xD1
inline constexpr uint64_t kScriptLogReloadMs = 2001;

struct D1PendingEntry {
  uint32_t actor;
  uint32_t character;
  uint32_t identity;
  uint32_t script;
  uint32_t launchCount;
  uint32_t resetCount;
  uint8_t schoolgirl;
  int32_t eventIndex;
  uint32_t eventSequence;
};
static_assert(offsetof(D1PendingEntry, schoolgirl) == 24);
static_assert(offsetof(D1PendingEntry, eventIndex) == 28);
static_assert(sizeof(D1PendingEntry) == 36);

struct D1PendingQueue {
  D1PendingEntry entries[kD1QueueEntries];
  uint32_t count;
  uint64_t deadline;  // milliseconds
};

D1PendingQueue& PendingOf(uint32_t side);

// One tick (the costume runtime's D1Tick).
void RunD1Tick();

// The pending queues and the last 0xD1 memory of both sides back to their start values.
void ResetD1State();

}  // namespace vesk::extra
