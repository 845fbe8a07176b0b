// The small pieces the costume events share: a fighter's host actor as the pointer the
// costume state takes, its model's name, the sound and burst of a form change, and the
// log line cut to the length each event gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "extra/costume/events/event_host.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/state_costumes.h"

namespace vesk::extra {

inline void* ActorPointer(uint32_t actor) { return reinterpret_cast<void*>(static_cast<uintptr_t>(actor)); }

inline const char* ModelOf(const ActorSnapshot& s) { return StateCostumes::ModelName(ActorPointer(s.actor)); }

// The form change's sound and its burst, each as the change's first.
inline void Effects(const ActorSnapshot& s) {
  CostumeEventSeamTable.playTransitionSound(&s, 1);
  CostumeEventSeamTable.emitTransitionBurst(&s, 1, 1);
}

// The longest line any costume event logs, its terminating zero included.
inline constexpr size_t kEventLineMax = 320;

// One log line of at most `capacity` bytes (the terminating zero included): the rest of
// a longer one is cut off.
void Log(size_t capacity, const char* format, auto... values) {
  char line[kEventLineMax];
  std::snprintf(line, capacity < sizeof line ? capacity : sizeof line, format, values...);
  PushCostumeLog(line);
}

}  // namespace vesk::extra
