// The costume journal: every log line of the costume module goes through it, masked,
// under the tag "StatefulCostumes".
#pragma once

#include <cstddef>

#include "extra/frame/frame.h"

// Writes nothing until a starter turned the journal on. The text is cut to
// kCostumeLineCapacity - 1 characters and its hexadecimal tokens are masked.
VESK_EXTRA_EXPORT void JournalCostumes(const char* text);
void JournalCostumesF(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace vesk::extra {

inline constexpr char kCostumeTag[] = "StatefulCostumes";
inline constexpr size_t kCostumeLineCapacity = 1024;

void TurnCostumeJournalOn();

#ifdef VESK_TEST_SEAMS
// The masked lines go to sink instead of the plug-in's log (null: the log again); the
// journal is turned on.
void CaptureCostumeJournalForTests(void (*sink)(const char* line));
#endif

}  // namespace vesk::extra
