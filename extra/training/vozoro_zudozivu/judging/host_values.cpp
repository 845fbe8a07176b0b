/*
 * Reads the host values the judging needs through checked reads, falling back to a default chosen
 * by the caller when a read fails, and keeps a rotating cache of move lengths. FrameDataEstimate
 * chains three reads from the player's state record into the slot's frame-data table, then passes
 * the on-block byte and the move's timing word to EstimateFromFrameData. Punish_MoveFrames asks
 * MovePropertyValue once per character, slot and move, and remembers the answer until
 * ClearMoveFramesCache resets it.
 */
#include "extra/training/vozoro_zudozivu/judging/host_values.h"

#include <array>

#include "common/host/host_address.h"
#include "extra/training/vozoro_zudozivu/judging/judging_rules.h"
#include "extra/training/vozoro_zudozivu/logic/exercise_driver.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

template <typename T>
bool Read(uintptr_t address, T* value) {
  return ReadHostChecked(address, value, sizeof *value);
}

// A failed read returns unknown, whatever the read may have left in value.
template <typename T>
T Get(uintptr_t address, T unknown = 0) {
  T value{};
  return Read(address, &value) ? value : unknown;
}

// side & 1 maps any int to 0 or 1, so only the two records are ever indexed; the same mask guards
// the per-side reads below.
uintptr_t Record(int side) { return HostAt(GameFighterRecords[side & 1]); }

// The timing entry of a move: moves of the first group index it directly, those of the
// second are shifted down; other moves have none (-1). An unreadable word is 0xFFFF.
int32_t TimingWord(uint32_t slot, uint32_t move) {
  // For G = kMovesPerGroup, a move below G uses its own index, one in [G, 2G) uses move minus
  // kSecondFrameGroupShift, and one at 2G or above has no entry.
  if (move >= 2 * kMovesPerGroup) return -1;
  const uint32_t index = move < kMovesPerGroup ? move : move - kSecondFrameGroupShift;
  const uint32_t table = Get<uint32_t>(HostAt(GameMoveBlocks + kMoveBlockSize * slot + kFrameTableField));
  return Get<uint16_t>(table + kFrameEntrySize * index, 0xFFFF);
}

struct CachedLength {
  uint8_t character = 0;
  uint8_t slot = 0;
  uint32_t move = 0;
  int32_t frames = 0;
};

struct LengthCache {
  std::array<CachedLength, kMoveLengthCacheSize> entries;
  int used = 0;
  int next = 0;
};

LengthCache& Cache() {
  // Created on first use and never deleted.
  static LengthCache* const cache = new LengthCache;
  return *cache;
}

}  // namespace

float FighterDistance() { return Get<float>(HostAt(GameFighterDistance)); }
uint16_t BaseFacing() { return Get<uint16_t>(HostAt(GameBaseFacing)); }
float AttackReach(int side) { return Get<float>(HostAt(GameAttackReach + kAttackReachStride * (side & 1))); }
int32_t AdvantageWord(int side) { return Get<int32_t>(HostAt(GameAdvantageWord + 4 * (side & 1))); }
bool GuardHeld(int side) { return (Get<uint8_t>(Record(side) + kGuardByte) & 1) != 0; }
uint8_t StunByte(int side) { return Get<uint8_t>(Record(side) + kStunByte); }

int32_t FrameDataEstimate(int playerSide, int32_t played) {
  const uintptr_t state = HostAt(GameFighterState[playerSide & 1]);
  uint16_t move = 0;
  uint8_t entry = 0;
  uint8_t slot = 0;
  // If any of the three reads fails, slot and entry never index the tables.
  if (!Read(state + kReachedMove, &move) || !Read(state + kReachedEntry, &entry) || !Read(state + kReachedSlot, &slot))
    return kEstimateNone;
  uint32_t table = 0;
  int8_t v = 0;
  if (!Read(HostAt(GameFrameDataTables + kMoveBlockSize * slot), &table) ||
      !Read(table + kFrameDataEntrySize * entry + kFrameDataOnBlock, &v))
    return kEstimateNone;
  return EstimateFromFrameData(v, TimingWord(slot, move), played);
}

int32_t Punish_MoveFrames(const SideSnapshot& snapshot) {
  LengthCache& cache = Cache();
  // This is a linear search over the filled entries. A hit, including a cached -1, skips the
  // property lookup.
  for (int k = 0; k < cache.used; ++k) {
    const CachedLength& known = cache.entries[k];
    if (known.character == snapshot.character && known.slot == snapshot.judgingSlot &&
        known.move == snapshot.currentMove)
      return known.frames;
  }
  uint32_t value = 0;
  // A failed lookup is cached as -1 too, so the same unknown move is not looked up again until its
  // entry is overwritten or the cache is cleared.
  const int32_t frames = MovePropertyValue(snapshot.judgingSlot, snapshot.currentMove, kMoveLengthProperty, &value)
                             ? static_cast<int32_t>(value)
                             : -1;
  cache.entries[cache.next] = {snapshot.character, snapshot.judgingSlot, snapshot.currentMove, frames};
  // Once all 128 entries are filled, each new answer overwrites the oldest: the 129th answer goes
  // into entry 0.
  cache.next = (cache.next + 1) % kMoveLengthCacheSize;
  if (cache.used < kMoveLengthCacheSize) ++cache.used;
  return frames;
}

// A fresh cache sets used and next to 0, so no old entry is searched again.
void ClearMoveFramesCache() { Cache() = LengthCache{}; }

}  // namespace vesk::extra::VozoroZudozivu
