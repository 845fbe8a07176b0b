/*
 * Runs the start handshake: each frame the caller runs ProposeAt, sends its marker, then runs
 * AgreeAt. AgreeAt first settles an agreed frame (slot 0 computes it, slot 1 copies the
 * opponent's), waits until f reaches it, then holds there until the opponent confirms or a timeout
 * hits. Every failure goes through FallBack, which leaves a cancel marker behind. TakeStartPacket
 * stores the opponent's latest packet, and MarkerToRelay picks what goes out next.
 */
#include "rollback/net/online/start_agreement.h"

#include <algorithm>
#include <cstdlib>

namespace vesk::rollback {
namespace {

// Wrap-safe signed gap: from 0xFFFFFFF0 to 0x10 gives +32, and a negative result means to lies
// behind from.
int32_t Distance(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

// Unsigned subtraction keeps the 300 ms window correct across a tick wrap.
bool Fresh(const StartAgreement& state, uint32_t now) {
  return state.theirMarker != 0 && now - state.theirTick <= kFreshProposalMs;
}

AgreeStep Fail(StartAgreement& state, uint32_t f, uint32_t now, const char* text, const char** reason) {
  FallBack(state, f, now);
  *reason = text;
  return AgreeStep::Fallback;
}

// Step 4: slot 0 decides from both frames, slot 1 takes what slot 0 sent.
AgreeStep Decide(StartAgreement& state, uint32_t f, uint32_t localSlot, uint32_t now, const char** reason) {
  if (Fresh(state, now) && localSlot == 0) {
    // With f = 1000 and theirFrame = 1030, gap is 30, so agreed = 1030 + 20 + 30 = 1080; a gap
    // above 90 leaves nothing agreed.
    const uint32_t gap = static_cast<uint32_t>(std::abs(static_cast<int64_t>(Distance(f, state.theirFrame))));
    if (gap <= kMaxFrameGap) {
      state.agreed = std::max(state.theirFrame, f) + kStartLead + gap;
      state.published = state.agreed;
    }
  } else if (Fresh(state, now) && localSlot == 1 && state.theirAgreed != 0) {
    // Slot 1 gives up if the frame slot 0 chose is already behind its own frame.
    if (Distance(f, state.theirAgreed) < 0) return Fail(state, f, now, "debut recu deja passe", reason);
    state.agreed = state.published = state.theirAgreed;
  }
  // proposalTick is set by ProposeAt only when a new proposal begins, so this 10 s counts from the
  // first proposal.
  if (state.agreed == 0 && now - state.proposalTick > kAgreementGiveUpMs) {
    return Fail(state, f, now, "pas d'accord en 10 s", reason);
  }
  return AgreeStep::NotYet;
}

// Step 6: at the agreed frame.
AgreeStep AtAgreedFrame(StartAgreement& state, uint32_t f, uint32_t now, const char** reason) {
  if (!state.reached) {
    state.reached = true;
    state.reachedTick = now;
  }
  const bool confirmed = Fresh(state, now) && state.theirAgreed == state.agreed;
  // Begins only if the opponent's frame is at most 4 behind: at f = 1080, theirFrame 1076 passes
  // and 1075 does not.
  if (confirmed && Distance(f, state.theirFrame + kArrivalSlack) >= 0) {
    // Clearing marker stops the proposal, and lingerMarker lets MarkerToRelay keep sending it for
    // kLingerMs.
    state.lingerMarker = state.marker;
    state.lingerTick = now;
    state.marker = 0;
    return AgreeStep::Begin;
  }
  if (state.theirCancel != 0) return Fail(state, f, now, "l'adversaire a annule", reason);
  // reachedTick comes from the first call at the agreed frame, so the hold lasts 1.5 s confirmed
  // or 0.3 s unconfirmed from that point.
  if (now - state.reachedTick < (confirmed ? kConfirmedHoldMs : kUnconfirmedHoldMs)) return AgreeStep::Hold;
  return Fail(state, f, now,
              confirmed ? "adversaire pas a l'image convenue apres 1,5 s (debut confirme)"
                        : "adversaire pas a l'image convenue apres 0,3 s (debut pas confirme)",
              reason);
}

}  // namespace

uint32_t ProposeAt(StartAgreement& state, uint32_t f, uint32_t now) {
  // State resets only when no proposal is running; the opponent's fields and cancelMarker survive.
  if (state.marker == 0) {
    state.lingerMarker = 0;
    state.agreed = 0;
    state.reached = false;
    state.reachedTick = 0;
    state.published = 0;
    state.theirCancel = 0;
    state.proposalTick = now;
    state.marker = f;
  }
  state.myFrame = f;
  return state.marker;
}

AgreeStep AgreeAt(StartAgreement& state, uint32_t f, uint32_t localSlot, uint32_t now, const char** reason) {
  *reason = nullptr;
  // A cancel that arrives before any agreement is consumed here once; after agreement it is seen
  // only at the agreed frame.
  if (state.theirCancel != 0 && state.agreed == 0) {
    state.theirCancel = 0;
    return Fail(state, f, now, "l'adversaire a annule", reason);
  }
  if (state.agreed == 0) {
    const AgreeStep step = Decide(state, f, localSlot, now, reason);
    // Falls through only when Decide has just agreed, so the same call can compare f with the new
    // frame.
    if (step != AgreeStep::NotYet || state.agreed == 0) return step;
  }
  if (Distance(f, state.agreed) > 0) return AgreeStep::NotYet;
  if (Distance(f, state.agreed) < 0) return Fail(state, f, now, "image convenue deja passee", reason);
  return AtAgreedFrame(state, f, now, reason);
}

void FallBack(StartAgreement& state, uint32_t f, uint32_t now) {
  // The cancel names the agreed frame first, then the proposal's marker, then f.
  state.cancelMarker = state.agreed != 0 ? state.agreed : (state.marker != 0 ? state.marker : f);
  state.cancelTick = now;
  state.marker = 0;
  state.published = 0;
}

bool TakeStartPacket(StartAgreement& state, const StartPacket& packet, uint32_t localSlot, uint32_t now) {
  if (packet.slot > 1 || packet.slot == localSlot || packet.marker == 0) return false;
  // A cancel clears theirMarker, so Fresh fails and the opponent's proposal stops counting.
  if ((packet.marker & kCancelBit) != 0) {
    state.theirMarker = 0;
    state.theirCancel = packet.marker & kMarkerMask;
    return true;
  }
  state.theirTick = now;
  state.theirFrame = packet.frame & kMarkerMask;
  state.theirAgreed = packet.agreed & kMarkerMask;
  state.theirMarker = packet.marker;
  return true;
}

uint32_t MarkerToRelay(StartAgreement& state, uint32_t now) {
  if (state.marker != 0) return state.marker;
  if (state.lingerMarker != 0 && now - state.lingerTick < kLingerMs) return state.lingerMarker;
  if (state.cancelMarker == 0) return 0;
  if (now - state.cancelTick < kCancelAnnounceMs) return state.cancelMarker | kCancelBit;
  // After 3 s the cancel is forgotten, so later calls return 0.
  state.cancelMarker = 0;
  return 0;
}

}  // namespace vesk::rollback
