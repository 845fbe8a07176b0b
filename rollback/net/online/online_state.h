// The online phase's state (plug-in globals), its host places, and the two seams the
// tests set: the clock (GetTickCount) and the Steam transport. Everything here runs on
// the host's main thread except the start agreement (also the service thread, under its
// lock) and the flags that are atomic.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "rollback/net/online/input_rings.h"
#include "rollback/net/online/online_rules.h"
#include "rollback/net/online/start_agreement.h"
#include "rollback/net/session/lobby_choice.h"

namespace vesk::rollback {

// Host places (offsets from the host's image base).
inline constexpr uint32_t kGameNetFrame = 0xF7A240;
inline constexpr uint32_t kGamePhase = 0xDD94D4;
inline constexpr uint32_t kGameNetWaitByte = 0xF7A264;
inline constexpr uint32_t kGamePadWrite = 0x43B180;
inline constexpr uint32_t kGameMemberQuery = 0x5048C0;
// GamePadWords: the five pad records; the first three words are button words (the
// first the held buttons), the next two the left stick's axes (f32).
inline constexpr uint32_t GamePadWords = 0x2057928;
inline constexpr uint32_t kPadRecordSize = 0x2C;
inline constexpr uint32_t kPadHeldWord = 0;  // the held-button word of a pad record
inline constexpr uint32_t kPadRecordCount = 4;  // local source pads: 0..3
inline constexpr uint32_t kNoPadRecord = 255;
// GamePlayerSlotBytes: the pad record index of each of the four slots.
inline constexpr uint32_t kGamePlayerSlotBytes = 0x10877C0;
inline constexpr uint32_t kGameRoundWord = 0xFCDE30;
inline constexpr uint16_t kRoundEndsWord = 59;
inline constexpr uint32_t kRecorderReadingMode = 1;
// Host phases: 2 is the fight; in phase 1 the fight becomes ready after 30 frames.
inline constexpr uint32_t kFightPhase = 2;
inline constexpr uint32_t kIntroPhase = 1;
inline constexpr uint32_t kIntroReadyFrames = 30;
// The two fighters' slot bytes of GamePlayerSlotBytes.
inline constexpr uint8_t kFighterSlotLow = 5;
inline constexpr uint8_t kFighterSlotHigh = 6;
// After the phase ends, inputs keep going out this many calls.
inline constexpr uint32_t kPostPhaseSends = 60;
inline constexpr uint32_t kInputReadsPerCall = 64;
inline constexpr uint32_t kStartReadsPerPass = 32;
inline constexpr uint32_t kInputBit31 = 0x7FFFFFFF;

// Seams: the clock, and the peers with Steam peer-to-peer between them (the lobby
// session's opponent and plug-in members).
struct OnlineTransport {
  bool (*send)(uint64_t id, const void* data, uint32_t length, int channel);
  int (*read)(void* buffer, uint32_t capacity, int channel, uint64_t* sender);
  void (*accept)(uint64_t id);
  bool (*available)();  // Steam networking can be used
  uint64_t (*opponent)();
  uint32_t (*members)(uint64_t ids[kMaxModdedMembers], long slots[kMaxModdedMembers]);
  void (*setOpponent)(uint64_t id);
};
extern uint32_t (*OnlineClock)();
extern OnlineTransport Transport;
OnlineTransport SteamTransport();

// Phase state.
struct PhaseMembers {
  uint64_t ids[kMaxModdedMembers];
  long slots[kMaxModdedMembers];  // the slot each one published
  uint32_t count;
};
struct OnlinePhase {
  uint32_t number = 0;
  uint32_t start = 0;  // PhaseStart, also the phase id on the wire
  uint64_t opponent = 0;
  PhaseMembers members = {};
  uint32_t localSlot = 0;
  uint32_t remoteSlot = 1;
  uint32_t localPad = 0;
  uint32_t remotePad = 1;
  uint32_t localSourcePad = 0;
  uint32_t phaseDelay = 0;
  bool automatic = false;
  bool softStart = false;
  uint32_t samplesAtStart = 0;
  float delayPing = 0.0f;  // the smoothed ping when the delay was last chosen (start, end of the soft start)
  uint32_t lastLocalFilled = 0;
  uint32_t lastAcked = 0;
  bool firstPacketSeen = false;
  uint32_t lastPacketTick = 0;
  uint32_t peerTick = 0;
  uint32_t peerTickArrival = 0;
  bool peerTickKnown = false;
  uint32_t pingSamples = 0;
  int16_t remoteAdvantage = 0;
  AdvantageState advantage = {};
  uint32_t otherPhasePackets = 0;
  uint32_t postPhaseSends = 0;
  uint32_t notDoneAtStart = 0;  // RollbacksNotDone when the phase began
  AbandonMark localAbandon = {};
  AbandonMark remoteAbandon = {};
};
extern OnlinePhase Phase;
extern InputRing LocalRing;
extern InputRing ReceivedRing;
extern InputRing UsedRing;
extern RecordRing UsedRecords;
extern RecordRing ConfirmedRecords;

// Prediction is not allowed for the frame being stepped (read by the indicator).
extern std::atomic<uint32_t> PredictionBarredNow;
// The tick of the last accepted input packet (read by the indicator).
extern std::atomic<uint32_t> LastInputPacketTick;
// A ping was measured.
extern std::atomic<uint32_t> PingMeasured;
// The netcode step drives the match (set on each of its calls).
extern std::atomic<uint32_t> NetcodeDriving;
// The frame the per-step core marked as not to be predicted (0: none).
extern std::atomic<uint32_t> NoPredictFrame;
// GameNetWaitByte was set by this plug-in.
extern bool HoldByteSet;
// The applied abandon was logged (once until the marks are cleared).
extern bool AbandonLogged;

// The start agreement, under its lock (fight thread and service thread).
extern StartAgreement Agreement;
extern SRWLOCK AgreementLock;

// Abandon outside a phase.
struct OutsideAbandon {
  AbandonMark local;
  AbandonMark remote;
  uint32_t matchStartFrame;  // GameNetFrame when the match began
};
extern OutsideAbandon Outside;
extern SRWLOCK OutsideLock;

// The state as the plug-in starts (tests).
void ResetOnlineState();

}  // namespace vesk::rollback
