// The sound de-duplication: a re-simulated frame does not play again a sound that the
// first run of that frame already played. Every sound request heard on the fight
// thread is recorded by frame; while re-simulating, a request already recorded for the
// frame is dropped, except the ninth of a run of identical requests and the requests
// of one host caller.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::rollback {

inline constexpr uint32_t kSoundRecords = 128;  // one per frame & 127
inline constexpr uint32_t kSoundPairs = 16;
// The caller whose requests always play (a host return address, offset from the base).
inline constexpr uint32_t kAlwaysPlayedCaller = 0x63C84C;
// From this many repeats of the same pair while re-simulating, it plays again.
inline constexpr uint32_t kRepeatsBeforePlaying = 8;

struct SoundDedupRecord {
  uint32_t frame;  // the frame the record belongs to
  uint32_t count;  // pairs recorded, at most kSoundPairs
  uint32_t request[kSoundPairs];
  uint32_t caller[kSoundPairs];
};
static_assert(sizeof(SoundDedupRecord) == 136);

struct SoundDedupState {
  SoundDedupRecord records[kSoundRecords];
  uint32_t lastRequest;  // the last pair seen while re-simulating
  uint32_t lastCaller;
  uint32_t repeats;  // how many times in a row it came again
};

// The decision on one request of frame: true to drop it. alwaysPlayed is the host
// address of kAlwaysPlayedCaller.
bool SoundDedupDecide(SoundDedupState& state, uint32_t frame, bool resimulating, uint32_t request, uint32_t caller,
                      uint32_t alwaysPlayed);

// Called by SoundEntryWrapper with the request (first argument of the host's sound
// entry) and the caller's return address: 1 drops the request, 0 plays it. Acts only
// on the fight thread, once the per-step core has been active and a phase is armed.
uint32_t VESK_CDECL SoundDedupFilter(uint32_t request, uint32_t caller);

}  // namespace vesk::rollback
