/*
 * Tracks each side's script launches and interpreter steps. NoteScriptStart moves the current
 * track into PreviousScript, counts the ends of Power Blow scripts, appends to the launch ring
 * and, under rollback tracking, stores the launch frame and re-confirms that launch's events in
 * the ring. NoteInterpStep counts steps and records how far the script's clock advanced since its
 * first position.
 */
#include "extra/costume/events/rules/script_tracking.h"

#include "extra/costume/events/event_host.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/glue/runtime_glue.h"

namespace vesk::extra {
namespace {

constexpr uint32_t kSides = 2;
constexpr uint32_t kScriptMask = 0xFFFF;
constexpr uint32_t kSideShift = 16;

ScriptTrack g_tracks[kSides];
PreviousScript g_previous[kSides];
PowerBlowEnd g_powerBlowEnds[kSides];
std::atomic<uint32_t> g_steps[kSides];
ScriptLaunchRing g_launches;
std::atomic<uint32_t> g_laboratory{0};

void ResetTrack(ScriptTrack& track) {
  track = ScriptTrack{};
  // Every event slot starts as kNoEventSlot, not as the zeroed value.
  for (EventSlot& slot : track.eventSlot) slot = kNoEventSlot;
}

// The frame of the launch, and the events of that launch a rollback had taken back
// found again.
uint32_t LaunchFrame(uint32_t side, uint32_t script) {
  if (!RollbackTracking()) return 0;
  CostumeEventSeamTable.trackRollbackTimeline();
  uint32_t frame = 0;
  // A frame that cannot be read, like a frame of 0, gives 0, meaning no launch frame.
  if (!ReadRecordedFrame(frame, nullptr)) frame = 0;
  if (!RollbackTracking() || frame == 0) return 0;
  CostumeEvents().ConfirmRelaunch(side, script, frame);
  return frame;
}

struct StartValues {
  // Runs at load, so each slot holds kNoEventSlot before any launch.
  StartValues() { ResetScriptTracks(); }
};
const StartValues g_startValues;

}  // namespace

void ScriptLaunchRing::Append(uint32_t side, uint32_t script) {
  // fetch_add gives each append its own count, masked into the entries.
  const uint32_t at = count_.fetch_add(1);
  // Packs the low 16 bits of the script with the side above them; side 1, script 0x23 gives
  // 0x10023.
  entries_[at & (kEntries - 1)] = (script & kScriptMask) | side << kSideShift;
}

ScriptTrack& TrackOf(uint32_t side) { return g_tracks[side]; }
PreviousScript& PreviousOf(uint32_t side) { return g_previous[side]; }
PowerBlowEnd& PowerBlowEndOf(uint32_t side) { return g_powerBlowEnds[side]; }
ScriptLaunchRing& ScriptLaunches() { return g_launches; }
uint32_t StepsOf(uint32_t side) { return g_steps[side].load(); }

bool RollbackTracking() { return CostumeEventSeamTable.onlineTracking() || g_laboratory.load() != 0; }

void SetLaboratoryTracking(bool on) { g_laboratory.store(on ? 1 : 0); }

void ResetScriptTracks() {
  for (uint32_t side = 0; side < kSides; ++side) {
    ResetTrack(g_tracks[side]);
    g_previous[side] = PreviousScript{};
    g_powerBlowEnds[side] = PowerBlowEnd{};
  }
}

void NoteScriptStart(uint32_t side, uint32_t script) {
  if (side >= kSides) return;
  const uint32_t frame = LaunchFrame(side, script);
  ScriptTrack& track = g_tracks[side];
  // Only a replaced script in the Power Blow range counts as a Power Blow end.
  if (track.script >= kPowerBlowScriptFirst && track.script < kPowerBlowScriptEnd) {
    PowerBlowEnd& end = g_powerBlowEnds[side];
    end.script = track.script;
    end.maxPosition = track.maxPosition;
    ++end.count;
  }
  g_launches.Append(side, script);
  g_previous[side] = {track.script, track.maxPosition, track.launchCount, track.launchFrame,
                      static_cast<uint8_t>(track.startClock != 0)};
  track.script = script;
  track.startClock = 0;
  track.maxPosition = 0;
  track.launchFrame = frame;
  ++track.launchCount;
}

void NoteInterpStep(uint32_t side) {
  if (side >= kSides) return;
  g_steps[side].fetch_add(1);
  CostumeEventSeamTable.trackRollbackTimeline();
  ScriptTrack& track = g_tracks[side];
  uint32_t position = 0;
  // Only console scripts are measured; a failed read or a position of 0 is ignored.
  if (track.script >= kConsoleScriptLimit || !ReadEventU32(EventHostAt(GameFightWordB + sizeof(uint32_t) * side), position) ||
      position == 0)
    return;
  if (track.startClock == 0) track.startClock = position;
  // The first position seen becomes the start clock. A wrapped or overlarge distance,
  // kPositionLimit or more, is not kept.
  const uint32_t distance = position - track.startClock;
  if (distance < kPositionLimit && distance > track.maxPosition) track.maxPosition = distance;
}

}  // namespace vesk::extra
