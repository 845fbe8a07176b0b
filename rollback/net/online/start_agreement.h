// The start agreement of an online phase as plain functions over its state and a clock
// the caller gives (ms): slot 0 decides a start frame from both players' frames, slot 1
// takes it, both hold briefly at it for the other, and any failure hands the round to
// the host's netcode and is announced to the members for 3 s. Free of Windows.
#pragma once

#include <cstdint>

#include "rollback/net/packets/packets.h"

namespace vesk::rollback {

inline constexpr uint32_t kFreshProposalMs = 300;
inline constexpr uint32_t kAgreementGiveUpMs = 10000;
inline constexpr uint32_t kUnconfirmedHoldMs = 300;
inline constexpr uint32_t kConfirmedHoldMs = 1500;
inline constexpr uint32_t kLingerMs = 2000;
inline constexpr uint32_t kCancelAnnounceMs = 3000;
// Frames apart that still agree, the lead of the agreed frame, and how far the
// opponent's frame may trail it at success.
inline constexpr uint32_t kMaxFrameGap = 90;
inline constexpr uint32_t kStartLead = 20;
inline constexpr uint32_t kArrivalSlack = 4;
inline constexpr uint32_t kCancelBit = 0x80000000;
inline constexpr uint32_t kMarkerMask = 0x7FFFFFFF;

struct StartAgreement {
  // This player's proposal.
  uint32_t marker = 0;  // frame at which the proposal began, 0: not proposing
  uint32_t myFrame = 0;
  uint32_t agreed = 0;     // 0: none
  uint32_t published = 0;  // the agreed frame as sent
  uint32_t proposalTick = 0;
  uint32_t reachedTick = 0;
  bool reached = false;
  // The opponent's last proposal.
  uint32_t theirMarker = 0;  // 0: none fresh
  uint32_t theirFrame = 0;
  uint32_t theirAgreed = 0;
  uint32_t theirTick = 0;
  uint32_t theirCancel = 0;
  // After a success, and after a failure.
  uint32_t lingerMarker = 0;
  uint32_t lingerTick = 0;
  uint32_t cancelMarker = 0;
  uint32_t cancelTick = 0;
};

enum class AgreeStep : uint8_t {
  NotYet,    // the host's netcode runs this frame
  Begin,     // the phase begins at this frame
  Hold,      // the game waits at the agreed frame
  Fallback,  // the host's netcode keeps the round
};

// Steps 1 and 2: the proposal of frame f (begun now when not proposing); the marker to send.
uint32_t ProposeAt(StartAgreement& state, uint32_t f, uint32_t now);
// Steps 3 to 6, after the proposal was sent. reason: the fallback's reason (not logged).
AgreeStep AgreeAt(StartAgreement& state, uint32_t f, uint32_t localSlot, uint32_t now, const char** reason);
// StartGameNetcodeFallback's part of the agreement state.
void FallBack(StartAgreement& state, uint32_t f, uint32_t now);

// A start packet of a plug-in member: kept when its slot is the other fighter's and its
// marker is not 0; a cancel clears the opponent's proposal.
bool TakeStartPacket(StartAgreement& state, const StartPacket& packet, uint32_t localSlot, uint32_t now);
// The marker the service thread sends now: the proposal, the linger marker after a
// success, the cancel after a failure (then forgotten); 0 for nothing.
uint32_t MarkerToRelay(StartAgreement& state, uint32_t now);

}  // namespace vesk::rollback
