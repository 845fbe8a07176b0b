// The online phase's decisions as plain functions over values and a clock that the
// caller gives (milliseconds, GetTickCount in the plug-in): the input delay, the hold
// and the frame-advantage skip, the three timeouts, the abandon word and which abandon
// applies, which received packets count, and the start agreement. Free of Windows so
// that the packet rules also build natively for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rollback/net/packets/packets.h"

namespace vesk::rollback {

// Input delay.
inline constexpr uint32_t kMaxPhaseDelay = 12;
inline constexpr float kStepMs = 16.667f;
inline constexpr float kDelayPingShare = 0.5f;
inline constexpr float kDelayPingBias = 8.0f;
// A soft start ends once this many ping samples arrived after the phase began.
inline constexpr uint32_t kSoftStartSamples = 60;

// Frames: inputs further ahead of the current frame are dropped; an abandon ends the
// round this long after its request.
inline constexpr uint32_t kInputWindow = 120;
inline constexpr uint32_t kAbandonLead = 60;

// Timeouts (ms).
inline constexpr uint32_t kFirstPacketTimeoutMs = 20000;
inline constexpr uint32_t kRoundOverTimeoutMs = 1000;
inline constexpr uint32_t kSilenceTimeoutMs = 5000;
inline constexpr uint32_t kEchoMaxMs = 2000;

// Frame advantage.
inline constexpr float kAdvantageKeep = 0.9f;
inline constexpr float kAdvantageGain = 0.1f;
inline constexpr float kAdvantageHalf = 0.5f;
inline constexpr float kAdvantageSkip = 1.5f;
inline constexpr uint32_t kSkipSpacing = 20;
inline constexpr int32_t kAdvantageClamp = 999;

// Frames before PhaseStart + 1 read as no input.
inline constexpr uint32_t kNoSlot = 0xFFFFFFFF;

// AutoDelay: from the smoothed ping (0 or below: unknown).
uint32_t AutoDelay(float ping);
// Step 7 of the frame step: while prediction is barred and a ping is known, the delay
// covers half the ping plus the margin (unless the ping must not raise it); never above 12.
uint32_t BarredDelay(uint32_t delay, float ping, bool barred, bool pingRaises, uint32_t margin);
// Step 8: the phase delay after this frame. Going down softly, by one frame only and only
// when the frame it gives up holds the same input as the pad now (no distinct input is lost).
uint32_t NextPhaseDelay(uint32_t phaseDelay, uint32_t delay, bool softDescent, uint32_t lastLocalFilled, uint32_t f,
                        uint32_t storedInput, uint32_t padInput);

// Step 11: the game holds for the opponent's inputs. noPredictFrame: the frame that the
// per-step core marked as not to be predicted (0: none).
bool HoldForInputs(uint32_t f, uint32_t lastRemote, bool barred, uint32_t limit, uint32_t noPredictFrame);

// Step 12: the frame-advantage average, and one frame skipped now and then to let the
// opponent catch up.
struct AdvantageState {
  float average = 0.0f;
  uint32_t lastSkip = 0;
};
// True when this frame is skipped (the caller then holds).
bool AdvantageSkip(AdvantageState& state, uint32_t f, uint32_t lastRemote, int16_t remoteAdvantage, bool holding);
// The advantage field of the input packet: current - last remote, clamped.
int16_t FrameAdvantage(uint32_t current, uint32_t lastRemote);

// Step 13: while holding, when the opponent has been silent too long.
enum class GiveUp : uint8_t { None, NoFirstPacket, RoundDecided, Silent };
GiveUp HoldTimeout(bool firstPacketSeen, uint32_t sinceLastPacketMs, bool roundOver);
const char* GiveUpReason(GiveUp reason);

// The abandon word of the input packet: bit 14 set, bit 13 the slot & 1, bits 0..12 the
// frame's distance from the phase start.
inline constexpr uint16_t kAbandonSet = 0x4000;
inline constexpr uint16_t kAbandonSlotBit = 0x2000;
inline constexpr uint16_t kAbandonFrameMask = 0x1FFF;
uint16_t AbandonWord(bool set, uint32_t slot, uint32_t frame, uint32_t phaseStart);

struct AbandonMark {
  bool set = false;
  uint32_t frame = 0;
  uint32_t slot = 0;
};
// The frame an abandon word names, read on a side whose current frame is current: the
// frame nearest current (from 4096 before it to 4095 after it) whose distance from the
// phase start has the word's 13 bits.
inline constexpr uint32_t kAbandonWordSpan = kAbandonFrameMask + 1;
inline constexpr uint32_t kAbandonWordHalf = kAbandonWordSpan / 2;
uint32_t AbandonWordFrame(uint16_t word, uint32_t phaseStart, uint32_t current);
// The opponent's abandon carried by an input packet: only for the opponent's own slot and
// for a frame from the phase start up to current + 120.
bool TakeAbandonWord(uint16_t word, uint32_t remoteSlot, uint32_t phaseStart, uint32_t current, AbandonMark* mark);
// Which abandon applies: both set: slot 0 at the later frame; else the one set.
AbandonMark AppliedAbandon(const AbandonMark& local, const AbandonMark& remote);

// A received abandon packet outside a phase: from a fighter's opponent, for the
// opponent's slot, at least 2000 ms after the last reset, for a frame between the
// current match's start and h + 120.
inline constexpr uint32_t kAbandonAfterResetMs = 2000;
struct OutsideAbandonView {
  bool remotePending;
  int localFighter;  // IsLocalFighter
  uint32_t localSlot;
  uint32_t sinceResetMs;
  uint32_t matchStartFrame;  // GameNetFrame when the match began
  uint32_t hostFrame;        // GameNetFrame now
};
bool AcceptOutsideAbandon(const AbandonPacket& packet, const OutsideAbandonView& view);

// What an input packet of channel 4 is to the running phase.
enum class InputVerdict : uint8_t {
  Drop,       // malformed, foreign or from a member who may not send it
  OtherPhase,  // another phase id: counted and dropped
  Take,       // the phase opponent's packet of this phase
  Correct,    // another member becomes the phase opponent, then Take
};
struct InputJudge {
  uint64_t opponent;
  uint32_t remoteSlot;
  uint32_t phaseStart;
  bool firstPacketSeen;
  bool senderIsMember;     // in the phase's copy of the plug-in members
  long senderPublished;    // the slot the sender published in the lobby (255: none)
  long opponentPublished;  // the slot the phase opponent published (255: none)
};
InputVerdict JudgeInput(uint64_t sender, const InputPacket& packet, const InputJudge& judge);

// Step 6 of ReceiveInputs: from the packet, the inputs that extend the received ones in
// order. Returns how many of them to take, starting with the one for lastRemote + 1 at
// index *from; 0 when none.
size_t InputsInOrder(const InputPacket& packet, uint32_t lastRemote, uint32_t current, size_t* from);

// Step 5: the acknowledgement a raises last acked when it lies after it and not beyond
// the last local frame filled.
uint32_t NextAcked(uint32_t lastAcked, uint32_t ack, uint32_t lastLocalFilled);

// SendInputs: the first frame and the count of the inputs sent.
struct InputSpan {
  uint32_t first;
  uint32_t count;
};
InputSpan InputsToSend(uint32_t lastAcked, uint32_t lastLocalFilled);

// Ping from the echo: the new smoothed value, or the old one when the echo is 0 or too old.
bool EchoSample(uint32_t echo, uint32_t now, float* ping);

// Encoders of the packets this phase sends; out holds the packet's size.
void EncodeStart(const StartPacket& packet, uint8_t out[kStartSize]);
// The header's fields and count inputs; returns the packet's size.
size_t EncodeInput(const InputPacket& header, const uint32_t* inputs, uint8_t out[kInputMaxSize]);

}  // namespace vesk::rollback
