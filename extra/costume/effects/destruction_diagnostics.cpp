/*
 * Writes a capped number of diagnostic lines describing a pieces effect instance, and per-thread
 * CPU timings of its create, update and draw calls. Timing runs through DestructionTimingScope:
 * BeginDestructionTiming takes a performance-counter reading, and EndDestructionTiming adds the
 * elapsed milliseconds to the calling thread's totals for that phase, logging and restarting the
 * window when due. Description lines share one process-wide atomic count, while timing totals are
 * thread-local so no two threads add to the same sums.
 */
#include "extra/costume/effects/destruction_diagnostics.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "extra/costume/effects/effect_host_calls.h"
#include "extra/costume/effects/native_effect.h"
#include "extra/costume/events/event_host.h"
#include "extra/costume/glue/runtime_glue.h"

namespace vesk::extra {
namespace {

constexpr size_t kDiagnosticLine = 240;
constexpr size_t kTimingLine = 200;
// Byte offsets: a list node's next word, and the update argument's delta float, second float and
// tick word.
constexpr uint32_t kNodeNext = 0;
constexpr uint32_t kArgumentDelta = 0;
constexpr uint32_t kArgumentSecond = 4;
constexpr uint32_t kArgumentTick = 8;
constexpr double kMsPerSecond = 1000.0;

struct PhaseTotals {
  // windowStart is in EventTickCount units and is compared with kDestructionWindowMs.
  bool open = false;  // the window started at the phase's first call on this thread
  uint64_t windowStart = 0;
  double totalMs = 0.0;
  double maxMs = 0.0;
  uint32_t calls = 0;
};

// Goes up on every call, even past the cap, so later calls return at once.
std::atomic<uint32_t> g_diagnosticLines{0};
thread_local PhaseTotals t_totals[kDestructionPhases];

uint32_t CountNodes(uint32_t first) {
  uint32_t count = 0;
  // Stops at a zero next word or at the limit; for example a→b→0 counts 2.
  for (uint32_t node = first; node != 0 && count < kDiagnosticNodeLimit; ++count) {
    // A node whose next word cannot be read is counted, and the walk stops there.
    if (!GuardedReadU32(HostPointer(node) + kNodeNext, &node)) return count + 1;
  }
  return count;
}

int64_t Counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double MsSince(int64_t started) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  // For example 3,000,000 counts at a frequency of 10,000,000 give 300 ms.
  return static_cast<double>(Counter() - started) * kMsPerSecond / static_cast<double>(frequency.QuadPart);
}

}  // namespace

void LogDestructionDiagnostic(uint32_t instance, const char* phase, uintptr_t updateArgument) {
  // The cap counts attempts, including those past the limit.
  if (g_diagnosticLines.fetch_add(1, std::memory_order_relaxed) >= kDestructionDiagnosticLines) return;
  const uintptr_t at = HostPointer(instance);
  const float delta = updateArgument == 0 ? 0.0f : CostumeFxHost::FloatAt(updateArgument + kArgumentDelta, 0.0f);
  const float second = updateArgument == 0 ? 0.0f : CostumeFxHost::FloatAt(updateArgument + kArgumentSecond, 0.0f);
  const uint32_t tick = updateArgument == 0 ? 0 : EffectWordAt(updateArgument + kArgumentTick);
  char line[kDiagnosticLine];
  std::snprintf(line, sizeof line,
                "Destruction diagnostic phase=%s root=%p drawables=%u emitters=%u delta=%.4f/%.4f tick=%u", phase,
                reinterpret_cast<void*>(at), CountNodes(EffectWordAt(at + kFieldFirstList)),
                CountNodes(EffectWordAt(at + kFieldSecondList)), delta, second, tick);
  PushCostumeLog(line);
}

const char* DestructionPhaseName(DestructionPhase phase) {
  switch (phase) {
    case DestructionPhase::kCreate:
      return "create";
    case DestructionPhase::kUpdate:
      return "update";
    case DestructionPhase::kDraw:
      return "draw";
  }
  // A value outside the enum gets an empty name.
  return "";
}

bool DestructionTimingDue(DestructionPhase phase, uint64_t windowStart, uint64_t now) {
  // Unsigned subtraction of ticks; creation is always due, so each creation line shows a single
  // call.
  return phase == DestructionPhase::kCreate || now - windowStart >= kDestructionWindowMs;
}

DestructionTiming BeginDestructionTiming(DestructionPhase phase) { return {phase, Counter()}; }

void EndDestructionTiming(const DestructionTiming& timing) {
  const double ms = MsSince(timing.started);
  const uint64_t now = EventTickCount();
  PhaseTotals& totals = t_totals[static_cast<uint32_t>(timing.phase)];
  // The first call on a thread opens the window at this call's tick.
  if (!totals.open) totals = {true, now};
  totals.totalMs += ms;
  totals.maxMs = std::max(totals.maxMs, ms);
  ++totals.calls;
  // The sums include the call that makes them due, and the window is restarted from now with zero
  // sums.
  if (!DestructionTimingDue(timing.phase, totals.windowStart, now)) return;
  char line[kTimingLine];
  std::snprintf(line, sizeof line,
                "Destruction CPU timing %s thread=%lu calls=%u total_ms=%.3f max_ms=%.3f window_ms=%llu",
                DestructionPhaseName(timing.phase), static_cast<unsigned long>(GetCurrentThreadId()), totals.calls,
                totals.totalMs, totals.maxMs, static_cast<unsigned long long>(now - totals.windowStart));
  PushCostumeLog(line);
  totals = {true, now};
}

#ifdef VESK_TEST_SEAMS
void ForgetDestructionDiagnosticsForTests() {
  // Only the calling thread's totals are cleared, since they are thread-local.
  g_diagnosticLines.store(0);
  for (PhaseTotals& totals : t_totals) totals = PhaseTotals{};
}
#endif

}  // namespace vesk::extra
