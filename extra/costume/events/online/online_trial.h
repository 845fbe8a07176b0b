// The online trial: when the costume runtime may act in the host's online matches, and
// how it follows the rollbacks that VeskRollback makes there.
//
// Online, costume changes are cosmetic but must never make the two players' games
// diverge. They are admitted in the host's own lobby matches in two cases:
// "native-only", when VeskRollback is known to be inactive and the host's recorded-input
// frame counter advances steadily (the frame clock of frame_clock.h is stable); and
// "rollback", when VeskRollback reports a running rollback phase and rollback costumes
// are on. In the second case the events carry their frame, so that a re-simulation of
// those frames confirms them again instead of repeating them (rollback tracking).
//
// VeskRollback is optional and never linked: it is looked up by module name at every
// call, and an answer this plug-in does not understand refuses the trial.
#pragma once

#include <cstdint>

#include "extra/costume/events/event_seams.h"
#include "extra/kit/host_places.h"

namespace vesk::extra {

// Host offsets.
inline constexpr uint32_t GameLobbyFlags = 0xF82884;  // bit kLobbyAdmitBit decides offline
inline constexpr uint32_t kLobbyAdmitBit = 0x01;
inline constexpr uint32_t kLobbySessionState = 3;  // in a lobby session

inline constexpr uint32_t kDuplicateLineLimit = 40;
// How far back the counter goes in a rollback; further back is a new round or match.
inline constexpr uint32_t kNewTimelineFrames = 21;
inline constexpr uint32_t kQuietRollbackCount = 21;  // from here on, a rollback marking nothing logs nothing

// Everything the trial decides on, read afresh at each call.
struct OnlineSnapshot {
  bool valid = false;  // the lobby and online flags were readable
  uint32_t lobbyFlags = 0;
  uint8_t onlineFlags = 0;
  bool optIn = false;
  uint32_t gameState = 0;
  bool clockReadable = false;
  bool clockStable = false;
  bool rollbackKnown = false;
  bool rollbackActive = false;
  bool rollbackDisabled = false;  // VeskRollback's [Rollback] Enabled is 0
  bool rollbackCostumes = false;

  bool Online() const;
};

// The snapshot; online and with a readable counter, the frame clock, stall and deadline
// clock move on under the clock lock.
OnlineSnapshot TakeOnlineSnapshot();

struct TrialDecision {
  bool nativeOnly;
  bool rollback;
  bool Admitted() const { return nativeOnly || rollback; }
};
// Both admissions of an online snapshot.
TrialDecision DecideOnlineTrial(const OnlineSnapshot& s);

// Online: one of the two admissions; offline: the lobby flags' bit 0. Keeps the online
// tracking flag and logs the "ONLINE TRIAL" line when the online result changes.
bool AdmitOnlineTrial();
// At every host script and danger event: a counter gone back is a rollback (events after
// it await re-confirmation) or, far enough back, a new timeline (the ring cleared).
void TrackRollbackTimeline();
// False: a live identical event exists (a re-simulation), confirmed again; out is
// kNoEventSlot then and when nothing is recorded.
bool RecordCostumeEvent(uint32_t kind, uint32_t side, uint32_t script, uint32_t command, uint32_t frame,
                        uint32_t actor, EventSlot* out);
// Milliseconds of the frame clock plus the stalls.
uint32_t OnlineDeadlineClock();
bool OnlineTracking();
uint32_t TimelineFrame();
// The frame clock and the timing state back to their start values.
void ResetOnlineTrialClock();

#ifdef VESK_TEST_SEAMS
// Clock, timing, tracking flag, timeline and duplicate counter back to their start values.
void ForgetOnlineTrialForTests();
#endif

}  // namespace vesk::extra
