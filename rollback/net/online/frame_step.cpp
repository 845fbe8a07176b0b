// The online phase's life and its part of each logic image: the start and the end of a
// phase, and the frame step that the rollback decision runs first (receive, delay, local
// inputs, send, and whether the game holds for the opponent).
#include "rollback/diagnostics/log.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/decision/predicates.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/net/desync/desync.h"
#include "rollback/net/online/online_host.h"
#include "rollback/net/online/online_phase.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/session/lobby_session.h"

namespace vesk::rollback {
namespace {

int32_t Distance(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

void TakePhaseDelay() {
  const int32_t setting = DelaySetting.load();
  Phase.automatic = setting < 0;
  const uint32_t delay = Phase.automatic ? AutoDelay(SmoothedPing.load()) : static_cast<uint32_t>(setting);
  CurrentDelay = static_cast<int32_t>(delay);
  Phase.phaseDelay = delay;
  Phase.softStart = RedescenteDouce != 0 && Phase.automatic && SmoothedPing.load() <= 0.0f;
  Phase.samplesAtStart = Phase.pingSamples;
  Phase.delayPing = SmoothedPing.load();
}

void TakeMembers(uint64_t opponent) {
  Phase.opponent = opponent;
  Phase.members.count = Transport.members(Phase.members.ids, Phase.members.slots);
}

void TakeSlots() {
  const uint32_t slot = LocalSlot();
  Phase.localSlot = slot;
  Phase.remoteSlot = 1 - slot;
  Phase.localPad = SlotByte(kGamePlayerSlotBytes, slot);
  Phase.remotePad = SlotByte(kGamePlayerSlotBytes, Phase.remoteSlot);
  Phase.localSourcePad = SlotByte(kGamePlayerSlots, slot);
}

void ClearInputs(uint32_t start) {
  for (InputRing* ring : {&LocalRing, &ReceivedRing, &UsedRing}) ring->Clear();
  UsedRecords.Clear();
  ConfirmedRecords.Clear();
  ConfirmedRecords.Store(start, 0);
  LastRemoteFrame = Phase.lastLocalFilled = start;
  Phase.lastAcked = start - 1;
  Phase.remoteAdvantage = 0;
  Phase.advantage = {};
  Phase.lastPacketTick = OnlineClock();
  Phase.postPhaseSends = 0;
  GameNetcodeFallback.store(0);
}

// Step 6: the soft start ends once enough ping samples came in.
void EndSoftStart() {
  if (!Phase.softStart || Phase.pingSamples - Phase.samplesAtStart < kSoftStartSamples) return;
  Phase.softStart = false;
  Phase.delayPing = SmoothedPing.load();
  const uint32_t automatic = AutoDelay(Phase.delayPing);
  if (automatic < static_cast<uint32_t>(CurrentDelay)) CurrentDelay = static_cast<int32_t>(automatic);
}

// Step 7's exception: a barrier 0 or 1 frame ahead on a stage without a settle window
// and with prediction on does not let the ping raise the delay.
bool PingRaisesDelay(uint32_t f, const HostView& view) {
  const int32_t ahead = Distance(f, RollbackBarrier);
  const bool nearBarrier = ahead == 0 || ahead == 1;
  return !(nearBarrier && SettleWindow(view.stageClass) == 0 && !StagePredictionOff(view.stageClass));
}

bool Barred(uint32_t f, const HostView& view) {
  return PhaseArmed.load() == 0 || Distance(RollbackBarrier, f) <= 0 || view.fightLive == 0 ||
         StagePredictionOff(view.stageClass) || PredictionBarred(f, view);
}

void FillLocalInputs(uint32_t upTo) {
  const uint32_t input = LocalPadInput();
  while (Distance(Phase.lastLocalFilled, upTo) > 0) LocalRing[++Phase.lastLocalFilled] = input;
}

bool OpponentMissedStart() {
  if (Phase.firstPacketSeen) return false;
  AcquireSRWLockExclusive(&AgreementLock);
  const bool missed = Agreement.theirCancel != 0 && Agreement.theirCancel == Phase.start;
  if (missed) Agreement.theirCancel = 0;
  ReleaseSRWLockExclusive(&AgreementLock);
  return missed;
}

// True when the opponent has been silent too long: the round goes back to the host.
bool OpponentGone() {
  const GiveUp reason = HoldTimeout(Phase.firstPacketSeen, OnlineClock() - Phase.lastPacketTick, RoundIsOver());
  if (reason == GiveUp::None) return false;
  GameNetcodeFallback.store(1);
  EndOnlinePhase(GiveUpReason(reason));
  return true;
}

}  // namespace

void BeginOnlinePhase(uint64_t opponent, uint32_t start) {
  TakePhaseDelay();
  TakeMembers(opponent);
  Phase.start = start;
  Phase.firstPacketSeen = false;
  Phase.notDoneAtStart = RollbacksNotDone;
  if (Phase.localAbandon.set) Phase.localAbandon.frame = start + kAbandonLead;
  if (Phase.remoteAbandon.set) Phase.remoteAbandon.frame = start + kAbandonLead;
  TakeSlots();
  ClearInputs(start);
  BeginDesyncPhase();
  ++Phase.number;
  PhaseActive.store(1);
  LogPrintf("Reseau : phase en ligne n%lu : rollback a partir de l'image %lu (J%d, retard %lu image(s)%s, limite %lu).",
            static_cast<unsigned long>(Phase.number), static_cast<unsigned long>(start),
            static_cast<int>(Phase.localSlot + 1), static_cast<unsigned long>(CurrentDelay),
            Phase.automatic ? " AUTO" : "", static_cast<unsigned long>(RollbackLimit));
}

// With the rollbacks of the phase that were not carried out: a desync after one of them
// has its cause in the log.
void EndOnlinePhase(const char* reason) {
  if (PhaseActive.load() == 0) return;
  LogPrintf(
      "Reseau : fin de la phase en ligne n%lu (%s) : image %lu, %ld desynchro(s) au total%s, %lu rollback(s) demande(s) "
      "non fait(s).",
      static_cast<unsigned long>(Phase.number), reason, static_cast<unsigned long>(CurrentFrame),
      static_cast<long>(DesyncCount.load()), FirstDesyncFrame >= 0 ? " (premiere ci-dessus)" : "",
      static_cast<unsigned long>(RollbacksNotDone - Phase.notDoneAtStart));
  PhaseActive.store(0);
  ClearHoldByte();
}

bool OnlineFrameStep() {
  if (PhaseActive.load() == 0) return false;
  if (!OnlineMatchRunning()) {
    EndOnlinePhase("hors combat");
    return false;
  }
  ReceiveInputs();
  if (OpponentMissedStart()) {
    GameNetcodeFallback.store(1);
    EndOnlinePhase("l'adversaire a manque l'image convenue : netcode du jeu pour ce round");
    return false;
  }
  const uint32_t f = CurrentFrame + 1;
  const HostView view = ReadHostView();
  if (IsOffSpeed(view.speedA, view.speedB) && Distance(LastOffSpeedFrame, f) > 0) LastOffSpeedFrame = f;
  const bool barred = Barred(f, view);
  PredictionBarredNow.store(barred ? 1 : 0);
  uint32_t delay = static_cast<uint32_t>(CurrentDelay);
  EndSoftStart();
  delay = BarredDelay(delay, SmoothedPing.load(), barred, PingRaisesDelay(f, view), MargeSansPrediction);
  Phase.phaseDelay = NextPhaseDelay(Phase.phaseDelay, delay, RedescenteDouce != 0, Phase.lastLocalFilled, f,
                                    LocalRing[Phase.lastLocalFilled], LocalPadInput());
  FillLocalInputs(f + Phase.phaseDelay);
  SendInputs();
  bool hold = HoldForInputs(f, LastRemoteFrame, barred, RollbackLimit, NoPredictFrame.load());
  if (AdvantageSkip(Phase.advantage, f, LastRemoteFrame, Phase.remoteAdvantage, hold)) hold = true;
  // Without prediction the netcode step also holds the step of f until the input of
  // f + 1 came: the opponent's silence counts then too, or the game would wait forever.
  const bool netcodeHolds = barred && static_cast<int32_t>(f + 1 - LastRemoteFrame) > 0;
  if ((hold || netcodeHolds) && OpponentGone()) return false;
  return hold;
}

}  // namespace vesk::rollback
