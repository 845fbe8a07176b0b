/*
 * Holds the pure rules of the online phase: the delay choice, the hold and skip decisions, the
 * timeouts, the abandon word, packet judging, acknowledgement and send spans, ping smoothing, and
 * packet encoding. Each function works only on its arguments, and AdvantageSkip also updates the
 * state it is given. All frame comparisons use the signed distance of u32 counters, so they keep
 * working across wraparound.
 */
#include "rollback/net/online/online_rules.h"

#include <algorithm>

namespace vesk::rollback {
namespace {

// AutoDelay's bands, in ms of smoothed ping.
constexpr float kOneFrameBand = 60.0f;
constexpr float kTwoFrameBand = 100.0f;
constexpr float kThreeFrameBand = 150.0f;
constexpr uint32_t kUnknownPingDelay = 2;
constexpr uint32_t kFarDelay = 4;
// One less than the maximum count, so a span from first to last inclusive carries at most
// kInputMaxCount inputs.
constexpr uint32_t kSendWindow = kInputMaxCount - 1;

// Byte offsets of the input header fields, which follow the magic; multi-byte fields are written
// little-endian.
constexpr size_t kTypeAt = 4;
constexpr size_t kSlotAt = 5;
constexpr size_t kCountAt = 6;
constexpr size_t kPhaseAt = 8;
constexpr size_t kFirstAt = 12;
constexpr size_t kAckAt = 16;
constexpr size_t kHashFrameAt = 20;
constexpr size_t kHashAt = 24;
constexpr size_t kAdvantageAt = 28;
constexpr size_t kAbandonAt = 30;
constexpr size_t kSendTickAt = 32;
constexpr size_t kEchoAt = 36;
constexpr size_t kWordSize = 4;

// Frames are u32 counters compared by their signed distance.
int32_t Distance(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

void WriteLe16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

void PutMagic(uint8_t* out, const char* magic) {
  for (size_t i = 0; i < kMagicSize; ++i) out[i] = static_cast<uint8_t>(magic[i]);
}

}  // namespace

// A ping of 0 or below means nothing was measured yet. Otherwise the bands choose the delay: 80 ms
// gives 2 frames, and 200 ms gives kFarDelay.
uint32_t AutoDelay(float ping) {
  if (ping <= 0.0f) return kUnknownPingDelay;
  if (ping <= kOneFrameBand) return 1;
  if (ping <= kTwoFrameBand) return 2;
  if (ping <= kThreeFrameBand) return 3;
  return kFarDelay;
}

// When barred and the ping is allowed to raise the delay, the delay is raised to at least the
// frames covering the weighted ping, plus the margin. The result is always capped at
// kMaxPhaseDelay.
uint32_t BarredDelay(uint32_t delay, float ping, bool barred, bool pingRaises, uint32_t margin) {
  if (barred && ping > 0.0f && pingRaises) {
    const auto covered = static_cast<uint32_t>((ping * kDelayPingShare + kDelayPingBias) / kStepMs);
    delay = std::max(delay, covered + margin);
  }
  return std::min(delay, kMaxPhaseDelay);
}

uint32_t NextPhaseDelay(uint32_t phaseDelay, uint32_t delay, bool softDescent, uint32_t lastLocalFilled, uint32_t f,
                        uint32_t storedInput, uint32_t padInput) {
  // An equal or higher delay is taken at once. With soft descent, a lower one goes down only one
  // frame per call, and only when nothing would be lost.
  if (!softDescent || delay >= phaseDelay) return delay;
  // With phaseDelay 3 and f 100, lastLocalFilled must be 102, the new target f + 2. The call then
  // fills no new frame, and the stored input must equal the pad's current input.
  const bool nothingLost = lastLocalFilled == f + phaseDelay - 1 && storedInput == padInput;
  return nothingLost ? phaseDelay - 1 : phaseDelay;
}

// When barred, or at the no-predict frame, f holds while its remote input is missing. When not
// barred, f holds once it is more than limit frames ahead: with limit 7 and lastRemote 100, f =
// 108 holds.
bool HoldForInputs(uint32_t f, uint32_t lastRemote, bool barred, uint32_t limit, uint32_t noPredictFrame) {
  const int32_t ahead = Distance(lastRemote, f);
  if (barred || (noPredictFrame != 0 && f == noPredictFrame)) {
    if (ahead > 0) return true;
  }
  return !barred && ahead > static_cast<int32_t>(limit);
}

bool AdvantageSkip(AdvantageState& state, uint32_t f, uint32_t lastRemote, int16_t remoteAdvantage, bool holding) {
  // How far f runs past the last remote input, minus 1, compared with the advantage the opponent
  // reports.
  const auto mine = static_cast<float>(Distance(lastRemote, f) - 1);
  state.average = state.average * kAdvantageKeep + (mine - remoteAdvantage) * kAdvantageHalf * kAdvantageGain;
  // A skip needs the average at or above kAdvantageSkip, no hold already in place, and at least
  // kSkipSpacing frames since the last skip. Taking a skip lowers the average by 1.
  if (holding || state.average < kAdvantageSkip || Distance(state.lastSkip + kSkipSpacing, f) < 0) return false;
  state.average -= 1.0f;
  state.lastSkip = f;
  return true;
}

int16_t FrameAdvantage(uint32_t current, uint32_t lastRemote) {
  return static_cast<int16_t>(std::clamp(Distance(lastRemote, current), -kAdvantageClamp, kAdvantageClamp));
}

// Before the first packet only the first-packet timeout applies; after it, a decided round gives
// up sooner than plain silence.
GiveUp HoldTimeout(bool firstPacketSeen, uint32_t sinceLastPacketMs, bool roundOver) {
  if (!firstPacketSeen) return sinceLastPacketMs > kFirstPacketTimeoutMs ? GiveUp::NoFirstPacket : GiveUp::None;
  if (roundOver) return sinceLastPacketMs > kRoundOverTimeoutMs ? GiveUp::RoundDecided : GiveUp::None;
  return sinceLastPacketMs > kSilenceTimeoutMs ? GiveUp::Silent : GiveUp::None;
}

const char* GiveUpReason(GiveUp reason) {
  switch (reason) {
    case GiveUp::NoFirstPacket:
      return "aucun paquet de l'adversaire en 20 s au debut de la phase";
    case GiveUp::RoundDecided:
      return "round decide, plus rien recu de l'adversaire depuis 1 s";
    case GiveUp::Silent:
      return "plus rien recu de l'adversaire depuis 5 s";
    case GiveUp::None:
      break;
  }
  return "";
}

uint16_t AbandonWord(bool set, uint32_t slot, uint32_t frame, uint32_t phaseStart) {
  if (!set) return 0;
  const uint16_t slotBit = (slot & 1) != 0 ? kAbandonSlotBit : 0;
  // The set bit, the slot bit and the low bits of the frame's distance from the phase start.
  return static_cast<uint16_t>(kAbandonSet | slotBit | ((frame - phaseStart) & kAbandonFrameMask));
}

// The word keeps only 13 bits of the frame's distance from the phase start, so in a
// phase longer than 8192 frames it names every 8192nd frame alike: the sender's frame is
// the one of them nearest this side's current frame (both sides run within a few frames
// of each other). Its slot must be the opponent's; a frame before the phase start or
// beyond the input window is a stale or forged word.
uint32_t AbandonWordFrame(uint16_t word, uint32_t phaseStart, uint32_t current) {
  // For example, with phase start 0, current 8200 and frame bits 10: wanted is 10, ahead is (10 -
  // 8200) masked, which is 2, below half the span, so the frame is 8202.
  const uint32_t wanted = (word & kAbandonFrameMask) + phaseStart;
  uint32_t ahead = (wanted - current) & kAbandonFrameMask;
  if (ahead >= kAbandonWordHalf) ahead -= kAbandonWordSpan;
  return current + ahead;
}

bool TakeAbandonWord(uint16_t word, uint32_t remoteSlot, uint32_t phaseStart, uint32_t current, AbandonMark* mark) {
  // Only the first abandon word of a phase is taken.
  if (mark->set || (word & kAbandonSet) == 0) return false;
  const uint32_t slot = (word & kAbandonSlotBit) != 0 ? 1 : 0;
  if (remoteSlot > 1 || slot != remoteSlot) return false;
  const uint32_t frame = AbandonWordFrame(word, phaseStart, current);
  if (Distance(phaseStart, frame) < 0 || Distance(current + kInputWindow, frame) > 0) return false;
  *mark = {true, frame, slot};
  return true;
}

AbandonMark AppliedAbandon(const AbandonMark& local, const AbandonMark& remote) {
  // When both sides abandoned, the later frame is used and slot 0 is reported.
  if (local.set && remote.set) return {true, std::max(local.frame, remote.frame), 0};
  if (local.set) return local;
  return remote;
}

bool AcceptOutsideAbandon(const AbandonPacket& packet, const OutsideAbandonView& view) {
  // An outside abandon is accepted only by a local fighter without a pending remote mark, from the
  // opposite slot, after the reset delay, at or after the match start and within the input window.
  if (packet.slot > 1 || view.remotePending || view.localFighter != 1) return false;
  if (view.localSlot > 1 || packet.slot != 1 - view.localSlot) return false;
  if (view.sinceResetMs < kAbandonAfterResetMs) return false;
  if (Distance(view.matchStartFrame, packet.frame) < 0) return false;
  return Distance(view.hostFrame + kInputWindow, packet.frame) <= 0;
}

// The sender's slot field must name the remote slot; a packet from another member than
// the phase opponent may only correct a wrong first choice, before the phase's first
// packet, from a member who published the remote fighter slot itself. An opponent that
// published that slot too was not a wrong choice: a second claim never displaces it.
InputVerdict JudgeInput(uint64_t sender, const InputPacket& packet, const InputJudge& judge) {
  if (packet.slot != judge.remoteSlot) return InputVerdict::Drop;
  if (sender == judge.opponent && sender != 0) {
    // A packet from the opponent with another phase start is only counted, never taken.
    return packet.phase == judge.phaseStart ? InputVerdict::Take : InputVerdict::OtherPhase;
  }
  if (judge.firstPacketSeen || !judge.senderIsMember || packet.phase != judge.phaseStart) return InputVerdict::Drop;
  const auto remote = static_cast<long>(judge.remoteSlot);
  if (judge.senderPublished != remote || judge.opponentPublished == remote) return InputVerdict::Drop;
  return InputVerdict::Correct;
}

size_t InputsInOrder(const InputPacket& packet, uint32_t lastRemote, uint32_t current, size_t* from) {
  *from = 0;
  // The index of the first input after lastRemote; a gap before the packet, or a packet holding
  // nothing new, gives no inputs.
  const int32_t next = Distance(packet.first, lastRemote + 1);
  if (next < 0 || static_cast<size_t>(next) >= packet.count) return 0;
  size_t taken = 0;
  for (auto i = static_cast<size_t>(next); i < packet.count; ++i) {
    // Inputs kInputWindow or more frames ahead of the current frame are not taken yet; they are
    // sent again until acknowledged.
    if (Distance(current, packet.first + static_cast<uint32_t>(i)) >= static_cast<int32_t>(kInputWindow)) break;
    ++taken;
  }
  *from = static_cast<size_t>(next);
  return taken;
}

uint32_t NextAcked(uint32_t lastAcked, uint32_t ack, uint32_t lastLocalFilled) {
  // The ack names the next frame wanted, and 0 means none: an ack of 105 acknowledges 104, but
  // only past lastAcked and not past lastLocalFilled.
  if (ack == 0) return lastAcked;
  const uint32_t acked = ack - 1;
  if (Distance(lastAcked, acked) <= 0 || Distance(lastLocalFilled, acked) > 0) return lastAcked;
  return acked;
}

InputSpan InputsToSend(uint32_t lastAcked, uint32_t lastLocalFilled) {
  // With lastAcked 50, lastLocalFilled 200 and a 64-input maximum, first becomes 137 and the count
  // is 64. When everything was acknowledged, first is clamped to the last frame filled, so that
  // one input is sent again.
  uint32_t first = lastAcked + 1;
  if (Distance(first, lastLocalFilled - kSendWindow) > 0) first = lastLocalFilled - kSendWindow;
  if (Distance(lastLocalFilled, first) > 0) first = lastLocalFilled;
  return {first, lastLocalFilled - first + 1};
}

bool EchoSample(uint32_t echo, uint32_t now, float* ping) {
  // A zero echo or a round trip of kEchoMaxMs or more gives no sample. The first sample is taken
  // as it is, and later ones are smoothed with the advantage weights.
  if (echo == 0 || now - echo >= kEchoMaxMs) return false;
  const auto rtt = static_cast<float>(now - echo);
  *ping = *ping == 0.0f ? rtt : kAdvantageKeep * *ping + kAdvantageGain * rtt;
  return true;
}

void EncodeStart(const StartPacket& packet, uint8_t out[kStartSize]) {
  // The start packet is the magic followed by four little-endian words.
  PutMagic(out, kStartMagic);
  WriteLe32(out + kWordSize, packet.slot);
  WriteLe32(out + 2 * kWordSize, packet.marker);
  WriteLe32(out + 3 * kWordSize, packet.frame);
  WriteLe32(out + 4 * kWordSize, packet.agreed);
}

size_t EncodeInput(const InputPacket& header, const uint32_t* inputs, uint8_t out[kInputMaxSize]) {
  // The count is clamped so that the output buffer of kInputMaxSize bytes is never overrun.
  const size_t count = std::min<size_t>(header.count, kInputMaxCount);
  PutMagic(out, kInputMagic);
  out[kTypeAt] = kInputType;
  out[kSlotAt] = header.slot;
  WriteLe16(out + kCountAt, static_cast<uint16_t>(count));
  WriteLe32(out + kPhaseAt, header.phase);
  WriteLe32(out + kFirstAt, header.first);
  WriteLe32(out + kAckAt, header.ack);
  WriteLe32(out + kHashFrameAt, header.hashFrame);
  WriteLe32(out + kHashAt, header.hash);
  WriteLe16(out + kAdvantageAt, static_cast<uint16_t>(header.advantage));
  WriteLe16(out + kAbandonAt, header.abandon);
  WriteLe32(out + kSendTickAt, header.sendTick);
  WriteLe32(out + kEchoAt, header.echo);
  for (size_t i = 0; i < count; ++i) WriteLe32(out + kInputHeaderSize + kWordSize * i, inputs[i]);
  // The size written is the header plus four bytes per input.
  return kInputHeaderSize + kWordSize * count;
}

}  // namespace vesk::rollback
