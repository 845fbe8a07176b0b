// The input exchange of channel 4: one packet per frame to the phase opponent with every
// local input since the last acknowledgement (at most 64), and the opponent's packets
// read in order, with the acknowledgement, the ping echo and the abandon word.
#include <algorithm>

#include "rollback/diagnostics/log.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/net/desync/desync.h"
#include "rollback/net/online/online_phase.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/session/lobby_session.h"

namespace vesk::rollback {
namespace {

// The ping echo: the opponent's last send tick, moved forward by the local time since that packet
// arrived, so the opponent's clock minus this value is a round trip without the time the packet
// waited here. It is 0 until a packet with a nonzero send tick came, and EchoSample ignores a 0
// echo.
uint32_t Echo(uint32_t now) {
  if (!Phase.peerTickKnown) return 0;
  return Phase.peerTick + (now - Phase.peerTickArrival);
}

// The slot a phase member published; 255 for a sender outside the phase's members.
long PublishedSlot(uint64_t sender) {
  // Linear search over the members taken at phase start; the first matching id gives the slot.
  for (uint32_t i = 0; i < Phase.members.count; ++i)
    if (Phase.members.ids[i] == sender) return Phase.members.slots[i];
  return kSpectatorSlot;
}

bool IsPhaseMember(uint64_t sender) {
  return std::find(Phase.members.ids, Phase.members.ids + Phase.members.count, sender) !=
         Phase.members.ids + Phase.members.count;
}

void TakeInputs(const InputPacket& packet) {
  size_t from = 0;
  // InputsInOrder gives the index of the first input after LastRemoteFrame and how many follow
  // within the input window; e.g. first 100, LastRemoteFrame 102, count 5 gives from 3, so frames
  // 103 and 104 are taken.
  const size_t count = InputsInOrder(packet, LastRemoteFrame, CurrentFrame, &from);
  for (size_t i = from; i < from + count; ++i) {
    const uint32_t frame = packet.first + static_cast<uint32_t>(i);
    // Bit 31 is cleared here as on the sending side, so both sides store the same words.
    const uint32_t input = InputAt(packet, i) & kInputBit31;
    ReceivedRing[frame] = input;
    // The confirmed record is what the rollback decision compares against the used record of the
    // same frame.
    ConfirmedRecords.Store(frame, input);
    // A frame already stepped on a prediction is re-simulated with the input that came.
    if (static_cast<int32_t>(CurrentFrame - frame) >= 0) UsedRing[frame] = input;
    // Frames are taken one by one from just after LastRemoteFrame, so LastRemoteFrame never skips
    // a frame.
    LastRemoteFrame = frame;
  }
}

void TakePacket(const InputPacket& packet, uint32_t now) {
  // Once set, SendInputs stops copying packets to the other members, Judge no longer corrects the
  // opponent, and HoldTimeout uses the silence timeouts instead of the first-packet one.
  Phase.firstPacketSeen = true;
  // The abandon word is read relative to the phase start and the current frame; it is ignored once
  // a remote mark is already set.
  TakeAbandonWord(packet.abandon, Phase.remoteSlot, Phase.start, CurrentFrame, &Phase.remoteAbandon);
  Phase.remoteAdvantage = packet.advantage;
  Phase.lastPacketTick = now;
  LastInputPacketTick.store(now);
  // A send tick of 0 means none, so the last known peer tick is kept.
  if (packet.sendTick != 0) {
    Phase.peerTick = packet.sendTick;
    Phase.peerTickArrival = now;
    Phase.peerTickKnown = true;
  }
  float ping = SmoothedPing.load();
  // The smoothed ping and the sample count feed the delay choice and EndSoftStart.
  if (EchoSample(packet.echo, now, &ping)) {
    SmoothedPing.store(ping);
    ++Phase.pingSamples;
    PingMeasured.store(1);
  }
  // The acknowledgement only moves forward and never past the last local frame filled, so the next
  // send span stays valid.
  Phase.lastAcked = NextAcked(Phase.lastAcked, packet.ack, Phase.lastLocalFilled);
  TakeInputs(packet);
  CheckStateHash(packet.hashFrame, packet.hash);
}

void CorrectOpponent(uint64_t sender) {
  Phase.opponent = sender;
  Transport.setOpponent(sender);
  Transport.accept(sender);
  LogLine(
      "Reseau : adversaire corrige : les paquets de la phase viennent d'un autre membre du salon (marque de place en "
      "retard).",
      false);
}

// Correct rebinds the opponent to the sender before taking the packet; OtherPhase only counts
// packets that carry another phase start; Drop ignores the packet.
void Judge(uint64_t sender, const InputPacket& packet, uint32_t now) {
  const InputJudge judge = {Phase.opponent,        Phase.remoteSlot,      Phase.start,
                            Phase.firstPacketSeen, IsPhaseMember(sender), PublishedSlot(sender),
                            PublishedSlot(Phase.opponent)};
  switch (JudgeInput(sender, packet, judge)) {
    case InputVerdict::Correct:
      CorrectOpponent(sender);
      TakePacket(packet, now);
      break;
    case InputVerdict::Take:
      TakePacket(packet, now);
      break;
    case InputVerdict::OtherPhase:
      ++Phase.otherPhasePackets;
      break;
    case InputVerdict::Drop:
      break;
  }
}

}  // namespace

void SendInputs() {
  const uint32_t now = OnlineClock();
  // The span starts after the last acknowledged frame and is capped so that the packet carries at
  // most kInputMaxCount inputs.
  const InputSpan span = InputsToSend(Phase.lastAcked, Phase.lastLocalFilled);
  uint32_t inputs[kInputMaxCount];
  for (uint32_t i = 0; i < span.count; ++i) inputs[i] = LocalRing[span.first + i] & kInputBit31;
  InputPacket header{};
  header.slot = static_cast<uint8_t>(Phase.localSlot);
  header.count = static_cast<uint16_t>(span.count);
  header.phase = Phase.start;
  header.first = span.first;
  // The acknowledgement names the next remote frame wanted, not the last one received.
  header.ack = LastRemoteFrame + 1;
  header.advantage = FrameAdvantage(CurrentFrame, LastRemoteFrame);
  header.abandon = AbandonWord(Phase.localAbandon.set, Phase.localAbandon.slot, Phase.localAbandon.frame, Phase.start);
  // 0 is kept to mean no tick, so a clock reading of 0 is sent as 1.
  header.sendTick = now == 0 ? 1 : now;
  header.echo = Echo(now);
  PublishedHash(&header.hashFrame, &header.hash);
  uint8_t bytes[kInputMaxSize];
  const size_t size = EncodeInput(header, inputs, bytes);
  // Until the opponent's first packet arrives, the same packet also goes to every other phase
  // member; receivers filter by slot and phase start.
  if (!Phase.firstPacketSeen) {
    for (uint32_t i = 0; i < Phase.members.count; ++i)
      if (Phase.members.ids[i] != Phase.opponent) Transport.send(Phase.members.ids[i], bytes, static_cast<uint32_t>(size), kInputChannel);
  }
  Transport.send(Phase.opponent, bytes, static_cast<uint32_t>(size), kInputChannel);
}

// A message longer than the buffer matches no input packet size and is dropped unread.
void ReceiveInputs() {
  uint8_t buffer[kInputMaxSize];
  // At most kInputReadsPerCall packets are read per call; a negative size ends the loop early.
  for (uint32_t i = 0; i < kInputReadsPerCall; ++i) {
    uint64_t sender = 0;
    const int size = Transport.read(buffer, sizeof buffer, kInputChannel, &sender);
    if (size < 0) return;
    if (static_cast<size_t>(size) > sizeof buffer) continue;
    const auto packet = DecodeInput(kInputChannel, buffer, static_cast<size_t>(size));
    // A message that does not decode is skipped; each decoded packet is judged with a fresh clock
    // reading.
    if (packet) Judge(sender, *packet, OnlineClock());
  }
}

}  // namespace vesk::rollback
