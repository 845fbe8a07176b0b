/*
 * Holds the online phase's state as plug-in globals, with the clock defaulting to GetTickCount and
 * the transport to the Steam peer-to-peer functions. ResetOnlineState sets the phase, rings,
 * records, atomic flags, start agreement and outside-abandon state back to their defaults.
 * ClearOnlineAbandonState clears only the abandon side: the requests, both phase marks and both
 * outside marks.
 */
#include "rollback/net/online/online_state.h"

#include "rollback/net/online/online_phase.h"
#include "rollback/net/service/abandon_key.h"
#include "rollback/net/session/lobby_session.h"
#include "rollback/net/steam/steam_net.h"

namespace vesk::rollback {
namespace {

uint32_t TickNow() { return GetTickCount(); }
bool SteamAvailable() { return BindSteamNetworking() != nullptr; }

}  // namespace

// The functions are listed in OnlineTransport's field order (send, read, accept, available,
// opponent, members, setOpponent), so reordering that struct means reordering this list.
OnlineTransport SteamTransport() {
  return {SendP2P, ReadP2P, AcceptSession, SteamAvailable, GetOpponent, GetModdedMembersWithSlots, SetOpponent};
}

// The clock and transport are plain globals so tests can swap them; ResetOnlineState leaves both
// untouched.
uint32_t (*OnlineClock)() = TickNow;
OnlineTransport Transport = SteamTransport();

OnlinePhase Phase;
InputRing LocalRing;
InputRing ReceivedRing;
InputRing UsedRing;
RecordRing UsedRecords;
RecordRing ConfirmedRecords;

std::atomic<uint32_t> PredictionBarredNow{0};
std::atomic<uint32_t> LastInputPacketTick{0};
std::atomic<uint32_t> PingMeasured{0};
std::atomic<uint32_t> NetcodeDriving{0};
std::atomic<uint32_t> NoPredictFrame{0};
bool HoldByteSet = false;
bool AbandonLogged = false;

StartAgreement Agreement;
SRWLOCK AgreementLock = SRWLOCK_INIT;
OutsideAbandon Outside;
SRWLOCK OutsideLock = SRWLOCK_INIT;

// Takes neither AgreementLock nor OutsideLock while it overwrites Agreement and Outside.
void ResetOnlineState() {
  Phase = OnlinePhase{};
  for (InputRing* ring : {&LocalRing, &ReceivedRing, &UsedRing}) ring->Clear();
  UsedRecords.Clear();
  ConfirmedRecords.Clear();
  for (auto* flag : {&PredictionBarredNow, &LastInputPacketTick, &PingMeasured, &NetcodeDriving, &NoPredictFrame})
    flag->store(0);
  HoldByteSet = false;
  AbandonLogged = false;
  Agreement = StartAgreement{};
  Outside = OutsideAbandon{};
}

const InputRecord* UsedInput(uint32_t frame) { return UsedRecords.Find(frame); }
const InputRecord* ConfirmedInput(uint32_t frame) { return ConfirmedRecords.Find(frame); }

// An image without a logic step reads the opponent's packets too, so that a run of such
// images does not leave them waiting in Steam's queue.
bool ReceiveOnSteplessImage() { return true; }

// Also clears AbandonLogged, so the next applied abandon is logged again; Outside.matchStartFrame
// is kept, and only the two outside marks change under OutsideLock.
void ClearOnlineAbandonState() {
  ClearAbandonRequests();
  Phase.localAbandon = {};
  Phase.remoteAbandon = {};
  AbandonLogged = false;
  AcquireSRWLockExclusive(&OutsideLock);
  Outside.local = {};
  Outside.remote = {};
  ReleaseSRWLockExclusive(&OutsideLock);
}

}  // namespace vesk::rollback
