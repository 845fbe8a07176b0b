/*
 * Keeps the desync checking of one online phase in fixed rings indexed by frame, where each slot
 * stores frame + 1 so 0 means empty. On the fight thread, RecordFrameFingerprint fills a
 * fingerprint, ConfirmFrame copies it into the confirmed ring and publishes the ring hash of
 * spaced frames, and CheckStateHash compares a received frame and hash with the published one. The
 * first mismatch of a phase starts a bisection: the confirmed fingerprints are sent and a
 * generation counter is bumped. On the service thread, StoreBisection files the opponent's
 * fingerprints by key, and ReportDesyncBisection, on a new generation, waits for them and logs the
 * first frame that differs and in which fields.
 */
#include "rollback/net/desync/desync.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/data/hash.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_state.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kHalfShift = 16;
constexpr uint32_t kHalfMask = 0xFFFF;
constexpr uint32_t kLifeBytes = 2;  // the low two bytes of each life word are hashed
constexpr uint32_t kBisectNamesMax = 63;

// PublishedIndex maps spaced frames onto these 16 slots, so a slot is reused 16 spacings later.
struct PublishedSlot {
  uint32_t hash;
  uint32_t frame;  // frame + 1, 0 = empty or already compared
};

// The fingerprints sent at the first desync, with the context the report needs: the phase start
// that forms their keys, the desync frame, and LastMatchedHashFrame as it stood then.
struct LocalBisection {
  FrameFingerprint entries[kBisectFrames];
  uint32_t count;
  uint32_t phaseStart;
  uint32_t desyncFrame;
  int32_t lastMatched;
};

// present 0 marks an empty slot; tick is the arrival time that the freshness test measures from.
struct ReceivedFingerprint {
  uint32_t key;
  uint32_t a;
  uint32_t b;
  uint32_t tick;
  uint8_t present;
};

// lastReported is the generation last handled; waiting and waitStart time the wait for the
// opponent's fingerprints.
struct ReportState {
  uint32_t lastReported;
  bool waiting;
  uint32_t waitStart;
};

PublishedSlot g_published[kPublishedSlots];
uint32_t g_latestPublished = 0;
FrameFingerprint g_fingerprints[kFingerprintSlots];
FrameFingerprint g_confirmed[kFingerprintSlots];
LocalBisection g_local;
// Bumped after g_local is filled; the service thread sees new work when it differs from
// g_report.lastReported.
std::atomic<uint32_t> g_generation{0};
ReceivedFingerprint g_received[kReceivedBisectSlots];
ReportState g_report;

uint32_t PublishedIndex(uint32_t frame) { return (frame / kHashFrameSpacing) % kPublishedSlots; }

uintptr_t HostPlace(uint32_t offset) { return GetHostBase() + offset; }

// A faulting read leaves zeros, which both peers then hash alike.
void ReadHost(void* out, uint32_t offset, size_t n) { SafeRead(out, HostPlace(offset), n); }

void ReadRng(uint32_t words[kRngWords]) { ReadHost(words, kGameRng, kRngWords * sizeof(uint32_t)); }

// heldBack 0 means nothing is held back, so every frame counts as before it.
bool Before(uint32_t frame, uint32_t heldBack) { return heldBack == 0 || frame < heldBack; }

void SendFingerprint(const FrameFingerprint& e, uint32_t frame, uint32_t phaseStart) {
  uint8_t bytes[kBisectSize];
  EncodeBisect({BisectKey(frame, phaseStart), e.a, e.b}, bytes);
  Transport.send(Phase.opponent, bytes, sizeof bytes, kLobbyChannel);
}

// Walks FirstBisectFrame(f, start) through f and sends each confirmed fingerprint whose slot still
// holds that frame; missing or overwritten frames are skipped. Example: start 100, f 145 gives
// frames 116..145 (30); f 110 gives 100..110 (11).
void StartBisection(uint32_t f) {
  FirstDesyncFrame = static_cast<int32_t>(f);
  LogPrintf("Reseau : DESYNCHRONISATION : l'image confirmee %lu differe de celle de l'adversaire.",
            static_cast<unsigned long>(f));
  const uint32_t start = Phase.start;
  g_local.count = 0;
  for (uint32_t g = FirstBisectFrame(f, start);; ++g) {
    const FrameFingerprint& e = g_confirmed[g % kFingerprintSlots];
    if (e.frame == g + 1) {
      g_local.entries[g_local.count++] = e;
      SendFingerprint(e, g, start);
    }
    if (g == f) break;
  }
  g_local.phaseStart = start;
  g_local.desyncFrame = f;
  g_local.lastMatched = LastMatchedHashFrame;
  g_generation.fetch_add(1);
}

uint32_t LocalFrame(const FrameFingerprint& e) { return e.frame - 1; }

// A match needs the exact key, so the same phase start and frame offset, and an arrival under
// kBisectFreshMs ago; the unsigned now - tick still gives the elapsed time across a tick wrap.
const ReceivedFingerprint* Match(const FrameFingerprint& e, DWORD now) {
  const uint32_t key = BisectKey(LocalFrame(e), g_local.phaseStart);
  const ReceivedFingerprint& r = g_received[key % kReceivedBisectSlots];
  if (r.present == 0 || r.key != key || now - r.tick >= kBisectFreshMs) return nullptr;
  return &r;
}

uint32_t CountMatches(DWORD now) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < g_local.count; ++i)
    if (Match(g_local.entries[i], now) != nullptr) ++m;
  return m;
}

struct Bisection {
  uint32_t differing = 0;
  const FrameFingerprint* first = nullptr;
  uint32_t da = 0;
  uint32_t db = 0;
  bool identicalSeen = false;
  uint32_t lastIdentical = 0;
};

// Entries are in frame order, so first is the earliest differing frame. Identical frames are noted
// only until a difference is found, so lastIdentical is the last match before it.
Bisection Walk(DWORD now) {
  Bisection out;
  for (uint32_t i = 0; i < g_local.count; ++i) {
    const FrameFingerprint& e = g_local.entries[i];
    const ReceivedFingerprint* r = Match(e, now);
    if (r == nullptr) continue;
    const uint32_t da = r->a ^ e.a;
    const uint32_t db = r->b ^ e.b;
    if (da == 0 && db == 0) {
      if (out.first == nullptr) out.identicalSeen = true, out.lastIdentical = LocalFrame(e);
      continue;
    }
    if (++out.differing == 1) out.first = &e, out.da = da, out.db = db;
  }
  return out;
}

// Called only when b.first is set.
void LogBisection(const Bisection& b, uint32_t m) {
  const std::string names = DifferenceNames(b.da, b.db);
  // These default texts stay when no identical frame was received or no earlier check matched.
  char identical[24] = "aucune recue";
  if (b.identicalSeen) std::snprintf(identical, sizeof identical, "%ld", static_cast<long>(b.lastIdentical));
  char previous[24] = "aucune";
  if (g_local.lastMatched >= 0) std::snprintf(previous, sizeof previous, "image %ld", static_cast<long>(g_local.lastMatched));
  const FrameFingerprint& e = *b.first;
  const long frame = static_cast<long>(LocalFrame(e));
  LogPrintf(
      "Reseau : BISSECTION de la desynchro de l'image %lu : 1re image differente %ld (%s), derniere identique avant "
      "elle %s, verification identique precedente %s ; %lu image(s) differente(s) sur %lu recue(s). Chez moi a "
      "l'image %ld : J1 %.4f %.4f %.4f, J2 %.4f %.4f %.4f, vies %u %u.",
      static_cast<unsigned long>(g_local.desyncFrame), frame, names.c_str(), identical, previous,
      static_cast<unsigned long>(b.differing), static_cast<unsigned long>(m), frame, e.p1[0], e.p1[1], e.p1[2], e.p2[0],
      e.p2[1], e.p2[2], static_cast<unsigned>(e.life1), static_cast<unsigned>(e.life2));
}

}  // namespace

std::atomic<int32_t> DesyncCount{0};
int32_t FirstDesyncFrame = -1;
int32_t LastMatchedHashFrame = -1;

// Example: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C.
uint32_t FoldHalves(uint32_t x) { return (x >> kHalfShift) ^ (x & kHalfMask); }

// Each step xors a whole word and then multiplies, unlike the byte-wise Fnv1a32.
uint32_t WordHash(const uint32_t* words, size_t count) {
  uint32_t r = kFnv32Offset;
  for (size_t i = 0; i < count; ++i) r = (r ^ words[i]) * kFnv32Prime;
  return r;
}

// a holds player 1's folded position hash in its high half and player 2's in its low half; b holds
// the folded hash of the four life bytes, low byte first, and the folded generator hash. A
// differing field shows as a non-zero half of the xor that DifferenceNames reads.
void FingerprintWords(FrameFingerprint* e, const uint32_t* rng, size_t rngWords) {
  const uint32_t p1 = Fnv1a32(e->p1, kPositionBytes);
  const uint32_t p2 = Fnv1a32(e->p2, kPositionBytes);
  e->a = FoldHalves(p1) << kHalfShift | FoldHalves(p2);
  const uint8_t lives[] = {static_cast<uint8_t>(e->life1), static_cast<uint8_t>(e->life1 >> 8),
                           static_cast<uint8_t>(e->life2), static_cast<uint8_t>(e->life2 >> 8)};
  const uint32_t l = Fnv1a32(lives, sizeof lives);
  e->b = FoldHalves(l) << kHalfShift | FoldHalves(WordHash(rng, rngWords));
}

// f must not be below phaseStart, or the unsigned difference wraps and the 30-frame window is
// chosen.
uint32_t FirstBisectFrame(uint32_t f, uint32_t phaseStart) {
  return f - phaseStart < kBisectFrames ? phaseStart : f - (kBisectFrames - 1);
}

// Low half: frame offset from the phase start, wrapping after 65536 frames; high half: the phase
// start's low 16 bits. Example: phaseStart 100, frame 116 gives 0x00640010.
uint32_t BisectKey(uint32_t frame, uint32_t phaseStart) {
  return ((frame - phaseStart) & kHalfMask) | (phaseStart << kHalfShift);
}

// Names follow the halves in order: a high, a low, b high, b low. Example: da 0x00010000, db 0x1
// gives "position J1, alea"; the result is cut to 63 characters.
std::string DifferenceNames(uint32_t da, uint32_t db) {
  const bool set[] = {(da >> kHalfShift) != 0, (da & kHalfMask) != 0, (db >> kHalfShift) != 0, (db & kHalfMask) != 0};
  const char* words[] = {"position J1", "position J2", "vies", "alea"};
  std::string names;
  for (size_t i = 0; i < std::size(set); ++i) {
    if (!set[i]) continue;
    if (!names.empty()) names += ", ";
    names += words[i];
  }
  return names.substr(0, kBisectNamesMax);
}

// Clears the per-phase hashes and fingerprints but leaves g_local, g_received, the generation and
// g_report; ResetDesyncState clears those as well.
void BeginDesyncPhase() {
  std::memset(HashRingFrame, 0, sizeof HashRingFrame);
  std::memset(g_published, 0, sizeof g_published);
  g_latestPublished = 0;
  DesyncCount.store(0);
  std::memset(g_fingerprints, 0, sizeof g_fingerprints);
  std::memset(g_confirmed, 0, sizeof g_confirmed);
  FirstDesyncFrame = -1;
  LastMatchedHashFrame = -1;
}

// Hashes the 24 position bytes, only the low two bytes of each life word, then every generator
// word, chaining each Fnv1a32 through h.
uint32_t StateHash() {
  uint8_t positions[2 * kPositionBytes];
  ReadHost(positions, kGameP1Position, kPositionBytes);
  ReadHost(positions + kPositionBytes, kGameP2Position, kPositionBytes);
  uint8_t lives[2 * sizeof(uint32_t)];
  ReadHost(lives, kGameP1LifeWord, sizeof(uint32_t));
  ReadHost(lives + sizeof(uint32_t), kGameP2LifeWord, sizeof(uint32_t));
  uint32_t rng[kRngWords];
  ReadRng(rng);
  uint32_t h = Fnv1a32(positions, sizeof positions);
  h = Fnv1a32(lives, kLifeBytes, h);
  h = Fnv1a32(lives + sizeof(uint32_t), kLifeBytes, h);
  return Fnv1a32(rng, sizeof rng, h);
}

// The slot is frame % 256, so an older frame there is replaced.
void RecordFrameFingerprint(uint32_t frame) {
  FrameFingerprint& e = g_fingerprints[frame % kFingerprintSlots];
  e.frame = frame + 1;
  ReadHost(e.p1, kGameP1Position, kPositionBytes);
  ReadHost(e.p2, kGameP2Position, kPositionBytes);
  uint32_t life = 0;
  ReadHost(&life, kGameP1LifeWord, sizeof life);
  e.life1 = static_cast<uint16_t>(life);
  ReadHost(&life, kGameP2LifeWord, sizeof life);
  e.life2 = static_cast<uint16_t>(life);
  uint32_t rng[kRngWords];
  ReadRng(rng);
  FingerprintWords(&e, rng, kRngWords);
}

// Example: event 0 and KO 200 give 200; event 150 and KO 200 give 150.
uint32_t FirstHeldBackFrame() {
  const uint32_t event = FirstWithheldEventFrame.load();
  const uint32_t ko = FirstBlockedKoFrame.load();
  if (event == 0) return ko;
  if (ko == 0) return event;
  return ko < event ? ko : event;
}

// A frame at or after a held-back event or KO runs again: it is published after that.
void ConfirmFrame(uint32_t f) {
  if (PhaseActive.load() == 0) return;
  const uint32_t t = FirstHeldBackFrame();
  if (!Before(f, t)) return;
  const uint32_t slot = f % kFingerprintSlots;
  // The slot is copied only while it still holds frame f.
  if (g_fingerprints[slot].frame == f + 1) g_confirmed[slot] = g_fingerprints[slot];
  const uint32_t ring = f % kHashRingSize;
  // Only frames on the hash spacing whose ring entry still belongs to f are published.
  if (f % kHashFrameSpacing != 0 || HashRingFrame[ring] != f + 1) return;
  g_published[PublishedIndex(f)] = {HashRing[ring], f + 1};
  g_latestPublished = f + 1;
}

const FrameFingerprint* ConfirmedFingerprint(uint32_t frame) {
  const FrameFingerprint& e = g_confirmed[frame % kFingerprintSlots];
  return e.frame == frame + 1 ? &e : nullptr;
}

void PublishedHash(uint32_t* hashFrame, uint32_t* hash) {
  *hashFrame = g_latestPublished;
  *hash = g_latestPublished == 0 ? 0 : g_published[PublishedIndex(g_latestPublished - 1)].hash;
}

// m is frame + 1 as published; 0 means nothing to check. A slot holding another frame, overwritten
// or already compared, is ignored; after one comparison the slot is cleared, so each published
// hash is checked once. Once a desync is recorded, LastMatchedHashFrame stops moving and no second
// bisection starts this phase.
void CheckStateHash(uint32_t m, uint32_t h) {
  if (m == 0) return;
  const uint32_t f = m - 1;
  PublishedSlot& slot = g_published[PublishedIndex(f)];
  if (slot.frame != f + 1) return;
  if (slot.hash == h) {
    if (FirstDesyncFrame < 0) LastMatchedHashFrame = static_cast<int32_t>(f);
    slot.frame = 0;
    return;
  }
  DesyncCount.fetch_add(1);
  if (FirstDesyncFrame < 0) StartBisection(f);
  slot.frame = 0;
}

void StoreBisection(const BisectPacket& packet, DWORD now) {
  // A later packet whose key falls in the same slot of 32 overwrites this one.
  g_received[packet.key % kReceivedBisectSlots] = {packet.key, packet.a, packet.b, now, 1};
}

// Starts the wait timer on the first call for a generation, then reports once every local entry
// has a fresh match or kBisectWaitMs has passed. The generation is marked handled before logging,
// so each bisection is reported once, and nothing is logged when no fingerprint matched.
void ReportDesyncBisection(DWORD now) {
  const uint32_t generation = g_generation.load();
  if (generation == g_report.lastReported) return;
  if (!g_report.waiting) g_report = {g_report.lastReported, true, now};
  const uint32_t n = g_local.count;
  const uint32_t m = CountMatches(now);
  if (m < n && now - g_report.waitStart < kBisectWaitMs) return;
  g_report = {generation, false, 0};
  if (m == 0) return;
  const Bisection b = Walk(now);
  if (b.first != nullptr) {
    LogBisection(b, m);
    return;
  }
  LogPrintf(
      "Reseau : BISSECTION de la desynchro de l'image %lu : les %lu image(s) recue(s) sur %lu ont les memes empreintes "
      "(positions, vies, alea) : l'image fautive manque ?",
      static_cast<unsigned long>(g_local.desyncFrame), static_cast<unsigned long>(m), static_cast<unsigned long>(n));
}

void ResetDesyncState() {
  BeginDesyncPhase();
  std::memset(&g_local, 0, sizeof g_local);
  g_generation.store(0);
  std::memset(g_received, 0, sizeof g_received);
  g_report = {};
}

}  // namespace vesk::rollback
