/*
 * Decides for each sound request on the fight thread whether to drop it. SoundDedupFilter plays
 * everything unless it is on the fight thread with the core active and a phase armed; only then
 * does it pass the pair to SoundDedupDecide. Decide looks the (request, caller) pair up in a
 * record chosen by frame. A first run records new pairs and plays them. A re-simulation drops
 * pairs its frame already holds, and it counts runs of identical pairs across calls.
 */
#include "rollback/scene/sound_dedup.h"

#include <windows.h>

#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/loop_seams.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

// Reached only through SoundDedupFilter, which returns before touching it when called off the
// fight thread.
SoundDedupState g_sounds = {};

bool Recorded(const SoundDedupRecord& record, uint32_t request, uint32_t caller) {
  for (uint32_t i = 0; i < record.count; ++i) {
    if (record.request[i] == request && record.caller[i] == caller) return true;
  }
  return false;
}

// A full record no longer records, so later sounds of its frame are never dropped.
void Record(SoundDedupRecord& record, uint32_t request, uint32_t caller) {
  if (record.count >= kSoundPairs) return;
  record.request[record.count] = request;
  record.caller[record.count] = caller;
  ++record.count;
}

}  // namespace

bool SoundDedupDecide(SoundDedupState& state, uint32_t frame, bool resimulating, uint32_t request, uint32_t caller,
                      uint32_t alwaysPlayed) {
  // Frames 5 and 133 share record 5, so a record holding another frame is stale and is emptied
  // before use.
  SoundDedupRecord& record = state.records[frame % kSoundRecords];
  if (record.frame != frame) {
    record.frame = frame;
    record.count = 0;
  }
  const bool found = Recorded(record, request, caller);
  if (!resimulating) {
    if (!found) Record(record, request, caller);
    return false;
  }
  if (request == state.lastRequest && caller == state.lastCaller) {
    ++state.repeats;
  } else {
    state.lastRequest = request;
    state.lastCaller = caller;
    state.repeats = 0;
  }
  // A new run sets repeats to 0, and each identical pair after it adds one, so the ninth in a row
  // reaches 8 and is the first of the run to play.
  if (found) return caller != alwaysPlayed && state.repeats < kRepeatsBeforePlaying;
  Record(record, request, caller);
  return false;
}

uint32_t VESK_CDECL SoundDedupFilter(uint32_t request, uint32_t caller) {
  if (GetCurrentThreadId() != FightThreadId.load() || !Seams.coreActive() || PhaseArmed.load() == 0) return 0;
  const auto alwaysPlayed = static_cast<uint32_t>(GetHostBase() + kAlwaysPlayedCaller);
  return SoundDedupDecide(g_sounds, StepFrame.load(), Resimulating != 0, request, caller, alwaysPlayed) ? 1 : 0;
}

}  // namespace vesk::rollback
