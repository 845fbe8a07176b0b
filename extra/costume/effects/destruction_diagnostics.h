// What the costume pieces tell about themselves: a few lines describing the effect as
// the host runs it, and how much time creation, updates and draws take on each thread.
#pragma once

#include <cstdint>

namespace vesk::extra {

// At most this many description lines in a process.
inline constexpr uint32_t kDestructionDiagnosticLines = 6;
// Each emitter list is counted up to this many nodes.
inline constexpr uint32_t kDiagnosticNodeLimit = 64;

// "Destruction diagnostic phase=... root=... drawables=... emitters=... delta=.../...
// tick=..." for the instance: the nodes of its two emitter lists and, when an update
// argument is given, its two first floats and third word (else zeros).
void LogDestructionDiagnostic(uint32_t instance, const char* phase, uintptr_t updateArgument);

enum class DestructionPhase : uint8_t { kCreate, kUpdate, kDraw };
inline constexpr uint32_t kDestructionPhases = 3;
const char* DestructionPhaseName(DestructionPhase phase);

// The time window after which update and draw totals are logged.
inline constexpr uint64_t kDestructionWindowMs = 1000;

// Creation is logged at each call; the others once the window has run out.
bool DestructionTimingDue(DestructionPhase phase, uint64_t windowStart, uint64_t now);

// One timed call: started at construction, added to its thread's totals for the phase
// (and logged when due) by EndDestructionTiming.
struct DestructionTiming {
  DestructionPhase phase;
  int64_t started;  // performance counter
};
DestructionTiming BeginDestructionTiming(DestructionPhase phase);
void EndDestructionTiming(const DestructionTiming& timing);

// Ends the timing on every way out of a timed call.
class DestructionTimingScope {
 public:
  explicit DestructionTimingScope(DestructionPhase phase) : timing_(BeginDestructionTiming(phase)) {}
  ~DestructionTimingScope() { EndDestructionTiming(timing_); }
  DestructionTimingScope(const DestructionTimingScope&) = delete;
  DestructionTimingScope& operator=(const DestructionTimingScope&) = delete;

 private:
  DestructionTiming timing_;
};

#ifdef VESK_TEST_SEAMS
// The description lines counted again from none, and this thread's totals cleared.
void ForgetDestructionDiagnosticsForTests();
#endif

}  // namespace vesk::extra
