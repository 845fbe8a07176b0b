/*
 * Decides whether costumes may act online and follows the recorded-input counter through
 * rollbacks. Each admission or effect entry takes a fresh snapshot of switches, host flags and
 * VeskRollback's answer. Online, the snapshot observes the frame clock under the exclusive clock
 * lock, updating the recorder, stall and deadline held in g_timing. AdmitOnlineTrial turns the
 * snapshot into a decision and logs only when the result changes. TrackRollbackTimeline and
 * RecordCostumeEvent share atomic frame and counter state to mark events for re-confirmation, or
 * to reset the ring on a new timeline.
 */
#include "extra/costume/events/online/online_trial.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "common/host/host_call.h"
#include "extra/costume/events/event_host.h"
#include "extra/costume/events/event_kit.h"
#include "extra/costume/events/online/frame_clock.h"
#include "extra/costume/events/rules/break_rules.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

constexpr wchar_t kRollbackModule[] = L"VeskRollback.asi";
constexpr char kNetInfoExport[] = "VeskRB_GetNetInfo";
// VeskRollback's NetInfo record: six int32, the first its size; field 1 is 1 while a
// rollback phase runs.
constexpr int kNetInfoFields = 6;
// 24 bytes, written into field 0 before the call.
constexpr int32_t kNetInfoSize = kNetInfoFields * sizeof(int32_t);
constexpr int kNetInfoActive = 1;
using GetNetInfo = int(VESK_CDECL*)(int32_t* info);

// Matches neither 0 nor 1, so the first online result after a reset is always logged.
constexpr int32_t kNothingLogged = -1;
constexpr size_t kTrialLineCapacity = 320;
constexpr size_t kTimelineLineCapacity = 128;
constexpr size_t kRollbackLineCapacity = 160;

// The clock lock guards the frame clock and everything below; it is waited on, and
// held only for a few reads and sums.
struct TimingState {
  uint32_t recorder = 0;  // the last non-zero recorder seen
  uint8_t rollbackLoaded = 0;
  onlinecostume::StallState stall;
  uint32_t deadline = onlinecostume::kClockStartMs;
  int32_t logged = kNothingLogged;  // the online admission last logged
};

SRWLOCK g_clockLock = SRWLOCK_INIT;
onlinecostume::FrameClock g_clock;
TimingState g_timing;

std::atomic<uint32_t> g_onlineTracking{0};
std::atomic<uint32_t> g_timelineSeen{0};
std::atomic<uint32_t> g_timelineFrame{0};
std::atomic<uint32_t> g_rollbacks{0};
std::atomic<uint32_t> g_duplicates{0};

class ClockLock {
 public:
  explicit ClockLock(bool shared) : shared_(shared) {
    shared_ ? AcquireSRWLockShared(&g_clockLock) : AcquireSRWLockExclusive(&g_clockLock);
  }
  ~ClockLock() { shared_ ? ReleaseSRWLockShared(&g_clockLock) : ReleaseSRWLockExclusive(&g_clockLock); }
  ClockLock(const ClockLock&) = delete;
  ClockLock& operator=(const ClockLock&) = delete;

 private:
  bool shared_;
};

// VeskRollback's answer: absent is known and inactive; without the export or with an
// answer outside the record's meaning the state is unknown.
void AskRollback(OnlineSnapshot& s) {
  const HMODULE module = GetModuleHandleW(kRollbackModule);
  if (module == nullptr) {
    s.rollbackKnown = true;
    return;
  }
  const auto getNetInfo = reinterpret_cast<GetNetInfo>(reinterpret_cast<void*>(GetProcAddress(module, kNetInfoExport)));
  if (getNetInfo == nullptr) return;
  // Field 0 holds the size and the rest start at zero.
  int32_t info[kNetInfoFields] = {kNetInfoSize};
  // A return other than 1, or a phase field above 1, leaves the state unknown, which refuses the
  // trial; 1 is active and any lower value inactive.
  if (getNetInfo(info) != 1 || info[kNetInfoActive] > 1) return;
  s.rollbackKnown = true;
  s.rollbackActive = info[kNetInfoActive] == 1;
}

// Step 5 of the snapshot, the clock lock held.
void FollowFrameClock(OnlineSnapshot& s) {
  uint32_t frame = 0;
  uint32_t recorder = 0;
  s.clockReadable = ReadRecordedFrame(frame, &recorder);
  if (!s.clockReadable) return;
  // A different non-zero recorder breaks the clock until ResetOnlineTrialClock; a zero recorder
  // neither breaks it nor replaces the stored one.
  if (recorder != 0 && g_timing.recorder != 0 && recorder != g_timing.recorder) g_clock.Break();
  if (recorder != 0) g_timing.recorder = recorder;
  // Stays set once the module has been seen, until the timing state is reset.
  if (g_timing.rollbackLoaded == 0 && GetModuleHandleW(kRollbackModule) != nullptr) g_timing.rollbackLoaded = 1;
  // A backward move is tolerated only with rollback costumes on and VeskRollback active now or
  // loaded at some point.
  const bool rollbackAllowed = s.rollbackCostumes && (s.rollbackActive || g_timing.rollbackLoaded != 0);
  const onlinecostume::ClockReading reading = g_clock.Observe(frame, rollbackAllowed);
  s.clockStable = reading.ok;
  if (!reading.ok) return;
  // Stall time is followed only while the clock is stable, so a broken clock freezes the deadline.
  onlinecostume::FollowStall(g_timing.stall, reading.advanced, EventTickCount());
  g_timing.deadline = g_clock.Milliseconds() + g_timing.stall.stallMs;
}

void LogAdmission(const OnlineSnapshot& s, bool admitted) {
  const char* mode = s.rollbackActive && s.rollbackCostumes ? "rollback" : "native-only";
  Log(kTrialLineCapacity,
      "ONLINE TRIAL %s %s: opt=%u lobby=%u clockReadable=%u stable=%u rollbackKnown=%u active=%u disabled=%u "
      "rollbackCostumes=%u; peer state unverified",
      mode, admitted ? "ADMITTED" : "REFUSED", unsigned{s.optIn}, s.gameState, unsigned{s.clockReadable},
      unsigned{s.clockStable}, unsigned{s.rollbackKnown}, unsigned{s.rollbackActive}, unsigned{s.rollbackDisabled},
      unsigned{s.rollbackCostumes});
}

// A counter gone back by 1 to kNewTimelineFrames - 1 frames.
void FollowRollback(uint32_t last, uint32_t frame) {
  // 1-based count: the first 20 rollbacks always log, and from the 21st on only those that marked
  // an event.
  const uint32_t rollbacks = g_rollbacks.fetch_add(1) + 1;
  const uint32_t marked = CostumeEvents().MarkAwaitingAfter(frame);
  ResetDangerMemory();
  if (rollbacks < kQuietRollbackCount || marked != 0)
    Log(kRollbackLineCapacity,
        "ROLLBACK retour %u -> %u (n%ld) : %u evenement(s) de costume a reconfirmer.", last, frame,
        static_cast<long>(rollbacks), marked);
}

}  // namespace

bool OnlineSnapshot::Online() const { return (onlineFlags & kOnlineBit) != 0; }

OnlineSnapshot TakeOnlineSnapshot() {
  OnlineSnapshot s;
  const RuntimeGlue::Switches switches = RuntimeGlue::CurrentSwitches();
  s.optIn = switches.onlineCostumeTrial;
  s.rollbackCostumes = switches.rollbackCostumes;
  // Without a host base the snapshot stays invalid, though the switches are filled in.
  if (CostumeHostBase() == 0) return s;
  if (!ReadEventU32(EventHostAt(GameLobbyFlags), s.lobbyFlags) ||
      !ReadEventU8(EventHostAt(GameOnlineFlags), s.onlineFlags))
    return s;
  s.valid = true;
  // Offline the rollback and clock fields stay false.
  if (!s.Online()) return s;
  s.rollbackDisabled = switches.rollbackDisabled;
  AskRollback(s);
  // If the game state cannot be read, the clock is not observed and clockReadable stays false.
  if (!ReadEventU32(EventHostAt(GameState), s.gameState)) return s;
  const ClockLock lock(false);
  FollowFrameClock(s);
  return s;
}

TrialDecision DecideOnlineTrial(const OnlineSnapshot& s) {
  // Example: opted in, state 3, readable counter, VeskRollback known and active with rollback
  // costumes on: rollback is admitted even if the clock is unstable; nativeOnly needs a stable
  // clock and VeskRollback inactive.
  const bool session = s.optIn && s.gameState == kLobbySessionState && s.clockReadable && s.rollbackKnown;
  return {session && s.clockStable && !s.rollbackActive, session && s.rollbackCostumes && s.rollbackActive};
}

bool AdmitOnlineTrial() {
  const OnlineSnapshot s = TakeOnlineSnapshot();
  if (!s.valid) return false;
  // Going offline clears tracking and the logged result, so returning online logs its first
  // decision.
  if (!s.Online()) {
    g_onlineTracking.store(0);
    const ClockLock lock(false);
    g_timing.logged = kNothingLogged;
    return (s.lobbyFlags & kLobbyAdmitBit) != 0;
  }
  const bool admitted = DecideOnlineTrial(s).Admitted();
  // Because nativeOnly requires VeskRollback inactive, tracking is set exactly when the rollback
  // admission holds.
  g_onlineTracking.store(admitted && s.rollbackActive ? 1 : 0);
  bool changed = false;
  {
    const ClockLock lock(false);
    const int32_t result = admitted ? 1 : 0;
    // Example: admitted, admitted, refused logs on the first and third calls only.
    changed = result != g_timing.logged;
    g_timing.logged = result;
  }
  if (changed) LogAdmission(s, admitted);
  return admitted;
}

void TrackRollbackTimeline() {
  // Clearing the seen flag makes the next tracked frame a new baseline instead of a comparison.
  if (!RollbackTracking()) {
    g_timelineSeen.store(0);
    return;
  }
  uint32_t frame = 0;
  if (!ReadRecordedFrame(frame, nullptr) || frame == 0) return;
  if (g_timelineSeen.exchange(1) == 0) {
    g_timelineFrame.store(frame);
    return;
  }
  const uint32_t last = g_timelineFrame.exchange(frame);
  if (frame >= last) return;
  // Example with last 500: frame 470 (30 back) resets the ring as a new timeline; frame 490 (10
  // back) is a rollback.
  if (last - frame >= kNewTimelineFrames) {
    CostumeEvents().Reset();
    Log(kTimelineLineCapacity,
        "ROLLBACK compteur %u -> %u : nouvelle chronologie (round/match), suivi remis a zero.", last, frame);
    return;
  }
  FollowRollback(last, frame);
}

bool RecordCostumeEvent(uint32_t kind, uint32_t side, uint32_t script, uint32_t command, uint32_t frame,
                        uint32_t actor, EventSlot* out) {
  *out = kNoEventSlot;
  // Nothing is recorded when tracking is off or the frame is 0; the answer is true with
  // kNoEventSlot.
  if (!RollbackTracking() || frame == 0) return true;
  CostumeEvent e{};
  e.kind = kind;
  e.side = side;
  e.script = script;
  e.command = command;
  e.frame = frame;
  e.actor = actor;
  e.live = 1;
  e.revertByToggle = 1;
  EventSlot slot = kNoEventSlot;
  if (CostumeEvents().AppendUnlessLive(e, &slot)) {
    *out = slot;
    return true;
  }
  // Only the first kDuplicateLineLimit duplicates are logged; the counter keeps climbing.
  if (g_duplicates.fetch_add(1) + 1 <= kDuplicateLineLimit)
    Log(kRollbackLineCapacity,
        "ROLLBACK doublon ignore : genre %u cote %u script %u commande %u image de debut %u (recalcul).", kind, side,
        script, command, frame);
  return false;
}

uint32_t OnlineDeadlineClock() {
  // Shared, since this only reads the deadline.
  const ClockLock lock(true);
  return g_timing.deadline;
}

bool OnlineTracking() { return g_onlineTracking.load() != 0; }

uint32_t TimelineFrame() { return g_timelineFrame.load(); }

void ResetOnlineTrialClock() {
  const ClockLock lock(false);
  g_clock.Reset();
  // Also forgets the recorder, the loaded flag, the stall and the last logged admission.
  g_timing = TimingState{};
}

#ifdef VESK_TEST_SEAMS
void ForgetOnlineTrialForTests() {
  ResetOnlineTrialClock();
  g_onlineTracking.store(0);
  g_timelineSeen.store(0);
  g_timelineFrame.store(0);
  g_rollbacks.store(0);
  g_duplicates.store(0);
}
#endif

}  // namespace vesk::extra
