// The netcode step in place of the host's per-frame netcode call, the pad feed of the
// pad-copy stubs, and the abandon outside a phase. The netcode step runs before the
// fight step of the same frame: its hold acts through StepHeld on that step.
#include "rollback/diagnostics/log.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/maths/det_replacements.h"
#include "rollback/net/online/online_host.h"
#include "rollback/net/online/online_phase.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/service/abandon_key.h"
#include "rollback/net/session/lobby_session.h"
#include "rollback/objects/heap/heap_scan.h"

namespace vesk::rollback {
namespace {

// The local member is queried once per process, even when the query faulted.
bool g_memberQueried = false;
// Intro tracking: the frame at which the intro phase was first seen, with the fight seen and the
// match running.
bool g_introSeen = false;
uint32_t g_introFrame = 0;

int32_t Distance(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

void ResolveLocalMember() {
  if (g_memberQueried) return;
  g_memberQueried = true;
  uint32_t id = 0;
  if (QueryLocalMember(&id)) SetLocalMemberId(id);
}

// This runs once per raise of MatchLatch. The fight is armed only with an opponent and a local
// fighter, and the deterministic maths switch follows that choice. The match start frame is stored
// under OutsideLock for AcceptOutsideAbandon.
void NoteMatchStart(bool running) {
  if (MatchLatch.load() != 0 || !running) return;
  ResolveLocalMember();
  MatchLatch.store(1);
  const uint32_t armed = Transport.opponent() != 0 && IsLocalFighter() != 0 ? 1 : 0;
  OnlineFightArmed.store(static_cast<int32_t>(armed));
  SetDetMathSwitch(armed);
  AcquireSRWLockExclusive(&OutsideLock);
  Outside.matchStartFrame = HostNetFrame();
  ReleaseSRWLockExclusive(&OutsideLock);
}

// Ready in the fight phase, or after kIntroReadyFrames frames of an uninterrupted intro. Any other
// frame restarts the count: an intro first seen at frame 500 is ready from 500 +
// kIntroReadyFrames.
bool Ready(uint32_t f, uint32_t phase, bool running) {
  const bool seen = OnlineFightSeen.load() != 0;
  if (phase == kIntroPhase && seen && running) {
    if (!g_introSeen) g_introFrame = f;
    g_introSeen = true;
  } else {
    g_introSeen = false;
  }
  if (!seen || !running) return false;
  return phase == kFightPhase || (g_introSeen && f - g_introFrame >= kIntroReadyFrames);
}

// Before a phase, the heap objects are tracked a little every frame so that arming the
// photo ring has little left to do.
void TrackHeapObjects(uint32_t phase, bool running) {
  // Tracking runs before the fight phase, or in it until a phase is armed; otherwise the scan is
  // forgotten and restarts from the beginning later.
  const bool tracking = phase < kFightPhase || (phase == kFightPhase && PhaseArmed.load() == 0);
  if (!tracking || OnlineFightArmed.load() == 0 || !running) {
    ForgetHeapObjectScan();
    return;
  }
  // HeapScanLock covers both the start and the step of the scan.
  AcquireSRWLockExclusive(&HeapScanLock);
  if (!HeapObjects().started) StartHeapObjectScan();
  ContinueHeapObjectScan(kScanWordsPerFrame);
  ReleaseSRWLockExclusive(&HeapScanLock);
}

// The hold byte is cleared before the host's own netcode runs, so no hold set by this code is left
// over.
void RunHostNetcode(uintptr_t self, uint32_t argument) {
  ClearHoldByte();
  HostNetcode(self, argument);
}

// This clears the agreement marker and ends an active phase. After that it keeps sending inputs
// for kPostPhaseSends more calls, so the opponent still gets the last local inputs after this side
// left the phase.
void NotReady(uintptr_t self, uint32_t argument) {
  ClearHoldByte();
  AcquireSRWLockExclusive(&AgreementLock);
  Agreement.marker = 0;
  ReleaseSRWLockExclusive(&AgreementLock);
  if (PhaseActive.load() != 0) {
    EndOnlinePhase("phase terminee");
    Phase.postPhaseSends = kPostPhaseSends;
  }
  if (Phase.postPhaseSends != 0) {
    --Phase.postPhaseSends;
    SendInputs();
  }
  GameNetcodeFallback.store(0);
  HostNetcode(self, argument);
}

// Frames up to the phase start read 0 instead of stale ring words: with start 1000, LocalAt(1000)
// is 0 and LocalAt(1001) reads the ring.
uint32_t LocalAt(uint32_t frame) { return Distance(Phase.start + 1, frame) < 0 ? 0 : LocalRing[frame]; }

// This is the received input of f when it arrived. Otherwise the last received input is repeated
// as the prediction, or 0 when nothing came after the phase start.
uint32_t RemoteFor(uint32_t f) {
  if (Distance(LastRemoteFrame, f) <= 0) return ReceivedRing[f];
  return Distance(Phase.start + 1, LastRemoteFrame) < 0 ? 0 : ReceivedRing[LastRemoteFrame];
}

// Steps 9 to 12: the pads of frame f from the rings.
void PhaseStep(uint32_t f) {
  const bool restoring = RestoreScheduled != 0 || Resimulating != 0;
  // When not restoring, and either prediction is barred or the phase is not armed, a missing
  // remote input holds the step instead of predicting.
  if (!restoring && (PredictionBarredNow.load() != 0 || PhaseArmed.load() == 0)) {
    // f's remote input is missing, so the game holds and no pad is written this call.
    if (Distance(LastRemoteFrame, f) > 0) {
      SetHoldByte();
      StepHeld.store(1);
      return;
    }
    // f is fed, but StepHeld is still raised while the input of f + 1 is missing.
    if (Distance(LastRemoteFrame, f + 1) > 0) StepHeld.store(1);
  }
  // This fills the local ring up to f with the current pad input when the delay fill has not
  // reached it.
  if (Distance(Phase.lastLocalFilled, f) > 0) {
    const uint32_t input = LocalPadInput();
    while (Distance(Phase.lastLocalFilled, f) > 0) LocalRing[++Phase.lastLocalFilled] = input;
  }
  const uint32_t remote = RemoteFor(f);
  UsedRing[f] = remote;
  // The input used for f is kept both in the ring, for the next frame's previous value, and in the
  // records that the rollback decision compares.
  UsedRecords.Store(f, remote);
  PadWrite(Phase.localPad, LocalAt(f), LocalAt(f - 1));
  PadWrite(Phase.remotePad, remote, UsedRing[f - 1]);
  PadRead();
  // Forcing the flag makes ClearHoldByte write 0 unconditionally, releasing a hold set on any
  // earlier path.
  HoldByteSet = true;
  ClearHoldByte();
}

// Both slots must name fighter pad records, and different ones.
bool FighterSlotsDiffer(uint32_t slot) {
  const uint8_t mine = SlotByte(kGamePlayerSlotBytes, slot);
  const uint8_t theirs = SlotByte(kGamePlayerSlotBytes, 1 - slot);
  const auto fighter = [](uint8_t pad) { return pad == kFighterSlotLow || pad == kFighterSlotHigh; };
  return fighter(mine) && fighter(theirs) && mine != theirs;
}

// Step 7: before a phase, the start agreement in host phase 2. True when this call is
// done (held, or the phase began and fed the pads).
bool TryPhase(uint32_t f, uint32_t phase) {
  const uint64_t opponent = Transport.opponent();
  const uint32_t slot = LocalSlot();
  // A false result lets the host's netcode run this frame.
  if (GameNetcodeFallback.load() != 0 || OnlineFightArmed.load() == 0 || opponent == 0 || slot > 1) return false;
  if (!Transport.available()) return false;
  // Unexpected fighter slots send this round to the game's netcode.
  if (!FighterSlotsDiffer(slot)) {
    GameNetcodeFallback.store(1);
    LogLine("Reseau : places des deux combattants inattendues : netcode du jeu pour ce round.", false);
    return false;
  }
  if (phase != kFightPhase) return false;
  // AgreeStartFrame gives 2 to hold this frame, 1 to begin the phase at f, and 0 for the host
  // netcode.
  switch (AgreeStartFrame(f)) {
    case 2:
      SetHoldByte();
      return true;
    case 1:
      // The phase begins at f, the opponent is accepted, and f's pads are fed in this same call.
      BeginOnlinePhase(opponent, f);
      Transport.accept(opponent);
      PhaseStep(f);
      return true;
    default:
      return false;
  }
}

void TakeInPhaseAbandon() {
  // The request is consumed by the exchange; only one local mark is kept per phase.
  if (InPhaseAbandonRequest.exchange(0) == 0 || Phase.localAbandon.set) return;
  Phase.localAbandon = {true, CurrentFrame + kAbandonLead, Phase.localSlot};
}

void ApplyAbandon(const AbandonMark& mark, uint32_t frame) {
  // The mark applies from its frame onward, so the round is ended on every later call, while the
  // log line is written only once.
  if (!mark.set || Distance(mark.frame, frame) < 0) return;
  EndRoundFor(mark.slot);
  if (AbandonLogged) return;
  AbandonLogged = true;
  LogPrintf("Reseau : abandon du joueur %lu a l'image %lu.", static_cast<unsigned long>(mark.slot + 1),
            static_cast<unsigned long>(mark.frame));
}

}  // namespace

// Each frame runs these steps in order: note the match start, check readiness, track the heap,
// handle the abandon outside a phase, then either the not-ready path, the phase step, or the start
// attempt with the host netcode as fallback.
void VESK_FASTCALL NetcodeStep(uintptr_t self, uintptr_t, uint32_t argument) {
  const bool running = OnlineMatchRunning();
  NetcodeDriving.store(running ? 1 : 0);
  NoteMatchStart(running);
  const uint32_t f = CurrentFrame + 1;
  const uint32_t phase = HostPhase();
  const bool ready = Ready(f, phase, running);
  TrackHeapObjects(phase, running);
  // Outside a phase the abandon goes through the service packets instead of the input words.
  if (PhaseActive.load() == 0) AbandonOutsidePhase();
  if (!ready) {
    NotReady(self, argument);
    return;
  }
  if (PhaseActive.load() != 0) {
    TakeInPhaseAbandon();
    PhaseStep(f);
    return;
  }
  if (!TryPhase(f, phase)) RunHostNetcode(self, argument);
}

void VESK_CDECL PadFeedHook() {
  if (PhaseActive.load() == 0) return;
  const uint32_t f = CurrentFrame + 1;
  // The abandon applies at f before the pads are rewritten.
  ApplyAbandon(AppliedAbandon(Phase.localAbandon, Phase.remoteAbandon), f);
  // The stubs get the inputs of f - 1 and f - 2, which are the current frame and its previous one.
  PadWrite(Phase.localPad, LocalAt(f - 1), LocalAt(f - 2));
  PadWrite(Phase.remotePad, UsedRing[f - 1], UsedRing[f - 2]);
}

void AbandonOutsidePhase() {
  if (!OnlineMatchRunning()) return;
  const uint32_t h = HostNetFrame();
  const uint32_t slot = LocalSlot();
  AcquireSRWLockExclusive(&OutsideLock);
  // The request is consumed under the lock; a second request while a mark is set is dropped.
  if (OutsideAbandonRequest.exchange(0) != 0 && !Outside.local.set && slot <= 1) {
    Outside.local = {true, h + kAbandonLead, slot};
  }
  const AbandonMark mark = AppliedAbandon(Outside.local, Outside.remote);
  ReleaseSRWLockExclusive(&OutsideLock);
  // The round is ended outside the lock, using the mark copied under it.
  ApplyAbandon(mark, h);
}

void OutsideAbandonReceived(const AbandonPacket& packet) {
  const uint32_t sinceReset = OnlineClock() - AbandonResetTick.load();
  const int fighter = IsLocalFighter();
  const uint32_t slot = LocalSlot();
  const uint32_t h = HostNetFrame();
  AcquireSRWLockExclusive(&OutsideLock);
  // The view is built under OutsideLock so that the pending check and the store of the remote mark
  // cannot interleave with AbandonOutsidePhase.
  const OutsideAbandonView view = {Outside.remote.set, fighter, slot, sinceReset, Outside.matchStartFrame, h};
  if (AcceptOutsideAbandon(packet, view)) Outside.remote = {true, packet.frame, packet.slot};
  ReleaseSRWLockExclusive(&OutsideLock);
}

bool PendingLocalAbandon(AbandonPacket* packet) {
  AcquireSRWLockExclusive(&OutsideLock);
  // A copy taken under the lock; the packet is built from that copy.
  const AbandonMark local = Outside.local;
  ReleaseSRWLockExclusive(&OutsideLock);
  if (!local.set) return false;
  *packet = {local.frame, local.slot};
  return true;
}

}  // namespace vesk::rollback
