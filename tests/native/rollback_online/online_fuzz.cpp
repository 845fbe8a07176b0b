// libFuzzer target: the input, start and abandon packets that a peer sends, decoded by
// the plug-in and then judged by the online phase's rules against a state drawn from
// the input, give exactly the answers of a second reading written here from the rules:
// which input packets count and from whom, which inputs are taken in order and within
// the window, the acknowledgement, the abandon word (also in phases longer than its 13
// bits), the start proposals kept, and the
// abandons accepted outside a phase. The first byte selects the packet (0 input, 1
// start, 2 abandon), the next 32 bytes the receiver's state, the rest is the packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rollback/net/online/online_rules.h"
#include "rollback/net/online/start_agreement.h"
#include "rollback/net/packets/packets.h"

namespace {

using namespace vesk::rollback;

constexpr size_t kStateBytes = 32;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct State {
  uint32_t word[8];
  uint32_t At(size_t i) const { return word[i]; }
};

State ReadState(const uint8_t* data) {
  State state{};
  for (size_t i = 0; i < 8; ++i) state.word[i] = ReadLe32(data + 4 * i);
  return state;
}

// Frames are compared by their signed 32-bit distance: a lies after b when b + d = a
// for a d in 1 .. 2^31 - 1, and a frame is not before another when its distance from it
// is 0 .. 2^31 - 1 (a frame exactly 2^31 away is before, as seen from either side).
bool After(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }
bool NotBefore(uint32_t a, uint32_t from) { return static_cast<int32_t>(a - from) >= 0; }

void CheckInput(const State& s, const uint8_t* bytes, size_t size) {
  const auto packet = DecodeInput(kInputChannel, bytes, size);
  if (!packet) return;
  const uint32_t remoteSlot = s.At(0) & 1;
  const uint32_t phaseStart = (s.At(0) & 2) != 0 ? packet->phase : s.At(1);
  const uint32_t lastRemote = s.At(2);
  const uint32_t current = s.At(3);
  const uint64_t opponent = 0xB;
  const uint64_t sender = (s.At(0) & 4) != 0 ? opponent : 0xC;
  const bool firstSeen = (s.At(0) & 8) != 0;
  const bool member = (s.At(0) & 16) != 0;
  const long published = (s.At(0) & 32) != 0 ? static_cast<long>(remoteSlot) : static_cast<long>(s.At(4) & 0xFF);
  const long opponentPublished =
      (s.At(0) & 64) != 0 ? static_cast<long>(remoteSlot) : static_cast<long>(s.At(7) & 0xFF);

  // Another member takes the opponent's place only with the remote slot published by it
  // and not by the opponent.
  InputVerdict expected = InputVerdict::Drop;
  if (packet->slot == remoteSlot) {
    if (sender == opponent) {
      expected = packet->phase == phaseStart ? InputVerdict::Take : InputVerdict::OtherPhase;
    } else if (!firstSeen && member && packet->phase == phaseStart && published == static_cast<long>(remoteSlot) &&
               opponentPublished != static_cast<long>(remoteSlot)) {
      expected = InputVerdict::Correct;
    }
  }
  const InputJudge judge{opponent, remoteSlot, phaseStart, firstSeen, member, published, opponentPublished};
  Check(JudgeInput(sender, *packet, judge) == expected);

  // Inputs in order: skip what is known, take only the next frame, and stop at the
  // first frame that is not the next one or lies 120 or more ahead.
  std::vector<uint32_t> taken;
  uint32_t last = lastRemote;
  for (uint32_t i = 0; i < packet->count; ++i) {
    const uint32_t frame = packet->first + i;
    if (!After(frame, last)) continue;
    if (frame != last + 1 || static_cast<int32_t>(frame - current) >= 120) break;
    taken.push_back(i);
    last = frame;
  }
  size_t from = 0;
  const size_t count = InputsInOrder(*packet, lastRemote, current, &from);
  Check(count == taken.size());
  for (size_t i = 0; i < count; ++i) Check(from + i == taken[i]);

  // The abandon word: the opponent's slot, and of the frames from 4096 before the
  // current one to 4095 after it, the one whose distance from the phase start ends in
  // the word's 13 bits, when it lies from the phase start up to current + 120.
  AbandonMark mark;
  const uint16_t word = packet->abandon;
  uint32_t frame = current - 4096;
  while (((frame - phaseStart) & 0x1FFF) != (word & 0x1FFFu)) ++frame;
  const bool abandon = (word & 0x4000) != 0 && ((word >> 13) & 1) == remoteSlot && NotBefore(frame, phaseStart) &&
                       !After(frame, current + 120);
  Check(TakeAbandonWord(word, remoteSlot, phaseStart, current, &mark) == abandon);
  Check(mark.set == abandon && (!abandon || (mark.frame == frame && mark.slot == remoteSlot)));

  // The acknowledgement moves forward, never beyond the last local frame filled.
  const uint32_t lastAcked = s.At(5);
  const uint32_t lastLocal = s.At(6);
  const uint32_t acked = NextAcked(lastAcked, packet->ack, lastLocal);
  const bool moves = packet->ack != 0 && After(packet->ack - 1, lastAcked) && !After(packet->ack - 1, lastLocal);
  Check(acked == (moves ? packet->ack - 1 : lastAcked));
}

void CheckStart(const State& s, const uint8_t* bytes, size_t size) {
  const auto packet = DecodeStart(kStartChannel, bytes, size);
  if (!packet) return;
  const uint32_t localSlot = s.At(0) % 3 == 2 ? 255 : s.At(0) % 3;
  StartAgreement state;
  state.theirMarker = s.At(1);
  state.theirCancel = s.At(2);
  state.theirTick = s.At(3);
  const StartAgreement before = state;
  const bool kept = packet->slot <= 1 && packet->slot != localSlot && packet->marker != 0;
  Check(TakeStartPacket(state, *packet, localSlot, s.At(4)) == kept);
  if (!kept) {
    Check(state.theirMarker == before.theirMarker && state.theirCancel == before.theirCancel);
    return;
  }
  if ((packet->marker & 0x80000000u) != 0) {
    Check(state.theirMarker == 0 && state.theirCancel == (packet->marker & 0x7FFFFFFFu));
    Check(state.theirTick == before.theirTick);
    return;
  }
  Check(state.theirMarker == packet->marker && state.theirTick == s.At(4));
  Check(state.theirFrame == (packet->frame & 0x7FFFFFFFu) && state.theirAgreed == (packet->agreed & 0x7FFFFFFFu));
  Check(state.theirCancel == before.theirCancel);
}

void CheckAbandon(const State& s, const uint8_t* bytes, size_t size) {
  const auto packet = DecodeAbandon(kLobbyChannel, bytes, size);
  if (!packet) return;
  const OutsideAbandonView view{(s.At(0) & 1) != 0, static_cast<int>(s.At(1) % 3) - 1, s.At(2) % 3,
                                s.At(3) % 4000, s.At(4), s.At(5)};
  const bool accepted = packet->slot <= 1 && !view.remotePending && view.localFighter == 1 && view.localSlot <= 1 &&
                        packet->slot == 1 - view.localSlot && view.sinceResetMs >= 2000 &&
                        NotBefore(packet->frame, view.matchStartFrame) && !After(packet->frame, view.hostFrame + 120);
  Check(AcceptOutsideAbandon(*packet, view) == accepted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + kStateBytes) return 0;
  const State state = ReadState(data + 1);
  const uint8_t* packet = data + 1 + kStateBytes;
  const size_t packetSize = size - 1 - kStateBytes;
  switch (data[0] % 3) {
    case 0:
      CheckInput(state, packet, packetSize);
      break;
    case 1:
      CheckStart(state, packet, packetSize);
      break;
    default:
      CheckAbandon(state, packet, packetSize);
      break;
  }
  return 0;
}
