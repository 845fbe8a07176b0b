// The scripts both fighters run: the host's script launch and its interpreter steps are
// followed per side, so that the 0xD1 rules know which console script runs, how far it
// got, and which script the last launch replaced. The host's logic thread writes these
// records; the rendering thread reads them in D1Tick and keeps its own masks in them.
// Every decision there compares launch counts, so a change seen one tick late only
// delays a rule by one tick.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "extra/costume/events/event_seams.h"

namespace vesk::extra {

inline constexpr uint32_t kScriptRows = 32;          // per-script row bits (rows counted modulo 32)
inline constexpr uint32_t kConsoleScriptLimit = 8192;  // scripts from here on carry no 0xD1
inline constexpr uint32_t kPositionLimit = 32768;      // a larger distance is not a position
inline constexpr uint32_t kPowerBlowScriptFirst = 1500;
inline constexpr uint32_t kPowerBlowScriptEnd = 2600;

struct ScriptTrack {
  uint32_t script;
  uint32_t startClock;   // the interpreter position at the first step after the launch; 0 not stepped
  uint32_t maxPosition;  // the largest position - startClock seen below kPositionLimit
  uint32_t launchCount;
  uint32_t launchFrame;  // recorded-input frame of the launch (0 without rollback tracking)
  uint32_t seenLaunchCount;
  uint32_t firedMask;
  uint32_t doneMask;
  uint64_t fireTime[kScriptRows];
  EventSlot eventSlot[kScriptRows];
};
static_assert(offsetof(ScriptTrack, fireTime) == 32);
static_assert(sizeof(ScriptTrack) == 544);

struct PreviousScript {
  uint32_t script;
  uint32_t maxPosition;
  uint32_t launchCount;
  uint32_t launchFrame;
  uint8_t started;
};
static_assert(sizeof(PreviousScript) == 20);

struct PowerBlowEnd {
  uint32_t script;
  uint32_t maxPosition;
  uint32_t count;
  uint32_t logged;  // the count D1Tick logged last
};

// Launches of both sides, side << 16 | script & 0xFFFF, for the ScriptLog lines.
class ScriptLaunchRing {
 public:
  static constexpr uint32_t kEntries = 64;
  void Append(uint32_t side, uint32_t script);
  // Every entry written since the last drain (the last kEntries when more), oldest first.
  template <typename Sink>
  void Drain(Sink sink) {
    const auto written = static_cast<int32_t>(count_.load());
    if (written - drained_ > static_cast<int32_t>(kEntries)) drained_ = written - static_cast<int32_t>(kEntries);
    for (; drained_ - written < 0; ++drained_) sink(entries_[static_cast<uint32_t>(drained_) & (kEntries - 1)]);
  }

 private:
  uint32_t entries_[kEntries] = {};
  std::atomic<uint32_t> count_{0};
  int32_t drained_ = 0;  // the rendering thread's
};

ScriptTrack& TrackOf(uint32_t side);
PreviousScript& PreviousOf(uint32_t side);
PowerBlowEnd& PowerBlowEndOf(uint32_t side);
ScriptLaunchRing& ScriptLaunches();
// Interpreter steps counted for the side.
uint32_t StepsOf(uint32_t side);

// Rollback tracking: the online flag of the online trial or the offline laboratory flag.
bool RollbackTracking();
void SetLaboratoryTracking(bool on);

// The script tracks, previous scripts and Power Blow ends of both sides back to their
// start values; the launch ring stays.
void ResetScriptTracks();

// The host's script launch (side > 1 ignored) and interpreter step (side >= 2 ignored).
void NoteScriptStart(uint32_t side, uint32_t script);
void NoteInterpStep(uint32_t side);

}  // namespace vesk::extra
