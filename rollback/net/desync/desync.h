// Desync checks of an online phase: a state hash every 30th frame, published once its
// frame is confirmed and carried in every input packet; a 40-byte fingerprint of every
// frame; at the first differing hash of a phase, the fingerprints of the last confirmed
// frames go to the opponent, and the service thread names the first frame that differs
// and in what.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "rollback/loop/state/host_view.h"
#include "rollback/net/packets/packets.h"

namespace vesk::rollback {

// Host places hashed (offsets from the host's image base), beside the positions and
// the random generator of the frame loop's places.
inline constexpr uint32_t kGameP1LifeWord = 0xFD056C;
inline constexpr uint32_t kGameP2LifeWord = 0xFD0C34;
inline constexpr size_t kPositionBytes = 12;
inline constexpr size_t kRngWords = 624;

inline constexpr uint32_t kPublishedSlots = 16;
inline constexpr uint32_t kFingerprintSlots = 256;
inline constexpr uint32_t kBisectFrames = 30;
inline constexpr uint32_t kReceivedBisectSlots = 32;
// A received fingerprint older than this is ignored; the report waits at most this long
// for the opponent's fingerprints.
inline constexpr uint32_t kBisectFreshMs = 10000;
inline constexpr uint32_t kBisectWaitMs = 3000;

struct FrameFingerprint {
  uint32_t frame;  // frame + 1, 0 = empty
  uint32_t a;      // high half from player 1's position, low half from player 2's
  uint32_t b;      // high half from both lives, low half from the random generator
  float p1[3];
  float p2[3];
  uint16_t life1;
  uint16_t life2;
};
static_assert(sizeof(FrameFingerprint) == 40);
static_assert(offsetof(FrameFingerprint, p1) == 12 && offsetof(FrameFingerprint, p2) == 24);
static_assert(offsetof(FrameFingerprint, life1) == 36 && offsetof(FrameFingerprint, life2) == 38);

// The comparisons of this phase that differed (read by the indicator without a lock).
extern std::atomic<int32_t> DesyncCount;
extern int32_t FirstDesyncFrame;      // -1 = none
extern int32_t LastMatchedHashFrame;  // -1 = none

// Pure rules.
uint32_t FoldHalves(uint32_t x);
// The generator's words hashed word by word (FNV-1a steps on 32-bit words).
uint32_t WordHash(const uint32_t* words, size_t count);
// The fingerprint words of the positions, lives and generator words in e.
void FingerprintWords(FrameFingerprint* e, const uint32_t* rng, size_t rngWords);
// The first frame a desync at f looks at: the phase start within 30 frames of it.
uint32_t FirstBisectFrame(uint32_t f, uint32_t phaseStart);
uint32_t BisectKey(uint32_t frame, uint32_t phaseStart);
// The words of the differing fields (da, db: received xor local), joined by ", ".
std::string DifferenceNames(uint32_t da, uint32_t db);

// The fight thread.
void BeginDesyncPhase();
uint32_t StateHash();
void RecordFrameFingerprint(uint32_t frame);
void ConfirmFrame(uint32_t frame);
// The smaller non-zero of the withheld-event and blocked-KO frames (0 = none).
uint32_t FirstHeldBackFrame();
void CheckStateHash(uint32_t hashFrame, uint32_t hash);
// The confirmed fingerprint of frame (null when its slot holds another frame).
const FrameFingerprint* ConfirmedFingerprint(uint32_t frame);
// The latest published frame + 1 (0 = none) and its hash, for the input packet.
void PublishedHash(uint32_t* hashFrame, uint32_t* hash);

// The service thread.
void StoreBisection(const BisectPacket& packet, DWORD now);
void ReportDesyncBisection(DWORD now);

// The state as the plug-in starts (tests).
void ResetDesyncState();

}  // namespace vesk::rollback
